// The tmux harness (see tmux_harness.h). Each session has its own tmux
// server on a private socket, so tests run in parallel without meeting.
#include "tests/support/tmux_harness.h"
#include "tests/support/support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Drives a program inside a private tmux server and observes it through the tmux command line.
// Starting a session writes a config and a runner script to a temporary directory, opens a
// detached pane and releases the program once the pane has its size. Sending keys, capturing and
// querying each run one tmux client process, and the waits repeat such queries until a condition
// holds or time runs out. The session struct carries the names that tie these calls together, so
// it must be started first and killed last.
extern char** environ;

namespace
{
namespace fs = std::filesystem;

// The environment of every tmux client: a UTF-8 locale for the server, and
// no TMUX variable (tests may themselves run inside tmux).
std::vector<std::string> client_env()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        std::string v = *e;
        // rfind with position 0 is a prefix test. The old locale entries are dropped before the
        // new ones are added, so the list does not hold two values for one name.
        if (v.rfind("TMUX=", 0) == 0 || v.rfind("TMUX_PANE=", 0) == 0 ||
            v.rfind("LC_ALL=", 0) == 0 || v.rfind("LANG=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("LANG=C.UTF-8");
    env.push_back("LC_ALL=C.UTF-8");
    return env;
}

// Run argv, return its exit status (-1 when it could not run); standard
// output into *out when given.
int run(const std::vector<std::string>& argv, std::string* out)
{
    std::vector<char*> args;
    // The pointers refer to strings in argv and env, which both outlive the spawn call.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = client_env();
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the child in this order: the pipe must become standard output before its
    // original descriptors are closed. Standard error is not redirected, so tmux's own messages
    // reach the test's output.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // With the parent's write end still open, the read loop would wait forever for the end of the
    // output.
    close(fds[1]);
    if (rc != 0)
    {
        close(fds[0]);
        return -1;
    }
    std::string data;
    char buf[4096];
    // The output is drained before waitpid, because a child that fills the pipe cannot exit until
    // somebody reads it.
    for (;;)
    {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            data.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (out) *out = data;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> tmux_base(const TMUX4SESSION& s)
{
    // The -L name keeps every command on this session's server, and -f puts the harness's config
    // in place of the user's own.
    return {"tmux", "-L", s.socket, "-f", s.dir + "/tmux.conf"};
}

int tmux(const TMUX4SESSION& s, std::vector<std::string> args, std::string* out = nullptr)
{
    std::vector<std::string> argv = tmux_base(s);
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, out);
}

std::string quote(const std::string& a)
{
    // Inside single quotes the shell treats every character literally except the quote itself,
    // which is written by closing, escaping and reopening: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : a)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string unique_name()
{
    // The process id separates tests running in parallel, the counter separates sessions within
    // one process, and the clock bits make a clash unlikely when a process id is used again.
    static std::atomic<int> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char name[64];
    std::snprintf(name, sizeof name, "rt%d-%d-%llx", int(getpid()), counter++,
                  (unsigned long long)(now & 0xFFFFFF));
    return name;
}

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path);
    f << text;
    return bool(f);
}

template <typename Pred> bool poll(int timeout_ms, Pred pred)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;)
    {
        // The condition is tested before the clock, so a timeout of 0 still gives one check, and a
        // condition that becomes true during the last sleep is still seen. The time spent in pred
        // itself is not cut short.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}
} // namespace

bool tmux4available()
{
    std::string out;
    // -V prints the version without needing a server. The output is captured just to keep it off
    // the test's own output.
    return run({"tmux", "-V"}, &out) == 0;
}

bool tmux4start(TMUX4SESSION& s, const TMUX4OPTIONS& o)
{
    if (o.argv.empty()) return false;
    // Everything s held is overwritten, so a session still running in it must be killed
    // beforehand.
    s = TMUX4SESSION{};
    s.socket = unique_name();
    s.target = "t";
    std::string tmpl = (fs::temp_directory_path() / "tmux4-XXXXXX").string();
    char* d = mkdtemp(tmpl.data());
    if (!d)
    {
        std::perror("tmux4start: mkdtemp");
        return false;
    }
    s.dir = d;
    // A working directory made here lies inside s.dir and disappears with it; one given by the
    // caller lies outside the harness's care and is not removed.
    s.cwd = o.cwd.empty() ? s.dir + "/cwd" : o.cwd;
    if (o.cwd.empty()) fs::create_directory(s.cwd);
    s.status_file = s.dir + "/status";

    // Without the status line the pane gets the full window height, so a 25-row window gives the
    // program 25 rows. An escape time of 0 stops tmux from holding back an Escape to see whether
    // more of a key sequence follows.
    std::string conf = "set -g status off\n"

                       "set -g escape-time 0\n"
                       "set -g history-limit 200\n"
                       "set -g default-terminal " +
                       o.term + "\n";
    // The program starts once the harness has seen the pane at its size:
    // output of a pane's first moments can be lost while tmux settles it.
    std::string go = quote(s.dir + "/go");
    // The exit status is saved in s before the suffix runs, so the suffix cannot change what is
    // reported. The exit line and the modes are printed before the status file appears. That file
    // is written under another name and moved into place, so a reader finds either no file or a
    // complete one. The stty pipeline puts each mode on its own line, keeps the six listed and
    // joins them again; a mode that is off shows a leading minus, as in -echo.
    std::string runner = "while [ ! -e " + go +
                         " ]; do sleep 0.01; done\n"
                         "\"$@\"\ns=$?\n" +
                         o.shell_suffix +
                         "\nprintf '\\n[exit %d]\\n' \"$s\"\n"
                         "stty -a | tr ' ;' '\\n\\n' | "
                         "grep -E '^-?(isig|icanon|echo|icrnl|opost|ixon)$' | tr '\\n' ' '\n"
                         "echo\n"
                         "echo \"$s\" > " +
                         quote(s.status_file) + ".tmp && mv " + quote(s.status_file) + ".tmp " +
                         quote(s.status_file) +
                         "\n"
                         // Keep the pane alive, and its screen as the program
                         // left it (tmux moves a dead pane's lines); a server
                         // left behind by a crashed test ends on its own.
                         "exec sleep 600\n";
    if (!write_file(s.dir + "/tmux.conf", conf) || !write_file(s.dir + "/run.sh", runner))
        return false;

    // tmux hands this string to a shell, hence the quoting of every variable part. The env command
    // sets TERM after tmux has set its own value for the pane.
    std::string cmd =
        "exec env LANG=" + quote(o.lang) + " LC_ALL=" + quote(o.lang) + " TERM=" + quote(o.term);
    // These follow the locale and TERM settings, so an entry with the same name overrides them.
    for (const std::string& e : o.env)
        cmd += " " + quote(e);
    cmd += " sh " + quote(s.dir + "/run.sh");
    // The arguments become the runner's "$@", with o.argv[0] as the program to run.
    for (const std::string& a : o.argv)
        cmd += " " + quote(a);

    int rc = tmux(s, {"new-session", "-d", "-s", s.target, "-x", std::to_string(o.width), "-y",
                      std::to_string(o.height), "-c", s.cwd, cmd});
    if (rc != 0)
    {
        std::fprintf(stderr, "tmux4start: new-session failed (%d)\n", rc);
        // started is still false here, so this removes the files without sending kill-server.
        tmux4kill(s);
        return false;
    }
    s.started = true;
    // The server is asked for its socket path while it runs, because the path is needed for the
    // cleanup after it has gone.
    s.socket_path = tmux4format(s, "#{socket_path}");
    std::string want = std::to_string(o.width) + "x" + std::to_string(o.height);
    // The runner loops until the go file exists, so the program starts only after the pane reports
    // the wanted size, such as 80x25. The || creates the file only when the size wait succeeded.
    if (!poll(tmux4wait_ms,
              [&] { return tmux4format(s, "#{pane_width}x#{pane_height}") == want; }) ||
        !write_file(s.dir + "/go", ""))
    {
        std::fprintf(stderr, "tmux4start: the pane never reached %s\n", want.c_str());
        tmux4kill(s);
        return false;
    }
    return true;
}

bool tmux4send_keys(const TMUX4SESSION& s, const std::vector<std::string>& keys)
{
    // Each key is an argument of its own, and tmux looks up its name: "Enter" presses the key.
    std::vector<std::string> args = {"send-keys", "-t", s.target};
    args.insert(args.end(), keys.begin(), keys.end());
    return tmux(s, args) == 0;
}

bool tmux4send_text(const TMUX4SESSION& s, const std::string& text)
{
    // -l turns the name lookup off, so "Enter" arrives as five letters.
    return tmux(s, {"send-keys", "-t", s.target, "-l", text}) == 0;
}

std::string tmux4capture(const TMUX4SESSION& s)
{
    std::string out;
    // The client's status is ignored: a failed capture looks like an empty screen, which the
    // polling callers simply try again.
    tmux(s, {"capture-pane", "-p", "-t", s.target}, &out);
    return out;
}

std::string tmux4capture_escapes(const TMUX4SESSION& s)
{
    std::string out;
    tmux(s, {"capture-pane", "-p", "-e", "-t", s.target}, &out);
    return out;
}

std::string tmux4row(const TMUX4SESSION& s, int row)
{
    std::istringstream in(tmux4capture(s));
    std::string line;
    // Rows count from 0 at the top of the pane.
    for (int r = 0; std::getline(in, line); ++r)
        if (r == row)
        {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            return line;
        }
    return "";
}

namespace
{
// Apply one SGR parameter list to the running cell attributes.
void apply_sgr(const std::string& params, TMUX4CELL& a)
{
    std::vector<int> p;
    std::stringstream ss(params);
    std::string item;
    // An empty item counts as 0, and an empty list becomes a single 0, so both ESC[m and ESC[0m
    // reset. "1;31" gives 1 and 31: bold, then foreground 1.
    while (std::getline(ss, item, ';'))
        p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
    if (p.empty()) p.push_back(0);
    for (size_t i = 0; i < p.size(); ++i)
    {
        int v = p[i];
        // A reset restores the struct's defaults, with both colours at -1. Codes without a branch
        // here, such as 4 for underline, leave the attributes unchanged.
        if (v == 0)
            a = TMUX4CELL{};
        else if (v == 1)
            a.bold = true;
        else if (v == 5 || v == 6)
            a.blink = true;
        else if (v == 7)
            a.reverse = true;
        else if (v == 22)
            a.bold = false;
        else if (v == 25)
            a.blink = false;
        else if (v == 27)
            a.reverse = false;
        else if (v >= 30 && v <= 37)
            a.fg = v - 30;
        else if (v == 39)
            a.fg = -1;
        else if (v >= 40 && v <= 47)
            a.bg = v - 40;
        else if (v == 49)
            a.bg = -1;
        else if (v >= 90 && v <= 97)
            a.fg = v - 90 + 8;
        else if (v >= 100 && v <= 107)
            a.bg = v - 100 + 8;
        else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5)
        {
            (v == 38 ? a.fg : a.bg) = p[i + 2];
            // The two values after 38 or 48 belong to it: in 38;5;208 the foreground becomes 208,
            // and the 5 must not be read as blink.
            i += 2;
        }
        else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2)
            i += 4;
    }
}
} // namespace

