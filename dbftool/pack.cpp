// pack.cpp: `dbftool pack FILE`: the table's deleted records removed for
// good (the others keep their order and are numbered anew), its production
// index rebuilt and its memo file compacted. The table is opened for this
// program alone meanwhile.
#include "dbftool/dbftool.h"

#include <string>

int cmd_pack(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    hub->exclusive = 1;
    DATA4* data = d4open(hub, table_name(name).c_str());
    if (data == nullptr)
    {
        return fail_engine(name, dbf4opening);
    }
    const int32_t before = d4reccount(data);
    progress_begin(name);
    const int16_t rc = before < 0 ? -1 : d4pack(data);
    progress_end();
    const int32_t after = rc == 0 ? d4reccount(data) : -1;
    if (rc == r4unique)
    {
        d4close(data);
        return fail(std::string(name) + ": a unique tag met a key twice; run 'dbftool reindex " +
                    name + "' once the table is put right");
    }
    if (rc != 0 || after < 0)
    {
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        return status;
    }
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    std::printf("%s: %ld deleted record%s removed, %ld left\n", name,
                static_cast<long>(before - after), before - after == 1 ? "" : "s",
                static_cast<long>(after));
    return finish_output();
}
