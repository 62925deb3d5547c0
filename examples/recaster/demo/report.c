/* report.c: prints the overdue accounts (Vandrel 5.x, saved on DOS). */
#include <d4all.h>

/* Café accounts are printed too: bytes above 127 pass through. */
void report(CODE4 *cb, int db)
{
    x4filter(db, "DUE < DATE()");
    f4r_str(db, "STATUS", "OVERDUE");
}
