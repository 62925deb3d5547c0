// fuzz_recaster_table.cpp: arbitrary bytes as recaster's conversion table.
// Each input is the contents of a memory-backed file (fuzz_file.h) that
// table4load opens by its name FUZZ.DBF, through the engine's data-file
// reader, with recaster's own error windows drawn on the headless screen
// (every key they wait for is Enter). Beyond not crashing:
//   - a load that succeeds gives a table of no more records than the file
//     holds, every FROM text non-empty and shorter than its stride, every TO
//     text shorter than its stride;
//   - a load that fails leaves the caller's table as it was and its error
//     in the engine context (1 for the blank-FROM message, no error then);
//   - no error is left pending for the next input.
#include "platform/headless.h"
#include "recaster/recaster.h"
#include "tests/fuzz/fuzz_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

void require(bool condition)
{
    if (!condition) std::abort();
}

const FUZZ4FILE& input()
{
    static const FUZZ4FILE file = []
    {
        headless4open();
        headless4on_wait([] { headless4push_key(13); });
        d4init(&cb);
        w4init(10, 5, 20);
        return fuzz4file_make("FUZZ.DBF");
    }();
    return file;
}

uint32_t le16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const FUZZ4FILE& file = input();
    fuzz4file_put(file, bytes, size);

    CONVERT4 table;
    std::memset(&table, 0, sizeof table);
    const int16_t rc = table4load(&table, file.path.c_str());
    if (rc == 0)
    {
        require(size >= 32);
        const uint32_t header = le16(bytes + 8);
        const uint32_t width = le16(bytes + 10);
        require(width >= 1);
        const uint64_t room = size > header ? (size - header) / width : 0;
        require(static_cast<uint64_t>(table.count) <= room);
        for (int32_t i = 0; i < table.count; i++)
        {
            const char* from = table.from_table + static_cast<size_t>(i) * table.from_stride;
            const char* to = table.to_table + static_cast<size_t>(i) * table.to_stride;
            const size_t from_len = strnlen(from, static_cast<size_t>(table.from_stride));
            require(from_len > 0 && from_len < static_cast<size_t>(table.from_stride));
            require(strnlen(to, static_cast<size_t>(table.to_stride)) <
                    static_cast<size_t>(table.to_stride));
        }
        require(cb.error_code == 0);
        table4free(&table);
    }
    else
    {
        require(table.count == 0 && table.from_table == nullptr && table.to_table == nullptr);
        require(rc == 1 ? cb.error_code == 0 : cb.error_code == rc);
    }
    e4set(&cb, 0);
    return 0;
}
