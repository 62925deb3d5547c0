// cache_bench.cpp: what the read and write cache gains on a table of
// 1,000,000 records (NAME C20, AMOUNT N10.2, QTY N8: 39 bytes a record, 39 MB),
// made once in a temporary directory and kept in the system's page cache.
// Each benchmark runs with the cache stopped (Plain), started with room for
// the whole table (Cached: opt_memory_max 48 MB, 4096-byte blocks in
// 32768-byte buffers) and started with the default settings (CachedDefault:
// 320 KB of 1024-byte blocks):
//   RandomGo    d4go to a random record and f4ptr of a field, the table
//               shared (registered with the cache by optimize 1); the cached
//               runs read the table once first, so that the cache is warm
//   Scan        d4top, then d4skip(1) over every record in record order
//   RandomWrite d4go to a random record, a new QTY, the record written when
//               the buffer moves on; the table exclusive (write-behind); each
//               iteration is 10,000 or 1,000,000 writes and the d4flush that
//               puts them on the disk (and commits the file); the cached runs
//               read the table once first
// Items per second are records read or written per second of real time (the
// commits wait for the disk).
//
// Run: build/bench.d/cache/bench_cache
// For counting system calls one kind runs on its own on a table made before:
//   bench_cache --make DIR
//   bench_cache --ops random|scan|write plain|cached|default COUNT DIR
// (bench/cache/syscalls.sh runs them under strace -c).
#include "bench/support/bench_support.h"
#include "engine/engine4.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{

constexpr int32_t record_count = 1000000;
constexpr int32_t writes_per_flush = 10000;
constexpr int32_t whole_table_memory = 48 * 1024 * 1024;

enum class Mode
{
    plain,
    cached,
    cached_default
};

// The context of one benchmark: the cache as the mode says; exclusive use
// for writing, shared use (every file registered with the cache) for reading.
void setup(HUB4* hub, Mode mode, bool exclusive)
{
    d4init(hub);
    hub->auto_open = 0;
    hub->exclusive = exclusive ? 1 : 0;
    if (mode == Mode::plain) return;
    hub->optimize = 1;
    if (mode == Mode::cached)
    {
        // Room for the whole table, in blocks of a memory page.
        hub->opt_memory_max = whole_table_memory;
        hub->opt_block_size = 4096;
        hub->opt_buffer_size = 32768;
    }
    if (d4opt_start(hub) != 0) std::abort();
}

void make_table(const std::string& file)
{
    HUB4 hub;
    setup(&hub, Mode::cached, true); // built through the cache: written in long runs
    const FIELD4INFO fields[] = {
        {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"QTY", 'N', 8, 0}, {nullptr, 0, 0, 0}};
    DATA4* data = d4create(&hub, file.c_str(), fields);
    if (data == nullptr) std::abort();
    char name[21];
    for (int32_t r = 1; r <= record_count; r++)
    {
        d4blank(data);
        std::snprintf(name, sizeof name, "Name %d", r);
        f4assign(d4field_j(data, 1), name);
        f4assign_double(d4field_j(data, 2), (r % 20000) * 1.25);
        f4assign_long(d4field_j(data, 3), r % 1000);
        if (d4append(data) != 0) std::abort();
    }
    if (d4close(data) != 0) std::abort();
    d4init_undo(&hub);
}

// Makes the table once and returns its path; the directory goes at exit.
const std::string& table()
{
    static const std::string path = []
    {
        const std::string file = bench_support::scratch_folder("bench-cache") + "/BENCH.DBF";
        make_table(file);
        return file;
    }();
    return path;
}

DATA4* open_table(HUB4* hub, const std::string& file)
{
    DATA4* data = d4open(hub, file.c_str());
    if (data == nullptr || d4reccount(data) != record_count) std::abort();
    return data;
}

// Reads every record once: a warm cache for the random reads.
void warm(DATA4* data)
{
    for (int16_t rc = d4top(data); rc == 0; rc = d4skip(data, 1))
        benchmark::DoNotOptimize(f4ptr(d4field_j(data, 1)));
}

