// index.cpp: `dbftool index FILE TAG "KEY EXPR" [--for EXPR] [--unique]
// [--descending]`, dBASE's INDEX ON KEY TAG TAG FOR EXPR: a tag is added to
// the table's production index, which is created (and the table's header
// marked) when the table has none. The table is opened for this program
// alone while the tag is built; the whole index file is rebuilt with the new
// tag, and a build that stops leaves the old index or one that says it is
// damaged (dbftool reindex then repairs it).
#include "dbftool/dbftool.h"
#include "platform/dosfile.h"

#include <cstring>
#include <string>

int cmd_index(HUB4* hub, int argc, char** argv)
{
    std::vector<const char*> positional;
    const char* filter = nullptr;
    bool unique = false, descending = false;
    for (int i = 0; i < argc; i++)
    {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--for") == 0)
        {
            if (i + 1 == argc) return usage("--for needs a logical expression");
            filter = argv[++i];
        }
        else if (std::strcmp(arg, "--unique") == 0)
            unique = true;
        else if (std::strcmp(arg, "--descending") == 0)
            descending = true;
        else if (arg[0] == '-' && arg[1] == '-')
            return usage(std::string("'") + arg + "' is not an option of index");
        else
            positional.push_back(arg);
    }
    if (positional.empty()) return usage("FILE is missing");
    if (positional.size() == 1) return usage("TAG is missing");
    if (positional.size() == 2) return usage("KEY EXPR is missing");
    if (positional.size() > 3)
        return usage(std::string("'") + positional[3] + "' is one argument too many");
    const char* name = positional[0];
    const char* tag_name = positional[1];
    const char* key = positional[2];
    if (is_stdio(name)) return usage("a table is a file; '-' cannot stand for one");

    hub->exclusive = 1;      // nobody else uses the table while its index is made
    hub->tag_name_error = 0; // a tag looked for and not there is no error here
    // The production index is opened here, not by d4open: one whose file is
    // gone is made anew, one damaged by a stopped rebuild is repaired.
    hub->auto_open = 0;
    DATA4* data = d4open(hub, table_name(name).c_str());
    if (data == nullptr) return fail_engine(name, dbf4opening);
    if (data->index_flag != 0)
    {
        char cdx[dos4path_max + 1];
        u4ncpy(cdx, data->file.name, sizeof cdx);
        u4name_ext(cdx, sizeof cdx, "CDX", 1);
        if (dos4get_attrib(cdx) != -dos4file_not_found && i4open_repair(data, nullptr) == nullptr)
        {
            const int status = fail_engine(name, dbf4opening);
            d4close(data);
            return status;
        }
    }
    // The expressions first, so that a mistake is shown with its place.
    EXPR4* check = parse_shown(data, key);
    if (check == nullptr)
    {
        d4close(data);
        return exit_failure;
    }
    expr4free(check);
    if (filter != nullptr)
    {
        check = parse_shown(data, filter);
        const bool logical = check != nullptr && expr4type(check) == 'L';
        expr4free(check);
        if (!logical)
        {
            if (check != nullptr)
                fail(std::string("--for ") + filter + ": not a logical expression");
            d4close(data);
            return exit_failure;
        }
    }

    const TAG4INFO info{tag_name, key, filter, static_cast<int16_t>(unique ? 1 : 0),
                        static_cast<int16_t>(descending ? 1 : 0)};
    INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
    if (index != nullptr && d4tag(data, tag_name) != nullptr)
    {
        d4close(data);
        return fail(std::string(name) + ": the index already has a tag " + tag_name);
    }
    progress_begin(name);
    TAG4* tag = nullptr;
    if (index != nullptr)
        tag = i4tag_add(index, &info);
    else
    {
        const TAG4INFO infos[] = {info, {nullptr, nullptr, nullptr, 0, 0}};
        index = i4create(data, nullptr, infos);
        if (index != nullptr) tag = d4tag(data, tag_name);
    }
    progress_end();
    const int32_t keys = tag != nullptr ? t4count(tag) : -1;
    if (tag == nullptr || keys < 0)
    {
        if (engine_error() == 0 && hub->error_code == r4locked)
        {
            d4close(data);
            return fail(std::string(name) + ": the table is locked by another program");
        }
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        return status;
    }
    const std::string cdx = shown_name(index->file.name);
    const std::string alias = tag->alias;
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    std::printf("%s: tag %s, %ld keys\n", cdx.c_str(), alias.c_str(), static_cast<long>(keys));
    return finish_output();
}
