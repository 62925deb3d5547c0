/* conversion_engine.c: a long file name is converted like any other. */
#include <vandrel.h>

int open_both(VBASE4 *cb, int *a, int *b)
{
    *a = d4attach_excl("LEDGER.DBF");
    *b = d4attach("ACCOUNTS.DBF");
    return (*a < 0 || *b < 0) ? -1 : 0;
}
