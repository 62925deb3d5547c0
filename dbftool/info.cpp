// info.cpp: `dbftool info FILE`: the table's header and fields, and the
// memo file's block size and next free block.
#include "dbftool/dbftool.h"

#include <cstdio>

int cmd_info(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    DATA4* data = open_for_reading(hub, name, false);
    if (data == nullptr) return exit_failure;
    const int32_t count = d4reccount(data);
    const int mark = code_page_mark(data);
    if (count < 0 || mark < 0)
    {
        d4close(data);
        return fail(std::string(name) + ": the record count in the header cannot be read "
                                        "(damaged header)");
    }
    const PAGE4* page = table_page(mark);
    std::printf("file          %s\n", shown_name(data->file.name).c_str());
    std::printf("version       0x%02X%s\n", data->version,
                data->version & d4version_memo ? " (memo file)" : "");
    std::printf("last update   %04d-%02d-%02d\n", 1900 + data->update_ymd[0], data->update_ymd[1],
                data->update_ymd[2]);
    std::printf("records       %ld\n", static_cast<long>(count));
    std::printf("header length %u\n", static_cast<unsigned>(data->header_length));
    std::printf("record length %u\n", static_cast<unsigned>(data->record_width));
    std::printf("index flag    %u (%s)\n", static_cast<unsigned>(data->index_flag),
                data->index_flag ? "production index" : "none");
    if (page != nullptr)
        std::printf("code page     0x%02X (%u%s)\n", mark, static_cast<unsigned>(page->number),
                    mark == 0 ? ", unmarked" : "");
    else
        std::printf("code page     0x%02X (not supported)\n", mark);
    if (file4open_test(&data->memo_file.file))
    {
        uint8_t header[4];
        if (file4read_all(&data->memo_file.file, 0, header, sizeof header) != 0)
        {
            d4close(data);
            return fail_engine(name, dbf4working);
        }
        std::printf("memo file     %s\n", shown_name(data->memo_file.file.name).c_str());
        std::printf("memo blocks   %d bytes, next free block %lu\n", data->memo_file.block_size,
                    static_cast<unsigned long>(x4get32_be(header)));
    }
    std::printf("fields        %d\n", data->field_count);
    std::printf("  #  name        type  length  decimals\n");
    for (int16_t j = 1; j <= d4num_fields(data); j++)
    {
        FIELD4* field = d4field_j(data, j);
        // A damaged descriptor may hold any byte as its type.
        const int type = field->type > ' ' && field->type < 0x7F ? field->type : '?';
        std::printf("%3d  %-10s  %c     %6u  %8d\n", j, f4name(field), type,
                    static_cast<unsigned>(f4len(field)), f4decimals(field));
    }
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    return finish_output();
}
