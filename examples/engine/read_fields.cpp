// read_fields.cpp: opens PEOPLE.DBF (made by create_table) for reading, lists
// its fields, then reads every record in record order and shows each field
// the way its type asks: text, number, date.
//
// What it prints:
//
//   NAME    C 12 0
//   CITY    C 10 0
//   AMOUNT  N  8 2
//   BORN    D  8 0
//   1  Miller        Leeds        1250.50  1972-03-14
//   2  Adams         York           80.00  1999-12-31
//   3  Baker         Leeds         310.25  1985-07-01
//   4  Nguyen        Bath           99.99  2001-02-15
//   5  Okafor        York         4100.00  1968-09-09
//   total 5840.74
#include "engine/engine4.h"

#include <cstdio>

int main()
{
    HUB4 hub;
    d4init(&hub);
    hub.read_only = 1;                      // open files for reading only: nothing can be written
    DATA4* people = d4open(&hub, "PEOPLE"); // the extension .DBF is added
    if (people == nullptr) return 1;

    // Fields by position, 1 to d4num_fields.
    for (int16_t j = 1; j <= d4num_fields(people); j++)
    {
        FIELD4* field = d4field_j(people, j);
        std::printf("%-7s %c %2u %d\n", f4name(field), (char)f4type(field), (unsigned)f4len(field),
                    (int)f4decimals(field));
    }

    FIELD4* name = d4field(people, "NAME");
    FIELD4* city = d4field(people, "CITY");
    FIELD4* amount = d4field(people, "AMOUNT");
    FIELD4* born = d4field(people, "BORN");
    double total = 0;
    // d4top stands on the first record, d4skip(1) on the next; both answer 0
    // while they stand on a record and r4eof (3) after the last.
    for (int16_t rc = d4top(people); rc == 0; rc = d4skip(people, 1))
    {
        // f4ncpy copies a field's bytes and a NUL; text keeps its blanks.
        char name_text[13], city_text[11], date[9];
        f4ncpy(name, name_text, sizeof name_text);
        f4ncpy(city, city_text, sizeof city_text);
        f4ncpy(born, date, sizeof date); // CCYYMMDD
        total += f4double(amount);
        std::printf("%d  %s  %s  %8.2f  %.4s-%.2s-%.2s\n", (int)d4recno(people), name_text,
                    city_text, f4double(amount), date, date + 4, date + 6);
    }
    std::printf("total %.2f\n", total);
    d4close(people);
    d4init_undo(&hub);
    return 0;
}
