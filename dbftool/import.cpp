// import.cpp: `dbftool import DB FILE [--table NAME]`: a table of a SQLite
// database made into a new dBASE table FILE (never replacing a file), all of
// its rows or, when one is refused, no table at all. Each column becomes a
// field: by its declared type when it is one export writes (VARCHAR(n),
// NUMERIC(n,d), DATE, BOOLEAN, MEMO TEXT), else by its values (whole numbers,
// other numbers, texts up to 254 bytes, longer texts as memos). Text is
// stored in code page N with --codepage N (the table marked so), else as
// the bytes SQLite holds.
#include "dbftool/dbftool.h"
#include "dbftool/sqlite.h"
#include "platform/ascii4.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if DBFTOOL_SQLITE
#include <sqlite3.h>

namespace
{

struct COLUMN
{
    std::string name;     // as SQLite names it
    std::string declared; // its declared type
    char type = 0;        // the field's type; 0 until known
    uint16_t length = 0, decimals = 0;
    // What the values showed, for a column whose declared type says nothing.
    bool texts = false, reals = false;
    size_t text_max = 0, whole_digits = 1, fraction_digits = 0;
};

// A real number's text with at most 15 significant digits, no exponent.
std::string real_text(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", v);
    if (std::strchr(b, 'e') == nullptr) return b;
    std::snprintf(b, sizeof b, "%.6f", v);
    return b;
}

void see_value(COLUMN& c, sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i))
    {
    case SQLITE_INTEGER:
        c.whole_digits =
            std::max(c.whole_digits, std::to_string(sqlite3_column_int64(st, i)).size());
        break;
    case SQLITE_FLOAT:
    {
        c.reals = true;
        const std::string t = real_text(sqlite3_column_double(st, i));
        const size_t dot = t.find('.');
        c.whole_digits = std::max(c.whole_digits, dot == std::string::npos ? t.size() : dot);
        if (dot != std::string::npos)
            c.fraction_digits = std::max(c.fraction_digits, t.size() - dot - 1);
        break;
    }
    case SQLITE_NULL:
        break;
    default:
        c.texts = true;
        c.text_max = std::max(c.text_max, static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
}

// The field a column of undeclared type takes after its values were seen.
void settle(COLUMN& c)
{
    if (c.type != 0) return;
    if (c.texts)
    {
        c.type = c.text_max <= 254 ? 'C' : 'M';
        c.length = static_cast<uint16_t>(std::max<size_t>(c.text_max, 1));
        return;
    }
    c.type = 'N';
    c.decimals = static_cast<uint16_t>(std::min<size_t>(c.fraction_digits, 15));
    c.length = static_cast<uint16_t>(std::min<size_t>(
        20, c.whole_digits + (c.decimals > 0 ? c.decimals + 1 : 0) + (c.reals ? 1 : 0)));
}

// The column's value as the CSV rules of rows.cpp take it.
std::string value_text(const COLUMN& c, sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i))
    {
    case SQLITE_NULL:
        return "";
    case SQLITE_INTEGER:
        if (c.type == 'L') return sqlite3_column_int64(st, i) != 0 ? "T" : "F";
        return std::to_string(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
    {
        if (c.type != 'N') return real_text(sqlite3_column_double(st, i));
        char b[64];
        std::snprintf(b, sizeof b, "%.*f", c.decimals, sqlite3_column_double(st, i));
        return b;
    }
    default:
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                           static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
}

bool sqlite_fail(sqlite3* db, const char* what)
{
    return complain(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

int cmd_import(HUB4* hub, const DBF4ARGS& args)
{
    const char* db_name = word_at(args, 0);
    const char* name = word_at(args, 1);
    const PAGE4* page = nullptr;
    if (const char* value = option_value(args, "--codepage")) page = page_option(value);
    set_text_page(page);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_name, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite_fail(db, db_name);
        sqlite3_close(db);
        return exit_failure;
    }
    // The table: the one asked for, or the only one there is.
    std::string table = option_value(args, "--table") ? option_value(args, "--table") : "";
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db,
                                 "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                 "LIKE 'sqlite_%' ORDER BY name",
                                 -1, &st, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(st) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (!ok) sqlite_fail(db, db_name);
    std::string list;
    for (const std::string& t : tables)
        list += (list.empty() ? "" : ", ") + t;
    if (ok && table.empty() && tables.size() != 1)
        ok = complain(
            std::string(db_name) +
            (tables.empty() ? ": no table" : ": tables " + list + "; --table NAME chooses one"));
    if (ok && table.empty()) table = tables[0];
    // Its columns.
    std::vector<COLUMN> columns;
    if (ok)
    {
        ok = sqlite3_prepare_v2(db, ("PRAGMA table_info(" + sqlite_quoted(table) + ")").c_str(), -1,
                                &st, nullptr) == SQLITE_OK;
        while (ok && sqlite3_step(st) == SQLITE_ROW)
        {
            COLUMN c;
            c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            const unsigned char* declared = sqlite3_column_text(st, 2);
            c.declared = declared != nullptr ? reinterpret_cast<const char*>(declared) : "";
            if (!field_of_sqlite_type(c.declared, c.type, c.length, c.decimals)) c.type = 0;
            columns.push_back(c);
        }
        sqlite3_finalize(st);
        if (!ok) sqlite_fail(db, db_name);
        if (ok && columns.empty())
            ok = complain(std::string(db_name) + ": no table " + table + " (" + list + ")");
    }
    std::string select = "SELECT ";
    for (size_t i = 0; i < columns.size(); i++)
        select += (i ? ", " : "") + sqlite_quoted(columns[i].name);
    select += " FROM " + sqlite_quoted(table);
    // The values of the columns whose declared type says nothing.
    ok = ok && sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) == SQLITE_OK;
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(st)) == SQLITE_ROW)
        for (size_t i = 0; i < columns.size(); i++)
            if (columns[i].type == 0) see_value(columns[i], st, static_cast<int>(i));
    sqlite3_finalize(st);
    st = nullptr;
    if (ok && step != SQLITE_DONE) ok = sqlite_fail(db, db_name);

    // The fields, named as the columns in upper case.
    std::vector<std::string> names;
    std::vector<FIELD4INFO> fields;
    for (COLUMN& c : columns)
    {
        settle(c);
        std::string upper;
        for (char ch : c.name)
            upper += ascii4upper(ch);
        bool good = !upper.empty() && upper.size() <= 10 && ascii4upper(upper[0]) >= 'A' &&
                    ascii4upper(upper[0]) <= 'Z';
        for (char ch : upper)
            good = good && u4name_char(static_cast<unsigned char>(ch));
        if (ok && !good)
            ok =
                complain(std::string(db_name) + ": column " + c.name +
                         ": a field name is 1 to 10 letters, digits or _, beginning with a letter");
        names.push_back(upper);
    }
    for (size_t i = 0; i < columns.size(); i++)
    {
        FIELD4INFO f{};
        f.name = names[i].c_str();
        f.type = columns[i].type;
        f.length = columns[i].type == 'C' || columns[i].type == 'N' ? columns[i].length : 0;
        f.decimals = columns[i].decimals;
        fields.push_back(f);
    }
    fields.push_back(FIELD4INFO{});
    DATA4* data = nullptr;
    if (ok)
    {
        hub->auto_open = 0;
        data = d4create(hub, table_name(name).c_str(), fields.data());
        if (data == nullptr) ok = fail_engine(name, dbf4creating) == 0;
    }
    std::string created, memo;
    if (data != nullptr)
    {
        created = data->file.name;
        memo = data->memo_file.file.name != nullptr ? data->memo_file.file.name : "";
        if (ok && page != nullptr) ok = mark_table(data, page->mark, name);
    }
    // The rows, each value checked as a CSV value is.
    int32_t rows = 0;
    ok = ok && sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) == SQLITE_OK;
    progress_rows_begin(name, "imported");
    while (ok && (step = sqlite3_step(st)) == SQLITE_ROW)
    {
        d4blank(data);
        for (size_t i = 0; ok && i < columns.size(); i++)
        {
            FIELD4* field = d4field_j(data, static_cast<int16_t>(i + 1));
            const std::string what = std::string(db_name) + ": row " + std::to_string(rows + 1) +
                                     ": column " + columns[i].name;
            std::string value;
            std::string why;
            if (!to_table_text(value_text(columns[i], st, static_cast<int>(i)), value, what,
                               "; no table made"))
                ok = false;
            else if (!assign_value(field, value, why))
                ok = complain(what + ": value \"" + value + "\" " + why + "; no table made");
        }
        if (ok && d4append(data) != 0) ok = fail_engine(name, dbf4working) == 0;
        if (ok) progress_rows(++rows, -1);
    }
    progress_end();
    sqlite3_finalize(st);
    if (ok && step != SQLITE_DONE) ok = sqlite_fail(db, db_name);
    sqlite3_close(db);
    if (data != nullptr)
    {
        if (!ok) d4changed(data, 0);
        if (d4close(data) < 0 && ok) ok = fail_engine(name, dbf4working) == 0;
    }
    if (!ok)
    {
        tell_engine_error();
        e4set(hub, 0);
        if (!created.empty()) u4remove(created.c_str());
        if (!memo.empty()) u4remove(memo.c_str());
        return exit_failure;
    }
    std::printf("%s: %s from %s (table %s)\n", name, records_text(rows, "imported").c_str(),
                db_name, table.c_str());
    return finish_output();
}

#else

int cmd_import(HUB4*, const DBF4ARGS&)
{
    return fail("import: this dbftool was built without SQLite (install libsqlite3-dev and "
                "build again)");
}

#endif
