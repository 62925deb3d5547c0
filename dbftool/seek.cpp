// seek.cpp: `dbftool seek FILE TAG KEY`: seeks KEY in the tag of the table's
// production index, as the engine's d4seek does (a text is compared over its
// length, a numeric tag takes a number, a date tag CCYYMMDD, a logical tag T
// or F), and says in one line where it landed. Exit status 0 when the key was
// found exactly, 1 when it was not (or after an error).
#include "dbftool/dbftool.h"

#include <string>

int cmd_seek(HUB4* hub, int argc, char** argv)
{
    static const char* const missing[] = {"FILE is missing", "TAG is missing", "KEY is missing"};
    if (argc < 3) return usage(missing[argc]);
    if (argc > 3) return usage(std::string("'") + argv[3] + "' is one argument too many");
    const char* name = argv[0];
    if (is_stdio(name)) return usage("a table is a file; '-' cannot stand for one");
    DATA4* data = open_for_reading(hub, name, true);
    if (data == nullptr) return exit_failure;
    hub->tag_name_error = 0;
    TAG4* tag = d4tag(data, argv[1]);
    if (tag == nullptr)
    {
        d4close(data);
        return fail(std::string(name) + ": no tag " + argv[1] + " in its production index (error " +
                    std::to_string(e4tag_name) + ")");
    }
    d4tag_select(data, tag);
    const int16_t rc = d4seek(data, argv[2]);
    std::string line;
    if (rc == r4success)
        line = "found: record " + std::to_string(d4recno(data));
    else if (rc == r4after)
        line = "not found: record " + std::to_string(d4recno(data)) + " has the next key";
    else if (rc == r4eof)
        line = "not found: no key follows";
    bool ok = rc >= 0 && put(line + "\n");
    if (rc < 0) fail_engine(name, dbf4working);
    const bool closed = d4close(data) >= 0;
    if (!closed) fail_engine(name, dbf4working);
    if (finish_output() != 0 || !ok || !closed) return exit_failure;
    return rc == r4success ? 0 : exit_failure;
}
