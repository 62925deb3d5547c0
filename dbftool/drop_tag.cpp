// drop_tag.cpp: `dbftool drop-tag FILE TAG`: a tag taken out of the table's
// production index. The index is made again with the other tags (their
// definitions read from the open index) while the old file is kept aside
// under the extension CDK; only when the new one is whole is the old one
// removed, and a failure puts it back. The last tag gone, the index file
// goes and the table's header loses its production-index flag (byte 28).
#include "dbftool/dbftool.h"
#include "platform/dosfile.h"

#include <cstdio>
#include <string>
#include <vector>

int cmd_drop_tag(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    const char* tag_name = word_at(args, 1);
    hub->exclusive = 1;
    DATA4* data = open_for_writing(hub, name);
    if (data == nullptr) return exit_failure;
    // The index is made again beside the old one and takes its place (or
    // goes): no journal, which would hold the file being replaced.
    d4journal_commit(data);
    TAG4* dropped = find_tag(data, name, tag_name);
    if (dropped == nullptr)
    {
        d4close(data);
        return exit_failure;
    }
    INDEX4* index = dropped->index;
    // The other tags' definitions, kept past the index's close.
    std::vector<std::string> texts;
    std::vector<TAG4INFO> infos;
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        if (tag != dropped)
        {
            texts.push_back(tag->alias);
            texts.push_back(expr4source(tag->expr));
            texts.push_back(tag->filter != nullptr ? expr4source(tag->filter) : "");
        }
    size_t t = 0;
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        if (tag != dropped)
        {
            infos.push_back({texts[t].c_str(), texts[t + 1].c_str(),
                             texts[t + 2].empty() ? nullptr : texts[t + 2].c_str(), t4unique(tag),
                             static_cast<int16_t>(tag->descending ? 1 : 0)});
            t += 3;
        }
    infos.push_back({nullptr, nullptr, nullptr, 0, 0});
    const std::string cdx = index->file.name;
    const std::string shown = shown_name(cdx.c_str());
    std::string aside = cdx;
    aside.replace(aside.size() - 3, 3, "CDK");
    if (i4close(index) < 0)
    {
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        return status;
    }
    u4remove(aside.c_str()); // left by an earlier run that was stopped
    if (u4rename(cdx.c_str(), aside.c_str()) != 0)
    {
        d4close(data);
        return fail(shown + " cannot be renamed: nothing was changed");
    }
    bool ok = true;
    if (infos.size() > 1)
    {
        progress_begin(name);
        ok = i4create(data, nullptr, infos.data()) != nullptr;
        progress_end();
    }
    else
    {
        const uint8_t none = 0;
        ok = file4write(&data->file, 28, &none, 1) == 0;
        if (ok) data->index_flag = 0;
    }
    if (!ok)
    {
        fail_engine(name, dbf4working);
        d4close(data);
        u4remove(cdx.c_str());
        u4rename(aside.c_str(), cdx.c_str());
        return fail(shown + " is as it was: nothing was changed");
    }
    u4remove(aside.c_str());
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    if (infos.size() > 1)
        std::printf("%s: tag %s dropped, %zu left\n", shown.c_str(), tag_name, infos.size() - 1);
    else
        std::printf("%s: tag %s dropped, the last: the index file is removed\n", shown.c_str(),
                    tag_name);
    return finish_output();
}
