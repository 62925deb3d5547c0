// flagflip's entry: the command line, the help text, the message table and
// its one reporting call. The run goes: remove the companions left by an
// earlier run, read the arguments, then edit the header (header.cpp).
//
// Command line: FLAGFLIP [/b] [ON <ALL | switches...>] [OFF <ALL | switches...>]
// Exit code 0 after a successful run (nothing printed), 1 after the help text
// and after every error.
#include "flagflip/flagflip.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct message
{
    int16_t code;
    const char* text;
};

// clang-format off
const message messages[8] = {
    {msg_opening,    "Opening file: "},
    {msg_parameters, "Incorrect command-line parameters."},
    {msg_memory,     "Out of memory."},
    {msg_error,      "Error. "},
    {msg_warning,    "Warning. "},  // never emitted
    {msg_reading,    "Reading file: "},
    {msg_writing,    "Writing file: "},
    {msg_renaming,   "Renaming files: "},
};
// clang-format on

const char help_part1[] =
    "\n"
    "This program turns '#define' switches in SWHDR.H on or off, by commenting\n"
    "or un-commenting the line that the switch occurs on. Switches can be\n"
    "specified in upper or lower case.\n"
    "\n";

const char help_part2[] =
    "Usage: FLAGFLIP [/b] [ON <ALL | switches...>] [OFF <ALL | switches...>]\n"
    "\n"
    "Using the /b switch creates a back-up of SWHDR.H as SWHDRBAK.H.\n"
    "Using the ALL switch turns all switches off or on.\n"
    "\n"
    "Examples: FLAGFLIP ON S4WINDOWS S4WINSOCK OFF S4CONSOLE S4SPX\n"
    "          FLAGFLIP OFF E4PARM_HIGH\n"
    "          flagflip off e4debug on e4pause\n"
    "          flagflip off all on s4windows s4spx\n";

const char* message_text(int16_t code)
{
    for (const message& m : messages)
        if (m.code == code) return m.text;
    return "";
}

// Removes a companion file left by an earlier run. As on DOS, a read-only
// file (no write permission for its owner) is not deleted; every failure is
// ignored.
void remove_companion(const char* name)
{
    struct stat st;
    if (lstat(name, &st) != 0) return;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return;
    unlink(name);
}

void upper_case(char* text)
{
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

} // namespace

void report(int16_t code, const char* detail, int16_t severity, int16_t stop)
{
    std::fflush(stdout);
    std::fputs(message_text(severity), stderr);
    std::fputs(message_text(code), stderr);
    std::fflush(stderr);
    if (detail != nullptr) std::fputs(detail, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    if (stop) std::exit(1);
}

void collect_names(int argc, char** argv, int start, const char* stop_word, switch_list* list,
                   int16_t* all_flag)
{
    for (int i = start; i < argc; ++i)
    {
        if (strcasecmp(argv[i], stop_word) == 0) return;
        upper_case(argv[i]);
        if (fault_hit("alloc") || !switch_list_add(list, argv[i]))
            report(msg_memory, nullptr, msg_error, 1);
        if (std::strcmp(argv[i], "ALL") == 0)
        {
            *all_flag = 1;
            return;
        }
    }
}

#ifdef FLAGFLIP_FAULTS
// FLAGFLIP_FAULT holds the names of the steps to fail, separated by commas.
bool fault_hit(const char* point)
{
    const char* list = std::getenv("FLAGFLIP_FAULT");
    if (list == nullptr) return false;
    std::size_t length = std::strlen(point);
    for (const char* p = list; *p;)
    {
        const char* comma = std::strchr(p, ',');
        std::size_t item = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (item == length && std::strncmp(p, point, length) == 0) return true;
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}
#endif

int main(int argc, char** argv)
{
    // A file-size limit must end in message 6 like a full disk, not in a
    // signal that leaves the run half done.
    std::signal(SIGXFSZ, SIG_IGN);

    remove_companion("SWHDRTMP.H");
    remove_companion("SWHDRBAK.H");

    if (argc < 2 || std::strcmp(argv[1], "?") == 0 || std::strcmp(argv[1], "/?") == 0)
    {
        std::fputs(help_part1, stdout);
        std::fputs(help_part2, stdout);
        std::fflush(stdout);
        return 1;
    }

    static switch_run run{}; // alive, with its names, until the program ends
    int start = 1;
    int needed = 2;
    if (strcasecmp(argv[1], "/b") == 0)
    {
        run.keep_backup = 1;
        start = 2;
        needed = 3;
    }
    if (argc - 1 < needed)
    {
        report(msg_parameters, nullptr, msg_error, 0);
        std::fputs("\n", stdout);
        std::fputs(help_part2, stdout);
        std::fflush(stdout);
        return 1;
    }

    int last_on = 0;
    int last_off = 0;
    for (int i = start; i < argc; ++i)
    {
        if (strcasecmp(argv[i], "ON") == 0)
        {
            last_on = i;
            if (last_off == 0) run.on_first = 1;
        }
        else if (strcasecmp(argv[i], "OFF") == 0)
            last_off = i;
    }
    if (last_on == 0 && last_off == 0) report(msg_parameters, nullptr, msg_error, 1);

    if (last_on != 0) collect_names(argc, argv, last_on + 1, "OFF", &run.on_names, &run.all_on);
    if (last_off != 0) collect_names(argc, argv, last_off + 1, "ON", &run.off_names, &run.all_off);

    edit_header(&run);
    return 0;
}
