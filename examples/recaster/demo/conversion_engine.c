/* conversion_engine.c: a long file name is converted like any other. */
#include <d4all.h>

int open_both(CODE4 *cb, int *a, int *b)
{
    *a = d4use_excl("LEDGER.DBF");
    *b = d4use("ACCOUNTS.DBF");
    return (*a < 0 || *b < 0) ? -1 : 0;
}
