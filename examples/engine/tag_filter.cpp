// tag_filter.cpp: walks PEOPLE.DBF in the order of its tag CITY (made by
// index_seek: city, then name) and keeps the records for which a dBASE
// expression is true, as dBASE's LIST FOR would.
//
// What it prints:
//
//   filter: AMOUNT > 100 .AND. YEAR(BORN) < 1990
//   Leeds      Baker           310.25
//   Leeds      Miller         1250.50
//   York       Okafor         4100.00
//   3 of 5 records
#include "engine/engine4.h"

#include <cstdio>

int main()
{
    HUB4 hub;
    d4init(&hub);
    hub.read_only = 1;
    DATA4* people = d4open(&hub, "PEOPLE"); // PEOPLE.CDX is opened with it
    if (people == nullptr) return 1;

    // An expression is parsed once for its table and evaluated on the
    // current record as often as needed.
    const char* text = "AMOUNT > 100 .AND. YEAR(BORN) < 1990";
    EXPR4* filter = expr4parse(people, text);
    if (filter == nullptr) return 1; // the parse error has been reported
    std::printf("filter: %s\n", expr4source(filter));

    TAG4* city = d4tag(people, "CITY");
    if (city == nullptr) return 1; // run index_seek first
    d4tag_select(people, city);    // d4top and d4skip now follow the tag

    int kept = 0;
    FIELD4* name = d4field(people, "NAME");
    FIELD4* where = d4field(people, "CITY");
    for (int16_t rc = d4top(people); rc == 0; rc = d4skip(people, 1))
    {
        int16_t passes = expr4true(filter); // 1 true, 0 false, -1 failed
        if (passes < 0) return 1;
        if (passes == 0) continue;
        kept++;
        char name_text[13], city_text[11];
        f4ncpy(name, name_text, sizeof name_text);
        f4ncpy(where, city_text, sizeof city_text);
        std::printf("%s %s  %8.2f\n", city_text, name_text, f4double(d4field(people, "AMOUNT")));
    }
    std::printf("%d of %d records\n", kept, (int)d4reccount(people));

    expr4free(filter);
    d4close(people);
    d4init_undo(&hub);
    return 0;
}
