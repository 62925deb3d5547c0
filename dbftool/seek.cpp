// seek.cpp: `dbftool seek FILE TAG KEY`: seeks KEY in the tag of the table's
// production index, as the engine's d4seek does (a text is compared over its
// length), and says in one line where it landed. KEY is checked against the
// tag's type first: a number for a numeric tag, a date YYYYMMDD or
// YYYY-MM-DD for a date tag (empty: a blank date), a date-time YYYYMMDD
// HH:MM:SS.mmm or a date alone (the first key of the day) for a date-time tag,
// T, F, Y or N for a logical tag; a text is UTF-8 when the table's code page is known. Exit status
// 0 when the key was found exactly, 1 when it was not (or after an error).
#include "dbftool/dbftool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// KEY as d4seek takes it for a tag of that key type; false with the forms
// the type accepts in `forms`.
bool key_of_type(char type, const std::string& typed, std::string& key, const char*& forms)
{
    switch (type)
    {
    case 'N':
    {
        forms = "a number such as 42 or -12.5";
        char* end = nullptr;
        const double value = std::strtod(typed.c_str(), &end);
        key = typed;
        return !typed.empty() && *end == 0 && std::isfinite(value) &&
               typed.find_first_of("xXnNiI") == std::string::npos;
    }
    case 'D':
    {
        forms = "a date YYYYMMDD or YYYY-MM-DD (empty for a blank date)";
        key = typed;
        if (key.empty()) return true;
        if (key.size() == 10 && key[4] == '-' && key[7] == '-')
            key = key.substr(0, 4) + key.substr(5, 2) + key.substr(8, 2);
        bool digits = key.size() == 8;
        for (char c : key)
            digits = digits && c >= '0' && c <= '9';
        return digits && date4long(key.c_str()) > 0;
    }
    case 'T':
    {
        forms = "a date-time YYYYMMDD HH:MM:SS.mmm (seconds and milliseconds may be left out), or "
                "a date YYYYMMDD for the first key of that day; YYYY-MM-DD too; empty for the "
                "empty date-time";
        key = typed;
        if (key.size() >= 10 && key[4] == '-' && key[7] == '-')
            key = key.substr(0, 4) + key.substr(5, 2) + key.substr(8);
        int32_t day = 0, ms = 0;
        int16_t time = 0;
        return key.size() < 0x7FFF &&
               date4datetime_parse(key.c_str(), static_cast<uint16_t>(key.size()), &day, &ms,
                                   &time) != 0;
    }
    case 'L':
        forms = "T or F (Y or N)";
        key = typed;
        return typed.size() == 1 && std::strchr("TtFfYyNn", typed[0]) != nullptr;
    default:
        key = typed;
        return true;
    }
}

} // namespace

int cmd_seek(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    const char* tag_name = word_at(args, 1);
    const char* typed = word_at(args, 2);
    DATA4* data = open_for_reading(hub, name, true);
    if (data == nullptr) return exit_failure;
    TAG4* tag = find_tag(data, name, tag_name);
    std::string key;
    const char* forms = "";
    bool ok = tag != nullptr && choose_page(data, args, name);
    if (ok && !key_of_type(static_cast<char>(tag->key_type), typed, key, forms))
        ok = complain(std::string(name) + ": tag " + tag->alias + " holds " +
                      (tag->key_type == 'N'   ? "numbers"
                       : tag->key_type == 'D' ? "dates"
                       : tag->key_type == 'T' ? "date-times"
                                              : "logical values") +
                      ": \"" + typed + "\" is not one (" + forms + ")");
    if (ok && tag->key_type == 'C')
    {
        const std::string text = key;
        ok = to_table_text(text, key, std::string("KEY ") + typed);
    }
    if (!ok)
    {
        d4close(data);
        return exit_usage_or_failure();
    }
    d4tag_select(data, tag);
    // Under the shared index lock the record found still holds the key.
    if (!lock_index_for_reading(data, name))
    {
        d4close(data);
        return exit_failure;
    }
    const int16_t rc = d4seek(data, key.c_str());
    std::string line;
    if (rc == r4success)
        line = "found: record " + std::to_string(d4recno(data));
    else if (rc == r4after)
        line = "not found: record " + std::to_string(d4recno(data)) + " has the next key";
    else if (rc == r4eof)
        line = "not found: no key follows";
    ok = rc >= 0 && put(line + "\n");
    if (rc < 0) fail_engine(name, dbf4working);
    const bool closed = d4close(data) >= 0;
    if (!closed) fail_engine(name, dbf4working);
    if (finish_output() != 0 || !ok || !closed) return exit_failure;
    return rc == r4success ? 0 : exit_failure;
}
