// check.cpp: `dbftool check FILE`: the table's production index checked
// against itself and against the records. One line per tag: its structure
// (block bounds, attributes, key order within and across blocks, sibling
// links, branch entries equal to the last keys below them, no block used
// twice) and its contents (exactly one key for every record that passes the
// tag's filter, equal to the key expression's value, none for other records
// or beyond the record count); then one line for the free list. The table
// is locked whole while it is checked, so that no other program is half-way
// through a change. Exit status 1 when anything is wrong.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::string counted(int32_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

int cmd_check(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);

    // Locked whole, the table and its index stand still while they are read;
    // nothing is written.
    DATA4* data = open_for_writing(hub, name, false);
    if (data == nullptr) return exit_failure;
    // The table first: its header's count against the records the file holds.
    const int32_t count = d4reccount(data);
    const int64_t held = records_held(data);
    if (count < 0 || held < 0)
    {
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        return status;
    }
    INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
    if (held < count)
    {
        std::printf("table: 1 problem: the header says %ld records, the file holds %lld whole "
                    "records (cut short; dump --lenient reads those)%s\n",
                    static_cast<long>(count), static_cast<long long>(held),
                    index != nullptr ? "; the tags are not checked against records that are missing"
                                     : "");
        d4close(data);
        finish_output();
        return exit_failure;
    }
    // A journal left by a run that did not finish was rolled back as the
    // table was opened: what is checked is the table as it stood before.
    if (hub->journals_rolled_back > 0)
        std::printf("journal: an unfinished change was rolled back (the table is as before it)\n");
    // Whole records past the count: an append stopped between its record and
    // the count (readers pass over them; a reindex cuts them).
    const bool past = held > count;
    if (past)
        std::printf(
            "table: 1 problem: %s past the header's count of %ld (an append that did "
            "not finish; a reindex cuts them)\n",
            counted(static_cast<int32_t>(held - count), "whole record", "whole records").c_str(),
            static_cast<long>(count));
    else
        std::printf("table: ok, %s\n", counted(count, "record", "records").c_str());
    if (index == nullptr)
    {
        d4close(data);
        std::printf("no production index\n");
        const int status = finish_output();
        return status != 0 || !past ? status : exit_failure;
    }
    bool sound = true;
    bool ok = true;
    for (; index != nullptr && ok; index = static_cast<INDEX4*>(l4next(&data->indexes, index)))
    {
        const int16_t tags = static_cast<int16_t>(index->tags.n_link);
        std::vector<T4CHECK> results(static_cast<size_t>(tags) + 1);
        const int16_t n = i4check(index, results.data(), static_cast<int16_t>(results.size()));
        if (n != tags + 1)
        {
            ok = false;
            break;
        }
        int16_t i = 0;
        for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr && ok;
             tag = static_cast<TAG4*>(l4next(&index->tags, tag)), i++)
        {
            T4CHECK& r = results[static_cast<size_t>(i)];
            // Contents only of a tree that can be walked.
            if (r.problems == 0 && t4check_keys(tag, &r) < 0)
            {
                ok = false;
                break;
            }
            std::string line = std::string(tag->alias) + ": ";
            if (r.problems == 0)
            {
                line += "ok, " + counted(r.keys, "key", "keys") + ", " +
                        counted(r.levels, "level", "levels");
                if (r.shared > 0)
                    line += ", " +
                            counted(r.shared, "record shares its key", "records share their key") +
                            " with another (unique tag)";
                if (r.missing > 0)
                    line += ", " + counted(r.missing, "record has", "records have") +
                            " a key the tag lost (a reindex restores it)";
            }
            else
            {
                sound = false;
                line += counted(r.problems, "problem", "problems") + ": " + r.first;
            }
            std::printf("%s\n", line.c_str());
        }
        if (!ok) break;
        const T4CHECK& f = results[static_cast<size_t>(tags)];
        if (f.problems == 0)
            std::printf("free list: ok, %s\n", counted(f.blocks, "block", "blocks").c_str());
        else
        {
            sound = false;
            std::printf("free list: %s: %s\n", counted(f.problems, "problem", "problems").c_str(),
                        f.first);
        }
    }
    if (!ok) fail_engine(name, dbf4working);
    if (d4close(data) < 0 && ok) ok = fail_engine(name, dbf4working) == 0;
    if (finish_output() != 0 || !ok) return exit_failure;
    return sound && !past ? 0 : exit_failure;
}
