// main.cpp: dbftool, a small command-line companion for the people who keep
// data files. Each verb lives in a file of its own; the verb table below
// names every verb with its function, its words, the options it takes and
// its lines of the help text, and the option table every option once. The
// one parser of the command line (args.h) reads both; the conventions every
// verb follows (standard streams, help, usage errors, messages) are in
// dbftool.h.
//
// Exit status: 0 success, 1 an engine error or bad data, 2 a usage error.
#include "dbftool/dbftool.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

struct OPTION
{
    const char* name;  // "--tag"
    const char* value; // what follows it ("NAME"); none for a flag
    const char* help;  // one line
};

// Every option, once; a verb lists the names of those it takes.
const OPTION options[] = {
    {"--no-index", nullptr, "open a table that has a production index without it"},
    {"--tag", "NAME", "in the order of that tag of the production index"},
    {"--where", "EXPR", "only the records for which the logical dBASE expression is true"},
    {"--format", "F",
     "csv (default), table (aligned, for people), json or jsonl; create: dbase (default) or "
     "vfp (the newer tables: types I Y B T V Q G W too; NULL after a field makes it "
     "nullable, I AUTOINC autoincrement; B DECIMALS)"},
    {"--fields", "A,B", "only these fields, in this order"},
    {"--limit", "N", "at most N records"},
    {"--no-header", nullptr, "no header row (csv, table)"},
    {"--meta", nullptr, "_recno and _deleted in json, jsonl and table output too"},
    {"--no-meta", nullptr, "no _recno and _deleted in csv output"},
    {"--iso-dates", nullptr, "dates as YYYY-MM-DD in csv (json and table always)"},
    {"--crlf", nullptr, "end csv lines in CR LF, as RFC 4180 has it"},
    {"--lenient", nullptr, "a table cut short: its whole records, and how many are missing"},
    {"--codepage", "N", "an unmarked table's code page (437 850 852 865 866 1250 1251 1252 ...)"},
    {"--raw", nullptr, "text as stored: no conversion to or from UTF-8"},
    {"--utf8", nullptr, "the same as --codepage 437 (older scripts)"},
    {"--block-size", "N", "block size of the memo file (32 to 16384, default 64)"},
    {"--for", "EXPR", "only the records for which the logical EXPR is true get a key"},
    {"--unique", nullptr, "one key per value (the first record keeps it)"},
    {"--candidate", nullptr, "unique, and a record with a key the tag holds is refused"},
    {"--descending", nullptr, "the tag is read from its largest key down"},
    {"--with-index", nullptr, "the production index too (the tags the fields kept serve)"},
    {"--to", "sqlite", "the format exported: sqlite (the default, the only one)"},
    {"--table", "NAME", "the SQLite table imported (when the database has several)"},
    {"--wait", "SECONDS", "wait at most SECONDS for another program's locks (default 10)"},
};

constexpr const char* reading = "--no-index --codepage --raw --utf8";
constexpr const char* output = "--format --limit --no-header --meta --no-meta --iso-dates --crlf";

struct VERB
{
    const char* name;
    dbftool_verb run;
    const char* words; // "FILE [CSV]": the words it needs, optional ones in []
    std::string takes; // the names of its options, separated by blanks
    const char* help;  // its lines of the description, each ending in a line end
};

