/* conversion_engine.c: a long file name is converted like any other. */
#include "engine4.h"

int open_both(HUB4 *cb, int *a, int *b)
{
    *a = d4open_excl(&cb,"LEDGER.DBF");
    *b = d4open(&cb,"ACCOUNTS.DBF");
    return (*a < 0 || *b < 0) ? -1 : 0;
}
