// run.cpp: the conversion run, the action of "Start Conversion". After the
// user confirms, the destination directory is made when missing, and every
// file matching the pattern is converted into a file of the same name there,
// one after another, with a status window showing the file and its number.
// Existing files are never overwritten: a copy is written as a staged file of
// the platform (dosfile.h), which takes its name only once the copy is
// complete and committed, and never the name of a file that exists. So a
// failure, a full disk or a killed program leaves no part of a copy under the
// real name to block a later run; when a name is taken the user is told why
// and may go on with the next file.
#include <chrono>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "recaster/recaster.h"

// The status window is written into video memory for every file, but the
// terminal is brought up to date at most once every status4interval: with
// small files, a terminal update per file would cost more than converting
// the file. The first file is shown at once; a file that takes longer than
// the interval is shown while it is converted (through io.on_refill); the
// wait for a key after the run shows the last one.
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

// Makes sure the directory part of the destination (everything before its
// last separator) exists, creating every level that is missing, from the
// top down (`new\sub\` makes NEW and then SUB in it). A value without a
// separator names a directory as a whole. Returns 0, or the reported -950
// naming the level that could not be made.
static int16_t run_make_destination(const std::string& destination)
{
    std::string dir = destination;
    size_t last = dir.find_last_of("\\/");
    if (last != std::string::npos) dir.erase(last);
    if (dir.empty() || dos4is_dir(dir.c_str())) return 0;
    for (size_t end = dir.find_first_of("\\/", 1);; end = dir.find_first_of("\\/", end + 1))
    {
        const std::string level = dir.substr(0, end);
        if (!dos4is_dir(level.c_str()) && dos4mkdir(level.c_str()) < 0)
            return e4describe(&cb, -950, "Creating output directory:", level.c_str(), nullptr);
        if (end == std::string::npos) return 0;
    }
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

int16_t run4file(const char* input_path, const char* out_path)
{
    const int16_t handle =
        dos4create_staged(out_path, cb.exclusive ? dos4deny_write : dos4deny_none);
    if (handle < 0) return run_advice(out_path, static_cast<int16_t>(-handle));

    // The FILE4 in the state file4create leaves a new file in ("open on
    // disk", file4.h), keeping the caller's name, which outlives it.
    FILE4 out;
    std::memset(&out, 0, sizeof out);
    out.hub = &cb;
    out.handle = handle;
    out.name = out_path;
    out.is_exclusive = cb.exclusive ? 1 : 0;
    out.on_disk = 1;

    static char write_buffer[4096];
    FILE4SEQ_WRITE writer;
    file4seq_write_init(&writer, &out, 0, write_buffer, sizeof write_buffer);
    FILE4 in;
    std::memset(&in, 0, sizeof in);
    file4open(&in, &cb, input_path, 1);
    e4exit_test(&cb); // the copy, never named, goes with the program
    io4init(&in);
    convert_file(&writer);
    file4seq_write_flush(&writer);
    e4exit_test(&cb);

    // Complete: committed and given its name, unless one appeared meanwhile.
    const int16_t published = dos4publish(handle);
    file4close(&out);
    file4close(&in);
    e4exit_test(&cb);
    if (published < 0) return run_advice(out_path, static_cast<int16_t>(-published));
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
    if (key != 'Y' && key != 'y')
    {
        w4display("", "Aborting Conversion on User Request", static_cast<char*>(nullptr));
    }
    else if (run_make_destination(trimmed(to_directory.value)) < 0)
    {
        e4set(&cb, 0); // reported; the next run starts afresh
    }
    else
    {
        w4select(status);
        w4activate(status);
        w4(1, 3, "Converting File: ");
        int16_t name_col = w4col();
        w4(2, 3, "File Number:");
        int16_t number_col = w4col();

        std::string pattern = trimmed(file_pattern.value);
        std::string input_dir;
        size_t slash = pattern.find_last_of("\\/");
        if (slash != std::string::npos) input_dir = pattern.substr(0, slash + 1);
        std::string destination = trimmed(to_directory.value);
        if (destination.empty() || !is_separator(destination.back())) destination += '\\';

        char name[u4name_size];
        int16_t counter = 0;
        status_shown = {};
        io.on_refill = status_show_due;
        for (int rc = u4file_first(pattern.c_str(), name); rc == 0; rc = u4file_next(name))
        {
            char shown[name4shown_max + 1];
            name4shown(shown, name);
            w4select(status);
            w4repeat(1, name_col, ' ', name4shown_max);
            w4(1, name_col, shown);
            counter++;
            w4int(2, number_col, counter, 4);
            status_stale = true;
            status_show_due();
            e4exit_test(&cb);
            if (run4file((input_dir + name).c_str(), (destination + name).c_str())) break;
        }
        io.on_refill = nullptr;
        status_stale = false;
        w4display("", "Conversion Completed", "", "Press a key ...", static_cast<char*>(nullptr));
    }

    w4select(status);
    w4deactivate(status);
    w4close(status);
    return 0;
}
