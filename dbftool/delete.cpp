// delete.cpp: `dbftool delete FILE --where EXPR`: every record that passes the
// filter and is not deleted yet is marked deleted (recall.cpp: the other way
// round), the production index kept up to date (a tag whose filter looks at
// DELETED() gains or loses the record's key), the table locked whole for the
// run. The filter is required: a whole table is not deleted by mistake.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int mark_records(HUB4* hub, int argc, char** argv, bool deleting)
{
    const char* where_text = nullptr;
    std::vector<const char*> args;
    for (int i = 0; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--where") == 0)
        {
            if (i + 1 >= argc) return usage("--where needs an expression");
            if (where_text != nullptr) return usage("--where is given twice");
            where_text = argv[++i];
        }
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return usage(std::string("unknown option '") + argv[i] + "'");
        else
            args.push_back(argv[i]);
    }
    if (args.empty()) return usage("FILE is missing");
    if (args.size() > 1) return usage(std::string("'") + args[1] + "' is one argument too many");
    if (where_text == nullptr)
        return usage(std::string("--where EXPR is missing (--where \".T.\" for every record)"));
    const char* name = args[0];
    if (is_stdio(name)) return usage("a table is a file; '-' cannot stand for one");

    DATA4* data = open_for_writing(hub, name);
    if (data == nullptr) return exit_failure;
    EXPR4* where = where_parse(data, where_text);
    bool ok = where != nullptr;
    const int32_t count = ok ? d4reccount(data) : 0;
    if (count < 0) ok = fail_engine(name, dbf4working) == 0;
    int32_t marked = 0;
    for (int32_t r = 1; ok && r <= count; r++)
    {
        // Moving on writes the record marked before (keys and all).
        if (d4go(data, r) != 0)
        {
            ok = false;
            break;
        }
        const int pass = where_passes(where);
        if (pass < 0) ok = false;
        if (pass != 1 || (d4deleted(data) != 0) == deleting) continue;
        if (deleting)
            d4delete(data);
        else
            d4recall(data);
        const int16_t rc = d4write(data, r);
        if (rc != 0)
        {
            d4changed(data, 0);
            if (rc == r4unique)
                complain(std::string(name) + ": record " + std::to_string(r) +
                         ": its key is held by another record in a unique tag");
            ok = false;
            break;
        }
        marked++;
    }
    if (!ok && engine_error() != 0) fail_engine(name, dbf4working);
    expr4free(where);
    const char* done = deleting ? "deleted" : "recalled";
    if (!ok && marked > 0)
        fail(std::string(name) + ": " + records_text(marked, "before it") +
             (marked == 1 ? " was " : " were ") + done);
    if (d4close(data) < 0 && ok) ok = fail_engine(name, dbf4working) == 0;
    if (!ok) return exit_failure;
    std::printf("%s\n", records_text(marked, done).c_str());
    return finish_output();
}

int cmd_delete(HUB4* hub, int argc, char** argv)
{
    return mark_records(hub, argc, argv, true);
}
