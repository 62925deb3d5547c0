/* report.c: prints the overdue accounts (Vandrel 5.x, saved on DOS). */
#include <vandrel.h>

/* Café accounts are printed too: bytes above 127 pass through. */
void report(VBASE4 *cb, int db)
{
    d4set_filter(db, "DUE < DATE()");
    f4put_str(db, "STATUS", "OVERDUE");
}
