// progress.cpp: the progress line of the verbs that build index files
// (index, reindex, pack, zap, drop-tag) and of those that go through every
// record (dump, count, replace, append, export, import). While standard
// error is a terminal, one line there says how far the work is - records
// read, keys sorted and written, blocks written; records done - rewritten at
// most ten times a second and cleared at the end; when standard error is no
// terminal (a file, a pipe, a log) nothing is written.
#include "dbftool/dbftool.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace
{

std::string subject;     // the file the line is about, as typed
size_t shown_length = 0; // characters of the line on the screen
double last_shown = -1;  // monotonic seconds of the last rewrite

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void show(const std::string& line)
{
    std::string padded = line;
    if (padded.size() < shown_length) padded.append(shown_length - padded.size(), ' ');
    std::fprintf(stderr, "\r%s", padded.c_str());
    std::fflush(stderr);
    shown_length = line.size();
}

void on_progress(void*, const R4PROGRESS* p)
{
    const double t = now();
    if (last_shown >= 0 && t - last_shown < 0.1) return;
    last_shown = t;
    std::string line = subject + ": records read " + std::to_string(p->records_read) + "/" +
                       std::to_string(p->record_count);
    if (p->keys_sorted > 0 || p->blocks > 0)
        line += ", keys sorted " + std::to_string(p->keys_sorted) + "/" +
                std::to_string(p->keys_total) + ", blocks written " + std::to_string(p->blocks);
    show(line);
}

} // namespace

void progress_begin(const char* typed)
{
    if (!isatty(STDERR_FILENO)) return;
    subject = typed;
    shown_length = 0;
    last_shown = -1;
    r4progress_set(on_progress, nullptr);
}

namespace
{
std::string rows_done;    // "dumped": the verb's word; empty while rows are not shown
double rows_started = -1; // when the verb began, for the first second of quiet
} // namespace

void progress_rows_begin(const char* typed, const char* done, bool rows_to_stdout)
{
    rows_done.clear();
    // Rows written to the same terminal show how far the work is themselves.
    if (!isatty(STDERR_FILENO) || (rows_to_stdout && isatty(STDOUT_FILENO))) return;
    subject = typed;
    shown_length = 0;
    last_shown = -1;
    rows_done = done;
    rows_started = now();
}

void progress_rows(int64_t done, int64_t total)
{
    // Checked every 4096 records: the clock is not read for each.
    if (rows_done.empty() || (done & 4095) != 0) return;
    const double t = now();
    if (t - rows_started < 1 || (last_shown >= 0 && t - last_shown < 0.1)) return;
    last_shown = t;
    show(subject + ": " + std::to_string(done) +
         (total >= 0 ? "/" + std::to_string(total) : std::string()) + " records " + rows_done);
}

void progress_end()
{
    r4progress_set(nullptr, nullptr);
    rows_done.clear();
    if (shown_length == 0) return;
    show("");
    std::fputc('\r', stderr);
    std::fflush(stderr);
    shown_length = 0;
}
