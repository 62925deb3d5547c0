// modify.cpp: `dbftool modify FILE "ADD X C 10, DROP Y, RENAME Z TO W,
// RESIZE V 40"`: the table's fields changed as dBASE's MODIFY STRUCTURE
// changes them. The records go, value by value, into a new table made beside
// it (MODIFY$$.DBF), each value checked against its new field (a text longer
// than its new length, a number that no longer fits, refuse the change and
// nothing is touched); memo texts and deletion marks are carried over and
// the tags whose expressions the new fields still serve are built again (the
// others are named). The new table has the old one's form (create_like: a
// Visual FoxPro table stays one, with its backlink, field flags, NULLs and
// autoincrement sequence; a dBASE III table keeps its DBT); in the newer
// tables ADD takes NULL after the type for a nullable field. Then the old
// files are kept as dBASE keeps them, the table as .BAK and its memo file as
// .TBK (its index as .CBK), and the new ones take the table's names.
#include "dbftool/dbftool.h"
#include "platform/ascii4.h"
#include "platform/dosfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct NEWFIELD
{
    std::string name;
    char type;
    uint16_t length, decimals;
    FIELD4* from;  // the old field it takes its values from; none for an added one
    uint8_t flags; // d4create_vfp's flags (field_create_flags of the old field)
};

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    for (char c : text + " ")
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            if (!w.empty()) words.push_back(w);
            w.clear();
        }
        else
            w += c;
    return words;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = ascii4upper(c);
    return s;
}

bool number(const std::string& w, uint16_t& v)
{
    if (w.empty() || w.size() > 4 || w.find_first_not_of("0123456789") != std::string::npos)
        return false;
    v = static_cast<uint16_t>(std::stoi(w));
    return true;
}

