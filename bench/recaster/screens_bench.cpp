// screens_bench.cpp: what the screens add to a conversion run. In a folder
// of many small sources it times, in turns, the conversion alone (this
// program's own loop over the directory search and run4file, the calls of a
// "Start Conversion" run without its screens) and a whole "Start Conversion"
// run of the recaster program in a terminal (tmux, 80 x 25), from the 'y'
// that confirms to the moment "Conversion Completed" is on the terminal. The
// two sets of copies must be the same byte for byte.
//
// usage: recaster_screens_bench TABLE.DBF DIR [ROUNDS]
// DIR holds the sources (*.c) and nothing else that matches *.C; the table is
// copied there as RECASTER.DBF, the copies go to DIR/ALONE and DIR/CONVERT.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recaster/recaster.h"
#include "tests/support/tmux_harness.h"

namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The conversion alone into ALONE; returns the seconds, or -1.
double alone(int* files)
{
    fs::remove_all("ALONE");
    fs::create_directory("ALONE");
    auto start = Clock::now();
    char name[u4name_size];
    *files = 0;
    for (int rc = u4file_first("*.C", name); rc == 0; rc = u4file_next(name))
    {
        if (run4file(name, (std::string("ALONE\\") + name).c_str()) != 0 || cb.error_code != 0)
            return -1;
        ++*files;
    }
    return seconds_since(start);
}

// A whole run through the screens into CONVERT; returns the seconds, or -1.
double screens()
{
    fs::remove_all("CONVERT");
    TMUX4SESSION s;
    TMUX4OPTIONS o;
    o.argv = {RECASTER_EXE};
    o.cwd = fs::current_path().string();
    double took = -1;
    const int minutes = 10 * 60 * 1000;
    if (tmux4start(s, o) && tmux4wait_for(s, "Change Convert Database") &&
        tmux4send_keys(s, {"M-s"}) &&
        tmux4wait_for(s, "Press 'Y' to continue and any other character to abort."))
    {
        auto start = Clock::now();
        if (tmux4send_keys(s, {"y"}) && tmux4wait_for(s, "Conversion Completed", minutes))
            took = seconds_since(start);
        int status = -1;
        if (!tmux4send_keys(s, {"Space"}) || !tmux4wait_for(s, "Start Conversion") ||
            !tmux4send_keys(s, {"M-e"}) || !tmux4wait_exit(s, &status) || status != 0)
            took = -1;
    }
    if (took < 0)
        std::fprintf(stderr, "the run through the screens failed:\n%s\n", tmux4capture(s).c_str());
    tmux4kill(s);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        std::fprintf(stderr, "usage: %s TABLE.DBF DIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc == 4 ? std::atoi(argv[3]) : 3;
    fs::path table = fs::absolute(argv[1]);
    fs::current_path(argv[2]);
    fs::remove("RECASTER.DBF");
    fs::copy_file(table, "RECASTER.DBF");
    if (!tmux4available())
    {
        std::fprintf(stderr, "tmux is needed\n");
        return 2;
    }
    d4init(&cb);
    if (table4load(&convert, "RECASTER.DBF") != 0) return 1;

    std::vector<double> a, b;
    int files = 0;
    for (int i = 0; i < rounds; i++)
    {
        a.push_back(alone(&files));
        b.push_back(screens());
        std::printf("round %d: conversion alone %.3f s, through the screens %.3f s\n", i + 1,
                    a.back(), b.back());
        std::fflush(stdout);
        if (a.back() < 0 || b.back() < 0) return 1;
    }

    int differ = 0;
    for (const auto& e : fs::directory_iterator("ALONE"))
    {
        const fs::path other = fs::path("CONVERT") / e.path().filename();
        if (!fs::exists(other) || read_file(e.path()) != read_file(other)) differ++;
    }
    const size_t converted =
        static_cast<size_t>(std::distance(fs::directory_iterator("CONVERT"), {}));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("%d files; best of %d: conversion alone %.3f s, through the screens %.3f s: "
                "%+.1f%%\n",
                files, rounds, a[0], b[0], (b[0] / a[0] - 1) * 100);
    std::printf("medians: %.3f s and %.3f s: %+.1f%%\n", a[a.size() / 2], b[b.size() / 2],
                (b[b.size() / 2] / a[a.size() / 2] - 1) * 100);
    std::printf("copies: %zu through the screens, %d differ from the conversion alone\n", converted,
                differ);
    fs::remove_all("ALONE");
    fs::remove_all("CONVERT");
    return differ == 0 && converted == static_cast<size_t>(files) ? 0 : 1;
}
