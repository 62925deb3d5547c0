// output.h: the rows dump and eval write, in four formats: csv (RFC 4180, as
// scripts read it), table (aligned columns for people, fitted to the
// terminal), json (one array of objects) and jsonl (one object a line). The
// verbs give each row as cells (values.cpp makes them from fields and
// expression results, the one place a value becomes text); the format
// decides how a number, a date, a logical and an empty value look.
#pragma once

#include "dbftool/args.h"

#include <cstdint>
#include <string>
#include <vector>

struct FIELD4;
struct EXPR4;

enum DBF4FORMAT : uint8_t
{
    format_csv,
    format_table,
    format_json,
    format_jsonl,
};

struct DBF4OUTPUT
{
    DBF4FORMAT format = format_csv;
    bool header = true;          // csv and table: the names first
    bool meta = true;            // _recno (and _deleted for dump) before the values
    bool deleted = true;         // whether the meta columns include _deleted
    bool iso_dates = false;      // csv: YYYY-MM-DD (json and table always)
    const char* line_end = "\n"; // csv: LF, or CR LF with --crlf
    int64_t limit = -1;          // rows at most; -1 no limit
};

// The kind of a column's values.
enum DBF4KIND : uint8_t
{
    kind_text,    // characters, shown as they are
    kind_number,  // decimal text: "12.50", "-3"
    kind_date,    // CCYYMMDD
    kind_logical, // "T" or "F"
};

struct DBF4COLUMN
{
    std::string name;
    DBF4KIND kind;
};

struct DBF4CELL
{
    bool null = false; // no value: a blank number, date or logical
    std::string text;  // in the kind's form; text already UTF-8 (or bytes with --raw)
};

// Reads --format, --no-header, --meta, --no-meta, --iso-dates, --crlf and
// --limit into `out` (its meta defaults: on for csv, off for the others);
// false after a usage error.
bool output_options(const DBF4ARGS& args, DBF4OUTPUT& out);

// Starts the rows (to what open_output chose); the header of csv and json.
bool rows_begin(const DBF4OUTPUT& out, const std::vector<DBF4COLUMN>& columns);
// One row; false after a failure was told (a write, a NUL byte csv cannot
// carry).
bool rows_put(int32_t recno, bool deleted, const std::vector<DBF4CELL>& cells);
// Whether --limit rows have been put.
bool rows_full();
// Ends the rows: the whole table format, json's closing bracket.
bool rows_end();

// ---- values (values.cpp) --------------------------------------------------------

DBF4KIND field_kind(const FIELD4* field);
// The field of the current record as a cell; false when its memo text cannot
// be read (the engine's error is pending).
bool field_cell(FIELD4* field, DBF4CELL& cell);
DBF4KIND expr_kind(EXPR4* expr);
// An expression's result as a cell.
DBF4CELL expr_cell(EXPR4* expr, const char* result, int16_t len);
