// main.cpp: dbftool, a small command-line companion for the people who keep
// data files. Each verb lives in a file of its own; the table below names
// every verb with its function and its lines of the usage text. The
// conventions every verb follows (standard streams, help, usage errors,
// messages) are in dbftool.h.
//
// Exit status: 0 success, 1 an engine error or bad data, 2 a usage error.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Picks a verb from the first argument, runs it on a freshly initialised HUB4 and returns its
// result as the exit status. One table drives the lookup, the usage text and the list of verbs in
// error messages, so these agree with each other. Requests for help or the version are answered
// before the engine is set up. The verb being run is kept in a file-level pointer, which lets
// usage(), called from inside a verb, name that verb and show only its part.
struct VERB
{
    const char* name;
    // Receives the hub and only the arguments after the verb's name; what it returns becomes the
    // exit status of the program.
    dbftool_verb run;
    const char* synopsis; // "dbftool " and this: the verb's command line(s)
    const char* help;     // its lines of the description, each ending in a line end
};

// The order of the rows is the order of the usage text and of the list in messages. A new row is
// enough to make a verb known to find_verb, print_usage and verb_list. Each help text must end in
// a line end, because print_usage writes them one after another with nothing between.
const VERB verbs[] = {
    {"info", cmd_info, "info FILE",
     "  info    version, record count, header and record length, production index\n"
     "          flag, code page mark, memo block size and next free block, and the\n"
     "          fields of the table\n"},
    {"dump", cmd_dump,
     "dump [--no-index] [--tag NAME] [--utf8] [--crlf] [--where EXPR] [--lenient] FILE [CSV]",
     "  dump    every record as CSV (to the file CSV, never replacing one, or to\n"
     "          standard output): _recno, _deleted ('*' or empty), then each field\n"
     "          without its padding blanks (a memo field gives its whole text);\n"
     "          lines end in LF\n"
     "            --no-index    open a table that has a production index without it\n"
     "            --tag NAME    in the order of that tag of the production index\n"
     "            --utf8        convert text from the table's code page to UTF-8\n"
     "            --crlf        end lines in CR LF, as RFC 4180 has it\n"
     "            --where EXPR  only the records for which the logical dBASE\n"
     "                          expression EXPR is true\n"
     "            --lenient     a table cut short: dump its whole records and say\n"
     "                          how many are missing (refused without it)\n"},
    {"eval", cmd_eval, "eval [--no-index] [--crlf] [--where EXPR] EXPR FILE",
     "  eval    the dBASE expression EXPR for every record as CSV: _recno and the\n"
     "          value (texts as they are, numbers with their fields' decimals,\n"
     "          dates CCYYMMDD, logicals T or F); the options as for dump\n"},
    {"tags", cmd_tags, "tags FILE",
     "  tags    the tags of the table's production index: name, key type and\n"
     "          length, unique, ascending or descending, number of keys, key and\n"
     "          filter expressions\n"},
    {"seek", cmd_seek, "seek FILE TAG KEY",
     "  seek    seek KEY in the tag (a text, a number, a date CCYYMMDD, T or F) and\n"
     "          say on which record it lands; exit status 0 found, 1 not found\n"},
    {"create", cmd_create, "create [--utf8] [--block-size N] FILE FIELDS [CSV]",
     "  create  make a new table (never replacing a file) with FIELDS such as\n"
     "          \"NAME C 30, AMOUNT N 10 2, BORN D, ACTIVE L, NOTES M\" and append the\n"
     "          rows of the CSV file (standard input when none is given); its header\n"
     "          row names the fields, in any order (_deleted marks deleted rows)\n"
     "            --utf8          the CSV is UTF-8: store its text in code page 437\n"
     "                            and mark the table so\n"
     "            --block-size N  block size of the memo file (32 to 16384, default 64)\n"},
    {"append", cmd_append, "append [--utf8] FILE [CSV]",
     "  append  add the rows of the CSV file (standard input when none is given)\n"
     "          to the table, as create does\n"
     "            --utf8  the CSV is UTF-8: store its text in the table's code page\n"
     "                    (437 when the table has no mark)\n"},
    {"replace", cmd_replace, "replace FILE FIELD EXPR [--where EXPR]",
     "  replace give FIELD the value of the dBASE expression EXPR in every record\n"
     "          (those for which --where EXPR is true), as dBASE's REPLACE ... WITH\n"
     "          ... FOR; every value is checked against the field before the first\n"
     "          record is written (numbers are rounded to the field's decimals)\n"},
    {"delete", cmd_delete, "delete FILE --where EXPR",
     "  delete  mark deleted the records for which EXPR is true\n"},
    {"recall", cmd_recall, "recall FILE --where EXPR",
     "  recall  make live again the deleted records for which EXPR is true\n"},
    {"compact", cmd_compact, "compact FILE",
     "  compact remove the dead blocks of the table's memo file (texts replaced or\n"
     "          emptied) and say how many bytes that saved\n"},
    {"index", cmd_index, "index FILE TAG \"KEY EXPR\" [--for EXPR] [--unique] [--descending]",
     "  index   add the tag TAG ordered by the dBASE expression KEY EXPR to the\n"
     "          table's production index (made when the table has none), as\n"
     "          INDEX ON KEY TAG TAG FOR EXPR; the keys are built from the table\n"
     "            --for EXPR    only the records for which the logical EXPR is true\n"
     "            --unique      one key per value (the first record keeps it)\n"
     "            --descending  the tag is read from its largest key down\n"},
    {"reindex", cmd_reindex, "reindex FILE",
     "  reindex rebuild every tag of the table's production index from the table;\n"
     "          an index damaged by a rebuild that was stopped is made whole again\n"},
    {"pack", cmd_pack, "pack FILE",
     "  pack    remove the deleted records for good, rebuild the production index\n"
     "          and compact the memo file\n"
     "          (index, reindex and pack show how far they are while standard error\n"
     "          is a terminal)\n"},
    {"check", cmd_check, "check FILE",
     "  check   check the production index: each tag's structure and that it\n"
     "          holds exactly the key of every record that passes its filter;\n"
     "          one line per tag, exit status 1 when anything is wrong\n"},
};

