// data_bench.cpp: the cost of the engine's record reading. A table of
// 100,000 records (six fields, 60 bytes a record) is made once in a temporary
// directory; each benchmark then reads all of it in record order:
//   Engine      d4go on every record, each field taken with f4ptr, f4long or
//               f4double (what an application does);
//   PlainRead   read() of each record's bytes into a buffer, one call per
//               record, the bytes touched (the floor the engine is held to);
//   PlainParse  the same plus strtol/strtod of the numeric fields, for scale.
// Run: build/bench.d/data/bench_data  (items per second = records per second)
#include "bench/support/bench_support.h"
#include "engine/engine4.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr int32_t record_count = 100000;

// Makes the table once and returns its path.
const std::string& table()
{
    static const FIELD4INFO fields[] = {
        {"NAME", 'C', 20, 0}, {"CITY", 'C', 15, 0},  {"AMOUNT", 'N', 10, 2}, {"QTY", 'N', 5, 0},
        {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0}, {nullptr, 0, 0, 0}};
    static const std::string path = bench_support::make_table(
        bench_support::scratch_folder("bench-data") + "/BENCH.DBF", fields, record_count,
        [](DATA4* data, int32_t r)
        {
            char name[21];
            std::snprintf(name, sizeof name, "Name %d", r);
            f4assign(d4field_j(data, 1), name);
            f4assign(d4field_j(data, 2), r % 3 ? "Springfield" : "Bath");
            f4assign_double(d4field_j(data, 3), (r % 20000) * 1.25 - 5000);
            f4assign_long(d4field_j(data, 4), r % 9999);
            f4assign_long(d4field_j(data, 5), 2451545 + r % 10000);
            f4assign(d4field_j(data, 6), r % 2 ? "T" : "F");
        });
    return path;
}

void Engine(benchmark::State& state)
{
    HUB4 hub;
    d4init(&hub);
    DATA4* data = d4open(&hub, table().c_str());
    if (data == nullptr) std::abort();
    FIELD4* name = d4field(data, "NAME");
    FIELD4* city = d4field(data, "CITY");
    FIELD4* amount = d4field(data, "AMOUNT");
    FIELD4* qty = d4field(data, "QTY");
    FIELD4* born = d4field(data, "BORN");
    FIELD4* active = d4field(data, "ACTIVE");
    const int32_t count = d4reccount(data);
    for (auto _ : state)
    {
        double sum = 0;
        for (int32_t r = 1; r <= count; r++)
        {
            if (d4go(data, r) != 0) std::abort();
            sum += f4ptr(name)[0] + f4ptr(city)[0] + f4ptr(active)[0];
            sum += f4double(amount) + f4long(qty) + f4long(born);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
    d4close(data);
    d4init_undo(&hub);
}

// Opens the table and reads its header: record 1's offset and the width.
int open_plain(uint32_t& header_length, uint32_t& width, int32_t& count)
{
    const int fd = open(table().c_str(), O_RDONLY);
    unsigned char header[32];
    if (fd < 0 || read(fd, header, sizeof header) != sizeof header) std::abort();
    count = static_cast<int32_t>(header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24);
    header_length = header[8] | header[9] << 8;
    width = header[10] | header[11] << 8;
    return fd;
}

template <bool parse> void Plain(benchmark::State& state)
{
    uint32_t header_length = 0;
    uint32_t width = 0;
    int32_t count = 0;
    const int fd = open_plain(header_length, width, count);
    char record[256];
    char text[16];
    for (auto _ : state)
    {
        double sum = 0;
        if (lseek(fd, header_length, SEEK_SET) != static_cast<off_t>(header_length)) std::abort();
        for (int32_t r = 1; r <= count; r++)
        {
            if (read(fd, record, width) != static_cast<ssize_t>(width)) std::abort();
            sum += record[1] + record[21] + record[59];
            if (parse)
            {
                std::memcpy(text, record + 36, 10);
                text[10] = 0;
                sum += std::strtod(text, nullptr);
                std::memcpy(text, record + 46, 5);
                text[5] = 0;
                sum += std::strtol(text, nullptr, 10);
                std::memcpy(text, record + 51, 8);
                text[8] = 0;
                sum += std::strtol(text, nullptr, 10);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
    close(fd);
}

void PlainRead(benchmark::State& state)
{
    Plain<false>(state);
}

void PlainParse(benchmark::State& state)
{
    Plain<true>(state);
}

} // namespace

BENCHMARK(Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
