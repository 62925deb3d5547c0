// reindex.cpp: `dbftool reindex FILE`: every tag of the table's production
// index rebuilt from the table. An index left damaged by a build that was
// stopped (it carries the rebuild mark, and opening it reports -310) is
// rebuilt from the tag definitions it kept for that purpose. An index
// damaged otherwise (a block overwritten, a header cut) is rebuilt from the
// tag definitions that can still be read (salvage.cpp): the damaged file is
// kept aside as .CDK, the tags lost are named, and the `dbftool index` lines
// that make the rebuilt ones again are printed.
#include "dbftool/dbftool.h"
#include "platform/dosfile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Rebuilds the production index of `data` from what salvage_tags reads of
// its damaged file `cdx`. The exit status.
int rebuild_damaged(DATA4* data, const char* name, const std::string& cdx)
{
    std::vector<SALVAGE4> readable;
    std::vector<std::string> lost;
    const std::string shown = shown_name(cdx.c_str());
    if (!salvage_tags(data, cdx.c_str(), readable, lost) || readable.empty())
    {
        d4close(data);
        fail(shown + " is damaged and none of its tag definitions can be read; it is left as it "
                     "is: make the tags again with dbftool index after removing it");
        return exit_failure;
    }
    std::string aside = cdx;
    aside.replace(aside.size() - 3, 3, "CDK");
    if (dos4get_attrib(aside.c_str()) >= 0)
    {
        d4close(data);
        return fail(shown_name(aside.c_str()) + " is there from an earlier repair: move it away "
                                                "first (nothing was changed)");
    }
    if (u4rename(cdx.c_str(), aside.c_str()) != 0)
    {
        d4close(data);
        return fail(shown + " cannot be renamed: nothing was changed");
    }
    std::vector<TAG4INFO> infos;
    for (const SALVAGE4& t : readable)
        infos.push_back({t.name.c_str(), t.key.c_str(),
                         t.filter.empty() ? nullptr : t.filter.c_str(), t.unique,
                         static_cast<int16_t>(t.descending)});
    infos.push_back({nullptr, nullptr, nullptr, 0, 0});
    progress_begin(name);
    INDEX4* index = i4create(data, nullptr, infos.data());
    progress_end();
    if (index == nullptr)
    {
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        u4remove(cdx.c_str());
        u4rename(aside.c_str(), cdx.c_str());
        fail(shown + " is as it was");
        return status;
    }
    std::string line = shown + " was damaged: " + std::to_string(readable.size()) +
                       (readable.size() == 1 ? " tag" : " tags") +
                       " rebuilt from the definitions "
                       "still readable (";
    for (size_t i = 0; i < readable.size(); i++)
        line += (i ? ", " : "") + readable[i].name;
    line += "); the damaged file is kept as " + shown_name(aside.c_str());
    std::printf("%s\n", line.c_str());
    if (!readable.empty() && readable[0].renamed)
        std::printf("the directory of tag names was lost: the tags are named TAG1 ... in the "
                    "order of the file (drop-tag and index give them their names again)\n");
    if (!lost.empty())
    {
        line = "lost, their definitions unreadable:";
        for (const std::string& l : lost)
            line += " " + l;
        std::printf("%s\n", line.c_str());
    }
    std::printf("to make the rebuilt tags again:\n");
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        std::printf("  %s\n", index_line(name, tag).c_str());
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    return finish_output();
}

} // namespace

int cmd_reindex(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    // Another program holding the table locked is waited for ten seconds.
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
    if (rc < 0 && engine_error() == e4index)
    {
        // Damaged beyond what the rebuild mark covers: what can be read.
        char cdx[dos4path_max + 1];
        u4ncpy(cdx, data->file.name, sizeof cdx);
        u4name_ext(cdx, sizeof cdx, "CDX", 1);
        tell_engine_error();
        e4set(hub, 0);
        d4close(data);
        // The rebuild takes the table for this program alone.
        hub->exclusive = 1;
        data = d4open(hub, table_name(name).c_str());
        if (data == nullptr) return fail_engine(name, dbf4opening);
        return rebuild_damaged(data, name, cdx);
    }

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
