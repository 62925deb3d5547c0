// fuzz_data.cpp: arbitrary bytes as a data file. Each input becomes the
// contents of a memory-backed file (fuzz_file.h) opened with d4open by its
// name FUZZ.DBF, so that no execution writes to a disk; a table that opens is
// read record by record (bounded) and every field is taken through each
// reading operation, then assigned in the buffer (the file is opened
// read-only, so nothing is written). The newer tables' fields are also read
// and assigned as NULL, date-times and varchars. The last byte of the input
// chooses: bit 0 the production index opened, bit 1 a writing pass
// afterwards (the table opened for writing without its index, record 1
// rewritten and a record appended, every field assigned; then every other
// record that read before reads the same, byte for byte, and the count grew
// by the record appended). Built as a libFuzzer target with
// -DRECASTER_FUZZ=ON and, in every build, with replay_main.cpp as a program
// that runs the seed corpus.
#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "tests/fuzz/fuzz_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{

void read_fields(DATA4* data)
{
    char small[8];
    for (int16_t j = 1; j <= d4num_fields(data); j++)
    {
        FIELD4* field = d4field_j(data, j);
        volatile char sink = 0;
        const char* p = f4ptr(field);
        for (uint16_t i = 0; i < f4len(field); i++)
            sink = static_cast<char>(sink ^ p[i]);
        (void)sink;
        f4str(field);
        f4long(field);
        f4double(field);
        f4ncpy(field, small, sizeof small);
        d4field(data, f4name(field));
        // The newer tables' values: NULL and length bits, date-times.
        int32_t day, ms;
        f4null(field);
        f4value_len(field);
        f4datetime(field, &day, &ms);
        f4binary(field);
    }
}

void assign_fields(DATA4* data)
{
    for (int16_t j = 1; j <= d4num_fields(data); j++)
    {
        FIELD4* field = d4field_j(data, j);
        f4assign_long(field, -12345);
        f4assign_double(field, 3.25);
        f4assign(field, "fuzz");
        f4assign_n(field, "20240229 13:14:15.678", 21);
        f4assign_datetime(field, 2460370, 47655678);
        f4assign_null(field);
        e4set(data->hub, 0);
        f4str(field);
        f4blank(field);
    }
    d4blank(data);
    read_fields(data);
    d4changed(data, 0);
}

// Every field given a value of its kind, the record marked changed.
void fill_fields(DATA4* data)
{
    for (int16_t j = 1; j <= d4num_fields(data); j++)
    {
        FIELD4* field = d4field_j(data, j);
        f4assign(field, "7");
        e4set(data->hub, 0);
    }
    d4changed(data, 1);
}

// The records of the table as stored (at most 64); count -1 when it does
// not open.
std::vector<std::string> records_of(HUB4* hub, const std::string& path, int32_t* count)
{
    std::vector<std::string> out;
    hub->read_only = 1;
    DATA4* data = d4open(hub, path.c_str());
    *count = data == nullptr ? -1 : d4reccount(data);
    for (int32_t r = 1; data != nullptr && r <= *count && r <= 64; r++)
    {
        if (d4go(data, r) != 0) break;
        out.emplace_back(data->record, data->record_width);
    }
    e4set(hub, 0);
    if (data != nullptr) d4close(data);
    e4set(hub, 0);
    return out;
}

// The writing pass: what stood before stays, but for record 1.
void write_pass(const std::string& path)
{
    HUB4 hub;
    d4init(&hub);
    hub.auto_open = 0;
    hub.field_name_error = 0;
    hub.go_error = 0;
    hub.lock_attempts = 1;
    int32_t count = 0;
    const std::vector<std::string> before = records_of(&hub, path, &count);
    int32_t appended = 0;
    hub.read_only = 0;
    DATA4* data = count < 1 ? nullptr : d4open(&hub, path.c_str());
    if (data != nullptr)
    {
        if (d4go(data, 1) == 0)
        {
            fill_fields(data);
            d4flush(data);
        }
        e4set(&hub, 0);
        d4blank(data);
        fill_fields(data);
        if (d4append(data) == 0) appended = 1;
        e4set(&hub, 0);
        d4close(data);
        e4set(&hub, 0);
        int32_t now = 0;
        const std::vector<std::string> after = records_of(&hub, path, &now);
        if (now != count + appended) std::abort();
        for (size_t i = 1; i < before.size() && i < after.size(); i++)
            if (before[i] != after[i]) std::abort();
    }
    e4set(&hub, 0);
    d4init_undo(&hub);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const FUZZ4FILE input = fuzz4file_make("FUZZ.DBF");
    fuzz4file_put(input, bytes, size);
    const std::string& path = input.path;

    HUB4 hub;
    d4init(&hub);
    hub.read_only = 1;
    hub.auto_open = size > 0 && (bytes[size - 1] & 1);
    hub.field_name_error = 0;
    DATA4* data = d4open(&hub, path.c_str());
    if (data != nullptr)
    {
        hub.go_error = 0;
        const int32_t count = d4reccount(data);
        d4top(data);
        read_fields(data);
        for (int32_t r = 1; r <= count && r <= 64; r++)
        {
            if (d4go(data, r) < 0) break;
            read_fields(data);
            d4deleted(data);
        }
        e4set(&hub, 0);
        d4bottom(data);
        read_fields(data);
        assign_fields(data);
        e4set(&hub, 0);
        d4go_eof(data);
        // One past the end, where the count leaves room for it.
        if (count < INT32_MAX) d4go(data, count + 1);
        d4close(data);
    }
    e4set(&hub, 0);
    d4init_undo(&hub);
    if (size > 0 && (bytes[size - 1] & 2)) write_pass(path);
    e4record_clear();
    return 0;
}
