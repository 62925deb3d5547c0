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

int mark_records(HUB4* hub, const DBF4ARGS& args, bool deleting)
{
    const char* where_text = option_value(args, "--where");
    if (where_text == nullptr)
        return usage(std::string("--where EXPR is missing (--where \".T.\" for every record)"));
    const char* name = word_at(args, 0);

    DATA4* data = open_for_writing(hub, name);
    if (data == nullptr) return exit_failure;
    if (!choose_page(data, args, name))
    {
        d4close(data);
        return exit_usage_or_failure();
    }
    EXPR4* where = where_parse(data, where_text);
    bool ok = where != nullptr;
    const int32_t count = ok ? d4reccount(data) : 0;
    if (count < 0) ok = fail_engine(name, dbf4working) == 0;
    int32_t marked = 0;
    progress_rows_begin(name, "read");
    for (int32_t r = 1; ok && r <= count; r++)
    {
        progress_rows(r, count);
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
    progress_end();
    if (!ok && engine_error() != 0) fail_engine(name, dbf4working);
    expr4free(where);
    const char* done = deleting ? "deleted" : "recalled";
    // A stop half-way takes back every record this run marked (the journal).
    if (!ok && marked > 0) fail(std::string(name) + ": nothing " + done);
    if ((ok ? d4close(data) : d4close_rollback(data)) < 0 && ok)
        ok = fail_engine(name, dbf4working) == 0;
    if (!ok) return exit_failure;
    std::printf("%s\n", records_text(marked, done).c_str());
    return finish_output();
}

int cmd_delete(HUB4* hub, const DBF4ARGS& args)
{
    return mark_records(hub, args, true);
}
