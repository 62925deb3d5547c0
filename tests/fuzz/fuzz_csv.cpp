// fuzz_csv.cpp: arbitrary bytes through dbftool's CSV reader, read from a
// memory stream (fmemopen), so no execution touches a file. Every record read
// must come back the same when written with csv4field and read again, and
// line numbers must never go back; a malformed record must come with a text.
#include "dbftool/csv.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void require(bool condition)
{
    if (!condition) std::abort();
}

// Reads every record of the bytes; false at the first malformed one.
bool read_all(const void* bytes, size_t size, std::vector<std::vector<std::string>>& records)
{
    // fmemopen refuses an empty buffer: nothing to read is the end at once.
    if (size == 0) return true;
    std::FILE* in = fmemopen(const_cast<void*>(bytes), size, "rb");
    require(in != nullptr);
    CSV4READER reader;
    csv4reader_init(&reader, in);
    long last_line = 0;
    bool good = true;
    for (;;)
    {
        std::vector<std::string> fields;
        std::string error;
        const int rc = csv4read(&reader, fields, error);
        if (rc == 0) break;
        if (rc < 0)
        {
            require(!error.empty());
            good = false;
            break;
        }
        require(rc == 1 && !fields.empty());
        require(reader.line >= 1 && reader.line >= last_line && reader.next_line >= reader.line);
        last_line = reader.line;
        records.push_back(std::move(fields));
        // A damaged input must not keep the reader going past its end.
        require(records.size() <= size + 1);
    }
    std::fclose(in);
    return good;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::vector<std::vector<std::string>> records;
    read_all(bytes, size, records);

    std::string written;
    for (const std::vector<std::string>& fields : records)
    {
        for (size_t i = 0; i < fields.size(); i++)
        {
            if (i > 0) written += ',';
            csv4field(fields[i], written);
        }
        written += "\r\n";
    }
    std::vector<std::vector<std::string>> again;
    require(read_all(written.data(), written.size(), again));
    require(again == records);
    return 0;
}
