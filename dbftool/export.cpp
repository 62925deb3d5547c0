// export.cpp: `dbftool export FILE OUT --to sqlite`: the table's live records
// as a table of a new SQLite database OUT (never replacing a file), for users
// who outgrow the format: each field a column of the declared type of
// sqlite.h (numbers as numbers, dates ISO text, logicals 0 or 1, blanks
// NULL, text UTF-8 when the table's code page is known), and an index for
// each tag whose key is one field (UPPER(field): without regard to case).
// The rows go in one transaction; a failure removes the database file.
#include "dbftool/dbftool.h"
#include "dbftool/output.h"
#include "dbftool/sqlite.h"
#include "platform/ascii4.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if DBFTOOL_SQLITE
#include <sqlite3.h>

namespace
{

// The field a tag's key names alone ("NAME", "UPPER(NAME)" with nocase set);
// none for any other key.
FIELD4* key_field(DATA4* data, TAG4* tag, bool& nocase)
{
    // Case and spaces are dropped before the comparison, so "Upper( name )" becomes "UPPER(NAME)"
    // and still matches.
    std::string key;
    for (const char* p = expr4source(tag->expr); *p != 0; p++)
        if (*p != ' ') key += ascii4upper(*p);
    nocase = key.rfind("UPPER(", 0) == 0 && key.back() == ')';
    // Takes off the 6 characters of "UPPER(" and the closing bracket: "UPPER(NAME)" has 11
    // characters, so 4 are kept from position 6, "NAME". A key such as "UPPER(A)+UPPER(B)" passes
    // the test above too, but leaves "A)+UPPER(B", which no field is called.
    if (nocase) key = key.substr(6, key.size() - 7);
    // A key that is no field name is an ordinary answer here, so the engine's report is switched
    // off for this one lookup and on again after it.
    data->hub->field_name_error = 0;
    FIELD4* field = d4field(data, key.c_str());
    data->hub->field_name_error = 1;
    return field;
}

// The stem of the table's file name, for the SQLite table's name.
std::string stem(const char* typed)
{
    std::string name = typed;
    // The directory goes first, so that a dot in a directory's name is not taken for the
    // extension: "v1.2/cust.dbf" gives "cust". A name that starts with its only dot is kept whole.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// The state of one export, filled by cmd_export and export_rows. It has no destructor: cmd_export
// finalizes the statement and closes both databases, whichever step failed.
struct EXPORT
{
    DATA4* data = nullptr;
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    std::string table;
    std::vector<FIELD4*> fields;
    int32_t rows = 0, deleted = 0;
    // Tag names for the closing report: those that got an index, and those that did not, each with
    // its reason.
    std::vector<std::string> indexes, left_out;
};

// Runs a statement that gives no rows; false after SQLite's message was shown. The message is
// SQLite's allocation and is released with sqlite3_free.
bool sql(EXPORT& e, const std::string& text, const char* out)
{
    char* message = nullptr;
    if (sqlite3_exec(e.db, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    complain(std::string(out) + ": " + (message != nullptr ? message : "SQLite failed"));
    sqlite3_free(message);
    return false;
}

// Binds one cell by the kind of its field, not by how its text looks. Columns count from 1. False
// leaves the message to the caller, who reads it from the database handle.
bool bind_cell(EXPORT& e, int column, FIELD4* field, const DBF4CELL& cell)
{
    if (cell.null) return sqlite3_bind_null(e.insert, column) == SQLITE_OK;
    switch (field_kind(field))
    {
    case kind_number:
    {
        char* end = nullptr;
        // Text without a point or exponent is tried as an integer first: "42" is stored as integer
        // 42, "12.50" as the real 12.5. A conversion counts only if it used up the whole text, so
        // "1*3" fails both and is bound as text below.
        if (cell.text.find_first_of(".eE") == std::string::npos)
        {
            const long long n = std::strtoll(cell.text.c_str(), &end, 10);
            if (*end == 0) return sqlite3_bind_int64(e.insert, column, n) == SQLITE_OK;
        }
        const double d = std::strtod(cell.text.c_str(), &end);
        if (*end == 0) return sqlite3_bind_double(e.insert, column, d) == SQLITE_OK;
        break; // a damaged field's text goes as text
    }
    case kind_date:
    {
        const std::string& t = cell.text;
        // "20240131" becomes "2024-01-31"; text of any other length goes in unchanged.
        const std::string iso =
            t.size() == 8 ? t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6) : t;
        // SQLite must take its own copy: iso ends with this block, and the caller reuses its one
        // cell for the next column before the row is stepped.
        return sqlite3_bind_text(e.insert, column, iso.c_str(), static_cast<int>(iso.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case kind_logical:
        return sqlite3_bind_int(e.insert, column, std::strchr("TtYy", cell.text[0]) ? 1 : 0) ==
               SQLITE_OK;
    default:
        break;
    }
    return sqlite3_bind_text(e.insert, column, cell.text.data(), static_cast<int>(cell.text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

// Creates the table, fills it and adds the indexes inside one transaction. Any early return leaves
// that transaction open, and cmd_export then closes the database and removes the file.
bool export_rows(EXPORT& e, const char* name, const char* out)
{
    std::string create = "CREATE TABLE " + sqlite_quoted(e.table) + " (";
    std::string insert = "INSERT INTO " + sqlite_quoted(e.table) + " VALUES (";
    for (size_t c = 0; c < e.fields.size(); c++)
    {
        create +=
            (c ? ", " : "") + sqlite_quoted(f4name(e.fields[c])) + " " + sqlite_type(e.fields[c]);
        insert += c ? ", ?" : "?";
    }
    if (!sql(e, "BEGIN", out) || !sql(e, create + ")", out)) return false;
    // Prepared only after CREATE TABLE has run, since SQLite resolves the table's name when it
    // prepares.
    if (sqlite3_prepare_v2(e.db, (insert + ")").c_str(), -1, &e.insert, nullptr) != SQLITE_OK)
        return complain(std::string(out) + ": " + sqlite3_errmsg(e.db));
    const int32_t count = d4reccount(e.data);
    if (count < 0) return fail_engine(name, dbf4working) == 0;
    progress_rows_begin(name, "exported");
    DBF4CELL cell;
    for (int32_t r = 1; r <= count; r++)
    {
        progress_rows(r, count);
        if (d4go(e.data, r) != 0) return fail_engine(name, dbf4working) == 0;
        if (d4deleted(e.data))
        {
            e.deleted++;
            continue;
        }
        for (size_t c = 0; c < e.fields.size(); c++)
        {
            if (!field_cell(e.fields[c], cell)) return fail_engine(name, dbf4working) == 0;
            if (!bind_cell(e, static_cast<int>(c) + 1, e.fields[c], cell))
                return complain(std::string(out) + ": " + sqlite3_errmsg(e.db));
        }
        if (sqlite3_step(e.insert) != SQLITE_DONE)
            return complain(std::string(out) + ": " + sqlite3_errmsg(e.db));
        // The statement must be reset before values can be bound again. Old bindings survive a
        // reset, but every column is bound anew for each row.
        sqlite3_reset(e.insert);
        e.rows++;
    }
    progress_end();
    // Indexes come after the rows, so each is built once over the full table instead of being
    // updated at every insert.
    for (TAG4* tag = d4tag_next(e.data, nullptr); tag != nullptr; tag = d4tag_next(e.data, tag))
    {
        bool nocase = false;
        FIELD4* field = key_field(e.data, tag, nocase);
        // A filtered tag covers only some of the records, so an index over the whole column would
        // not be its equal. The filter is the reason given even when the key is no single field
        // either.
        if (field == nullptr || tag->filter != nullptr)
        {
            e.left_out.push_back(
                std::string(tag->alias) + " (" +
                (tag->filter != nullptr ? "a filtered tag" : "its key is not one field") + ")");
            continue;
        }
        // Index names are shared by the whole SQLite database, tables included, hence the table's
        // name in front: tag NAME of cust becomes "cust_NAME".
        const std::string index = e.table + "_" + tag->alias;
        if (!sql(e,
                 "CREATE INDEX " + sqlite_quoted(index) + " ON " + sqlite_quoted(e.table) + " (" +
                     sqlite_quoted(f4name(field)) + (nocase ? " COLLATE NOCASE" : "") +
                     (tag->descending ? " DESC" : "") + ")",
                 out))
            return false;
        e.indexes.push_back(tag->alias);
    }
    return sql(e, "COMMIT", out);
}

} // namespace

int cmd_export(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    const char* out = word_at(args, 1);
    const char* to = option_value(args, "--to");
    // Without --to the export goes to SQLite all the same.
    if (to != nullptr && std::strcmp(to, "sqlite") != 0)
        return usage(std::string("--to ") + to + ": dbftool exports to sqlite");
    struct stat st;
    // SQLite would open an existing file and add to it. Refusing one here also matters for the
    // failure path below, which unlinks OUT.
    if (stat(out, &st) == 0) return fail(std::string(out) + " already exists");
    EXPORT e;
    e.data = open_for_reading(hub, name, !has_option(args, "--no-index"));
    if (e.data == nullptr) return exit_failure;
    if (!choose_page(e.data, args, name))
    {
        d4close(e.data);
        return exit_usage_or_failure();
    }
    // This order fixes both the column list of CREATE TABLE and the parameter numbers of the
    // insert.
    for (int16_t j = 1; j <= d4num_fields(e.data); j++)
        if ((d4field_j(e.data, j)->flags & f4flag_system) == 0)
            e.fields.push_back(d4field_j(e.data, j));
    e.table = stem(name);
    bool ok = sqlite3_open_v2(out, &e.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
              SQLITE_OK;
    // A failed open normally still yields a handle, which carries the message and has to be closed
    // like any other.
    if (!ok) complain(std::string(out) + " cannot be created: " + sqlite3_errmsg(e.db));
    ok = ok && export_rows(e, name, out);
    // Needed here too, because a failure inside the row loop returns before the call in
    // export_rows.
    progress_end();
    // Finalized before the close, which would otherwise report the database as busy. Both calls
    // accept null, so a run that stopped early passes through here as well.
    sqlite3_finalize(e.insert);
    if (sqlite3_close(e.db) != SQLITE_OK && ok)
        ok = complain(std::string(out) + ": " + sqlite3_errmsg(e.db));
    const bool closed = d4close(e.data) >= 0;
    // A failed close of the table fails the export too, but is told only when no earlier error
    // was.
    if (!closed && ok) ok = fail_engine(name, dbf4working) == 0;
    if (!ok)
    {
        unlink(out);
        return exit_failure;
    }
    std::string line = std::string(out) + ": table " + e.table + ", " + std::to_string(e.rows) +
                       (e.rows == 1 ? " row" : " rows");
    if (e.deleted > 0) line += " (" + records_text(e.deleted, "left out") + ": deleted)";
    if (!e.indexes.empty())
    {
        line += ", indexes";
        for (const std::string& i : e.indexes)
            line += " " + i;
    }
    std::printf("%s\n", line.c_str());
    for (const std::string& l : e.left_out)
        std::printf("tag %s: no index made\n", l.c_str());
    return finish_output();
}

#else

// Same signature as the real verb, so callers link in either build; here it only reports failure.
int cmd_export(HUB4*, const DBF4ARGS&)
{
    return fail("export: this dbftool was built without SQLite (install libsqlite3-dev and "
                "build again)");
}

#endif
