// dump.cpp: `dbftool dump FILE [CSV]`: every record as CSV, to the file CSV
// or to standard output, in record order or (--tag NAME) in the order of a
// tag of the production index (with --where EXPR, only those for which the
// expression is true). Fields lose their padding blanks: text and dates
// their trailing ones, numbers their leading ones too; a memo field gives its
// text whole (trailing blanks are part of it). Lines end in LF, or in CR LF
// with --crlf as RFC 4180 writes them. The record count of the header is
// checked against the records the file holds before anything is written: a
// table cut short is refused at once, or with --lenient dumped as far as its
// whole records go.
#include "dbftool/dbftool.h"

#include "dbftool/csv.h"

#include <cstdio>
#include <cstring>

int cmd_dump(HUB4* hub, int argc, char** argv)
{
    bool with_index = true;
    bool utf8 = false;
    bool lenient = false;
    const char* line_end = "\n";
    const char* where_text = nullptr;
    const char* tag_name = nullptr;
    const char* name = nullptr;
    const char* csv = nullptr;
    for (int i = 0; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--no-index") == 0)
            with_index = false;
        else if (std::strcmp(argv[i], "--utf8") == 0)
            utf8 = true;
        else if (std::strcmp(argv[i], "--crlf") == 0)
            line_end = "\r\n";
        else if (std::strcmp(argv[i], "--lenient") == 0)
            lenient = true;
        else if (std::strcmp(argv[i], "--where") == 0)
        {
            if (i + 1 >= argc) return usage("--where needs an expression");
            if (where_text != nullptr) return usage("--where is given twice");
            where_text = argv[++i];
        }
        else if (std::strcmp(argv[i], "--tag") == 0)
        {
            if (i + 1 >= argc) return usage("--tag needs a tag name");
            if (tag_name != nullptr) return usage("--tag is given twice");
            tag_name = argv[++i];
        }
        else if (argv[i][0] == '-' && argv[i][1] != 0)
            return usage(std::string("unknown option '") + argv[i] + "'");
        else if (name == nullptr)
            name = argv[i];
        else if (csv == nullptr)
            csv = argv[i];
        else
            return usage(std::string("'") + argv[i] + "' is one argument too many");
    }
    if (name == nullptr) return usage("FILE is missing");
    if (is_stdio(name)) return usage("a table is a file; '-' cannot stand for one");
    if (tag_name != nullptr && !with_index)
        return usage("--tag needs the index: not with --no-index");

    DATA4* data = open_for_reading(hub, name, with_index);
    if (data == nullptr) return exit_failure;
    if (tag_name != nullptr)
    {
        hub->tag_name_error = 0;
        TAG4* tag = d4tag(data, tag_name);
        if (tag == nullptr)
        {
            d4close(data);
            return fail(std::string(name) + ": no tag " + tag_name + " in its production index" +
                        " (error " + std::to_string(e4tag_name) + ")");
        }
        d4tag_select(data, tag);
    }
    const PAGE4* page = nullptr;
    if (utf8)
    {
        const int mark = code_page_mark(data);
        page = table_page(mark);
        if (page == nullptr)
        {
            d4close(data);
            char text[64];
            std::snprintf(text, sizeof(text), ": code page mark 0x%02X is not supported", mark);
            return fail(name + std::string(text));
        }
    }
    EXPR4* where = nullptr;
    if (where_text != nullptr && (where = where_parse(data, where_text)) == nullptr)
    {
        d4close(data);
        return exit_failure;
    }
    const int32_t count = d4reccount(data);
    if (count < 0)
    {
        expr4free(where);
        d4close(data);
        return fail(std::string(name) + ": the record count in the header cannot be read "
                                        "(damaged header)");
    }
    // The whole records after the header. Fewer than the count: the table
    // was cut short (a copy stopped early, a full disk).
    const int32_t length = file4len(&data->file);
    if (length < 0)
    {
        expr4free(where);
        fail_engine(name, dbf4working);
        d4close(data);
        return exit_failure;
    }
    const int64_t held = length > data->header_length
                             ? (static_cast<int64_t>(length) - data->header_length) /
                                   static_cast<int64_t>(d4record_width(data))
                             : 0;
    const std::string counts = std::string(name) + ": the header says " + std::to_string(count) +
                               " records, the file holds " + std::to_string(held) +
                               " whole records";
    int32_t rows = count;
    if (count > held)
    {
        if (!lenient)
        {
            expr4free(where);
            d4close(data);
            return fail(counts + " (cut short; --lenient dumps those " + std::to_string(held) +
                        ")");
        }
        rows = static_cast<int32_t>(held);
    }
    if (!open_output(csv))
    {
        expr4free(where);
        d4close(data);
        return exit_failure;
    }

    std::string line = "_recno,_deleted";
    for (int16_t j = 1; j <= d4num_fields(data); j++)
    {
        line += ',';
        csv4field(f4name(d4field_j(data, j)), line);
    }
    line += line_end;
    bool ok = put(line);
    std::string text;
    // In record order: record r; in tag order: d4top, then d4skip by one.
    int32_t r = 1;
    int16_t moved = tag_name != nullptr ? d4top(data) : 0;
    for (;; r++)
    {
        if (tag_name != nullptr)
        {
            if (r > 1) moved = d4skip(data, 1);
            if (moved != 0) break;
        }
        else if (r > rows || d4go(data, r) != 0)
            break;
        if (!ok) break;
        const int pass = where_passes(where);
        if (pass < 0)
        {
            ok = false;
            fail_engine(name, dbf4working);
            break;
        }
        if (pass == 0) continue;
        line = std::to_string(d4recno(data));
        line += d4deleted(data) ? ",*" : ",";
        for (int16_t j = 1; ok && j <= d4num_fields(data); j++)
        {
            FIELD4* field = d4field_j(data, j);
            std::string raw;
            if (field->memo != nullptr)
            {
                const char* memo = f4memo_ptr(field);
                if (memo == nullptr)
                {
                    ok = false;
                    fail_engine(name, dbf4working);
                    break;
                }
                raw.assign(memo, f4memo_len(field));
            }
            else
            {
                raw = trimmed(f4ptr(field), f4len(field));
                // A number stands right-justified in its field.
                if (field->type == 'N' || field->type == 'F')
                    raw.erase(0, raw.find_first_not_of(' ') == std::string::npos
                                     ? raw.size()
                                     : raw.find_first_not_of(' '));
            }
            text.clear();
            if (page != nullptr)
                page4to_utf8(page, raw.data(), raw.size(), text);
            else
                text = raw;
            line += ',';
            csv4field(text, line);
        }
        line += line_end;
        ok = ok && put(line);
    }
    if (ok && (moved < 0 || (tag_name == nullptr && r <= rows)))
    {
        ok = false;
        fail_engine(name, dbf4working);
    }
    expr4free(where);
    const bool closed = d4close(data) >= 0;
    if (!closed) fail_engine(name, dbf4working);
    int status;
    if (csv != nullptr && !is_stdio(csv))
        status = close_output(ok && closed) ? 0 : exit_failure;
    else
    {
        const int out = finish_output();
        status = ok && closed ? out : exit_failure;
    }
    if (status == 0 && rows < count)
        complain(counts + ": " + std::to_string(static_cast<int64_t>(count) - rows) +
                 " records missing");
    return status;
}
