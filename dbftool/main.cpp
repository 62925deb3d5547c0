// main.cpp: dbftool, a small command-line companion for the people who keep
// data files. Each verb lives in a file of its own; the table below names
// every verb with its function and its lines of the usage text. Every table
// is reached through the engine; engine errors are shown as one line by the
// reporting calls of report.cpp.
//
// Exit status: 0 success, 1 an engine error or bad data, 2 a usage error.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
struct VERB
{
    const char* name;
    dbftool_verb run;
    const char* synopsis; // "dbftool " and this: the verb's command line(s)
    const char* help;     // its lines of the description, each ending in a line end
};

const VERB verbs[] = {
    {"info", cmd_info, "info FILE",
     "  info    version, record count, header and record length, production index\n"
     "          flag, code page mark, memo block size and next free block, and the\n"
     "          fields of the table\n"},
    {"dump", cmd_dump, "dump [--no-index] [--utf8] [--where EXPR] FILE",
     "  dump    every record as CSV on standard output: _recno, _deleted ('*' or\n"
     "          empty), then each field with trailing blanks removed (a memo field\n"
     "          gives its whole text)\n"
     "            --no-index    open a table that has a production index without it\n"
     "            --utf8        convert text from the table's code page to UTF-8\n"
     "            --where EXPR  only the records for which the logical dBASE\n"
     "                          expression EXPR is true\n"},
    {"eval", cmd_eval, "eval [--no-index] [--where EXPR] EXPR FILE",
     "  eval    the dBASE expression EXPR for every record as CSV: _recno and the\n"
     "          value (texts as they are, numbers with their fields' decimals,\n"
     "          dates CCYYMMDD, logicals T or F); --no-index and --where as for dump\n"},
    {"create", cmd_create, "create [--block-size N] FILE FIELDS [CSV]",
     "  create  make a new table (never replacing a file) with FIELDS such as\n"
     "          \"NAME C 30, AMOUNT N 10 2, BORN D, ACTIVE L, NOTES M\" and append the\n"
     "          rows of the CSV file (standard input when none is given); its header\n"
     "          row names the fields, in any order (_deleted marks deleted rows)\n"
     "            --block-size N  block size of the memo file (32 to 16384, default 64)\n"},
    {"compact", cmd_compact, "compact FILE",
     "  compact remove the dead blocks of the table's memo file (texts replaced or\n"
     "          emptied) and say how many bytes that saved\n"},
};

void print_usage(std::FILE* to)
{
    const char* lead = "usage: dbftool ";
    for (const VERB& verb : verbs)
    {
        std::fprintf(to, "%s%s\n", lead, verb.synopsis);
        lead = "       dbftool ";
    }
    std::fputc('\n', to);
    for (const VERB& verb : verbs)
        std::fputs(verb.help, to);
}
} // namespace

int usage()
{
    print_usage(stderr);
    return exit_usage;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        print_usage(stdout);
        return 0;
    }
    if (argc < 3) return usage();
    const VERB* verb = nullptr;
    for (const VERB& v : verbs)
        if (std::strcmp(v.name, argv[1]) == 0) verb = &v;
    if (verb == nullptr) return usage();
    HUB4 hub;
    d4init(&hub);
    const int rc = verb->run(&hub, argc - 2, argv + 2);
    e4set(&hub, 0);
    d4init_undo(&hub);
    return rc;
}
