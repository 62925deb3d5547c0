// memo_bench.cpp: the cost of the engine's memo texts. A table of 100,000
// records (ID N 6, NOTES M; 64-byte memo blocks), each with a text of 2,048
// bytes, is made once in a temporary directory. Then, against plain loops of
// pread/pwrite over the same bytes:
//   EngineRead       d4go on every record and its text through f4memo_ptr
//                    and f4memo_len;
//   PlainRead        per record: pread of the record, its reference parsed,
//                    pread of the entry (header and text in one call, the
//                    length known beforehand: the floor for any reader);
//   EngineRewrite    every record's text replaced by another of 2,048 bytes
//                    (in place: f4memo_assign, the record written on the move);
//   PlainRewrite     per record the same transfers: pread of the record for
//                    its reference, pread of the old entry's header (does the
//                    new text fit its blocks?), pwrite of the entry, pwrite of
//                    the record; PlainRewrite/1 takes and releases the
//                    record's lock byte around each, as the engine's mode 0
//                    must (an OFD lock, then the record read again under it);
//   EngineAppend     a new table of 100,000 records, each appended with its
//                    text (d4blank, f4memo_assign, d4append);
//   PlainAppend      per record: pread of the memo header, pwrite of the entry,
//                    of the header's next free block, of the record and of
//                    the record count.
// The engine runs in three modes, the argument: 0 the table shared and every
// record locked on its own as the protocol asks (a reader takes no lock; an
// appender holds the append and memo locks for the run, as a bulk load does);
// 1 shared with the whole file (and, appending, the memo file) locked for the
// run; 2 opened exclusively (no locks at all).
// Run: build/bench.d/memo/bench_memo  (items per second = texts per second)
#include "bench/support/bench_support.h"
#include "engine/engine4.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

constexpr int32_t record_count = 100000;
constexpr uint32_t text_length = 2048;
constexpr int16_t block_size = 64;

const std::string& folder()
{
    static const std::string path = bench_support::scratch_folder("bench-memo");
    return path;
}

// The text of record r (generation g): 2,048 bytes that differ per record.
void text_for(char* text, int32_t r, int g)
{
    for (uint32_t i = 0; i < text_length; i++)
        text[i] = static_cast<char>('a' + (r * 7 + i * 13 + g) % 26);
    text[text_length - 1] = '\n';
}

