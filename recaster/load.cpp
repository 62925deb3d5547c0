// load.cpp: loading the conversion table. A data file with the character
// fields FROM and TO holds one pair per record; every record takes part
// (deleted ones too), in record order. table4load copies every FROM and TO
// value, trailing blanks removed, into a CONVERT4; read_conversion_file does
// this once at start-up for the name held by convert_db. The header's record
// count is trusted only as far as the file's length bears it out.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "recaster/recaster.h"

// Copies the whole field and a NUL into an entry of width + 1 bytes, then
// ends the text at its first NUL and removes trailing blanks. (Field widths
// reach 65,535, beyond the 16-bit sizes of f4ncpy and c4trim_n.)
static void field_copy(char* entry, FIELD4* field)
{
    size_t width = f4len(field);
    std::memcpy(entry, f4ptr(field), width);
    entry[width] = '\0';
    size_t n = std::strlen(entry);
    while (n > 0 && entry[n - 1] == ' ')
        entry[--n] = '\0';
}

// The whole records the file holds after its header (0 when the length
// cannot be read; that failure has been reported).
static int64_t records_in_file(DATA4* data)
{
    const int32_t length = file4len(&data->file);
    if (length <= static_cast<int32_t>(data->header_length)) return 0;
    return (static_cast<int64_t>(length) - data->header_length) / d4record_width(data);
}

int16_t table4load(CONVERT4* result, const char* name)
{
    std::string file(name);
    while (!file.empty() && file.back() == ' ')
        file.pop_back();

    DATA4* data = d4open(&cb, file.c_str());
    if (data == nullptr) return e4pending(&cb) ? cb.error_code : e4open;
    FIELD4* from = d4field(data, "FROM");
    FIELD4* to = from != nullptr ? d4field(data, "TO") : nullptr;
    if (from == nullptr || to == nullptr)
    {
        int16_t rc = e4pending(&cb) ? cb.error_code : e4field_name;
        d4close(data);
        return rc;
    }

    int32_t count = d4reccount(data);
    if (count < 0)
    {
        // A record count that reads as negative is damage, never an empty table.
        if (cb.error_code >= 0) file4read_error(&data->file);
        count = 0;
    }
    else if (count > records_in_file(data) && cb.error_code >= 0)
    {
        // The blocks are sized by the count: a damaged one must not ask for
        // more memory than the file's records could fill.
        e4describe(&cb, e4data, "Record count damaged:", data->file.name);
        count = 0;
    }
    CONVERT4 t;
    table4alloc(&t, count, static_cast<int32_t>(f4len(from)) + 1,
                static_cast<int32_t>(f4len(to)) + 1);

    int32_t blank_from = 0; // the record with a blank FROM, 0: none
    for (int32_t i = 0; i < t.count && cb.error_code >= 0; i++)
    {
        if (d4go(data, i + 1) < 0 || e4pending(&cb)) break;
        char* f = t.from_table + static_cast<size_t>(i) * t.from_stride;
        field_copy(f, from);
        if (f[0] == '\0')
        {
            blank_from = i + 1;
            break;
        }
        field_copy(t.to_table + static_cast<size_t>(i) * t.to_stride, to);
    }

    int16_t rc = e4pending(&cb) ? cb.error_code : static_cast<int16_t>(0);
    int16_t saved = e4set(&cb, 0); // the data file is closed even after an error
    d4close(data);
    if (saved < 0) e4set(&cb, saved);
    if (rc == 0 && e4pending(&cb)) rc = cb.error_code;
    if (rc == 0 && blank_from != 0)
    {
        // The record is named, so that the table can be mended.
        const std::string where = "The FROM field of record " + std::to_string(blank_from) +
                                  " of " + cp4name_shown(file.c_str()) + " is blank.";
        if (report4lines)
            std::fprintf(stderr,
                         "recaster: Conversion data file cannot contain blank from fields. %s\n",
                         cp4name_to_host(where).c_str());
        else
            w4display("Error", "Conversion data file cannot contain blank from fields.", "",
                      where.c_str(), static_cast<char*>(nullptr));
        rc = 1;
    }
    if (rc != 0)
    {
        table4free(&t);
        return rc;
    }
    table4index(&t);
    table4free(result);
    *result = t;
    return 0;
}

int16_t read_conversion_file()
{
    int16_t rc = table4load(&convert, convert_db.value);
    e4exit_test(&cb);
    if (rc != 0) w4exit(1); // a blank FROM: the message has been shown; a failure
    return 0;
}
