// dump.cpp: `dbftool dump FILE [OUT]`: the records, to the file OUT or to
// standard output, in one of the formats of output.h, in record order or
// (--tag NAME) in the order of a tag of the production index; with --where
// EXPR only those for which the expression is true, with --fields A,B only
// those fields, with --limit N at most N rows. The record count of the header
// is checked against the records the file holds before anything is written:
// a table cut short is refused at once, or with --lenient dumped as far as
// its whole records go.
#include "dbftool/dbftool.h"
#include "dbftool/output.h"

#include <cstdio>
#include <cstring>

namespace
{

// What a dump works from, open and checked.
struct DUMP
{
    const char* name = nullptr; // the table as typed
    DATA4* data = nullptr;
    EXPR4* where = nullptr;
    bool in_tag_order = false;
    std::vector<FIELD4*> fields; // the fields dumped, in their order
    int32_t count = 0;           // records the header counts
    int32_t rows = 0;            // records there are to read (fewer when cut short)
    std::string counts;          // "the header says ..., the file holds ..."
};

void dump_close(DUMP& d)
{
    expr4free(d.where);
    d.where = nullptr;
    if (d.data != nullptr) d4close(d.data);
    d.data = nullptr;
}

// The fields of --fields A,B (all of them without it); false after the message.
bool choose_fields(DUMP& d, const char* list)
{
    if (list == nullptr)
    {
        // A system field (_NullFlags) is the table's bookkeeping, not a column.
        for (int16_t j = 1; j <= d4num_fields(d.data); j++)
            if ((d4field_j(d.data, j)->flags & f4flag_system) == 0)
                d.fields.push_back(d4field_j(d.data, j));
        return true;
    }
    std::string names = list;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = names.find(',', start);
        std::string one = names.substr(start, comma - start);
        one.erase(0, one.find_first_not_of(' '));
        one.erase(one.find_last_not_of(' ') + 1);
        d.data->hub->field_name_error = 0;
        FIELD4* field = one.empty() ? nullptr : d4field(d.data, one.c_str());
        d.data->hub->field_name_error = 1;
        if (field == nullptr)
            return complain(std::string(d.name) + ": --fields: " +
                            (one.empty() ? std::string("an empty name")
                                         : "\"" + one + "\" is not a field of the table"));
        d.fields.push_back(field);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Compares the header's record count with the whole records the file holds;
// a table cut short is refused unless `lenient`. False after the message.
bool check_length(DUMP& d, bool lenient)
{
    d.count = d4reccount(d.data);
    if (d.count < 0)
        return complain(std::string(d.name) + ": the record count in the header cannot be read "
                                              "(damaged header)");
    const int64_t held = records_held(d.data);
    if (held < 0) return fail_engine(d.name, dbf4working) == 0;
    d.counts = std::string(d.name) + ": the header says " + std::to_string(d.count) +
               " records, the file holds " + std::to_string(held) + " whole records";
    d.rows = d.count;
    if (d.count <= held) return true;
    if (!lenient)
        return complain(d.counts + " (cut short; --lenient dumps those " + std::to_string(held) +
                        ")");
    d.rows = static_cast<int32_t>(held);
    return true;
}

// Opens the table and everything the options ask for; false after the message.
bool dump_open(HUB4* hub, const DBF4ARGS& args, DUMP& d)
{
    d.name = word_at(args, 0);
    const char* tag_name = option_value(args, "--tag");
    const bool with_index = !has_option(args, "--no-index");
    if (tag_name != nullptr && !with_index)
        return usage("--tag needs the index: not with --no-index") == 0;
    d.data = open_for_reading(hub, d.name, with_index);
    if (d.data == nullptr) return false;
    if (!choose_page(d.data, args, d.name)) return false;
    if (tag_name != nullptr)
    {
        TAG4* tag = find_tag(d.data, d.name, tag_name);
        if (tag == nullptr) return false;
        d4tag_select(d.data, tag);
        d.in_tag_order = true;
    }
    if (const char* w = option_value(args, "--where"))
        if ((d.where = where_parse(d.data, w)) == nullptr) return false;
    return choose_fields(d, option_value(args, "--fields")) &&
           check_length(d, has_option(args, "--lenient"));
}

// Writes the rows; false after the failure was told.
bool walk_rows(DUMP& d)
{
    std::vector<DBF4CELL> cells(d.fields.size());
    // In record order: record r; in tag order: d4top, then d4skip by one.
    int32_t r = 1;
    int16_t moved = d.in_tag_order ? d4top(d.data) : 0;
    for (;; r++)
    {
        progress_rows(r, d.rows);
        if (rows_full()) return true;
        if (d.in_tag_order)
        {
            if (r > 1) moved = d4skip(d.data, 1);
            if (moved != 0) break;
        }
        else if (r > d.rows || d4go(d.data, r) != 0)
            break;
        const int pass = where_passes(d.where);
        if (pass < 0) return fail_engine(d.name, dbf4working) == 0;
        if (pass == 0) continue;
        for (size_t c = 0; c < d.fields.size(); c++)
            if (!field_cell(d.fields[c], cells[c])) return fail_engine(d.name, dbf4working) == 0;
        if (!rows_put(d4recno(d.data), d4deleted(d.data) != 0, cells)) return false;
    }
    if (moved < 0 || (!d.in_tag_order && r <= d.rows)) return fail_engine(d.name, dbf4working) == 0;
    return true;
}

// In tag order the walk holds the index lock shared from its first record to
// its last: no other program changes a key meanwhile, so each record is
// listed once, in key order, with the fields of its key as listed (other
// fields as they read when the walk reached the record). Writers wait for
// the walk; output to a pipe or a terminal is spooled meanwhile, so that
// they wait for the records to be read, not for the output's reader.
bool dump_rows(DUMP& d)
{
    if (!d.in_tag_order) return walk_rows(d);
    if (!spool_output()) return false;
    bool ok = lock_index_for_reading(d.data, d.name) && walk_rows(d);
    if (d4unlock_index(d.data) < 0 && ok) ok = fail_engine(d.name, dbf4working) == 0;
    return unspool_output() && ok;
}

} // namespace

int cmd_dump(HUB4* hub, const DBF4ARGS& args)
{
    DBF4OUTPUT out;
    if (!output_options(args, out)) return exit_usage;
    DUMP d;
    const char* target = word_at(args, 1);
    if (!dump_open(hub, args, d) || !open_output(target))
    {
        dump_close(d);
        return exit_usage_or_failure();
    }
    std::vector<DBF4COLUMN> columns;
    for (FIELD4* field : d.fields)
        columns.push_back({f4name(field), field_kind(field)});
    progress_rows_begin(d.name, "dumped", target == nullptr || is_stdio(target));
    bool ok = rows_begin(out, columns) && dump_rows(d) && rows_end();
    progress_end();
    expr4free(d.where);
    d.where = nullptr;
    const bool closed = d4close(d.data) >= 0;
    d.data = nullptr;
    if (!closed) fail_engine(d.name, dbf4working);
    int status;
    if (target != nullptr && !is_stdio(target))
        status = close_output(ok && closed) ? 0 : exit_failure;
    else
    {
        const int written = finish_output();
        status = ok && closed ? written : exit_failure;
    }
    if (status == 0 && d.rows < d.count)
        complain(d.counts + ": " + std::to_string(static_cast<int64_t>(d.count) - d.rows) +
                 " records missing");
    return status;
}
