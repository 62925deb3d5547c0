// run.cpp: what the user sees of a conversion run, on the screens and in
// the batch mode's lines, and the action of "Start Conversion". After the
// user confirms, the destination directory is made when missing, and every
// file matching the pattern is converted into a file of the same name there
// (run4files, pool.cpp), with a status window showing the file and its
// number. Existing files are never overwritten: a copy is written as a
// staged file of the platform (dosfile.h), which takes its name only once
// the copy is complete and committed, and never the name of a file that
// exists. So a failure, a full disk or a killed program leaves no part of a
// copy under the real name to block a later run; when a name is taken the
// user is told why and may go on with the next file.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "recaster/recaster.h"

// The status window is written into video memory for every file, but the
// terminal is brought up to date at most once every status4interval: with
// small files, a terminal update per file would cost more than converting
// the file. The first file is shown at once; while the run waits for a file
// that takes longer, the program's thread looks in every few milliseconds
// (run4poll) and shows it; the wait for a key after the run shows the last
// one.
namespace
{
constexpr std::chrono::milliseconds status4interval{100};
std::chrono::steady_clock::time_point status_shown; // last update of the terminal
bool status_stale = false; // video memory holds news the terminal does not show

void status_show_due()
{
    if (!status_stale) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - status_shown < status4interval) return;
    screen4flush();
    status_shown = now;
    status_stale = false;
}
} // namespace

volatile std::sig_atomic_t run4interrupt = 0;

