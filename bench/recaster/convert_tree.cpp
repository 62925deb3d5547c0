// convert_tree.cpp: the converter's conversion without its screens, for the
// side-by-side benchmark: loads a table, then for every directory under SRC
// converts each file matching *.C into the same directory under OUT with the
// very calls of a "Start Conversion" run (the directory search and run4file).
// Prints the bytes read and the seconds spent converting.
//
// usage: recaster_convert_tree TABLE.DBF SRC OUT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recaster/recaster.h"

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s TABLE.DBF SRC OUT\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    d4init(&cb);
    if (table4load(&convert, argv[1]) != 0) return 1;

    std::vector<std::string> dirs;
    for (const auto& entry : fs::directory_iterator(argv[2]))
        if (entry.is_directory()) dirs.push_back(entry.path().filename().string());
    std::sort(dirs.begin(), dirs.end());

    const std::string src = argv[2];
    const std::string out = argv[3];
    uintmax_t bytes = 0;
    int files = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& dir : dirs)
    {
        fs::create_directories(out + "/" + dir);
        const std::string from = src + "/" + dir + "/";
        const std::string to = out + "/" + dir + "/";
        char name[U4NAME_SIZE];
        for (int rc = u4file_first((from + "*.C").c_str(), name); rc == 0; rc = u4file_next(name))
        {
            if (run4file((from + name).c_str(), (to + name).c_str()) != 0 || cb.error_code != 0)
                return 1;
            bytes += fs::file_size(from + name);
            files++;
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d files, %ju bytes, %.3f s, %.1f MB/s\n", files, bytes, seconds,
                static_cast<double>(bytes) / 1048576.0 / seconds);
    return 0;
}
