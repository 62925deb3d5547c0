// names_bench.cpp: what a name costs in a crowded folder. Every create of a
// new file must show that no other spelling of its name exists, and every
// open of a name typed in another case must find the spelling on disk; both
// look at the folder's names. A conversion run creates one copy per source
// file in one destination, so these costs, taken N times in a folder that
// grows to N names, decide whether the run is linear in the number of files.
//
// Benchmarks, each with the number of files N as argument (the time shown is
// for all N, in a fresh folder per iteration, its making and removal left
// out):
//   create_new     dos4create(dos4create_new) of N new names, then close
//   create_staged  dos4create_staged + dos4publish of N new names, as the
//                  converter writes its copies
//   open_other_case  dos4open of N existing names, each typed in upper case
//                  where the file is spelled in lower case
// The folders live under NAMES_BENCH_DIR, else /dev/shm when it is writable
// (a file system in memory, so that the disk stays out of the figures), else
// the system's temporary directory. Run with --benchmark_repetitions=N for
// stable figures; "before and after" comparisons build this file against
// each version of platform/dosfile.cpp.

#include "platform/dosfile.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

fs::path bench_root()
{
    if (const char* d = std::getenv("NAMES_BENCH_DIR")) return d;
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

// A fresh empty folder for one iteration, removed again by ~Folder.
struct Folder
{
    fs::path path;
    explicit Folder(int serial)
    {
        path = bench_root() /
               ("names_bench." + std::to_string(getpid()) + "." + std::to_string(serial));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // The DOS-side name of file i, in upper or lower case: 8.3 names like the
    // sources of a C tree.
    std::string name(int64_t i, bool upper) const
    {
        char base[16];
        std::snprintf(base, sizeof base, upper ? "F%07lld.C" : "f%07lld.c",
                      static_cast<long long>(i));
        return path.string() + "/" + base;
    }
};

int serial = 0;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void create_new(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state)
    {
        Folder folder(serial++);
        std::vector<std::string> names;
        for (int64_t i = 0; i < n; ++i)
            names.push_back(folder.name(i, false));
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
        {
            int16_t h = dos4create(name.c_str(), dos4deny_none, dos4create_new);
            if (h < 0) state.SkipWithError("create failed");
            dos4close(h);
        }
        state.SetIterationTime(seconds_since(start)); // the folder's removal is not measured
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void create_staged(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state)
    {
        Folder folder(serial++);
        std::vector<std::string> names;
        for (int64_t i = 0; i < n; ++i)
            names.push_back(folder.name(i, false));
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
        {
            int16_t h = dos4create_staged(name.c_str(), dos4deny_write);
            if (h < 0 || dos4write(h, "x", 1) != 1 || dos4publish(h) != 0)
                state.SkipWithError("staged create failed");
            dos4close(h);
        }
        state.SetIterationTime(seconds_since(start));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void open_other_case(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state)
    {
        Folder folder(serial++);
        std::vector<std::string> names;
        for (int64_t i = 0; i < n; ++i)
        {
            std::FILE* f = std::fopen(folder.name(i, false).c_str(), "w");
            if (f) std::fclose(f);
            names.push_back(folder.name(i, true));
        }
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
        {
            int16_t h = dos4open(name.c_str(), dos4access_read | dos4deny_none);
            if (h < 0) state.SkipWithError("open failed");
            dos4close(h);
        }
        state.SetIterationTime(seconds_since(start));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
} // namespace

BENCHMARK(create_new)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(create_staged)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(open_other_case)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
