/* main.c: looks up a customer by name and by number (Vandrel 5.x). */
#include <stdio.h>
#include "engine4.h"


HUB4 cb;

int main(void)
{
    int db;
    long rec;

    d4init(&cb);
    db = d4open(&cb,"CUSTOMER.DBF");
    if (db < 0)
        e4severe(-60, "CUSTOMER.DBF");

    if (d4seek(db, "SMITH") == 0)
        printf("SMITH is record %ld\n", d4recno(db));
    if (d4seek_double(db, 1042.0) == 0)
        printf("1042 is %s\n", f4ptr(db, "NAME"));

    rec = d4recno(db);
    d4close(db);
    return rec > 0 ? 0 : 1;
}