std::vector<std::vector<TMUX4CELL>> tmux4cells(const TMUX4SESSION& s)
{
    std::string text = tmux4capture_escapes(s);
    std::vector<std::vector<TMUX4CELL>> rows(1);
    // The attributes carry over from cell to cell and across line ends until a sequence changes
    // them.
    TMUX4CELL cur;
    for (size_t i = 0; i < text.size();)
    {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n')
        {
            rows.emplace_back();
            ++i;
        }
        else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[')
        {
            // The sequence runs to its first byte in 0x40..0x7E. For ESC[1;31m starting at i = 0,
            // j stops at 6 and the parameters are the 4 characters from position 2. Sequences
            // ending in anything but m are dropped, and an unfinished one ends the loop.
            size_t j = i + 2;
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E))
                ++j;
            if (j < text.size() && text[j] == 'm') apply_sgr(text.substr(i + 2, j - i - 2), cur);
            i = j + 1;
        }
        else if (c == 0x1B)
            i += 2; // other escapes (charset selection): not a cell
        else
        {
            // The lead byte gives the length of the UTF-8 character: 0x41 takes 1 byte, 0xC3 takes
            // 2 and 0xE2 takes 3.
            size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            TMUX4CELL cell = cur;
            cell.ch = text.substr(i, len);
            rows.back().push_back(cell);
            i += len;
        }
    }
    // The newline after the last row opens an extra empty one, which is removed here. Blank rows
    // of the pane before it stay, so row indexes still match.
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::string tmux4format(const TMUX4SESSION& s, const std::string& format)
{
    std::string out;
    tmux(s, {"display-message", "-p", "-t", s.target, format}, &out);
    // tmux ends its answer with a newline, which would defeat the exact comparisons made by the
    // waits.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool tmux4wait_for(const TMUX4SESSION& s, const std::string& text, int timeout_ms)
{
    // Text already on the screen satisfies this at once, so wait for something the last keys newly
    // bring up. Rows are joined by newlines, so words broken across two rows do not match as one
    // string.
    return poll(timeout_ms, [&] { return tmux4capture(s).find(text) != std::string::npos; });
}

bool tmux4wait_row(const TMUX4SESSION& s, int row, const std::string& text, int timeout_ms)
{
    // The row comes back without trailing spaces, so a text that ends in a space can never match.
    return poll(timeout_ms, [&] { return tmux4row(s, row) == text; });
}

bool tmux4wait_format(const TMUX4SESSION& s, const std::string& format, const std::string& value,
                      int timeout_ms)
{
    return poll(timeout_ms, [&] { return tmux4format(s, format) == value; });
}

bool tmux4wait_exit(const TMUX4SESSION& s, int* status, int timeout_ms)
{
    // One deadline covers both waits: if the status file appears after 2000 of 30000 ms, about
    // 28000 ms remain for the screen. Once it has passed, left gives 0 and the second wait still
    // checks once.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto left = [&]
    {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        return int(std::max<long long>(0, ms.count()));
    };
    if (!poll(timeout_ms, [&] { return fs::exists(s.status_file); })) return false;
    int code = -1;
    {
        std::ifstream f(s.status_file);
        f >> code;
    }
    // The status is handed over before the screen check, so it can be set even when the result is
    // false.
    if (status) *status = code;
    // The modes line always names isig, set or not ("-isig").
    const std::string mark = "[exit " + std::to_string(code) + "]\n";
    return poll(left(),
                [&]
                {
                    std::string screen = tmux4capture(s);
                    // The last match is taken because the program may have printed such a line
                    // itself. Finding isig after it shows that the modes line has arrived too.
                    size_t at = screen.rfind(mark);
                    return at != std::string::npos &&
                           screen.find("isig", at + mark.size()) != std::string::npos;
                });
}

bool tmux4wait_input_read(const TMUX4SESSION& s, int timeout_ms)
{
    std::string tty = tmux4format(s, "#{pane_tty}");
    if (tty.empty()) return false;
    // O_NOCTTY keeps the pane's terminal from becoming this process's controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of spawned processes.
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool done = poll(timeout_ms,
                     [&]
                     {
                         int pending = -1;
                         // FIONREAD counts the waiting bytes without taking them from the program.
                         // A failed call counts as not yet empty.
                         return ioctl(fd, FIONREAD, &pending) == 0 && pending == 0;
                     });
    close(fd);
    return done;
}

bool tmux4record_output(const TMUX4SESSION& s)
{
    std::string file = s.dir + "/output";
    // The command passes through a shell, hence the quoted path. The recording lies in s.dir, so
    // it must be read before the session is killed.
    return tmux(s, {"pipe-pane", "-O", "-t", s.target, "cat >> " + quote(file)}) == 0;
}

std::string tmux4recorded(const TMUX4SESSION& s)
{
    // Before the recording process has created the file, this reads as empty.
    std::ifstream f(s.dir + "/output", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t tmux4wait_recorded(const TMUX4SESSION& s, const std::string& text, size_t from,
                          int timeout_ms)
{
    size_t at = std::string::npos;
    poll(timeout_ms,
         [&]
         {
             std::string all = tmux4recorded(s);
             // The whole recording is searched again each time, so text that arrives in two pieces
             // is still found. In "abcabc", searching for "abc" from 1 gives 3. Passing the result
             // plus the text's length as the next from moves on to later output.
             at = from <= all.size() ? all.find(text, from) : std::string::npos;
             return at != std::string::npos;
         });
    return at;
}

bool tmux4resize(const TMUX4SESSION& s, int width, int height)
{
    // True means that tmux accepted the size; the program may not have redrawn yet, so wait for
    // its new screen separately.
    return tmux(s, {"resize-window", "-t", s.target, "-x", std::to_string(width), "-y",
                    std::to_string(height)}) == 0;
}

void tmux4kill(TMUX4SESSION& s)
{
    // An empty socket name marks a session that was never started or is already killed. It is
    // cleared last, which makes a second call do nothing.
    if (s.socket.empty()) return;
    // The server is stopped first, while its socket file and config still exist.
    if (s.started) tmux(s, {"kill-server"});
    s.started = false;
    if (!s.socket_path.empty()) unlink(s.socket_path.c_str());
    s.socket_path.clear();
    if (!s.dir.empty())
    {
        std::error_code ec;
        (void)ec;
        test_support::remove_tree(s.dir);
    }
    s.socket.clear();
}
