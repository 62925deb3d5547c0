// screens_bench.cpp: what the screens add to a conversion run. In a folder
// of many small sources it times, in turns, the conversion alone (this
// program's own run4files on one worker, the calls of a "Start Conversion"
// run without its screens) and a whole "Start Conversion"
// run of the recaster program on a pseudo-terminal (80 x 25), from the 'y'
// that confirms to the moment "Conversion Completed" is on the terminal. The
// two sets of copies must be the same byte for byte.
//
// usage: recaster_screens_bench TABLE.DBF DIR [ROUNDS]
// DIR holds the sources (*.c) and nothing else that matches *.C; the table is
// copied there as RECASTER.DBF, the copies go to DIR/ALONE and DIR/CONVERT.
//
// recaster_screens_bench --once DIR JOBS: one run through the screens in DIR
// (which holds RECASTER.DBF) on JOBS workers into DIR/CONVERT, made anew;
// prints its seconds, from the 'y' to "Conversion Completed" on the
// terminal (disk.sh times it beside perl).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recaster/recaster.h"

namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

// Processor time (user and system) of a rusage record, in seconds.
double cpu_seconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

// The conversion alone into ALONE; returns the seconds, or -1, and the
// processor time it took in *cpu.
double alone(int* files, double* cpu)
{
    fs::remove_all("ALONE");
    fs::create_directory("ALONE");
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    RUN4 run;
    run.lines = 1;
    run.quiet = 1;
    run.jobs = 1;
    if (run4prepare(&run, "*.C", "ALONE\\") < 0) return -1;
    run4files(&run);
    if (run.refused != 0 || cb.error_code != 0) return -1;
    *files = run.converted;
    const double took = seconds_since(start);
    getrusage(RUSAGE_SELF, &after);
    *cpu = cpu_seconds(after) - cpu_seconds(before);
    return took;
}

// The program on a terminal of its own: a pseudo-terminal of 80 x 25 whose
// output this program reads as it comes (a terminal that is never read
// stops the program once its buffer is full). Texts are looked for in the
// bytes written since the last text found; the screens write each of the
// texts waited for whole, on a part of the screen that was blank or showed
// something else.
const char* jobs_argument = "1"; // --jobs of the program run on the terminal

struct PTY4RUN
{
    pid_t pid = -1;
    int fd = -1;
    std::string seen; // output since the last text found
};

bool pty_start(PTY4RUN& r)
{
    winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    r.pid = forkpty(&r.fd, nullptr, nullptr, &size);
    if (r.pid < 0) return false;
    if (r.pid == 0)
    {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        execl(RECASTER_EXE, RECASTER_EXE, "--jobs", jobs_argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    return true;
}

// Reads what the program writes for at most ms milliseconds; false at the
// end of its output or when the time is up.
bool pty_read(PTY4RUN& r, int ms)
{
    pollfd p = {r.fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(r.fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    r.seen.append(buffer, static_cast<size_t>(n));
    return true;
}

bool pty_wait_for(PTY4RUN& r, const std::string& text, int ms = 10000)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;)
    {
        const size_t at = r.seen.find(text);
        if (at != std::string::npos)
        {
            r.seen.erase(0, at + text.size());
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || !pty_read(r, static_cast<int>(left))) return false;
    }
}

bool pty_send(PTY4RUN& r, const std::string& keys)
{
    return write(r.fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// Reads the rest of the output and reaps the program; its exit status, and
// the processor time of its whole life in *cpu.
int pty_finish(PTY4RUN& r, double* cpu)
{
    const auto until = Clock::now() + std::chrono::seconds(10);
    int status = -1;
    rusage used = {};
    while (wait4(r.pid, &status, WNOHANG, &used) == 0)
    {
        if (Clock::now() > until)
        {
            kill(r.pid, SIGKILL);
            wait4(r.pid, &status, 0, &used);
            break;
        }
        pty_read(r, 10);
    }
    *cpu = cpu_seconds(used);
    close(r.fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A whole run through the screens into CONVERT; returns the seconds, or -1,
// and the processor time of the program in *cpu (its start and end too).
double screens(double* cpu)
{
    fs::remove_all("CONVERT");
    PTY4RUN r;
    double took = -1;
    const int minutes = 10 * 60 * 1000;
    if (!pty_start(r)) return -1;
    if (pty_wait_for(r, "Change Convert Database") && pty_send(r, "\x1bs") &&
        pty_wait_for(r, "Press 'Y' to continue"))
    {
        auto start = Clock::now();
        if (pty_send(r, "y") && pty_wait_for(r, "Conversion Completed", minutes))
            took = seconds_since(start);
        // Any key closes the message (what is redrawn is only the part of
        // the screen it covered); once the terminal is quiet, Alt-E leaves.
        if (!pty_send(r, " ")) took = -1;
        while (pty_read(r, 200))
            ;
        if (!pty_send(r, "\x1b"
                         "e"))
            took = -1;
    }
    if (pty_finish(r, cpu) != 0) took = -1;
    if (took < 0)
        std::fprintf(stderr, "the run through the screens failed; its last output:\n%s\n",
                     r.seen.substr(r.seen.size() > 2000 ? r.seen.size() - 2000 : 0).c_str());
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--once")
    {
        fs::current_path(argv[2]);
        jobs_argument = argv[3];
        double cpu = 0;
        const double took = screens(&cpu);
        if (took < 0) return 1;
        std::printf("%.3f\n", took);
        return 0;
    }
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
    report4lines = 1;
    d4init(&cb);
    if (table4load(&convert, "RECASTER.DBF") != 0) return 1;

    std::vector<double> a, b, a_cpu, b_cpu;
    int files = 0;
    for (int i = 0; i < rounds; i++)
    {
        double cpu = 0;
        a.push_back(alone(&files, &cpu));
        a_cpu.push_back(cpu);
        b.push_back(screens(&cpu));
        b_cpu.push_back(cpu);
        std::printf("round %d: conversion alone %.3f s (processor %.3f s), through the screens "
                    "%.3f s (processor %.3f s)\n",
                    i + 1, a.back(), a_cpu.back(), b.back(), b_cpu.back());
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
    for (auto* v : {&a, &b, &a_cpu, &b_cpu})
        std::sort(v->begin(), v->end());
    std::printf("%d files; best of %d: conversion alone %.3f s, through the screens %.3f s: "
                "%+.1f%%\n",
                files, rounds, a[0], b[0], (b[0] / a[0] - 1) * 100);
    std::printf("medians: %.3f s and %.3f s: %+.1f%%\n", a[a.size() / 2], b[b.size() / 2],
                (b[b.size() / 2] / a[a.size() / 2] - 1) * 100);
    std::printf("processor time, medians: %.3f s and %.3f s: %+.1f%%\n", a_cpu[a.size() / 2],
                b_cpu[b.size() / 2], (b_cpu[b.size() / 2] / a_cpu[a.size() / 2] - 1) * 100);
    std::printf("copies: %zu through the screens, %d differ from the conversion alone\n", converted,
                differ);
    fs::remove_all("ALONE");
    fs::remove_all("CONVERT");
    return differ == 0 && converted == static_cast<size_t>(files) ? 0 : 1;
}