// Applies the changes to `fields`; false after a usage error naming the change.
bool apply(const std::string& changes, std::vector<NEWFIELD>& fields, bool vfp)
{
    size_t start = 0;
    for (;;)
    {
        const size_t comma = changes.find(',', start);
        const std::string item = changes.substr(start, comma - start);
        const std::vector<std::string> w = words_of(item);
        const std::string op = w.empty() ? "" : upper(w[0]);
        const auto find = [&](const std::string& name)
        {
            for (size_t i = 0; i < fields.size(); i++)
                if (upper(fields[i].name) == upper(name)) return static_cast<int>(i);
            return -1;
        };
        const auto bad = [&](const std::string& why)
        { return usage("\"" + item + "\": " + why) == 0; };
        if (op == "ADD")
        {
            // The newer tables: NULL last makes the new field nullable.
            const bool null = vfp && w.size() >= 4 && upper(w.back()) == "NULL";
            const size_t n = w.size() - (null ? 1 : 0);
            if (n < 3 || n > 5 || w[2].size() != 1)
                return bad(vfp ? "ADD NAME TYPE [LENGTH [DECIMALS]] [NULL]"
                               : "ADD NAME TYPE [LENGTH [DECIMALS]]");
            NEWFIELD f{upper(w[1]), ascii4upper(w[2][0]),
                       0,           0,
                       nullptr,     static_cast<uint8_t>(null ? f4flag_nullable : 0)};
            if ((n > 3 && !number(w[3], f.length)) || (n > 4 && !number(w[4], f.decimals)))
                return bad("the length and decimals are numbers");
            if (find(f.name) >= 0) return bad("the table has a field " + f.name);
            fields.push_back(f);
        }
        else if (op == "DROP" && w.size() == 2)
        {
            const int i = find(w[1]);
            if (i < 0) return bad(w[1] + " is not a field of the table");
            fields.erase(fields.begin() + i);
        }
        else if (op == "RENAME" && w.size() == 4 && upper(w[2]) == "TO")
        {
            const int i = find(w[1]);
            if (i < 0) return bad(w[1] + " is not a field of the table");
            if (find(w[3]) >= 0) return bad("the table has a field " + upper(w[3]));
            fields[static_cast<size_t>(i)].name = upper(w[3]);
        }
        else if (op == "RESIZE" && (w.size() == 3 || w.size() == 4))
        {
            const int i = find(w[1]);
            if (i < 0) return bad(w[1] + " is not a field of the table");
            NEWFIELD& f = fields[static_cast<size_t>(i)];
            if (f.type != 'C' && f.type != 'N' && f.type != 'F')
                return bad("only C, N and F fields have a length to change");
            if (!number(w[2], f.length) || (w.size() == 4 && !number(w[3], f.decimals)))
                return bad("RESIZE NAME LENGTH [DECIMALS]");
        }
        else
            return bad("each change is ADD NAME TYPE [LENGTH [DECIMALS]], DROP NAME, RENAME NAME "
                       "TO NEW or RESIZE NAME LENGTH [DECIMALS]");
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// The engine's name of the table with another extension.
std::string with_ext(const char* engine_name, const char* ext)
{
    char name[dos4path_max + 1];
    u4ncpy(name, engine_name, sizeof name);
    u4name_ext(name, sizeof name, ext, 1);
    return name;
}

} // namespace

int cmd_modify(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    hub->exclusive = 1; // nobody else uses the table while it is rebuilt
    DATA4* from = open_for_reading(hub, name, true);
    if (from == nullptr) return exit_failure;
    std::vector<NEWFIELD> fields;
    for (int16_t j = 1; j <= d4num_fields(from); j++)
    {
        FIELD4* f = d4field_j(from, j);
        if (f->flags & f4flag_system) continue; // _NullFlags: the new table makes its own
        fields.push_back({f4name(f), static_cast<char>(f->type), static_cast<uint16_t>(f4len(f)),
                          static_cast<uint16_t>(f4decimals(f)), f, field_create_flags(f)});
    }
    if (!apply(word_at(args, 1), fields, from->vfp != 0))
    {
        d4close(from);
        return exit_usage;
    }
    const std::string table = from->file.name;
    const std::string memo_old =
        file4open_test(&from->memo_file.file) ? from->memo_file.file.name : "";
    const std::string cdx_old =
        from->indexes.n_link > 0 ? static_cast<INDEX4*>(l4first(&from->indexes))->file.name : "";
    const std::string bak = with_ext(table.c_str(), "BAK"), tbk = with_ext(table.c_str(), "TBK"),
                      cbk = with_ext(table.c_str(), "CBK");
    for (const std::string& kept : {bak, tbk, cbk})
        if (dos4get_attrib(kept.c_str()) >= 0)
        {
            d4close(from);
            return fail(shown_name(kept.c_str()) + " is there from an earlier modify: move it away "
                                                   "first (nothing was changed)");
        }
    // The new table beside the old one.
    std::string temp = table;
    const size_t slash = temp.find_last_of("\\/");
    temp = (slash == std::string::npos ? "" : temp.substr(0, slash + 1)) + "MODIFY$$.DBF";
    std::vector<FIELD4INFO> infos;
    std::vector<uint8_t> flags;
    std::vector<FIELD4*> sources;
    for (const NEWFIELD& f : fields)
    {
        infos.push_back({f.name.c_str(), f.type, f.length, f.decimals});
        flags.push_back(f.flags);
        sources.push_back(f.from);
    }
    infos.push_back(FIELD4INFO{});
    hub->read_only = 0;
    hub->auto_open = 0;
    DATA4* to = create_like(from, temp.c_str(), infos, flags, sources, name);
    if (to == nullptr)
    {
        d4close(from);
        return exit_failure;
    }
    const std::string temp_memo = to->memo_file.file.name != nullptr ? to->memo_file.file.name : "";
    const bool new_dbt = to->memo_file.dbt != 0;
    bool ok = true;
    const int32_t count = d4reccount(from);
    if (count < 0) ok = fail_engine(name, dbf4working) == 0;
    progress_rows_begin(name, "carried over");
    for (int32_t r = 1; ok && r <= count; r++)
    {
        progress_rows(r, count);
        if (d4go(from, r) != 0)
        {
            ok = fail_engine(name, dbf4working) == 0;
            break;
        }
        d4blank(to);
        for (size_t c = 0; ok && c < fields.size(); c++)
        {
            FIELD4* src = fields[c].from;
            if (src == nullptr) continue;
            FIELD4* dst = d4field_j(to, static_cast<int16_t>(c + 1));
            std::string why;
            // A memo, and in the newer tables a field that keeps its type
            // and width, is carried as it is (NULL, binary bytes, varchar
            // length); a changed one goes through its text.
            const bool same = fields[c].type == src->type && fields[c].length == f4len(src) &&
                              fields[c].decimals == f4decimals(src);
            if (src->memo != nullptr || (from->vfp && same))
            {
                if (!carry_value(src, dst)) ok = fail_engine(name, dbf4working) == 0;
            }
            else if (f4null(src))
                f4assign_null(dst);
            else
            {
                std::string value = trimmed(f4ptr(src), f4len(src));
                // A number stands right-justified; a text keeps its leading blanks.
                if (src->type == 'N' || src->type == 'F')
                    value.erase(0, value.find_first_not_of(' '));
                if (!assign_value(dst, value, why))
                    ok = complain(std::string(name) + ": record " + std::to_string(r) + ": field " +
                                  f4name(src) + ": value \"" + value + "\" " + why +
                                  "; nothing was changed");
            }
        }
        if (ok && d4deleted(from)) d4delete(to);
        if (ok && d4append(to) != 0) ok = fail_engine(name, dbf4working) == 0;
    }
    progress_end();
    if (ok) ok = carry_autoinc(from, to, sources, name);
    // The tags the new fields still serve.
    std::vector<std::string> left_out;
    int tags_made = 0;
    if (ok) ok = (tags_made = carry_tags(from, to, name, left_out)) >= 0;
    const std::string temp_cdx =
        to->indexes.n_link > 0 ? static_cast<INDEX4*>(l4first(&to->indexes))->file.name : "";
    if (!ok) d4changed(to, 0);
    if (d4close(to) < 0 && ok) ok = fail_engine(name, dbf4working) == 0;
    if (d4close(from) < 0 && ok) ok = fail_engine(name, dbf4working) == 0;
    if (!ok)
    {
        tell_engine_error();
        e4set(hub, 0);
        for (const std::string& f : {temp, temp_memo, temp_cdx})
            if (!f.empty()) u4remove(f.c_str());
        return exit_failure;
    }
    // The old files aside, the new ones in their place. A memo or index file
    // the new table has and the old one had not takes the table's name too.
    const std::string memo_new = with_ext(table.c_str(), new_dbt ? "DBT" : "FPT");
    const std::string cdx_new = with_ext(table.c_str(), "CDX");
    // Each rename is undone, last first, when a later one fails, so the
    // table stands either old or new, never a new table beside an old memo
    // file (or with none).
    const std::pair<std::string, std::string> steps[] = {
        {table, bak},  {memo_old, tbk},       {cdx_old, cbk},
        {temp, table}, {temp_memo, memo_new}, {temp_cdx, cdx_new}};
    size_t done = 0;
    for (; done < std::size(steps); done++)
    {
        const auto& [from_name, to_name] = steps[done];
        if (!from_name.empty() && u4rename(from_name.c_str(), to_name.c_str()) != 0) break;
    }
    if (done < std::size(steps))
    {
        const size_t failed = done;
        bool undone = true;
        while (done-- > 0)
        {
            const auto& [from_name, to_name] = steps[done];
            if (!from_name.empty() && u4rename(to_name.c_str(), from_name.c_str()) != 0)
                undone = false;
        }
        if (undone)
        {
            for (const std::string& f : {temp, temp_memo, temp_cdx})
                if (!f.empty()) u4remove(f.c_str());
            return fail(std::string(name) + ": " + shown_name(steps[failed].second.c_str()) +
                        " could not be put in place: nothing was changed");
        }
        return fail(std::string(name) + ": the files could not all be renamed: the old table is " +
                    shown_name(bak.c_str()) + " and the new one " + shown_name(temp.c_str()));
    }
    std::string line = std::string(name) + ": " + records_text(count, "carried over") + ", " +
                       std::to_string(tags_made) + (tags_made == 1 ? " tag" : " tags") +
                       "; the old table is kept as " + shown_name(bak.c_str());
    std::printf("%s\n", line.c_str());
    for (const std::string& t : left_out)
        std::printf("tag %s left out: its key or filter needs a field changed or dropped\n",
                    t.c_str());
    return finish_output();
}
