// index.cpp: `dbftool index FILE TAG "KEY EXPR" [--for EXPR] [--unique |
// --candidate] [--descending]`, dBASE's INDEX ON KEY TAG TAG FOR EXPR (a
// candidate tag: unique, and a second record with its key refused, as
// INDEX ON ... CANDIDATE makes it): a tag is added to
// the table's production index, which is created (and the table's header
// marked) when the table has none. The table is opened for this program
// alone while the tag is built; the whole index file is rebuilt with the new
// tag, and a build that stops leaves the old index or one that says it is
// damaged (dbftool reindex then repairs it).
#include "dbftool/dbftool.h"
#include "platform/dosfile.h"

#include <cstring>
#include <string>

int cmd_index(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    const char* tag_name = word_at(args, 1);
    const char* key_typed = word_at(args, 2);
    const char* filter_typed = option_value(args, "--for");
    const bool unique = has_option(args, "--unique");
    const bool candidate = has_option(args, "--candidate");
    const bool descending = has_option(args, "--descending");
    // The rule of tag names, in plain words before the engine is asked.
    bool good_name = std::strlen(tag_name) >= 1 && std::strlen(tag_name) <= 10 &&
                     ((tag_name[0] | 0x20) >= 'a' && (tag_name[0] | 0x20) <= 'z');
    for (const char* p = tag_name; *p != 0; p++)
        good_name = good_name && u4name_char(static_cast<unsigned char>(*p));
    if (!good_name)
        return usage(std::string("tag name ") + tag_name +
                     ": 1 to 10 letters, digits or _, beginning with a letter");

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
    // The expressions first, so that a mistake is shown with its place; their
    // literals in the table's code page.
    std::string key_text, filter_text;
    if (!choose_page(data, args, name) ||
        !to_table_text(key_typed, key_text, std::string("key ") + key_typed) ||
        (filter_typed != nullptr &&
         !to_table_text(filter_typed, filter_text, std::string("--for ") + filter_typed)))
    {
        d4close(data);
        return exit_usage_or_failure();
    }
    const char* key = key_typed;
    const char* filter = filter_typed;
    EXPR4* check = parse_shown(data, key);
    if (check == nullptr)
    {
        d4close(data);
        return exit_failure;
    }
    const int16_t key_len = expr4key_len(check);
    const bool memo_key = expr4type(check) == 'M';
    expr4free(check);
    if (memo_key || key_len < 1 || key_len > 240)
    {
        d4close(data);
        return fail(
            std::string(name) + ": the key " + key + " is " +
            (memo_key ? std::string("a memo text") : std::to_string(key_len) + " bytes long") +
            "; a key is 1 to 240 bytes (LEFT(NOTES, 40) makes one of a memo field)");
    }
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

    const TAG4INFO info{tag_name, key_text.c_str(),
                        filter != nullptr ? filter_text.c_str() : nullptr,
                        static_cast<int16_t>(candidate ? t4candidate : (unique ? 1 : 0)),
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
