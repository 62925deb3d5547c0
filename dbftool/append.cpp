// append.cpp: `dbftool append [--utf8] FILE [CSV]`: the rows of a CSV file
// added to an existing table, as create adds them (rows.cpp). With --utf8
// the CSV's text is stored in the table's code page (437 when it has no
// mark); a table marked with a code page this tool does not know is refused.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int cmd_append(HUB4* hub, int argc, char** argv)
{
    bool utf8 = false;
    std::vector<const char*> args;
    for (int i = 0; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--utf8") == 0)
            utf8 = true;
        else if (argv[i][0] == '-' && argv[i][1] != 0)
            return usage(std::string("unknown option '") + argv[i] + "'");
        else
            args.push_back(argv[i]);
    }
    if (args.empty()) return usage("FILE is missing");
    if (args.size() > 2) return usage(std::string("'") + args[2] + "' is one argument too many");
    const char* name = args[0];
    if (is_stdio(name)) return usage("a table is a file; '-' cannot stand for one");
    std::string source;
    std::FILE* in = open_input(args.size() == 2 ? args[1] : nullptr, source);
    if (in == nullptr) return exit_failure;

    // The production index, when there is one, is kept up to date; another
    // program's locks are waited for ten seconds, as the other writing verbs
    // wait for them.
    hub->auto_open = 1;
    hub->lock_attempts = 10;
    DATA4* data = d4open(hub, table_name(name).c_str());
    if (data == nullptr)
    {
        if (in != stdin) std::fclose(in);
        return fail_engine(name, dbf4opening);
    }
    const PAGE4* page = nullptr;
    bool ok = true;
    if (utf8)
    {
        const int mark = code_page_mark(data);
        page = table_page(mark);
        if (page == nullptr)
        {
            char text[80];
            std::snprintf(text, sizeof text, ": code page mark 0x%02X is not supported", mark);
            ok = complain(name + std::string(text));
        }
    }
    const int32_t before = d4reccount(data);
    if (ok && !append_rows(data, in, source, page))
    {
        // The rows before the one refused are in the table: say how many.
        const int32_t added = before < 0 ? -1 : d4reccount(data) - before;
        if (added > 0)
            fail(std::string(name) + ": the " + std::to_string(added) + " row" +
                 (added == 1 ? "" : "s") + " before it " + (added == 1 ? "was" : "were") +
                 " appended");
        ok = false;
    }
    if (in != stdin) std::fclose(in);
    const int32_t added = ok && before >= 0 ? d4reccount(data) - before : 0;
    if (d4close(data) < 0 && ok) ok = fail_engine(name, dbf4working) == 0;
    if (!ok) return exit_failure;
    std::printf("%s\n", records_text(added, "appended").c_str());
    return finish_output();
}
