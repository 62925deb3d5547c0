// sqlite.cpp: the declared types of sqlite.h, both ways.
#include "dbftool/sqlite.h"

#include "platform/ascii4.h"

#include <cstdlib>

// Maps a table field to the type text declared for an SQLite column, and such a text back to a
// field type with its length and decimals. The way back is narrower: an F field returns as N,
// while INTEGER, REAL, DATETIME TEXT and BLOB are refused.
std::string sqlite_type(FIELD4* field)
{
    const std::string len = std::to_string(f4len(field));
    switch (field->type)
    {
    case 'C':
        return "VARCHAR(" + len + ")";
    case 'N':
    case 'F':
        return "NUMERIC(" + len + "," + std::to_string(f4decimals(field)) + ")";
    case 'D':
        return "DATE";
    case 'L':
        return "BOOLEAN";
    case 'I':
        return "INTEGER";
    case 'Y':
    case 'B':
        return "REAL";
    case 'T':
        return "DATETIME TEXT";
    case 'M':
        return "MEMO TEXT";
    default:
        return "BLOB";
    }
}

// On false, `type` is left unset, but `length` and `decimals` may already have been changed.
bool field_of_sqlite_type(const std::string& declared, char& type, uint16_t& length,
                          uint16_t& decimals)
{
    std::string t;
    for (char c : declared)
        t += ascii4upper(c);
    length = 0;
    decimals = 0;
    // "NAME(n[,d])": the numbers in brackets.
    const size_t open = t.find('(');
    if (open != std::string::npos)
    {
        const char* p = t.c_str() + open + 1;
        char* end = nullptr;
        // "NUMERIC(10,2)" gives length 10, stops at the comma and gives decimals 2.
        length = static_cast<uint16_t>(std::strtoul(p, &end, 10));
        if (*end == ',') decimals = static_cast<uint16_t>(std::strtoul(end + 1, nullptr, 10));
        t.erase(open);
    }
    // "DATE " must lose its blank to pass the whole-word comparisons below.
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    const auto starts = [&](const char* word) { return t.rfind(word, 0) == 0; };
    // DATE is compared whole, so DATETIME is not taken for it. Decimals need two more places, for
    // a digit and the point: (5,3) passes, (4,3) does not.
    if (starts("MEMO") || t == "CLOB")
        type = 'M';
    else if ((starts("VARCHAR") || starts("CHAR") || starts("CHARACTER") || starts("NVARCHAR")) &&
             length >= 1 && length <= 254)
        type = 'C';
    else if ((starts("NUMERIC") || starts("DECIMAL")) && length >= 1 && length <= 20 &&
             decimals <= 15 && (decimals == 0 || decimals + 2 <= length))
        type = 'N';
    else if (t == "DATE")
        type = 'D';
    else if (t == "BOOLEAN" || t == "BOOL")
        type = 'L';
    else
        return false;
    return true;
}

std::string sqlite_quoted(const std::string& name)
{
    std::string q = "\"";
    for (char c : name)
    {
        // A quote inside the name is doubled so it does not end the identifier: a"b becomes
        // "a""b".
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}
