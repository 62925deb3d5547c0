// create_table.cpp: makes the table PEOPLE.DBF with four fields and appends
// five records to it. The other examples work on the table it leaves in the
// current folder, so run it first; each run makes the table anew.
//
// What it prints:
//
//   PEOPLE.DBF: 5 records of 39 bytes, 4 fields
#include "engine/engine4.h"

#include <cstdio>

int main()
{
    HUB4 hub; // the engine context: settings, the error code, the open tables
    d4init(&hub);
    hub.safety = 0; // let d4create replace the PEOPLE.DBF of an earlier run

    // The fields, ended by an entry without a name: a record is a deletion
    // flag and the fields' bytes, 1 + 12 + 10 + 8 + 8 = 39 bytes.
    const FIELD4INFO fields[] = {
        {"NAME", 'C', 12, 0},  // text of 12 bytes, padded with blanks
        {"CITY", 'C', 10, 0},  // text of 10 bytes
        {"AMOUNT", 'N', 8, 2}, // a number of 8 characters, 2 decimals
        {"BORN", 'D', 0, 0},   // a date, stored as CCYYMMDD
        {nullptr, 0, 0, 0},
    };
    DATA4* people = d4create(&hub, "PEOPLE", fields);
    if (people == nullptr) return 1; // the reporting calls have said why

    FIELD4* name = d4field(people, "NAME");
    FIELD4* city = d4field(people, "CITY");
    FIELD4* amount = d4field(people, "AMOUNT");
    FIELD4* born = d4field(people, "BORN");

    struct Row
    {
        const char* name;
        const char* city;
        double amount;
        const char* born;
    };
    const Row rows[] = {
        {"Miller", "Leeds", 1250.5, "19720314"}, {"Adams", "York", 80, "19991231"},
        {"Baker", "Leeds", 310.25, "19850701"},  {"Nguyen", "Bath", 99.99, "20010215"},
        {"Okafor", "York", 4100, "19680909"},
    };
    for (const Row& row : rows)
    {
        d4blank(people); // a record buffer of blanks
        f4assign(name, row.name);
        f4assign(city, row.city);
        f4assign_double(amount, row.amount); // written with the field's 2 decimals
        f4assign(born, row.born);
        if (d4append(people) != 0) return 1; // the buffer becomes the last record
    }

    std::printf("PEOPLE.DBF: %d records of %u bytes, %d fields\n", (int)d4reccount(people),
                (unsigned)d4record_width(people), (int)d4num_fields(people));
    d4close(people);   // writes the header's record count and date
    d4init_undo(&hub); // closes whatever is still open and frees the context
    return 0;
}
