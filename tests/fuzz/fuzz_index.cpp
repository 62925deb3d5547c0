// fuzz_index.cpp: arbitrary bytes as an index file. The first byte chooses
// the settings (bit 0: block checks off; bit 1: through the table's calls
// too; bit 2: keys added and removed, then the file checked), the rest
// becomes the contents of a memory-backed file T.CDX
// (fuzz_file.h) beside a small data file T.DBF (ID N 4, NAME C 12, JOINED D,
// written once per process), opened with i4open for exclusive use (a shared
// reader would wait a second on each failed check). Every tag that opens is
// walked forward and backward (bounded), sought with keys cut from the input
// and from its own keys, and counted; with bit 1 the table is also moved
// through d4top, d4skip, d4bottom and d4seek in the tag's order; with bit 2
// every tag takes keys cut from the input (adds, and removes of keys it
// holds), the index is checked (structure, and keys against the records) and
// written back at close into the memory file only: the table is never
// written, so every input meets the same one. Built as a
// libFuzzer target with -DRECASTER_FUZZ=ON and, in every build, with
// replay_main.cpp as a program that runs the seed corpus.
#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "tests/fuzz/fuzz_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr int walk_max = 3000; // keys visited per direction

// The data file, written once beside the index file's link.
std::string table_path(const std::string& index_path)
{
    const std::string path = index_path.substr(0, index_path.size() - 3) + "DBF";
    static bool written = false;
    if (written) return path;
    const char* records[] = {"  10Baker       19990101", "   3adams       20000229",
                             "   7Clark               ", "   9            20100101"};
    std::string dbf(32 + 3 * 32 + 1, '\0');
    dbf[0] = 0x03;
    dbf[4] = 4;
    dbf[8] = static_cast<char>(dbf.size());
    dbf[10] = 25;
    const struct
    {
        const char* name;
        char type;
        int len;
    } fields[] = {{"ID", 'N', 4}, {"NAME", 'C', 12}, {"JOINED", 'D', 8}};
    for (int i = 0; i < 3; i++)
    {
        std::memcpy(&dbf[32 + 32 * i], fields[i].name, std::strlen(fields[i].name));
        dbf[32 + 32 * i + 11] = fields[i].type;
        dbf[32 + 32 * i + 16] = static_cast<char>(fields[i].len);
    }
    dbf.back() = 0x0D;
    for (const char* r : records)
        dbf += std::string(" ") + r;
    dbf += '\x1A';
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(dbf.data(), 1, dbf.size(), f);
    std::fclose(f);
    written = true;
    return path;
}

void walk(TAG4* tag, HUB4* hub, int32_t step)
{
    for (int i = 0; i < walk_max && hub->error_code >= 0 && !t4eof(tag); i++)
    {
        volatile uint8_t sink = 0;
        const uint8_t* key = t4key(tag);
        for (uint16_t k = 0; key != nullptr && k < t4key_len(tag); k++)
            sink = static_cast<uint8_t>(sink ^ key[k]);
        (void)sink;
        t4recno(tag);
        if (t4skip(tag, step) != step) break;
    }
}

void exercise_tag(TAG4* tag, HUB4* hub, const uint8_t* bytes, size_t size)
{
    if (t4top(tag) == 0) walk(tag, hub, 1);
    e4set(hub, 0);
    if (t4bottom(tag) == 0) walk(tag, hub, -1);
    e4set(hub, 0);
    // Seeks: slices of the input, of every length.
    const uint16_t key_len = t4key_len(tag);
    for (size_t at = 0; at + 1 < size && at < 64; at += 7)
    {
        const int16_t len = static_cast<int16_t>((bytes[at] % (key_len + 2)));
        uint8_t key[key4max_len + 2] = {0};
        for (int16_t k = 0; k < len && at + 1 + k < size && k < key4max_len; k++)
            key[k] = bytes[at + 1 + k];
        t4seek(tag, key, len);
        if (!t4eof(tag) && hub->error_code >= 0)
        {
            uint8_t copy[key4max_len];
            std::memcpy(copy, t4key(tag), key_len);
            const int32_t recno = t4recno(tag);
            t4go(tag, copy, recno);
            t4go(tag, copy, recno + 1);
            t4skip(tag, static_cast<int32_t>(bytes[at]) - 128);
        }
        e4set(hub, 0);
    }
    t4count(tag);
    e4set(hub, 0);
}

