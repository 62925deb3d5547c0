// zap.cpp: `dbftool zap FILE`: every record of the table gone for good, its
// tags kept (empty) and its memo file emptied of their texts. The records
// are marked deleted and the table packed, so the work is pack's, with the
// table opened for this program alone.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <string>

int cmd_zap(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    hub->exclusive = 1;
    DATA4* data = open_for_writing(hub, name);
    if (data == nullptr) return exit_failure;
    const int32_t count = d4reccount(data);
    bool ok = count >= 0;
    for (int32_t r = 1; ok && r <= count; r++)
    {
        ok = d4go(data, r) == 0;
        if (ok && !d4deleted(data)) d4delete(data);
    }
    progress_begin(name);
    const int16_t rc = ok ? d4pack(data) : -1;
    progress_end();
    if (rc != 0)
    {
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        return status;
    }
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    std::printf("%s: %s\n", name, records_text(count, "removed").c_str());
    return finish_output();
}