void random_go(DATA4* data, std::mt19937& random, int32_t count)
{
    FIELD4* name = d4field_j(data, 1);
    for (int32_t i = 0; i < count; i++)
    {
        if (d4go(data, 1 + static_cast<int32_t>(random() % record_count)) != 0) std::abort();
        benchmark::DoNotOptimize(f4ptr(name)[0]);
    }
}

int32_t scan(DATA4* data)
{
    FIELD4* name = d4field_j(data, 1);
    int32_t n = 0;
    for (int16_t rc = d4top(data); rc == 0; rc = d4skip(data, 1))
    {
        benchmark::DoNotOptimize(f4ptr(name)[0]);
        n++;
    }
    if (n != record_count) std::abort();
    return n;
}

void random_write(DATA4* data, std::mt19937& random, int32_t count)
{
    FIELD4* qty = d4field_j(data, 3);
    for (int32_t i = 0; i < count; i++)
    {
        if (d4go(data, 1 + static_cast<int32_t>(random() % record_count)) != 0) std::abort();
        f4assign_long(qty, static_cast<int32_t>(random() % 100000));
    }
    if (d4flush(data) != 0) std::abort();
}

void BM_RandomGo(benchmark::State& state, Mode mode)
{
    HUB4 hub;
    setup(&hub, mode, false);
    DATA4* data = open_table(&hub, table());
    if (mode != Mode::plain) warm(data);
    std::mt19937 random(1);
    for (auto _ : state)
        random_go(data, random, 1000);
    state.SetItemsProcessed(state.iterations() * 1000);
    d4close(data);
    d4init_undo(&hub);
}

void BM_Scan(benchmark::State& state, Mode mode)
{
    HUB4 hub;
    setup(&hub, mode, false);
    DATA4* data = open_table(&hub, table());
    for (auto _ : state)
        benchmark::DoNotOptimize(scan(data));
    state.SetItemsProcessed(state.iterations() * record_count);
    d4close(data);
    d4init_undo(&hub);
}

void BM_RandomWrite(benchmark::State& state, Mode mode)
{
    HUB4 hub;
    setup(&hub, mode, true);
    DATA4* data = open_table(&hub, table());
    if (mode != Mode::plain) warm(data);
    std::mt19937 random(2);
    const int32_t writes = static_cast<int32_t>(state.range(0));
    for (auto _ : state)
        random_write(data, random, writes);
    state.SetItemsProcessed(state.iterations() * writes);
    d4close(data);
    d4init_undo(&hub);
}

BENCHMARK_CAPTURE(BM_RandomGo, Plain, Mode::plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomGo, Cached, Mode::cached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomGo, CachedDefault, Mode::cached_default)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Scan, Plain, Mode::plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Scan, Cached, Mode::cached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Scan, CachedDefault, Mode::cached_default)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomWrite, Plain, Mode::plain)
    ->Arg(writes_per_flush)
    ->Arg(record_count)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomWrite, Cached, Mode::cached)
    ->Arg(writes_per_flush)
    ->Arg(record_count)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomWrite, CachedDefault, Mode::cached_default)
    ->Arg(writes_per_flush)
    ->Arg(record_count)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --ops KIND MODE COUNT DIR: one kind alone, for strace -c. COUNT random reads
// or writes, or COUNT scans; the cached random reads warm the cache first.
int run_ops(const char* kind, const char* mode_name, int32_t count, const std::string& dir)
{
    const Mode mode = std::strcmp(mode_name, "plain") == 0    ? Mode::plain
                      : std::strcmp(mode_name, "cached") == 0 ? Mode::cached
                                                              : Mode::cached_default;
    const bool writing = std::strcmp(kind, "write") == 0;
    HUB4 hub;
    setup(&hub, mode, writing);
    DATA4* data = open_table(&hub, dir + "/BENCH.DBF");
    std::mt19937 random(3);
    if (std::strcmp(kind, "random") == 0)
    {
        if (mode != Mode::plain) warm(data);
        random_go(data, random, count);
    }
    else if (std::strcmp(kind, "scan") == 0)
        for (int32_t i = 0; i < count; i++)
            scan(data);
    else if (writing)
        random_write(data, random, count);
    else
        return 2;
    d4close(data);
    d4init_undo(&hub);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0)
    {
        make_table(std::string(argv[2]) + "/BENCH.DBF");
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--ops") == 0)
        return run_ops(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