const VERB verbs[] = {
    {"info", cmd_info, "FILE", "",
     "  version, record count (and the records the file holds), header and record\n"
     "  length, production index flag, code page, memo block size and next free\n"
     "  block, and the fields of the table\n"},
    {"dump", cmd_dump, "FILE [OUT]",
     std::string(reading) + " --tag --where --fields --lenient --wait " + output,
     "  the records (to the file OUT, never replacing one, or to standard output):\n"
     "  each field without its padding blanks (a memo field its whole text); csv\n"
     "  starts each row with _recno and _deleted ('*' or empty). Text is UTF-8 when\n"
     "  the table's code page is known (its mark, or --codepage)\n"},
    {"eval", cmd_eval, "EXPR FILE", std::string(reading) + " --where " + output,
     "  the dBASE expression EXPR for every record: _recno and the value (texts as\n"
     "  they are, numbers with their fields' decimals, dates CCYYMMDD, logicals T\n"
     "  or F); the options as for dump\n"},
    {"count", cmd_count, "FILE", std::string(reading) + " --where",
     "  the number of records (those for which --where is true)\n"},
    {"tags", cmd_tags, "FILE", "--wait",
     "  the tags of the table's production index: name, key type and length,\n"
     "  unique, ascending or descending, number of keys, key and filter\n"},
    {"seek", cmd_seek, "FILE TAG KEY", "--codepage --raw --utf8 --wait",
     "  seek KEY in the tag (a text, a number, a date YYYYMMDD or YYYY-MM-DD, T or\n"
     "  F) and say on which record it lands; exit status 0 found, 1 not found\n"},
    {"create", cmd_create, "FILE FIELDS [CSV]", "--codepage --utf8 --block-size --format",
     "  make a new table (never replacing a file) with FIELDS such as\n"
     "  \"NAME C 30, AMOUNT N 10 2, BORN D, ACTIVE L, NOTES M\" and append the rows\n"
     "  of the CSV file (standard input when none is given); its header row names\n"
     "  the fields, in any order (_deleted marks deleted rows). With --codepage N\n"
     "  the CSV is UTF-8, stored in code page N, and the table marked so\n"},
    {"append", cmd_append, "FILE [CSV]", "--codepage --raw --utf8 --wait",
     "  add the rows of the CSV file (standard input when none is given) to the\n"
     "  table, as create does: every row is checked first, and a row refused\n"
     "  stores none\n"},
    {"replace", cmd_replace, "FILE FIELD EXPR", "--where --codepage --raw --utf8 --wait",
     "  give FIELD the value of the dBASE expression EXPR in every record (those\n"
     "  for which --where EXPR is true), as dBASE's REPLACE ... WITH ... FOR; every\n"
     "  value is checked before the first record is written\n"},
    {"delete", cmd_delete, "FILE", "--where --codepage --raw --utf8 --wait",
     "  mark deleted the records for which --where EXPR (required) is true\n"},
    {"recall", cmd_recall, "FILE", "--where --codepage --raw --utf8 --wait",
     "  make live again the deleted records for which --where EXPR is true\n"},
    {"compact", cmd_compact, "FILE", "--wait",
     "  remove the dead blocks of the table's memo file and say how many bytes\n"
     "  that saved\n"},
    {"index", cmd_index, "FILE TAG KEY",
     "--for --unique --candidate --descending --codepage --raw --utf8 --wait",
     "  add the tag TAG ordered by the dBASE expression KEY to the table's\n"
     "  production index (made when the table has none), as INDEX ON KEY TAG TAG\n"},
    {"reindex", cmd_reindex, "FILE", "--wait",
     "  rebuild every tag of the table's production index from the table; an\n"
     "  index damaged by a rebuild that was stopped is made whole again\n"},
    {"pack", cmd_pack, "FILE", "--wait",
     "  remove the deleted records for good, rebuild the production index and\n"
     "  compact the memo file\n"},
    {"check", cmd_check, "FILE", "--wait",
     "  check the table's records against its header, and its production index:\n"
     "  each tag's structure and that it holds exactly the key of every record\n"
     "  that passes its filter; exit status 1 when anything is wrong\n"},
    {"structure", cmd_structure, "FILE", "--no-index --codepage --raw --utf8",
     "  the table's fields as the FIELDS text create takes, then the dbftool index\n"
     "  lines that make its tags, so that the table can be made again\n"},
    {"zap", cmd_zap, "FILE", "--wait", "  remove every record for good; the tags stay, empty\n"},
    {"modify", cmd_modify, "FILE CHANGES", "",
     "  change the fields: CHANGES such as \"ADD X C 10, DROP Y, RENAME Z TO W,\n"
     "  RESIZE V 40\"; records, memo texts and the tags the new fields serve are\n"
     "  carried over, every value checked first; the old table stays as .BAK\n"},
    {"copy", cmd_copy, "FILE NEW", "--where --fields --with-index",
     "  a new table NEW (never replacing a file) with the fields (--fields) and the\n"
     "  records (--where) of FILE, memo texts and deletion marks included; with\n"
     "  --with-index its tags too\n"},
    {"export", cmd_export, "FILE OUT", "--to --no-index --codepage --raw --utf8",
     "  the live records as a table of a new SQLite database OUT (never replacing a\n"
     "  file), the fields as SQLite types, an index for each tag whose key is one\n"
     "  field\n"},
    {"import", cmd_import, "DB FILE", "--table --codepage",
     "  a table of the SQLite database DB as the new table FILE (never replacing a\n"
     "  file): all of its rows, or no table\n"},
    {"drop-tag", cmd_drop_tag, "FILE TAG", "--wait",
     "  take a tag out of the production index (the last one: the index file goes)\n"},
};

