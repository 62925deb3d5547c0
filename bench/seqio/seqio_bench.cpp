// seqio_bench.cpp: the engine's sequential reader and writer against plain
// read(2) and write(2) with the same buffer sizes, over one 256 MB file that
// is read once beforehand so that it sits in the page cache. Writes overwrite
// the same file in place, so that neither side pays for new blocks.
//
// Benchmarks, each with the buffer size as argument:
//   raw_read          read(fd, buf, size) to end of file
//   seq_read          file4seq_read of `size` bytes per call through a buffer
//                     of `size` bytes
//   seq_read_small    the same buffer, asked for 64 bytes per call, as the
//                     converter's lookahead reader asks
//   raw_write         write(fd, buf, size) over the whole file
//   seq_write         file4seq_write of `size` bytes per call, buffer `size`
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true
// and compare the "min" rows of each pair. The file lives in the directory
// named by SEQIO_DIR, else the system's
// temporary directory, and is removed at the end.

#include "engine/engine4.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int64_t file_size = 256ll << 20;

std::string bench_file()
{
    static const std::string name = []
    {
        const char* d = std::getenv("SEQIO_DIR");
        std::filesystem::path dir =
            d ? std::filesystem::path(d) : std::filesystem::temp_directory_path();
        return (dir / ("seqio_bench." + std::to_string(getpid()) + ".dat")).string();
    }();
    return name;
}

// Makes the file once and reads it through once, so that it is cached.
void make_file()
{
    static bool made = false;
    if (made) return;
    made = true;
    const int fd = open(bench_file().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 % 251);
    for (int64_t done = 0; done < file_size; done += static_cast<int64_t>(block.size()))
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            std::abort();
    lseek(fd, 0, SEEK_SET);
    while (read(fd, block.data(), block.size()) > 0)
    {
    }
    close(fd);
}

void raw_read(benchmark::State& state)
{
    make_file();
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<char> buf(size);
    for (auto _ : state)
    {
        const int fd = open(bench_file().c_str(), O_RDONLY);
        int64_t total = 0;
        ssize_t n;
        while ((n = read(fd, buf.data(), size)) > 0)
            total += n;
        close(fd);
        if (total != file_size) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * file_size);
}

void seq_read_with(benchmark::State& state, uint16_t request)
{
    make_file();
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    if (request == 0) request = static_cast<uint16_t>(size);
    std::vector<char> buffer(size), dest(request);
    HUB4 hub;
    d4init(&hub);
    for (auto _ : state)
    {
        FILE4 file;
        if (file4open(&file, &hub, bench_file().c_str(), 0) != 0)
        {
            state.SkipWithError("open failed");
            break;
        }
        FILE4SEQ_READ seq;
        file4seq_read_init(&seq, &file, 0, buffer.data(), size);
        int64_t total = 0;
        uint16_t n;
        while ((n = file4seq_read(&seq, dest.data(), request)) > 0)
            total += n;
        file4close(&file);
        if (total != file_size) state.SkipWithError("short read");
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(state.iterations() * file_size);
}

void seq_read(benchmark::State& state)
{
    seq_read_with(state, 0);
}

void seq_read_small(benchmark::State& state)
{
    seq_read_with(state, 64);
}

void raw_write(benchmark::State& state)
{
    make_file();
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<char> buf(size, 'w');
    for (auto _ : state)
    {
        const int fd = open(bench_file().c_str(), O_WRONLY);
        for (int64_t done = 0; done < file_size;)
        {
            const size_t n = static_cast<size_t>(std::min<int64_t>(size, file_size - done));
            if (write(fd, buf.data(), n) != static_cast<ssize_t>(n))
                state.SkipWithError("short write");
            done += static_cast<int64_t>(n);
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * file_size);
}

void seq_write(benchmark::State& state)
{
    make_file();
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    std::vector<char> buffer(size), data(size, 'w');
    HUB4 hub;
    d4init(&hub);
    for (auto _ : state)
    {
        FILE4 file;
        if (file4open(&file, &hub, bench_file().c_str(), 0) != 0)
        {
            state.SkipWithError("open failed");
            break;
        }
        FILE4SEQ_WRITE seq;
        file4seq_write_init(&seq, &file, 0, buffer.data(), size);
        for (int64_t done = 0; done < file_size;)
        {
            const uint16_t n = static_cast<uint16_t>(std::min<int64_t>(size, file_size - done));
            if (file4seq_write(&seq, data.data(), n) != 0) state.SkipWithError("write failed");
            done += n;
        }
        if (file4seq_write_flush(&seq) != 0) state.SkipWithError("flush failed");
        file4close(&file);
    }
    state.SetBytesProcessed(state.iterations() * file_size);
}

// Sizes the engine uses (4096 writer, 8192 reader) and larger ones; 64512 is
// the largest buffer the 16-bit fields allow.
void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t s : {4096, 8192, 16384, 64512})
        b->Arg(s);
    // On a shared machine the fastest repetition is the steadiest figure.
    b->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->ComputeStatistics("min", [](const std::vector<double>& v)
                            { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(raw_read)->Apply(sizes);
BENCHMARK(seq_read)->Apply(sizes);
BENCHMARK(seq_read_small)->Apply(sizes);
BENCHMARK(raw_write)->Apply(sizes);
BENCHMARK(seq_write)->Apply(sizes);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(bench_file());
    return 0;
}
