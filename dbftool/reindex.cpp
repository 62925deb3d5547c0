// reindex.cpp: `dbftool reindex FILE`: every tag of the table's production
// index rebuilt from the table. An index left damaged by a build that was
// stopped (it carries the rebuild mark, and opening it reports -310) is
// rebuilt from the tag definitions it kept for that purpose.
#include "dbftool/dbftool.h"

#include <string>

int cmd_reindex(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    // Another program holding the table locked is waited for ten seconds.
    hub->lock_attempts = 10;
    hub->auto_open = 0;
    DATA4* data = d4open(hub, table_name(name).c_str());
    if (data == nullptr) return fail_engine(name, dbf4opening);
    if (data->index_flag == 0)
    {
        d4close(data);
        return fail(std::string(name) + ": the table has no production index");
    }
    progress_begin(name);
    INDEX4* index = i4open_repair(data, nullptr);
    int16_t rc = index == nullptr ? -1 : d4reindex(data);
    progress_end();
    if (rc == r4locked)
    {
        d4close(data);
        return fail(std::string(name) + ": the table is locked by another program");
    }
    if (rc == r4unique)
    {
        d4close(data);
        return fail(std::string(name) + ": a unique tag met a key twice");
    }
    if (rc != 0)
    {
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        return status;
    }
    const std::string cdx = shown_name(index->file.name);
    const long tags = static_cast<long>(index->tags.n_link);
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    std::printf("%s: %ld tag%s rebuilt\n", cdx.c_str(), tags, tags == 1 ? "" : "s");
    return finish_output();
}