// While this is null, usage() prints the usage of all verbs and leaves the verb's name out of the
// message.
const VERB* running = nullptr; // the verb being run; none before it is known

const char common_help[] = "\n"
                           "  A FILE is a table (\".DBF\" is added when it has no extension);\n"
                           "  \"-\" as CSV is standard input or output. -h or --help anywhere\n"
                           "  shows this text; --version the version.\n";

// The usage of one verb, or of all of them.
void print_usage(std::FILE* to, const VERB* only)
{
    // Only the first synopsis carries the word "usage:"; after it, lead becomes seven blanks and
    // "dbftool ", so that the following command lines stand in the same column.
    const char* lead = "usage: dbftool ";
    // Verbs are compared by address, so only must point into the verbs table, as the result of
    // find_verb does. A copy of a row would match nothing and leave just the common help.
    for (const VERB& verb : verbs)
        if (only == nullptr || only == &verb)
        {
            std::fprintf(to, "%s%s\n", lead, verb.synopsis);
            lead = "       dbftool ";
        }
    // At this point lead already holds the blank form, since the loop has printed at least one
    // synopsis.
    if (only == nullptr) std::fprintf(to, "%s--help | --version\n", lead);
    std::fputc('\n', to);
    for (const VERB& verb : verbs)
        if (only == nullptr || only == &verb) std::fputs(verb.help, to);
    std::fputs(common_help, to);
}

// The bare word "help" is not matched here, because it could be an ordinary argument of a verb,
// such as a file name; main accepts it in first place only.
bool is_help(const char* arg)
{
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

// "info, dump, ... or compact": the verbs, for messages.
std::string verb_list()
{
    std::string list;
    const size_t n = sizeof verbs / sizeof verbs[0];
    // The first name gets no separator and the last gets " or ", so names a, b and c give "a, b or
    // c". The test for the first name comes first, so a table of one row would give the name
    // alone.
    for (size_t i = 0; i < n; i++)
        list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + verbs[i].name;
    return list;
}

// The match is exact and case counts: "Info" finds nothing. The result points into the static
// table, so it stays valid for the whole run and must not be freed.
const VERB* find_verb(const char* name)
{
    for (const VERB& v : verbs)
        if (std::strcmp(v.name, name) == 0) return &v;
    return nullptr;
}
} // namespace

// Returns exit_usage so that a caller can report and leave in one statement, "return usage(...)".
// It closes and frees nothing, so a verb that already holds an open table has to close it itself.
int usage(const std::string& what)
{
    if (running != nullptr)
        std::fprintf(stderr, "dbftool: %s: %s\n", running->name, what.c_str());
    else
        std::fprintf(stderr, "dbftool: %s\n", what.c_str());
    // The text goes to standard error, which keeps it out of CSV that a verb's standard output may
    // be feeding to a file or pipe.
    print_usage(stderr, running);
    return exit_usage;
}

int main(int argc, char** argv)
{
    // argv[0] is the program's own name, so fewer than two entries means that no verb was typed.
    if (argc < 2) return usage("a verb is missing (" + verb_list() + ")");
    const char* first = argv[1];
    // Only the word "help" looks at a second argument: "help dump" shows dump alone, while "-h
    // dump" shows everything. With an unknown name find_verb gives null, which print_usage takes
    // as all verbs, and the status is still 0.
    if (is_help(first) || std::strcmp(first, "help") == 0)
    {
        // "help VERB" gives that verb's part.
        print_usage(stdout, argc > 2 && !is_help(first) ? find_verb(argv[2]) : nullptr);
        return 0;
    }
    if (std::strcmp(first, "--version") == 0)
    {
        std::printf("dbftool %s\n", DBFTOOL_VERSION);
        return 0;
    }
    const VERB* verb = find_verb(first);
    if (verb == nullptr)
        return usage(std::string("'") + first + "' is not a verb (" + verb_list() + ")");
    // All arguments are searched before the verb starts, so asking for help never opens or changes
    // a table. The search does not know which options take values: "-h" typed as the expression
    // after --where also shows the help.
    for (int i = 2; i < argc; i++)
        if (is_help(argv[i]))
        {
            print_usage(stdout, verb);
            return 0;
        }
    // Set before the verb runs, since the verb's own argument checks call usage().
    running = verb;
    HUB4 hub;
    d4init(&hub);
    // The program name and the verb are cut off, so "dbftool info a.dbf" (argc 3) reaches cmd_info
    // with argc 1 and argv[0] "a.dbf". The status is kept in rc, and the clean-up below does not
    // alter it.
    const int rc = verb->run(&hub, argc - 2, argv + 2);
    // Gives an engine error that the verb left unreported its message; this has to come before the
    // error code is set back to 0.
    tell_engine_error();
    e4set(&hub, 0);
    // Last, because the hub must not be used once it has been undone.
    d4init_undo(&hub);
    return rc;
}
