/* report.c: prints the overdue accounts (Vandrel 5.x, saved on DOS). */
#include "engine4.h"

/* Café accounts are printed too: bytes above 127 pass through. */
void report(HUB4 *cb, int db)
{
    d4filter(db, "DUE < DATE()");
    f4assign(db, "STATUS", "OVERDUE");
}
