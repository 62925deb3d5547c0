// append.cpp: `dbftool append FILE [CSV]`: the rows of a CSV file added to
// an existing table, as create adds them (rows.cpp): all of them or, when a
// row is refused, none. The CSV is UTF-8 when the table's code page is known
// (text.cpp); the production index is kept up to date.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <string>

int cmd_append(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    std::string source;
    std::FILE* in = open_input(word_at(args, 1), source);
    if (in == nullptr) return exit_failure;
    // Another program's locks are waited for ten seconds, as the other
    // writing verbs wait for them.
    DATA4* data = open_for_appending(hub, name);
    int32_t appended = 0;
    bool ok = data != nullptr && choose_page(data, args, name) &&
              append_rows(data, in, source, &appended, false);
    if (in != stdin) std::fclose(in);
    if (data == nullptr) return exit_usage_or_failure();
    // A failure takes back every row this run stored (the table's journal).
    if ((ok ? d4close(data) : d4close_rollback(data)) < 0 && ok)
        ok = fail_engine(name, dbf4working) == 0;
    if (!ok) return exit_usage_or_failure();
    std::printf("%s\n", records_text(appended, "appended").c_str());
    return finish_output();
}
