/* main.c: looks up a customer by name and by number (Vandrel 5.x). */
#include <stdio.h>
#include <vandrel.h>
#include <vderror.h>

VBASE4 vbase;

int main(void)
{
    int db;
    long rec;

    d4init(&vbase);
    db = d4attach("CUSTOMER.DBF");
    if (db < 0)
        e4fatal(-60, "CUSTOMER.DBF");

    if (d4find_str(db, "SMITH") == 0)
        printf("SMITH is record %ld\n", d4record_no(db));
    if (d4find(db, 1042.0) == 0)
        printf("1042 is %s\n", f4text(db, "NAME"));

    rec = d4record_no(db);
    d4detach(db);
    return rec > 0 ? 0 : 1;
}
