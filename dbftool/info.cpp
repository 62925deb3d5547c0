// info.cpp: `dbftool info FILE`: the table's header and fields, and the
// memo file's block size and next free block.
#include "dbftool/dbftool.h"

#include <cstdio>

// Prints one table's description in a fixed order: header values, code page, memo file, then a row
// for each field. The record count and code page mark are fetched before the first line, so a
// header that cannot give them yields an error and no report. An unreadable memo header stops the
// run later, with the lines above it already printed. A table shorter than its header claims is
// still listed to the last field, and only then turns the result into a failure. Once the table is
// open, every return comes after d4close.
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
    std::printf("last update   %04d-%02d-%02d\n", d4update_year(data), data->update_ymd[1],
                data->update_ymd[2]);
    // A negative held counts as unknown, not as a shortfall. With 100 in the header and 97 held,
    // both numbers are shown; with 103 held, just the 100.
    const int64_t held = records_held(data);
    if (held >= 0 && held < count)
        std::printf("records       %ld (the file holds %lld whole records: cut short)\n",
                    static_cast<long>(count), static_cast<long long>(held));
    else
        std::printf("records       %ld\n", static_cast<long>(count));
    std::printf("header length %u\n", static_cast<unsigned>(data->header_length));
    std::printf("record length %u\n", static_cast<unsigned>(data->record_width));
    if (data->vfp)
        std::printf("table flags   0x%02X (%s%s%s)\n", static_cast<unsigned>(data->table_flags),
                    data->table_flags & d4flag_index ? "structural index" : "no index",
                    data->table_flags & d4flag_memo ? ", memo file" : "",
                    data->table_flags & d4flag_container ? ", database container" : "");
    else
        std::printf("index flag    %u (%s)\n", static_cast<unsigned>(data->index_flag),
                    data->index_flag ? "production index" : "none");
    // With mark 0 the number shown is that of the page table_page returned, not one the table
    // states, hence "unmarked". A null page changes this line alone and the report goes on.
    if (page != nullptr)
        std::printf("code page     0x%02X (%u%s)\n", mark, static_cast<unsigned>(page->number),
                    mark == 0 ? ", unmarked" : "");
    else
        std::printf("code page     0x%02X (not supported)\n", mark);
    if (file4open_test(&data->memo_file.file))
    {
        // The next free block is the first four bytes of the memo file, read from the file here.
        // Their order depends on its kind: without dbt, 00 00 00 08 is block 8.
        uint8_t header[4];
        if (file4read_all(&data->memo_file.file, 0, header, sizeof header) != 0)
        {
            d4close(data);
            return fail_engine(name, dbf4working);
        }
        std::printf("memo file     %s\n", shown_name(data->memo_file.file.name).c_str());
        std::printf(
            "memo blocks   %d bytes, next free block %lu\n", data->memo_file.block_size,
            static_cast<unsigned long>(data->memo_file.dbt ? x4get32(header) : x4get32_be(header)));
    }
    std::printf("fields        %d\n", data->field_count);
    std::printf("  #  name        type  length  decimals%s\n", data->vfp ? "  flags" : "");
    for (int16_t j = 1; j <= d4num_fields(data); j++)
    {
        FIELD4* field = d4field_j(data, j);
        // A damaged descriptor may hold any byte as its type.
        const int type = field->type > ' ' && field->type < 0x7F ? field->type : '?';
        std::string flags;
        if (field->flags & f4flag_system) flags += " system";
        if (field->flags & f4flag_nullable) flags += " null";
        if (field->flags & f4flag_binary) flags += " binary";
        if (field->flags & f4flag_autoinc)
        {
            // The next value and the step as the descriptor holds them.
            uint8_t d[5];
            // j counts from 1, so field 3 lies two descriptors past the fixed part of the header.
            const int32_t at = static_cast<int32_t>(d4header_fixed_size +
                                                    d4descriptor_size * (j - 1) + d4fld_auto_next);
            // When this read fails, the autoincrement note is left out and the listing continues.
            if (file4read_all(&data->file, at, d, sizeof d) == 0)
                flags += " autoincrement next " + std::to_string(static_cast<int32_t>(x4get32(d))) +
                         " step " + std::to_string(d[4]);
        }
        // Each flag was added with a blank before it; substr(1) drops the first, so the two blanks
        // here set the column off evenly.
        std::printf("%3d  %-10s  %c     %6u  %8d%s\n", j, f4name(field), type,
                    static_cast<unsigned>(f4len(field)), f4decimals(field),
                    flags.empty() ? "" : ("  " + flags.substr(1)).c_str());
    }
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    const int written = finish_output();
    // Both counts were copied before the close, so they can still be used.
    if (held >= 0 && held < count)
        return fail(std::string(name) + ": the header says " + std::to_string(count) +
                    " records, the file holds " + std::to_string(held) +
                    " whole records (cut short; dump --lenient reads those " +
                    std::to_string(held) + ")");
    return written;
}
