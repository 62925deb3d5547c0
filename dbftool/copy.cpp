// copy.cpp: `dbftool copy FILE NEW [--where EXPR] [--fields A,B]
// [--with-index]`: a new table NEW (never replacing a file) with the fields of
// FILE (or those of --fields, in that order) and its records (those for which
// --where is true), deletion marks and memo texts included, in the form of
// FILE (create_like: its version, code page mark and, in the newer tables,
// the backlink, field flags, NULLs, varchar lengths, memo entry types and
// autoincrement numbers, the sequence continued); with --with-index its production index made anew
// with the tags whose keys and filters the fields kept still serve (the others are named). All or
// nothing: a failure leaves no new table.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The fields copied: those of --fields, or every field but the system's.
bool copied_fields(DATA4* data, const char* typed, const char* list, std::vector<FIELD4*>& out)
{
    if (list == nullptr)
    {
        for (int16_t j = 1; j <= d4num_fields(data); j++)
            if ((d4field_j(data, j)->flags & f4flag_system) == 0) out.push_back(d4field_j(data, j));
        return true;
    }
    std::string names = list;
    for (size_t start = 0;;)
    {
        const size_t comma = names.find(',', start);
        std::string one = names.substr(start, comma - start);
        one.erase(0, one.find_first_not_of(' '));
        one.erase(one.find_last_not_of(' ') + 1);
        data->hub->field_name_error = 0;
        FIELD4* field = one.empty() ? nullptr : d4field(data, one.c_str());
        data->hub->field_name_error = 1;
        if (field == nullptr)
            return complain(std::string(typed) + ": --fields: \"" + one +
                            "\" is not a field of the table");
        out.push_back(field);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

} // namespace

int cmd_copy(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    const char* target = word_at(args, 1);
    const bool with_index = has_option(args, "--with-index");
    DATA4* from = open_for_reading(hub, name, true);
    if (from == nullptr) return exit_failure;
    EXPR4* where = nullptr;
    std::vector<FIELD4*> fields;
    const char* w = option_value(args, "--where");
    bool ok = copied_fields(from, name, option_value(args, "--fields"), fields) &&
              (w == nullptr || (where = where_parse(from, w)) != nullptr);
    const int32_t count = ok ? d4reccount(from) : 0;
    if (ok && count < 0) ok = fail_engine(name, dbf4working) == 0;
    std::vector<FIELD4INFO> infos;
    std::vector<uint8_t> flags;
    for (FIELD4* f : fields)
    {
        infos.push_back({f4name(f), static_cast<char>(f->type), static_cast<uint16_t>(f4len(f)),
                         static_cast<uint16_t>(f4decimals(f))});
        flags.push_back(field_create_flags(f));
    }
    infos.push_back(FIELD4INFO{});
    DATA4* to = nullptr;
    std::string created, memo;
    if (ok)
    {
        hub->read_only = 0;
        hub->auto_open = 0;
        hub->exclusive = 1; // the new table is this program's alone until it is whole
        to = create_like(from, table_name(target).c_str(), infos, flags, fields, target);
        ok = to != nullptr;
    }
    if (to != nullptr)
    {
        created = to->file.name;
        memo = to->memo_file.file.name != nullptr ? to->memo_file.file.name : "";
    }
    int32_t copied = 0;
    progress_rows_begin(name, "copied");
    for (int32_t r = 1; ok && r <= count; r++)
    {
        progress_rows(r, count);
        if (d4go(from, r) != 0)
        {
            ok = fail_engine(name, dbf4working) == 0;
            break;
        }
        const int pass = where_passes(where);
        if (pass < 0) ok = fail_engine(name, dbf4working) == 0;
        if (pass != 1) continue;
        d4blank(to);
        for (size_t c = 0; ok && c < fields.size(); c++)
            if (!carry_value(fields[c], d4field_j(to, static_cast<int16_t>(c + 1))))
                ok = fail_engine(name, dbf4working) == 0;
        if (ok && d4deleted(from)) d4delete(to);
        if (ok && d4append(to) != 0) ok = fail_engine(target, dbf4working) == 0;
        copied += ok;
    }
    progress_end();
    if (ok) ok = carry_autoinc(from, to, fields, target);
    // The tags the copy can keep; a key that names a field not copied is an
    // answer here, not an error.
    std::vector<std::string> left_out;
    int tags_made = 0;
    if (ok && with_index) ok = (tags_made = carry_tags(from, to, target, left_out)) >= 0;
    std::string cdx;
    if (to != nullptr && to->indexes.n_link > 0)
        cdx = static_cast<INDEX4*>(l4first(&to->indexes))->file.name;
    expr4free(where);
    d4close(from);
    if (to != nullptr)
    {
        if (!ok) d4changed(to, 0);
        if (d4close(to) < 0 && ok) ok = fail_engine(target, dbf4working) == 0;
    }
    if (!ok)
    {
        tell_engine_error();
        e4set(hub, 0);
        for (const std::string& f : {created, memo, cdx})
            if (!f.empty()) u4remove(f.c_str());
        return exit_failure;
    }
    std::string line =
        std::string(target) + ": " + records_text(copied, "copied") + " from " + name;
    if (tags_made > 0)
        line += ", " + std::to_string(tags_made) + (tags_made == 1 ? " tag" : " tags");
    std::printf("%s\n", line.c_str());
    for (const std::string& t : left_out)
        std::printf("tag %s left out: its key or filter needs a field not copied\n", t.c_str());
    return finish_output();
}