// Keys from the input go in, and keys the tag holds go out, as a writer's
// changes would: damage met on the way is reported, never taken for keys.
void change_tag(TAG4* tag, HUB4* hub, const uint8_t* bytes, size_t size)
{
    const uint16_t key_len = t4key_len(tag);
    for (size_t at = 0; at + 2 < size && at < 96; at += 5)
    {
        uint8_t key[key4max_len] = {0};
        for (uint16_t k = 0; k < key_len && at + 2 + k < size; k++)
            key[k] = bytes[at + 2 + k];
        const int32_t recno = 1 + bytes[at] % 8;
        if (bytes[at + 1] & 1)
        {
            // Repeated while a split asks for it, as t4add_calc does.
            for (int i = 0; i < 4 && t4add(tag, key, recno) == 1; i++)
            {
            }
        }
        else if (t4top(tag) == 0 && !t4eof(tag) && hub->error_code >= 0)
        {
            t4skip(tag, bytes[at + 1] >> 1);
            if (!t4eof(tag) && hub->error_code >= 0)
            {
                uint8_t held[key4max_len];
                std::memcpy(held, t4key(tag), key_len);
                t4remove(tag, held, t4recno(tag));
            }
        }
        e4set(hub, 0);
    }
}

void check_index(INDEX4* index, DATA4* data, HUB4* hub)
{
    T4CHECK results[17] = {};
    const int16_t n = i4check(index, results, 17);
    e4set(hub, 0);
    int16_t i = 0;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr && i + 1 < n;
         tag = d4tag_next(data, tag), i++)
        if (results[i].problems == 0)
        {
            t4check_keys(tag, &results[i]);
            e4set(hub, 0);
        }
}

void exercise_table(DATA4* data, TAG4* tag, HUB4* hub)
{
    d4tag_select(data, tag);
    int n = 0;
    for (int16_t rc = d4top(data); rc == 0 && n < walk_max; rc = d4skip(data, 1))
        n++;
    e4set(hub, 0);
    n = 0;
    for (int16_t rc = d4bottom(data); rc == 0 && n < walk_max; rc = d4skip(data, -1))
        n++;
    e4set(hub, 0);
    for (const char* key : {"", "B", "BAKER", "9", "20000229", "T"})
    {
        d4seek(data, key);
        e4set(hub, 0);
    }
    d4seek_double(data, 7.0);
    e4set(hub, 0);
    d4tag_select(data, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const FUZZ4FILE input = fuzz4file_make("T.CDX");
    static const std::string table = table_path(input.path);
    const uint8_t flags = size > 0 ? bytes[0] : 0;
    if (size > 0)
    {
        bytes++;
        size--;
    }
    fuzz4file_put(input, bytes, size);

    HUB4 hub;
    d4init(&hub);
    const bool writing = (flags & 4) != 0;
    hub.read_only = writing ? 0 : 1;
    hub.exclusive = 1;
    hub.auto_open = 0;
    hub.block_check = (flags & 1) ? 0 : 1;
    DATA4* data = d4open(&hub, table.c_str());
    if (data == nullptr) std::abort();
    INDEX4* index = i4open(data, input.path.c_str());
    if (index != nullptr)
    {
        int tags = 0;
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr && tags < 16;
             tag = d4tag_next(data, tag), tags++)
        {
            exercise_tag(tag, &hub, bytes, size);
            if (flags & 2) exercise_table(data, tag, &hub);
            if (writing) change_tag(tag, &hub, bytes, size);
        }
        if (writing) check_index(index, data, &hub);
    }
    e4set(&hub, 0);
    d4close(data);
    e4set(&hub, 0);
    d4init_undo(&hub);
    e4record_clear();
    return 0;
}
