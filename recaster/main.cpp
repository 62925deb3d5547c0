// main.cpp: the program's entry point. Everything else is in recaster_core,
// which the tests link. The program is driven by its screens; the command
// line knows only --help and --version, answered without touching the
// terminal, and anything else is a usage error before the screens start.
#include <cstdio>
#include <cstring>

#include "recaster/recaster.h"

namespace
{
const char help_text[] =
    "usage: recaster [--help | --version]\n"
    "\n"
    "A full-screen converter of C sources. It copies every file of the current\n"
    "directory that matches a pattern (*.C) into a destination directory\n"
    "(CONVERT\\), replacing the FROM texts of a conversion table (RECASTER.DBF)\n"
    "by their TO texts. It never overwrites a file. Pattern, destination and\n"
    "table are set in its menus; it needs a terminal of at least 80 x 25.\n"
    "\n"
    "  -h, --help   show this text and exit\n"
    "  --version    show the version and exit\n";
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        const char* arg = argv[1];
        if (argc == 2 && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0))
        {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(arg, "--version") == 0)
        {
            std::printf("recaster %s\n", RECASTER_VERSION);
            return 0;
        }
        if (argc == 2)
            std::fprintf(stderr, "recaster: unknown argument '%s'\n", arg);
        else
            std::fputs("recaster: too many arguments\n", stderr);
        std::fputs("usage: recaster [--help | --version]\n", stderr);
        return 2;
    }
    recaster_run();
}
