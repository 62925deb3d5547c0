// write_bench.cpp: the cost of writing a table whose production index is kept.
// The table (ID C 10, AMT N 10 2, DAY D) has three tags: ID, unique, whose
// keys come in random order; AMT, filtered (AMT > 0, about half the records);
// DAY. Each case runs once in a temporary directory:
//   Append/exclusive:1/cache:1  1,000,000 appends to the empty table opened
//                        exclusively, the read and write cache started (its
//                        write-behind holds the record and count writes)
//   Append/exclusive:1/cache:0  the same with the cache stopped: each append
//                        writes its record and the count to the file
//   Append/exclusive:0/cache:0  the same opened shared: every append takes the
//                        append and index locks, and writes its keys and the
//                        change counter before it lets them go
//   KeyChange/...        100,000 random records of the 1,000,000 get a new AMT
//                        and DAY (every tenth a new ID too): keys removed and
//                        added in all three tags; shared: record and index
//                        lock per change
//   Replace/...          every tenth record in record order gets a new AMT and
//                        DAY, as dbftool replace --where does
// The third argument is the table's rollback journal: 0 none, 1 the context's
// journal setting (each d4append / d4write an operation of its own, with its
// disk commits; only the first 2,000 of the work, enough for the rate), 2 one
// operation around the whole run (d4journal_begin ... d4journal_commit).
// Run: build/bench.d/index/bench_index_write (items per second = appends or
// changes per second). TMPDIR=/dev/shm keeps the disk's write-back out of it;
// WRITE_BENCH_RECORDS=100000 gives a tenth of the work.
#include "bench/support/bench_support.h"
#include "engine/engine4.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace
{

// WRITE_BENCH_RECORDS sets another number of records (a quick look, or a
// run under a profiler); the key changes are a tenth of it.
const int32_t append_count = []
{
    const char* v = std::getenv("WRITE_BENCH_RECORDS");
    const long n = v != nullptr ? std::atol(v) : 0;
    return n >= 1000 && n <= (1L << 20) ? static_cast<int32_t>(n) : 1000000;
}();
const int32_t change_count = append_count / 10;

std::string scratch()
{
    static const std::string dir = bench_support::scratch_folder("bench-index-write");
    return dir;
}

// An empty table W.DBF with its production index.
void make_empty(const std::string& dbf)
{
    std::filesystem::remove(dbf);
    std::filesystem::remove(dbf.substr(0, dbf.size() - 4) + ".CDX");
    HUB4 hub;
    d4init(&hub);
    hub.exclusive = 1;
    static const FIELD4INFO fields[] = {
        {"ID", 'C', 10, 0}, {"AMT", 'N', 10, 2}, {"DAY", 'D', 8, 0}, {nullptr, 0, 0, 0}};
    DATA4* data = d4create(&hub, dbf.c_str(), fields);
    if (data == nullptr) std::abort();
    static const TAG4INFO tags[] = {{"ID", "ID", nullptr, 1, 0},
                                    {"AMT", "AMT", "AMT > 0", 0, 0},
                                    {"DAY", "DAY", nullptr, 0, 0},
                                    {nullptr, nullptr, nullptr, 0, 0}};
    if (i4create(data, nullptr, tags) == nullptr) std::abort();
    if (d4close(data) != 0) std::abort();
    d4init_undo(&hub);
}

// v as `width` digits, leading zeros (or blanks) filled in.
void digits(char* out, uint32_t v, int width, char fill)
{
    for (int i = width - 1; i >= 0; i--)
    {
        out[i] = v != 0 || i == width - 1 ? static_cast<char>('0' + v % 10) : fill;
        v /= 10;
    }
}

// Field texts as a program that has its values at hand would store them:
// AMT -9999.99 .. 9999.99, DAY 1950 .. 2019.
void random_values(std::mt19937& rng, FIELD4* amt, FIELD4* day)
{
    char number[10];
    const uint32_t cents = static_cast<uint32_t>(rng() % 2000000);
    const bool negative = cents < 1000000;
    const uint32_t value = negative ? 1000000 - cents : cents - 1000000;
    const uint32_t whole = value / 100;
    digits(number, whole, 7, ' ');
    int width = 1;
    for (uint32_t t = whole; t >= 10; t /= 10)
        width++;
    if (negative) number[6 - width] = '-';
    number[7] = '.';
    digits(number + 8, value % 100, 2, '0');
    f4assign_n(amt, number, 10);
    char date[8];
    digits(date, 1950 + static_cast<uint32_t>(rng() % 70), 4, '0');
    digits(date + 4, 1 + static_cast<uint32_t>(rng() % 12), 2, '0');
    digits(date + 6, 1 + static_cast<uint32_t>(rng() % 28), 2, '0');
    f4assign_n(day, date, 8);
}

// Appends n records (IDs in random order, never twice). The seconds taken.
// The read and write cache, started with room for the whole table (its
// write-behind holds the record and header writes of an exclusive table).
void start_cache(HUB4* hub)
{
    hub->opt_memory_max = 64L << 20;
    hub->opt_buffer_size = 32768;
    hub->opt_block_size = 4096;
    if (d4opt_start(hub) != 0) std::abort();
}

// The table opened as a case asks (hub initialised here), with its fields.
struct OPENED
{
    DATA4* data;
    FIELD4* id;
    FIELD4* amt;
    FIELD4* day;
};

OPENED open_table(HUB4* hub, const std::string& dbf, bool exclusive, bool cache, int journal = 0)
{
    d4init(hub);
    hub->exclusive = exclusive ? 1 : 0;
    hub->journal = journal == 1 ? 1 : 0;
    if (cache) start_cache(hub);
    DATA4* data = d4open(hub, dbf.c_str());
    if (data == nullptr) std::abort();
    if (journal == 2 && d4journal_begin(data) != 0) std::abort();
    return {data, d4field(data, "ID"), d4field(data, "AMT"), d4field(data, "DAY")};
}

// How many of n operations a case makes: a journal per call commits the
// disk several times for each, so a few thousand give its rate.
int32_t work_of(int journal, int32_t n)
{
    return journal == 1 ? std::min<int32_t>(n, 2000) : n;
}

double append_records(const std::string& dbf, bool exclusive, bool cache, int32_t n,
                      int journal = 0)
{
    HUB4 hub;
    const auto [data, id, amt, day] = open_table(&hub, dbf, exclusive, cache, journal);
    std::mt19937 rng(1);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < n; i++)
    {
        d4blank(data);
        // A permutation of 0 .. 2^20 - 1 (n is at most 2^20): multiplying by
        // an odd number modulo a power of two.
        char text[7];
        digits(text, (static_cast<uint32_t>(i) * 2654435761u) & 0xFFFFFu, 7, '0');
        f4assign_n(id, text, 7);
        random_values(rng, amt, day);
        if (d4append(data) != 0) std::abort();
    }
    if (d4close(data) != 0) std::abort();
    if (getenv("SHOW_SIZE"))
        std::fprintf(
            stderr, "index %ld bytes\n",
            static_cast<long>(std::filesystem::file_size(dbf.substr(0, dbf.size() - 4) + ".CDX")));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    d4init_undo(&hub);
    return seconds;
}