const VERB* running = nullptr; // the verb being run; none before it is known
bool usage_told = false;       // a usage error has been told

const OPTION* find_option(const std::string& name)
{
    for (const OPTION& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

bool takes(const VERB& verb, const std::string& name)
{
    const std::string list = " " + verb.takes + " ";
    return list.find(" " + name + " ") != std::string::npos;
}

// "dbftool dump FILE [OUT] [--no-index] [--tag NAME] ...".
std::string synopsis(const VERB& verb)
{
    std::string line = std::string("dbftool ") + verb.name + " " + verb.words;
    for (const OPTION& o : options)
        if (takes(verb, o.name))
            line += std::string(" [") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
    return line;
}

// "info, dump, ... or check": the verbs, for messages.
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

void print_help(std::FILE* to, const VERB& verb)
{
    std::fprintf(to, "usage: %s\n%s", synopsis(verb).c_str(), verb.help);
    for (const OPTION& o : options)
        if (takes(verb, o.name))
        {
            const std::string left =
                std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
            std::fprintf(to, "    %-17s %s\n", left.c_str(), o.help);
        }
}

const char common_help[] =
    "A FILE is a table (\".DBF\" is added when it has no extension); \"-\" as CSV\n"
    "or OUT is standard input or output. Options go anywhere on the line;\n"
    "-h or --help shows a verb's help, --version the version.\n";

void print_all(std::FILE* to)
{
    for (const VERB& verb : verbs)
    {
        print_help(to, verb);
        std::fputc('\n', to);
    }
    std::fputs(common_help, to);
}

// The short usage of a bare "dbftool".
void print_short(std::FILE* to)
{
    std::fprintf(to,
                 "usage: dbftool VERB FILE ... [OPTIONS]\n"
                 "verbs: %s\n"
                 "'dbftool help VERB' describes one verb, 'dbftool --help' all of them.\n",
                 verb_list().c_str());
}

const VERB* find_verb(const char* name)
{
    for (const VERB& v : verbs)
        if (std::strcmp(v.name, name) == 0) return &v;
    return nullptr;
}

bool is_word(const char* arg)
{
    // "-" is a word, and so is a negative number (a seek key).
    return arg[0] != '-' || arg[1] == 0 || arg[1] == '.' || (arg[1] >= '0' && arg[1] <= '9');
}

// The words of a verb's spec: ("FILE", required) ...
std::vector<std::pair<std::string, bool>> spec_words(const char* words)
{
    std::vector<std::pair<std::string, bool>> list;
    std::string w;
    for (const char* p = words;; p++)
    {
        if (*p == ' ' || *p == 0)
        {
            if (!w.empty())
            {
                const bool optional = w[0] == '[';
                list.emplace_back(optional ? w.substr(1, w.size() - 2) : w, !optional);
            }
            w.clear();
            if (*p == 0) break;
        }
        else
            w += *p;
    }
    return list;
}

// Parses the arguments after the verb's name; exit_usage after the message,
// 0 when the verb is to run, -1 when help or the version was printed.
int parse(const VERB& verb, int argc, char** argv, DBF4ARGS& args)
{
    bool options_end = false;
    for (int i = 0; i < argc; i++)
    {
        const char* arg = argv[i];
        if (options_end || is_word(arg))
        {
            args.words.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0)
        {
            options_end = true;
            continue;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)
        {
            print_help(stdout, verb);
            return -1;
        }
        if (std::strcmp(arg, "--version") == 0)
        {
            std::printf("dbftool %s\n", DBFTOOL_VERSION);
            return -1;
        }
        std::string name = arg;
        const char* value = nullptr;
        const size_t eq = name.find('=');
        if (eq != std::string::npos)
        {
            value = arg + eq + 1;
            name.erase(eq);
        }
        const OPTION* option = find_option(name);
        if (option == nullptr || !takes(verb, name)) return usage("unknown option '" + name + "'");
        if (option->value == nullptr && value != nullptr) return usage(name + " takes no value");
        if (option->value != nullptr && value == nullptr)
        {
            if (i + 1 >= argc) return usage(name + " needs " + option->value);
            value = argv[++i];
        }
        if (has_option(args, name.c_str())) return usage(name + " is given twice");
        args.given.emplace_back(name, value != nullptr ? value : "");
    }
    const auto spec = spec_words(verb.words);
    size_t required = 0;
    for (const auto& w : spec)
        required += w.second;
    if (args.words.size() < required)
    {
        std::vector<std::string> missing;
        for (size_t i = args.words.size(); i < required; i++)
            missing.push_back(spec[i].first);
        std::string text;
        for (size_t i = 0; i < missing.size(); i++)
            text += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        const bool plural = missing.size() > 1 || missing[0].back() == 'S';
        return usage(text + (plural ? " are missing" : " is missing"));
    }
    if (args.words.size() > spec.size())
        return usage(std::string("'") + args.words[spec.size()] + "' is one argument too many");
    for (size_t i = 0; i < args.words.size(); i++)
        if (spec[i].first == "FILE" && is_stdio(args.words[i]))
            return usage("a table is a file; '-' cannot stand for one");
    // Values checked before any file is opened.
    if (const char* page = option_value(args, "--codepage"))
        if (page_option(page) == nullptr) return exit_usage;
    return 0;
}

} // namespace

bool has_option(const DBF4ARGS& args, const char* name)
{
    return option_value(args, name) != nullptr;
}

const char* option_value(const DBF4ARGS& args, const char* name)
{
    for (const auto& [option, value] : args.given)
        if (option == name) return value;
    return nullptr;
}

const char* word_at(const DBF4ARGS& args, size_t i)
{
    return i < args.words.size() ? args.words[i] : nullptr;
}

int exit_usage_or_failure()
{
    return usage_told ? exit_usage : exit_failure;
}

int usage(const std::string& what)
{
    usage_told = true;
    if (running != nullptr)
    {
        std::fprintf(stderr, "dbftool: %s: %s\nusage: %s\n", running->name, what.c_str(),
                     synopsis(*running).c_str());
    }
    else
    {
        std::fprintf(stderr, "dbftool: %s\n", what.c_str());
        print_short(stderr);
    }
    return exit_usage;
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        print_short(stderr);
        return exit_usage;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "-h") == 0 || std::strcmp(first, "--help") == 0 ||
        (std::strcmp(first, "help") == 0 && argc == 2))
    {
        print_all(stdout);
        return 0;
    }
    if (std::strcmp(first, "help") == 0)
    {
        const VERB* verb = find_verb(argv[2]);
        if (verb == nullptr)
            return usage(std::string("'") + argv[2] + "' is not a verb (" + verb_list() + ")");
        print_help(stdout, *verb);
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
    running = verb;
    DBF4ARGS args;
    const int parsed = parse(*verb, argc - 2, argv + 2, args);
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    // A file that would grow past the process's size limit is a failed write
    // told as one, not a signal that ends the program half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    HUB4 hub;
    d4init(&hub);
    // Every wait for another program's locks is bounded: --wait SECONDS (10),
    // one attempt and SECONDS pauses of a second (the context's default
    // pause), waited in the kernel's queue. Each writing verb is one
    // operation under the table's rollback journal, so a kill, a power cut or
    // a full disk leaves the table as before or as after it.
    hub.lock_attempts = 11;
    if (const char* wait = option_value(args, "--wait"))
    {
        char* end = nullptr;
        const long seconds = std::strtol(wait, &end, 10);
        if (end == wait || *end != 0 || seconds < 0 || seconds > 32000)
            return usage(std::string("--wait takes a number of seconds, not '") + wait + "'");
        hub.lock_attempts = static_cast<int16_t>(seconds + 1);
    }
    // The verbs that are one engine call (pack, reindex, compact, index) get
    // their operation from the context's setting; those that open through
    // open_for_writing / open_for_appending begin one for the whole run, and
    // a new table (create, import) has no "before" to go back to.
    for (const char* one_call : {"pack", "reindex", "compact", "index"})
        if (std::strcmp(verb->name, one_call) == 0) hub.journal = 1;
    const int rc = verb->run(&hub, args);
    if (hub.journals_rolled_back > 0)
        std::fprintf(stderr,
                     "dbftool: %s: a change another run left unfinished was rolled back "
                     "first (its journal stood beside the table)\n",
                     word_at(args, 0) != nullptr ? word_at(args, 0) : "the table");
    tell_engine_error();
    e4set(&hub, 0);
    d4init_undo(&hub);
    return rc;
}