DATA4* make_table(HUB4* hub, const std::string& file)
{
    hub->memo_block_size = block_size;
    const FIELD4INFO fields[] = {{"ID", 'N', 6, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
    std::filesystem::remove(file);
    std::filesystem::remove(file.substr(0, file.size() - 3) + "FPT");
    return d4create(hub, file.c_str(), fields);
}

// Makes the table once and returns its path.
const std::string& table()
{
    static const std::string path = []
    {
        const std::string file = folder() + "/MEMO.DBF";
        HUB4 hub;
        d4init(&hub);
        DATA4* data = make_table(&hub, file);
        if (data == nullptr || d4lock_append(data) != 0) std::abort();
        char text[text_length];
        for (int32_t r = 1; r <= record_count; r++)
        {
            d4blank(data);
            f4assign_long(d4field_j(data, 1), r);
            text_for(text, r, 0);
            if (f4memo_assign_n(d4field_j(data, 2), text, text_length) != 0 || d4append(data) != 0)
                std::abort();
        }
        if (d4close(data) != 0) std::abort();
        d4init_undo(&hub);
        return file;
    }();
    return path;
}

DATA4* open_table(HUB4* hub, const std::string& file, int64_t mode)
{
    d4init(hub);
    hub->exclusive = mode == 2 ? 1 : 0;
    DATA4* data = d4open(hub, file.c_str());
    if (data == nullptr) std::abort();
    if (mode == 1 && d4lock_file(data) != 0) std::abort();
    return data;
}

void EngineRead(benchmark::State& state)
{
    HUB4 hub;
    DATA4* data = open_table(&hub, table(), state.range(0));
    FIELD4* notes = d4field(data, "NOTES");
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (int32_t r = 1; r <= record_count; r++)
        {
            if (d4go(data, r) != 0) std::abort();
            const char* text = f4memo_ptr(notes);
            const uint32_t length = f4memo_len(notes);
            if (text == nullptr || length != text_length) std::abort();
            sum +=
                static_cast<unsigned char>(text[0]) + static_cast<unsigned char>(text[length - 1]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * record_count);
    d4close(data);
    d4init_undo(&hub);
}

// The plain side: the table's layout read from its header.
struct Plain
{
    int dbf;
    int fpt;
    uint32_t header_length;
    uint32_t width;
    uint32_t notes; // offset of the memo field in the record
};

Plain open_plain(const std::string& file)
{
    Plain p{};
    p.dbf = open(file.c_str(), O_RDWR);
    p.fpt = open((file.substr(0, file.size() - 3) + "FPT").c_str(), O_RDWR);
    unsigned char header[32];
    if (p.dbf < 0 || p.fpt < 0 || pread(p.dbf, header, sizeof header, 0) != sizeof header)
        std::abort();
    p.header_length = header[8] | header[9] << 8;
    p.width = header[10] | header[11] << 8;
    p.notes = 1 + 6;
    return p;
}

long reference(const Plain& p, int32_t r, char* record)
{
    const off_t at = p.header_length + static_cast<off_t>(r - 1) * p.width;
    if (pread(p.dbf, record, p.width, at) != static_cast<ssize_t>(p.width)) std::abort();
    char digits[11];
    std::memcpy(digits, record + p.notes, 10);
    digits[10] = 0;
    return std::strtol(digits, nullptr, 10);
}

void PlainRead(benchmark::State& state)
{
    const Plain p = open_plain(table());
    char record[64];
    char entry[8 + text_length];
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (int32_t r = 1; r <= record_count; r++)
        {
            const long block = reference(p, r, record);
            if (pread(p.fpt, entry, sizeof entry, block * block_size) != sizeof entry) std::abort();
            const uint32_t length = static_cast<uint32_t>(
                (static_cast<unsigned char>(entry[4]) << 24) |
                (static_cast<unsigned char>(entry[5]) << 16) |
                (static_cast<unsigned char>(entry[6]) << 8) | static_cast<unsigned char>(entry[7]));
            if (length != text_length) std::abort();
            sum += static_cast<unsigned char>(entry[8]) +
                   static_cast<unsigned char>(entry[8 + length - 1]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * record_count);
    close(p.dbf);
    close(p.fpt);
}

void EngineRewrite(benchmark::State& state)
{
    HUB4 hub;
    DATA4* data = open_table(&hub, table(), state.range(0));
    FIELD4* notes = d4field(data, "NOTES");
    char text[text_length];
    int generation = 1;
    for (auto _ : state)
    {
        for (int32_t r = 1; r <= record_count; r++)
        {
            if (d4go(data, r) != 0) std::abort();
            text_for(text, r, generation);
            if (f4memo_assign_n(notes, text, text_length) != 0) std::abort();
        }
        if (d4flush(data) != 0) std::abort();
        generation++;
    }
    state.SetItemsProcessed(state.iterations() * record_count);
    d4close(data);
    d4init_undo(&hub);
}

void PlainRewrite(benchmark::State& state)
{
    const Plain p = open_plain(table());
    const bool locked = state.range(0) != 0;
    char record[64];
    char entry[8 + text_length] = {0, 0, 0, 1, 0, 0, text_length >> 8, text_length & 0xFF};
    int generation = 1;
    for (auto _ : state)
    {
        for (int32_t r = 1; r <= record_count; r++)
        {
            const off_t at = p.header_length + static_cast<off_t>(r - 1) * p.width;
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000000 + at;
            lock.l_len = 1;
            if (locked && fcntl(p.dbf, F_OFD_SETLK, &lock) != 0) std::abort();
            const long block = reference(p, r, record);
            if (locked) reference(p, r, record);
            char old[8];
            if (pread(p.fpt, old, sizeof old, block * block_size) != sizeof old ||
                old[6] != entry[6])
                std::abort();
            text_for(entry + 8, r, generation);
            if (pwrite(p.fpt, entry, sizeof entry, block * block_size) != sizeof entry)
                std::abort();
            if (pwrite(p.dbf, record, p.width, at) != static_cast<ssize_t>(p.width)) std::abort();
            lock.l_type = F_UNLCK;
            if (locked && fcntl(p.dbf, F_OFD_SETLK, &lock) != 0) std::abort();
        }
        generation++;
    }
    state.SetItemsProcessed(state.iterations() * record_count);
    close(p.dbf);
    close(p.fpt);
}

void EngineAppend(benchmark::State& state)
{
    const std::string file = folder() + "/APPEND.DBF";
    char text[text_length];
    for (auto _ : state)
    {
        state.PauseTiming();
        HUB4 hub;
        d4init(&hub);
        hub.exclusive = state.range(0) == 2 ? 1 : 0;
        DATA4* data = make_table(&hub, file);
        if (data == nullptr) std::abort();
        if (state.range(0) == 1 ? d4lock_all(data) != 0
                                : d4lock_append(data) != 0 || memo4file_lock(&data->memo_file) != 0)
            std::abort();
        FIELD4* id = d4field(data, "ID");
        FIELD4* notes = d4field(data, "NOTES");
        state.ResumeTiming();
        for (int32_t r = 1; r <= record_count; r++)
        {
            d4blank(data);
            f4assign_long(id, r);
            text_for(text, r, 0);
            if (f4memo_assign_n(notes, text, text_length) != 0 || d4append(data) != 0) std::abort();
        }
        state.PauseTiming();
        d4close(data);
        d4init_undo(&hub);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * record_count);
}

void PlainAppend(benchmark::State& state)
{
    const std::string file = folder() + "/PLAIN.DBF";
    char record[64];
    char entry[8 + text_length] = {0, 0, 0, 1, 0, 0, text_length >> 8, text_length & 0xFF};
    for (auto _ : state)
    {
        state.PauseTiming();
        HUB4 hub;
        d4init(&hub);
        DATA4* data = make_table(&hub, file);
        if (data == nullptr) std::abort();
        d4close(data);
        d4init_undo(&hub);
        const Plain p = open_plain(file);
        state.ResumeTiming();
        uint32_t next_free = 512 / block_size;
        const uint32_t blocks = (8 + text_length + block_size - 1) / block_size;
        for (int32_t r = 1; r <= record_count; r++)
        {
            unsigned char memo_header[8];
            if (pread(p.fpt, memo_header, sizeof memo_header, 0) != sizeof memo_header)
                std::abort();
            text_for(entry + 8, r, 0);
            if (pwrite(p.fpt, entry, sizeof entry, static_cast<off_t>(next_free) * block_size) !=
                sizeof entry)
                std::abort();
            next_free += blocks;
            const unsigned char header[4] = {static_cast<unsigned char>(next_free >> 24),
                                             static_cast<unsigned char>(next_free >> 16),
                                             static_cast<unsigned char>(next_free >> 8),
                                             static_cast<unsigned char>(next_free)};
            if (pwrite(p.fpt, header, 4, 0) != 4) std::abort();
            std::snprintf(record, sizeof record, " %6d%10u", r, next_free - blocks);
            record[p.width] = 0x1A;
            if (pwrite(p.dbf, record, p.width + 1,
                       p.header_length + static_cast<off_t>(r - 1) * p.width) !=
                static_cast<ssize_t>(p.width + 1))
                std::abort();
            const unsigned char count[4] = {
                static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8),
                static_cast<unsigned char>(r >> 16), static_cast<unsigned char>(r >> 24)};
            if (pwrite(p.dbf, count, 4, 4) != 4) std::abort();
        }
        state.PauseTiming();
        close(p.dbf);
        close(p.fpt);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * record_count);
}

} // namespace

BENCHMARK(EngineRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineRewrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRewrite)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineAppend)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainAppend)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
