// expr_bench.cpp: the cost of evaluating an expression. A table of 100,000
// records (NAME C 20, AMOUNT N 10 2, BIRTH D, one record in seven deleted) is
// made once in a temporary directory and read into memory once; each
// benchmark parses its expression once, then evaluates it on every record:
//   Key         UPPER(NAME)+DTOS(BIRTH) with expr4vary;
//   IndexKey    the same with expr4key (the key conversion added);
//   Filter      AMOUNT > 100 .AND. .NOT. DELETED() with expr4true;
// the record buffer is pointed at each record's bytes in turn, so that the
// figures are the evaluation's own. *WithRead take each record with d4go
// instead, for scale against the reading.
// Run: build/bench.d/expr/bench_expr  (items per second = evaluations per second)
#include "bench/support/bench_support.h"
#include "engine/engine4.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int32_t record_count = 100000;

// Makes the table once and returns its path.
const std::string& table()
{
    static const FIELD4INFO fields[] = {
        {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"BIRTH", 'D', 8, 0}, {nullptr, 0, 0, 0}};
    static const std::string path = bench_support::make_table(
        bench_support::scratch_folder("bench-expr") + "/PEOPLE.DBF", fields, record_count,
        [](DATA4* data, int32_t r)
        {
            char name[21];
            std::snprintf(name, sizeof name, "name %d", r * 7919 % record_count);
            f4assign(d4field_j(data, 1), name);
            f4assign_double(d4field_j(data, 2), (r % 20000) * 0.37 - 1000);
            f4assign_long(d4field_j(data, 3), 2415021 + r * 13 % 40000);
            if (r % 7 == 0) d4delete(data);
        });
    return path;
}

struct OPEN
{
    HUB4 hub;
    DATA4* data = nullptr;
    std::vector<char> records; // every record's bytes, one after the other
    uint32_t width = 0;
};

void open_table(OPEN& t)
{
    d4init(&t.hub);
    t.data = d4open(&t.hub, table().c_str());
    if (t.data == nullptr) std::abort();
    t.width = d4record_width(t.data);
    t.records.resize(static_cast<size_t>(t.width) * record_count);
    for (int32_t r = 1; r <= record_count; r++)
    {
        if (d4go(t.data, r) != 0) std::abort();
        std::memcpy(&t.records[static_cast<size_t>(r - 1) * t.width], d4record(t.data), t.width);
    }
}

void close_table(OPEN& t, char* own_record)
{
    t.data->record = own_record;
    d4close(t.data);
    d4init_undo(&t.hub);
}

enum class Use
{
    vary,
    key,
    filter
};

void Evaluate(benchmark::State& state, const char* text, Use use, bool with_read)
{
    OPEN t;
    open_table(t);
    EXPR4* expr = expr4parse(t.data, text);
    if (expr == nullptr) std::abort();
    char* own_record = t.data->record;
    int64_t passed = 0;
    for (auto _ : state)
    {
        for (int32_t r = 0; r < record_count; r++)
        {
            if (with_read)
            {
                if (d4go(t.data, r + 1) != 0) std::abort();
            }
            else
                t.data->record = &t.records[static_cast<size_t>(r) * t.width];
            char* result = nullptr;
            switch (use)
            {
            case Use::vary:
                benchmark::DoNotOptimize(expr4vary(expr, &result));
                benchmark::DoNotOptimize(result[0]);
                break;
            case Use::key:
                benchmark::DoNotOptimize(expr4key(expr, &result));
                benchmark::DoNotOptimize(result[0]);
                break;
            case Use::filter:
                passed += expr4true(expr);
                break;
            }
        }
        t.data->record = own_record;
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * record_count);
    expr4free(expr);
    close_table(t, own_record);
}

const char* const key_text = "UPPER(NAME)+DTOS(BIRTH)";
const char* const filter_text = "AMOUNT > 100 .AND. .NOT. DELETED()";

void Key(benchmark::State& state)
{
    Evaluate(state, key_text, Use::vary, false);
}

void IndexKey(benchmark::State& state)
{
    Evaluate(state, key_text, Use::key, false);
}

void Filter(benchmark::State& state)
{
    Evaluate(state, filter_text, Use::filter, false);
}

void KeyWithRead(benchmark::State& state)
{
    Evaluate(state, key_text, Use::vary, true);
}

void FilterWithRead(benchmark::State& state)
{
    Evaluate(state, filter_text, Use::filter, true);
}

} // namespace

BENCHMARK(Key)->Unit(benchmark::kMillisecond);
BENCHMARK(IndexKey)->Unit(benchmark::kMillisecond);
BENCHMARK(Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyWithRead)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterWithRead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