void Append(benchmark::State& state)
{
    const bool exclusive = state.range(0) != 0;
    const bool cache = state.range(1) != 0;
    const int journal = static_cast<int>(state.range(2));
    const int32_t n = work_of(journal, append_count);
    const std::string dbf = scratch() + "/W.DBF";
    for (auto _ : state)
    {
        state.PauseTiming();
        make_empty(dbf);
        state.ResumeTiming();
        append_records(dbf, exclusive, cache, n, journal);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The table of 1,000,000 records the key changes work on (made once).
const std::string& full_table()
{
    static const std::string dbf = []
    {
        const std::string path = scratch() + "/FULL.DBF";
        make_empty(path);
        append_records(path, true, true, append_count);
        return path;
    }();
    return dbf;
}

// Key changes: random records (`sequential` 0) or every tenth in record
// order (1, a bulk replace).
void change_keys(benchmark::State& state, bool sequential)
{
    const bool exclusive = state.range(0) != 0;
    const bool cache = state.range(1) != 0;
    const int journal = static_cast<int>(state.range(2));
    const int32_t n = work_of(journal, change_count);
    const std::string& full = full_table();
    const std::string dbf = scratch() + "/K.DBF";
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::copy_file(full, dbf, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(full.substr(0, full.size() - 4) + ".CDX", scratch() + "/K.CDX",
                                   std::filesystem::copy_options::overwrite_existing);
        HUB4 hub;
        const auto [data, id, amt, day] = open_table(&hub, dbf, exclusive, cache, journal);
        std::mt19937 rng(2);
        state.ResumeTiming();
        for (int32_t i = 0; i < n; i++)
        {
            const int32_t r =
                sequential ? 1 + 10 * i : 1 + static_cast<int32_t>(rng() % append_count);
            if (d4go(data, r) != 0) std::abort();
            random_values(rng, amt, day);
            if (i % 10 == 0) // a new, unused ID
            {
                char text[7];
                digits(text, 2000000u + static_cast<uint32_t>(i), 7, '0');
                f4assign_n(id, text, 7);
            }
            if (d4write(data, r) != 0) std::abort();
        }
        if (d4close(data) != 0) std::abort();
        state.PauseTiming();
        d4init_undo(&hub);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void KeyChange(benchmark::State& state)
{
    change_keys(state, false);
}

void Replace(benchmark::State& state)
{
    change_keys(state, true);
}

} // namespace

// exclusive 1/0; cache 1 started (with write-behind for the exclusive table),
// 0 stopped; journal 0 none, 1 per call, 2 one operation for the run.
void cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"exclusive", "cache", "journal"});
    for (int journal : {0, 2, 1})
    {
        b->Args({1, 1, journal});
        b->Args({1, 0, journal});
        b->Args({0, 0, journal});
    }
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(Append)->Apply(cases);
BENCHMARK(KeyChange)->Apply(cases);
BENCHMARK(Replace)->Apply(cases);
BENCHMARK_MAIN();
