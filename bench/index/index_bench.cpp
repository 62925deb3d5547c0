// index_bench.cpp: the cost of reading an index. A table of 1,000,000 records
// with one character field KEY (10 bytes) is written once in a temporary
// directory, with its production index: a tag KEY on the field, 4 levels
// deep, built with the engine's block encoder (records in scattered order,
// so that the tag's order is not the table's). Then:
//   SeekExclusive   t4seek of random keys, the table opened exclusively: no
//                   change counter to check, blocks already read are kept
//   SeekShared      the same, opened shared and not locked: each seek checks
//                   the change counter (t4version_check) and reads the blocks
//                   that leave the path (from the page cache)
//   SkipExclusive   t4top and t4skip(1) through the whole tag, reading each
//                   record number
//   SkipShared      the same, shared
//   D4Seek          d4seek of random keys, which also reads the record
// Run: build/bench.d/index/bench_index  (items per second = seeks or keys per second)
#include "bench/support/bench_support.h"
#include "engine/engine4.h"
#include "tests/index/cdx_build.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t record_count = 1000000;
constexpr uint16_t key_len = 10;

// The key of the i-th entry in key order; record perm[i] holds it.
std::string key_text(uint32_t i)
{
    char text[16];
    std::snprintf(text, sizeof text, "%010u", i * 13u);
    return text;
}

struct Table
{
    std::string dir;
    std::string dbf;
    std::vector<std::string> keys; // in key order
};

const Table& table()
{
    static const Table made = []
    {
        Table t;
        t.dir = bench_support::scratch_folder("bench-index");
        t.dbf = t.dir + "/BENCH.DBF";

        std::vector<uint32_t> perm(record_count);
        for (uint32_t i = 0; i < record_count; i++)
            perm[i] = i + 1;
        std::shuffle(perm.begin(), perm.end(), std::mt19937(1));

        // The data file, byte by byte: header, one descriptor, records, 0x1A.
        const uint32_t width = 1 + key_len;
        const uint32_t header = 32 + 32 + 1;
        std::string dbf(header + record_count * width + 1, ' ');
        std::fill(dbf.begin(), dbf.begin() + header, '\0');
        dbf[0] = 0x03;
        dbf[1] = 124;
        dbf[2] = 1;
        dbf[3] = 1;
        cdx_build::put32(dbf, 4, record_count);
        cdx_build::put16(dbf, 8, static_cast<uint16_t>(header));
        cdx_build::put16(dbf, 10, static_cast<uint16_t>(width));
        dbf[28] = 1; // a production index
        std::memcpy(&dbf[32], "KEY", 3);
        dbf[32 + 11] = 'C';
        dbf[32 + 16] = static_cast<char>(key_len);
        dbf[header - 1] = 0x0D;
        cdx_build::Tag tag;
        tag.name = "KEY";
        tag.expr = "KEY";
        tag.key_len = key_len;
        for (uint32_t i = 0; i < record_count; i++)
        {
            const std::string key = key_text(i);
            std::memcpy(&dbf[header + (perm[i] - 1) * width + 1], key.data(), key_len);
            t.keys.push_back(key);
            tag.keys.push_back({key, perm[i]});
        }
        dbf.back() = 0x1A;
        std::vector<cdx_build::Layout> layouts;
        const std::string cdx = cdx_build::build({tag}, &layouts);
        if (layouts[0].levels != 4) std::abort();
        std::ofstream(t.dbf, std::ios::binary)
            .write(dbf.data(), static_cast<std::streamsize>(dbf.size()));
        std::ofstream(t.dir + "/BENCH.CDX", std::ios::binary)
            .write(cdx.data(), static_cast<std::streamsize>(cdx.size()));
        return t;
    }();
    return made;
}

struct Open
{
    HUB4 hub;
    DATA4* data = nullptr;
    TAG4* tag = nullptr;
    explicit Open(bool exclusive)
    {
        d4init(&hub);
        hub.exclusive = exclusive ? 1 : 0;
        data = d4open(&hub, table().dbf.c_str());
        if (data == nullptr) std::abort();
        tag = d4tag(data, "KEY");
        if (tag == nullptr) std::abort();
        d4tag_select(data, tag);
    }
    ~Open()
    {
        d4close(data);
        d4init_undo(&hub);
    }
};

// Random keys to seek, a few of them missing (between two keys).
std::vector<std::string> probes()
{
    std::mt19937 rng(7);
    std::vector<std::string> out;
    const Table& t = table();
    for (int i = 0; i < 65536; i++)
    {
        std::string k = t.keys[rng() % t.keys.size()];
        if (i % 8 == 0) k[9] = static_cast<char>(k[9] == '9' ? '8' : k[9] + 1);
        out.push_back(k);
    }
    return out;
}

void seek(benchmark::State& state, bool exclusive, bool check_version)
{
    Open open(exclusive);
    const std::vector<std::string> keys = probes();
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        const std::string& k = keys[i++ & 65535];
        if (check_version) t4version_check(open.tag, 0, 0);
        found += t4seek(open.tag, k.data(), key_len) == 0;
    }
    if (open.hub.error_code != 0) state.SkipWithError("engine error");
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

void SeekExclusive(benchmark::State& state)
{
    seek(state, true, false);
}

void SeekShared(benchmark::State& state)
{
    seek(state, false, true);
}

void skip_all(benchmark::State& state, bool exclusive)
{
    Open open(exclusive);
    int64_t keys = 0;
    for (auto _ : state)
    {
        t4top(open.tag);
        int64_t sum = t4recno(open.tag);
        int64_t n = 1;
        while (t4skip(open.tag, 1) == 1)
        {
            sum += t4recno(open.tag);
            n++;
        }
        benchmark::DoNotOptimize(sum);
        if (n != record_count) state.SkipWithError("tag walk short");
        keys += n;
    }
    state.SetItemsProcessed(keys);
}

void SkipExclusive(benchmark::State& state)
{
    skip_all(state, true);
}

void SkipShared(benchmark::State& state)
{
    skip_all(state, false);
}

void D4Seek(benchmark::State& state)
{
    Open open(state.range(0) != 0);
    const std::vector<std::string> keys = probes();
    size_t i = 0;
    for (auto _ : state)
    {
        const std::string& k = keys[i++ & 65535];
        benchmark::DoNotOptimize(d4seek_n(open.data, k.data(), key_len));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SeekExclusive);
BENCHMARK(SeekShared);
BENCHMARK(SkipExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(SkipShared)->Unit(benchmark::kMillisecond);
BENCHMARK(D4Seek)->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
