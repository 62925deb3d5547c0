// convert_tree.cpp: the converter's conversion without its screens, for the
// side-by-side benchmark: loads a table, then for every directory under SRC
// converts each file matching *.C into the same directory under OUT with the
// very calls of a "Start Conversion" run (run4prepare and run4files, on JOBS
// workers, 1 by default).
// Prints the bytes read and the seconds spent converting, the time taken by
// loading the table, the bytes the loaded table holds in memory and the
// largest resident size of the process.
//
// usage: recaster_convert_tree TABLE.DBF SRC OUT [JOBS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "recaster/recaster.h"

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: %s TABLE.DBF SRC OUT [JOBS]\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const int16_t jobs = static_cast<int16_t>(argc == 5 ? std::atoi(argv[4]) : 1);
    report4lines = 1;
    d4init(&cb);
    auto load_start = std::chrono::steady_clock::now();
    if (table4load(&convert, argv[1]) != 0) return 1;
    double load_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();
    const size_t n = static_cast<size_t>(convert.count);
    const size_t table_bytes = n * static_cast<size_t>(convert.from_stride + convert.to_stride) +
                               n * (sizeof(CONVERT4KEY) + sizeof(int32_t)) +
                               (2 * n + 1) * (sizeof(CONVERT4NODE) + 1) + sizeof convert;

    std::vector<std::string> dirs;
    for (const auto& entry : fs::directory_iterator(argv[2]))
        if (entry.is_directory()) dirs.push_back(entry.path().filename().string());
    std::sort(dirs.begin(), dirs.end());

    const std::string src = argv[2];
    const std::string out = argv[3];
    uintmax_t bytes = 0;
    int files = 0;
    for (const std::string& dir : dirs)
    {
        const std::string from = src + "/" + dir + "/";
        for (const auto& entry : fs::directory_iterator(from))
            if (dos4match("*.C", entry.path().filename().string().c_str()))
            {
                bytes += entry.file_size();
                files++;
            }
    }
    auto start = std::chrono::steady_clock::now();
    for (const std::string& dir : dirs)
    {
        RUN4 run;
        run.lines = 1;
        run.quiet = 1;
        run.jobs = jobs;
        if (run4prepare(&run, (src + "/" + dir + "/*.C").c_str(), (out + "/" + dir + "/").c_str()) <
            0)
            return 1;
        run4files(&run);
        if (run.refused != 0 || cb.error_code != 0) return 1;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("table: %d pairs, %d trie nodes, %.1f MB in memory, loaded in %.3f s\n",
                convert.count, convert.node_count, static_cast<double>(table_bytes) / 1048576.0,
                load_seconds);
    std::printf("%d workers\n", jobs);
    std::printf("%d files, %ju bytes, %.3f s, %.1f MB/s; largest resident size %.1f MB\n", files,
                bytes, seconds, static_cast<double>(bytes) / 1048576.0 / seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
