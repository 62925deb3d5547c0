// End-to-end test harness: runs a program in a detached tmux session of its
// own (private server socket, 80 x 25, chosen directory, TERM and locale),
// types keys into it and reads its screen back, as a person at a terminal
// would.
//
//   TMUX4SESSION s;
//   TMUX4OPTIONS o;
//   o.argv = {program, "--flag"};
//   ASSERT_TRUE(tmux4start(s, o));
//   ASSERT_TRUE(tmux4wait_for(s, "Main Menu"));
//   tmux4send_keys(s, {"M-c", "Down", "Enter"});
//   tmux4send_text(s, "*.c");
//   std::string screen = tmux4capture(s);
//   int status; ASSERT_TRUE(tmux4wait_exit(s, &status));
//   tmux4kill(s);                       // always, also when a test fails
//
// Every tmux command runs with its own argument vector (no shell quoting of
// keys or text). The program itself runs under "sh -c" so that its exit
// status can be recorded; after it ends the pane stays, showing what was left
// on the terminal, followed by a line "[exit N]" and the terminal modes
// (stty), so that a test can check that the terminal was restored. The pane
// then idles for ten minutes, so that a server orphaned by a crashed test
// goes away by itself.
#pragma once
#include <string>
#include <vector>

struct TMUX4OPTIONS
{
    std::vector<std::string> argv; // program and arguments (argv[0] a path)
    std::string cwd;               // working directory; empty = a fresh temporary one
    std::string term = "tmux-256color";
    std::string lang = "C.UTF-8"; // LANG and LC_ALL of the program
    int width = 80;
    int height = 25;
    std::vector<std::string> env; // more NAME=VALUE for the program
    std::string shell_suffix;     // shell text run after the program (before "[exit N]")
};

struct TMUX4SESSION
{
    std::string socket;      // -L name, unique per session
    std::string socket_path; // the server's socket file (tmux leaves it behind)
    std::string target;      // session name
    std::string dir;         // private temporary directory (config, status file)
    std::string cwd;         // the program's working directory
    std::string status_file; // the program's exit status is written here
    bool started = false;
};

// Start the program; false (with the reason on stderr) when tmux is missing
// or the session cannot be made.
bool tmux4start(TMUX4SESSION& s, const TMUX4OPTIONS& o);
// True when a tmux binary can be run (tests skip without one).
bool tmux4available();

// Named keys as tmux knows them ("Up", "M-c", "F1", "BTab", "C-c", "Escape",
// "Enter", "BSpace", "IC", "DC", "PPage", "NPage", "C-Home" ...).
bool tmux4send_keys(const TMUX4SESSION& s, const std::vector<std::string>& keys);
// Literal text, every character as typed.
bool tmux4send_text(const TMUX4SESSION& s, const std::string& text);

// The pane as text: one line per row, '\n' after each, trailing blanks cut.
std::string tmux4capture(const TMUX4SESSION& s);
// The pane with its SGR escape sequences (capture-pane -e).
std::string tmux4capture_escapes(const TMUX4SESSION& s);
// Row `row` of the plain capture (empty when out of range).
std::string tmux4row(const TMUX4SESSION& s, int row);

// One cell of the pane as parsed from the -e capture. Colours: -1 default,
// 0-7 the ANSI colours (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white), 8-15 their bright forms, up to 255 for the 256 palette.
struct TMUX4CELL
{
    std::string ch; // UTF-8 text of the cell
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};
std::vector<std::vector<TMUX4CELL>> tmux4cells(const TMUX4SESSION& s);

// A tmux format evaluated for the pane: "#{cursor_x}", "#{cursor_flag}",
// "#{alternate_on}", "#{pane_pid}" ...
std::string tmux4format(const TMUX4SESSION& s, const std::string& format);

// The waits poll for a condition and give up after `timeout_ms`. The default
// is generous on purpose: a loaded machine running a sanitizer build may take
// seconds for what takes milliseconds alone, and a wait that succeeds costs
// only the time until its condition holds.
constexpr int tmux4wait_ms = 30000;

// Poll the pane until `text` appears in it (true) or `timeout_ms` passes.
bool tmux4wait_for(const TMUX4SESSION& s, const std::string& text, int timeout_ms = tmux4wait_ms);
// Poll until row `row` equals `text` after trailing blanks are cut.
bool tmux4wait_row(const TMUX4SESSION& s, int row, const std::string& text,
                   int timeout_ms = tmux4wait_ms);
// Poll until the tmux format evaluates to `value`.
bool tmux4wait_format(const TMUX4SESSION& s, const std::string& format, const std::string& value,
                      int timeout_ms = tmux4wait_ms);
// Wait for the program to end; its exit status (128 + n for signal n, as the
// shell reports it) in *status. True only once the pane also shows what the
// runner printed after the program (the "[exit N]" line and the terminal
// modes): the status file is written before tmux has necessarily read the
// last output from the terminal.
bool tmux4wait_exit(const TMUX4SESSION& s, int* status, int timeout_ms = tmux4wait_ms);
// Wait until the program has read everything typed into its terminal so far
// (the terminal's input queue is empty): keys the program drops leave no mark
// on the screen, and this orders them before what the test does next.
bool tmux4wait_input_read(const TMUX4SESSION& s, int timeout_ms = tmux4wait_ms);
// Record from now on every byte the program writes to the terminal
// (pipe-pane -O), and read what was recorded so far: for what a capture
// cannot show, such as cursor-style sequences. The recording reaches its file
// through a pipe and a process of its own, later than the screen changes:
// tmux4wait_recorded polls until `text` appears at or after byte `from` and
// returns its position (std::string::npos when it never does).
bool tmux4record_output(const TMUX4SESSION& s);
std::string tmux4recorded(const TMUX4SESSION& s);
size_t tmux4wait_recorded(const TMUX4SESSION& s, const std::string& text, size_t from = 0,
                          int timeout_ms = tmux4wait_ms);

// Resize the pane (window) to width x height.
bool tmux4resize(const TMUX4SESSION& s, int width, int height);

// End the session and its server, remove its socket file and the private
// directory. Safe to call twice and on a session that never started.
void tmux4kill(TMUX4SESSION& s);
