// sort_bench.cpp: the cost of the sorter on 1,000,000 entries, the size of a
// reindex of a million-record table: keys of 8 bytes (numeric and date keys)
// and of 10 bytes (a character key), random, with the default settings (so
// the sort spools: about 65 spools of 15,360 entries are merged).
//   Sorter    sort4init, sort4put for each entry, sort4get_init, sort4get
//             until the end;
//   StdSort   the same entries in one array sorted by std::sort (no memory
//             bound), for scale.
// Run: build/bench.d/sort/bench_sort  (items per second = entries per second)
#include "bench/support/bench_support.h"
#include "engine/engine4.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int32_t entry_count = 1000000;

std::vector<char> make_keys(int key_len)
{
    std::vector<char> keys(size_t{entry_count} * key_len);
    std::mt19937 rng(42);
    for (char& c : keys)
        c = static_cast<char>('A' + rng() % 26);
    return keys;
}

// The spool files go to a scratch directory made the current directory.
void enter_scratch()
{
    static bool done = false;
    if (done) return;
    done = true;
    std::filesystem::current_path(bench_support::scratch_folder("bench-sort"));
}

void Sorter(benchmark::State& state)
{
    enter_scratch();
    const int key_len = static_cast<int>(state.range(0));
    const std::vector<char> keys = make_keys(key_len);
    HUB4 hub;
    d4init(&hub);
    int64_t check = 0;
    for (auto _ : state)
    {
        SORT4 sort;
        if (sort4init(&sort, &hub, static_cast<int16_t>(key_len), 0) != 0) std::abort();
        for (int32_t i = 0; i < entry_count; i++)
            if (sort4put(&sort, &keys[size_t(i) * key_len], i + 1, nullptr) != 0) std::abort();
        if (sort4get_init(&sort) != 0) std::abort();
        int32_t rec;
        char* key;
        while (sort4get(&sort, &rec, &key, nullptr) == 0)
            check += rec;
    }
    benchmark::DoNotOptimize(check);
    state.SetItemsProcessed(state.iterations() * entry_count);
    d4init_undo(&hub);
}
BENCHMARK(Sorter)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

void StdSort(benchmark::State& state)
{
    const int key_len = static_cast<int>(state.range(0));
    const std::vector<char> keys = make_keys(key_len);
    for (auto _ : state)
    {
        std::vector<const char*> p(entry_count);
        for (int32_t i = 0; i < entry_count; i++)
            p[i] = &keys[size_t(i) * key_len];
        std::sort(p.begin(), p.end(),
                  [key_len](const char* a, const char* b)
                  {
                      const int c = std::memcmp(a, b, key_len);
                      return c != 0 ? c < 0 : a < b;
                  });
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations() * entry_count);
}
BENCHMARK(StdSort)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
