// batch.cpp: the command line and the batch mode. Without arguments, or with
// --jobs alone, the program runs its screens; --table, --dest, --pattern or
// --quiet run the same conversion without them (the same rule, the same
// copies, the same guarantee that a name never stands for a copy cut short)
// and report in lines: one per file converted or refused, then a summary.
// Errors are lines on standard error (report4lines) and end the program with
// the status the screens would end it with.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "recaster/recaster.h"

namespace
{
const char usage_text[] =
    "usage: recaster [--jobs N]\n"
    "       recaster [--table FILE.DBF] [--dest DIR] [--pattern PATTERN] [--jobs N] [--quiet]\n"
    "       recaster --help | --version\n";

const char help_text[] =
    "\n"
    "A converter of C sources. It copies every file that matches a pattern\n"
    "(*.C) into a destination directory (CONVERT\\), replacing the FROM texts\n"
    "of a conversion table (RECASTER.DBF) by their TO texts. It never\n"
    "overwrites a file, and a copy takes its name only once all of it is on\n"
    "disk. Without --table, --dest, --pattern or --quiet it runs its screens,\n"
    "where these are set (a terminal of at least 80 x 25); with any of them it\n"
    "converts at once and prints one line per file and a summary.\n"
    "\n"
    "  --table FILE    the conversion table (RECASTER.DBF)\n"
    "  --dest DIR      the destination directory (CONVERT), made when missing\n"
    "  --pattern PAT   the files to convert (*.C); may name a directory (src/*.C)\n"
    "  --jobs N        files converted at once (one per processor, at most 8)\n"
    "  --quiet         no line for a file converted, no summary\n"
    "  -h, --help      show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status of a batch run: 0 every file converted, 1 a copy refused (it\n"
    "exists, or cannot be created), 2 a usage error, 130 stopped by Ctrl-C;\n"
    "otherwise the status of the error that ended it (README).\n";

int usage(const char* what, const char* arg)
{
    std::fprintf(stderr, "recaster: %s%s%s%s\n", what, arg ? " '" : "", arg ? arg : "",
                 arg ? "'" : "");
    std::fputs(usage_text, stderr);
    return 2;
}

void on_interrupt(int)
{
    run4interrupt = 1;
}

int batch(const std::string& table, const std::string& dest, const std::string& pattern,
          int16_t jobs, bool quiet)
{
    report4lines = 1;
    d4init(&cb);
    const int16_t rc = table4load(&convert, table.c_str());
    if (rc < 0) e4exit(&cb);
    if (rc != 0) return 1; // a blank FROM, named on standard error

    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    RUN4 run;
    run.lines = 1;
    run.quiet = quiet ? 1 : 0;
    run.jobs = jobs;
    if (run4prepare(&run, pattern.c_str(), dest.c_str()) < 0) e4exit(&cb);
    run4files(&run);
    if (!quiet)
    {
        std::printf("%ld converted, %ld refused%s%s\n", static_cast<long>(run.converted),
                    static_cast<long>(run.refused),
                    run.refused > 0 && run.refused == run.refused_existing ? ": existing copies"
                                                                           : "",
                    run.interrupted ? "; stopped by Ctrl-C" : "");
    }
    std::fflush(stdout);
    if (run.interrupted) return 130;
    return run.refused > 0 ? 1 : 0;
}
} // namespace

int recaster_command_line(int argc, char** argv)
{
    std::string table = "RECASTER.DBF", dest = "CONVERT\\", pattern = "*.C";
    bool batch_mode = false, quiet = false;
    int16_t jobs = 0;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if (argc == 2 && (arg == "--help" || arg == "-h"))
        {
            std::fputs(usage_text, stdout);
            std::fputs(help_text, stdout);
            return 0;
        }
        if (argc == 2 && arg == "--version")
        {
            std::printf("recaster %s\n", RECASTER_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h" || arg == "--version")
            return usage("no other argument goes with", argv[i]);
        if (arg == "--quiet")
        {
            quiet = batch_mode = true;
            continue;
        }
        // The options with a value: "--name VALUE" or "--name=VALUE".
        std::string name = arg, value;
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos)
        {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        else if (i + 1 < argc)
            value = argv[i + 1];
        if (name != "--table" && name != "--dest" && name != "--pattern" && name != "--jobs")
            return usage("unknown argument", argv[i]);
        if (eq == std::string::npos)
        {
            if (i + 1 >= argc) return usage("a value is missing after", argv[i]);
            i++;
        }
        if (value.empty() || value.find('\0') != std::string::npos)
            return usage("an empty value for", name.c_str());
        if (name == "--jobs")
        {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > 256)
                return usage("--jobs takes a number from 1 to 256, not", value.c_str());
            jobs = static_cast<int16_t>(n);
            continue;
        }
        // Names from the command line are host text; the program works on
        // DOS-side names (dosfile.h).
        batch_mode = true;
        (name == "--table" ? table : name == "--dest" ? dest : pattern) = cp4name_from_host(value);
    }
    if (!batch_mode)
    {
        run4jobs = jobs;
        return -1;
    }
    return batch(table, dest, pattern, jobs, quiet);
}
