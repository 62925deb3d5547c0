// reindex_bench.cpp: the whole-file index builds on a table of 1,000,000
// records (made once in a temporary directory) with three tags: a numeric
// field N 7 (AMOUNT), a character field C 10 (CODE) and a date (BORN), keys
// drawn at random:
//   Reindex  d4reindex of the table's production index with the three tags,
//            on the cores the process may use (/0) and on one thread (/1);
//   Create   i4create of the same three tags from their definitions on the
//            table opened without an index (the file removed each round);
//   AddTag   i4tag_add of a fourth tag (CODE+DTOS(BORN)) to the index of
//            three (the three-tag file put back each round);
//   Reindex4 d4reindex of the index with that fourth tag: the whole-file
//            rebuild that adding a tag used to be, the anchor of AddTag.
// Both with the default settings (sort_pool_size 61440: every tag spools).
// The counter peak_rss_mb is the process's largest resident size so far.
// Run: build/bench.d/reindex/bench_reindex  (items per second = records)
#include "bench/support/bench_support.h"
#include "engine/engine4.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace
{

constexpr int32_t record_count = 1000000;

const TAG4INFO tags[] = {{"AMOUNT", "AMOUNT", nullptr, 0, 0},
                         {"CODE", "CODE", nullptr, 0, 0},
                         {"BORN", "BORN", nullptr, 0, 0},
                         {nullptr, nullptr, nullptr, 0, 0}};

// Makes the table and its index once; returns the table's path.
const std::string& table()
{
    static const std::string path = []
    {
        const std::string folder = bench_support::scratch_folder("bench-reindex");
        // The sorter's work files go to the current directory.
        std::filesystem::current_path(folder);
        const std::string file = folder + "/BENCH.DBF";
        HUB4 hub;
        d4init(&hub);
        hub.exclusive = 1;
        const FIELD4INFO fields[] = {
            {"AMOUNT", 'N', 7, 0}, {"CODE", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {nullptr, 0, 0, 0}};
        DATA4* data = d4create(&hub, file.c_str(), fields);
        if (data == nullptr || d4lock_append(data) != 0) std::abort();
        std::mt19937 rng(7);
        char code[11];
        for (int32_t r = 1; r <= record_count; r++)
        {
            d4blank(data);
            f4assign_long(d4field_j(data, 1), static_cast<int32_t>(rng() % 2000000) - 999999);
            for (int i = 0; i < 10; i++)
                code[i] = static_cast<char>('A' + rng() % 26);
            code[10] = 0;
            f4assign(d4field_j(data, 2), code);
            char date[9];
            std::snprintf(
                date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(1900 + rng() % 125),
                static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28));
            f4assign(d4field_j(data, 3), date);
            if (d4append(data) != 0) std::abort();
        }
        if (i4create(data, nullptr, tags) == nullptr) std::abort();
        if (d4close(data) != 0) std::abort();
        d4init_undo(&hub);
        return file;
    }();
    return path;
}

void peak_rss(benchmark::State& state)
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Reindex(benchmark::State& state)
{
    const std::string& file = table();
    HUB4 hub;
    d4init(&hub);
    hub.exclusive = 1;
    DATA4* data = d4open(&hub, file.c_str());
    if (data == nullptr) std::abort();
    r4build_threads_set(static_cast<int16_t>(state.range(0)));
    for (auto _ : state)
        if (d4reindex(data) != 0) std::abort();
    r4build_threads_set(0);
    state.SetItemsProcessed(state.iterations() * record_count);
    d4close(data);
    d4init_undo(&hub);
    peak_rss(state);
}
// The argument: the threads a build may use (0 the cores, 1 one after the other).
BENCHMARK(Reindex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Create(benchmark::State& state)
{
    const std::string& file = table();
    const std::string cdx = file.substr(0, file.size() - 3) + "CDX";
    HUB4 hub;
    d4init(&hub);
    hub.exclusive = 1;
    hub.auto_open = 0;
    DATA4* data = d4open(&hub, file.c_str());
    if (data == nullptr) std::abort();
    for (auto _ : state)
    {
        state.PauseTiming();
        for (INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes)); index != nullptr;
             index = static_cast<INDEX4*>(l4first(&data->indexes)))
            i4close(index);
        std::filesystem::remove(cdx);
        state.ResumeTiming();
        if (i4create(data, nullptr, tags) == nullptr) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * record_count);
    d4close(data);
    d4init_undo(&hub);
    peak_rss(state);
}
BENCHMARK(Create)->Unit(benchmark::kMillisecond)->UseRealTime();

const TAG4INFO fourth = {"CODEBORN", "CODE+DTOS(BORN)", nullptr, 0, 0};

// The production index of three tags, kept aside once, put back by `restore`.
std::string cdx_of(const std::string& file)
{
    return file.substr(0, file.size() - 3) + "CDX";
}
void keep_three(const std::string& file)
{
    static bool kept = false;
    if (!kept)
        std::filesystem::copy_file(cdx_of(file), cdx_of(file) + "3",
                                   std::filesystem::copy_options::overwrite_existing);
    kept = true;
}
void restore_three(const std::string& file)
{
    std::filesystem::copy_file(cdx_of(file) + "3", cdx_of(file),
                               std::filesystem::copy_options::overwrite_existing);
}

void AddTag(benchmark::State& state)
{
    const std::string& file = table();
    keep_three(file);
    HUB4 hub;
    d4init(&hub);
    hub.exclusive = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        restore_three(file);
        DATA4* data = d4open(&hub, file.c_str());
        if (data == nullptr) std::abort();
        state.ResumeTiming();
        if (i4tag_add(static_cast<INDEX4*>(l4first(&data->indexes)), &fourth) == nullptr)
            std::abort();
        state.PauseTiming();
        if (d4close(data) != 0) std::abort();
        state.ResumeTiming();
    }
    restore_three(file);
    state.SetItemsProcessed(state.iterations() * record_count);
    d4init_undo(&hub);
    peak_rss(state);
}
BENCHMARK(AddTag)->Unit(benchmark::kMillisecond)->UseRealTime();

void Reindex4(benchmark::State& state)
{
    const std::string& file = table();
    keep_three(file);
    HUB4 hub;
    d4init(&hub);
    hub.exclusive = 1;
    restore_three(file);
    DATA4* data = d4open(&hub, file.c_str());
    if (data == nullptr ||
        i4tag_add(static_cast<INDEX4*>(l4first(&data->indexes)), &fourth) == nullptr)
        std::abort();
    for (auto _ : state)
        if (d4reindex(data) != 0) std::abort();
    state.SetItemsProcessed(state.iterations() * record_count);
    d4close(data);
    restore_three(file);
    d4init_undo(&hub);
    peak_rss(state);
}
BENCHMARK(Reindex4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
