/* main.c: looks up a customer by name and by number (Vandrel 5.x). */
#include <stdio.h>
#include <d4all.h>
#include <u4error.h>

CODE4 code_base;

int main(void)
{
    int db;
    long rec;

    d4init(&code_base);
    db = d4use("CUSTOMER.DBF");
    if (db < 0)
        e4severe_exit(-60, "CUSTOMER.DBF");

    if (d4seek_str(db, "SMITH") == 0)
        printf("SMITH is record %ld\n", d4recno_get(db));
    if (d4seek(db, 1042.0) == 0)
        printf("1042 is %s\n", f4char(db, "NAME"));

    rec = d4recno_get(db);
    d4unuse(db);
    return rec > 0 ? 0 : 1;
}