static std::string trimmed(const char* value)
{
    std::string s(value);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

static bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

void name4shown(char* out, const char* name)
{
    // Counted in characters on the screen: an escape of the file-name rule
    // is one character, shown as its stand-in.
    std::string shown = cp4name_shown(name);
    if (shown.size() > static_cast<size_t>(name4shown_max))
    {
        shown.resize(name4shown_max - 1);
        shown += '~';
    }
    std::memcpy(out, shown.c_str(), shown.size() + 1);
}

// Why a copy could not be created, from the DOS error, as the end of the
// advice window's first point.
static const char* run_reason(int16_t dos_error)
{
    switch (dos_error)
    {
    case dos4file_exists:
        return "A file of that name exists already.";
    case dos4access_denied:
        return "There is no permission to write there.";
    case dos4path_not_found:
    case dos4file_not_found:
        return "The directory is missing or is not one.";
    case dos4disk_full:
        return "The disk is full.";
    case dos4invalid_name:
        return "The name is not valid there.";
    case dos4too_many_open:
        return "Too many files are open.";
    case dos4sharing_violation:
        return "Another program is using the file.";
    default:
        return "The system refused to create the file.";
    }
}

// Makes sure the directory part of the destination (everything before its
// last separator) exists, creating every level that is missing, from the
// top down (`new\sub\` makes NEW and then SUB in it). Returns 0, or the
// reported -950 naming the level that could not be made and why.
static int16_t run_make_destination(const std::string& destination)
{
    std::string dir = destination;
    size_t last = dir.find_last_of("\\/");
    if (last != std::string::npos) dir.erase(last);
    if (dir.empty() || dos4is_dir(dir.c_str())) return 0;
    for (size_t end = dir.find_first_of("\\/", 1);; end = dir.find_first_of("\\/", end + 1))
    {
        const std::string level = dir.substr(0, end);
        const int16_t rc = dos4is_dir(level.c_str()) ? 0 : dos4mkdir(level.c_str());
        if (rc < 0)
        {
            // A file in the way is refused as no permission would be.
            std::string why = dos4get_attrib(level.c_str()) >= 0
                                  ? "A file of that name is in the way."
                                  : run_reason(static_cast<int16_t>(-rc));
            why = "(" + std::string(1, static_cast<char>(std::tolower(why[0]))) +
                  why.substr(1, why.size() - 2) + ")";
            return report4what_failed(&cb, -950, "Creating output directory:", level.c_str(),
                                      why.c_str());
        }
        if (end == std::string::npos) return 0;
    }
}

// The copy could not be created (or named): the error window names the
// file, this window says why and asks whether to go on. The error state is
// cleared. Returns 1 when the user pressed Ctrl-C.
static int16_t run_advice(const char* out_path, int16_t dos_error)
{
    e4describe(&cb, e4create, "File Name:", out_path);
    std::string reason = std::string("      DOS directory name. ") + run_reason(dos_error);
    int key = w4display(" Suggestion for the File Creation Error: ", "",
                        "   1. Make sure that the destination directory is a valid", reason.c_str(),
                        "", "   2. Make sure that the file being translated does not",
                        "      already exist within the destination directory.", "",
                        "Press a key to continue the translation or press", "<Ctrl C> to abort it.",
                        static_cast<char*>(nullptr));
    e4set(&cb, 0);
    return key == key4ctrl_c;
}

// The host form of a DOS-side name, as the batch mode's lines give it.
static std::string host_of(const std::string& name)
{
    std::string host = cp4name_to_host(name);
    for (char& c : host)
        if (c == '\\') c = '/';
    return host;
}

void run4show(RUN4* run, const char* name, int32_t number)
{
    if (run->lines) return;
    char shown[name4shown_max + 1];
    name4shown(shown, name);
    w4select(run->status);
    w4repeat(1, run->name_col, ' ', name4shown_max);
    w4(1, run->name_col, shown);
    w4int(2, run->number_col, static_cast<int16_t>(number), 4);
    status_stale = true;
    status_show_due();
}

int16_t run4refuse(RUN4* run, const char* name, const char* out_path, int16_t dos_error)
{
    if (!run->lines)
    {
        if (run4poll(run)) return 1; // a key typed before the window must not answer it
        return run_advice(out_path, dos_error);
    }
    std::printf("%s: refused: %s: %s\n", host_of(run->input_dir + name).c_str(),
                host_of(out_path).c_str(), run_reason(dos_error));
    return 0;
}

void run4done(RUN4* run, const char* name, const char* out_path)
{
    if (!run->lines || run->quiet) return;
    std::printf("%s: converted into %s\n", host_of(run->input_dir + name).c_str(),
                host_of(out_path).c_str());
}

int16_t run4poll(RUN4* run)
{
    if (run->lines) return run4interrupt != 0;
    status_show_due();
    // Keys typed during the run are dropped, so that none answers a window
    // the user has not seen; Ctrl-C stops the run.
    for (int16_t key; (key = kbd4poll()) != 0;)
        if (key == key4ctrl_c) return 1;
    return 0;
}

void run4unexpected(RUN4* run)
{
    if (run->lines)
    {
        std::fputs("recaster: Error: Unexpected Result\n", stderr);
        std::fflush(stdout);
        std::exit(0);
    }
    w4display("Error", "Unexpected Result", static_cast<char*>(nullptr));
    w4exit(0);
}

int16_t run4prepare(RUN4* run, const char* pattern, const char* destination)
{
    run->pattern = trimmed(pattern);
    const size_t slash = run->pattern.find_last_of("\\/");
    run->input_dir = slash == std::string::npos ? std::string() : run->pattern.substr(0, slash + 1);
    // A destination that does not end in a separator names its folder
    // whole: OUT and OUT\ are the same, and so are A\B and A\B\.
    std::string dest = trimmed(destination);
    if (dest.empty() || !is_separator(dest.back())) dest += '\\';
    if (run_make_destination(dest) < 0) return -1;
    run->destination = dest;
    return 0;
}

int16_t start_conversion(int16_t)
{
    int16_t status = w4define(2, 45, 7, 78);
    w4border(v4double_border, 7);
    w4title(0, -1, " Status Window ", 112);
    w4popup();

    int key = w4display(
        " Converting Files ", "   It is a good idea to do your regular backup before",
        "doing your file conversions.", "", "Pattern:", file_pattern.value, "",
        "Destination Directory:", to_directory.value, "",
        "Press 'Y' to continue and any other character to abort.", static_cast<char*>(nullptr));
    RUN4 run;
    if (key != 'Y' && key != 'y')
    {
        w4display("", "Aborting Conversion on User Request", static_cast<char*>(nullptr));
    }
    else if (run4prepare(&run, file_pattern.value, to_directory.value) < 0)
    {
        e4set(&cb, 0); // reported; the next run starts afresh
    }
    else
    {
        w4select(status);
        w4activate(status);
        w4(1, 3, "Converting File: ");
        run.name_col = w4col();
        w4(2, 3, "File Number:");
        run.number_col = w4col();
        run.status = status;

        status_shown = {};
        run4files(&run);
        status_stale = false;
        run4poll(&run); // what was typed during the run goes, Ctrl-C too
        w4display("", "Conversion Completed", "", "Press a key ...", static_cast<char*>(nullptr));
    }

    w4select(status);
    w4deactivate(status);
    w4close(status);
    return 0;
}
