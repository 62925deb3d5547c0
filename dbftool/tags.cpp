// tags.cpp: `dbftool tags FILE`: the tags of the table's production index,
// one line each: name, key type and length, unique or not, ascending or
// descending, the number of keys (counted by walking the tag), the key
// expression and the filter expression.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <string>

int cmd_tags(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    DATA4* data = open_for_reading(hub, name, true);
    if (data == nullptr) return exit_failure;
    // The keys are counted under the shared index lock: a key another
    // program moves meanwhile is counted once.
    bool ok = data->indexes.n_link == 0 || lock_index_for_reading(data, name);
    if (ok && data->indexes.n_link == 0) ok = put(std::string(name) + ": no production index\n");
    for (INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes)); ok && index != nullptr;
         index = static_cast<INDEX4*>(l4next(&data->indexes, index)))
    {
        char line[512];
        std::snprintf(
            line, sizeof line, "index %s, %u tag%s\n", shown_name(index->file.name).c_str(),
            static_cast<unsigned>(index->tags.n_link), index->tags.n_link == 1 ? "" : "s");
        ok = put(line) &&
             put("  name        type  length  unique     order         keys  key expression\n");
        for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); ok && tag != nullptr;
             tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        {
            const int32_t keys = t4count(tag);
            if (keys < 0)
            {
                ok = false;
                fail_engine(name, dbf4working);
                break;
            }
            std::snprintf(line, sizeof line, "  %-10s  %c     %6u  %-9s  %-10s  %7ld  ", tag->alias,
                          tag->key_type, static_cast<unsigned>(t4key_len(tag)),
                          t4unique(tag) == t4candidate ? "candidate"
                          : t4unique(tag)              ? "yes"
                                                       : "no",
                          tag->descending ? "descending" : "ascending", static_cast<long>(keys));
            std::string text = line;
            if (tag->expr == nullptr)
                text += std::string("(not usable: ") + tag->unusable + ")";
            else
                text += expr4source(tag->expr);
            if (tag->filter != nullptr) text += std::string("  FOR ") + expr4source(tag->filter);
            ok = put(text + "\n");
        }
    }
    const bool closed = d4close(data) >= 0;
    if (!closed) fail_engine(name, dbf4working);
    const int out = finish_output();
    return ok && closed ? out : exit_failure;
}
