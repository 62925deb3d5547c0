// index_seek.cpp: gives PEOPLE.DBF (made by create_table) a production index,
// PEOPLE.CDX, with three tags, then finds records through them. A production
// index is opened with its table from then on (d4open) and kept true on every
// write.
//
// What it prints:
//
//   PEOPLE.CDX: 3 tags
//   seek BAKER: found, record 3 (Baker)
//   seek NG: found, record 4 (Nguyen)
//   seek P: not found (3)
//   seek C: after it, record 1 (Miller)
//   seek 100: after it, record 3 (Baker)
#include "engine/engine4.h"

#include <cstdio>

// Seeks key in the selected tag and says where the table stands.
static void show(DATA4* people, const char* key, int16_t rc)
{
    char name[13];
    uint16_t length = f4ncpy(d4field(people, "NAME"), name, sizeof name);
    while (length > 0 && name[length - 1] == ' ')
        name[--length] = '\0'; // the padding
    if (rc == 0)
        std::printf("seek %s: found, record %d (%s)\n", key, (int)d4recno(people), name);
    else if (rc == r4eof)
        std::printf("seek %s: not found (%d)\n", key, (int)rc); // no key follows
    else // 2: on the record of the next key in the tag's order
        std::printf("seek %s: after it, record %d (%s)\n", key, (int)d4recno(people), name);
}

int main()
{
    HUB4 hub;
    d4init(&hub);
    hub.exclusive = 1; // a new production index marks the table's header
    hub.safety = 0;    // let i4create replace the PEOPLE.CDX of an earlier run
    DATA4* people = d4open(&hub, "PEOPLE");
    if (people == nullptr) return 1;

    // Each tag: name, key expression, filter (FOR), unique, descending.
    const TAG4INFO tags[] = {
        {"NAME", "UPPER(NAME)", nullptr, 0, 0},
        {"CITY", "CITY+NAME", nullptr, 0, 0},
        {"AMOUNT", "AMOUNT", nullptr, 0, 0},
        {nullptr, nullptr, nullptr, 0, 0},
    };
    // No file name: the production index, PEOPLE.CDX. Built from the records.
    INDEX4* index = i4create(people, nullptr, tags);
    if (index == nullptr) return 1;
    int tag_count = 0;
    for (TAG4* tag = d4tag_next(people, nullptr); tag != nullptr; tag = d4tag_next(people, tag))
        tag_count++;
    std::printf("PEOPLE.CDX: %d tags\n", tag_count);

    // A character key is compared over the length of the text sought.
    d4tag_select(people, d4tag(people, "NAME"));
    show(people, "BAKER", d4seek(people, "BAKER"));
    show(people, "NG", d4seek(people, "NG"));
    show(people, "P", d4seek(people, "P"));
    show(people, "C", d4seek(people, "C"));
    // A numeric tag takes the number as text or as a double.
    d4tag_select(people, d4tag(people, "AMOUNT"));
    show(people, "100", d4seek_double(people, 100));

    d4close(people); // closes PEOPLE.CDX with it
    d4init_undo(&hub);
    return 0;
}
