// compact.cpp: `dbftool compact FILE`: the memo file's dead blocks removed
// (d4memo_compress), and the bytes that saved. The compaction keeps every
// record readable at every moment, so an interrupted run loses nothing.
#include "dbftool/dbftool.h"

#include <cstdio>

int cmd_compact(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    // A read-only table cannot be compacted.
    hub->read_only = 0;
    // The index is not needed: no key holds a memo reference. Another
    // program holding the table locked is waited for ten seconds.
    hub->auto_open = 0;
    DATA4* data = d4open(hub, table_name(name).c_str());
    if (data == nullptr) return fail_engine(name, dbf4opening);
    if (!file4open_test(&data->memo_file.file))
    {
        d4close(data);
        return fail(std::string(name) + ": the table has no memo file");
    }
    const std::string memo = shown_name(data->memo_file.file.name);
    // The lengths are taken under the lock the compaction holds, so that the
    // bytes saved are this run's work, not another program's appends. The
    // journal lock comes before the table's, as every writer takes them.
    int16_t rc = d4journal_begin(data);
    if (rc == 0) rc = d4lock_all(data);
    const int32_t before = rc == 0 ? file4len(&data->memo_file.file) : -1;
    if (rc == 0 && before >= 0) rc = d4memo_compress(data);
    const int32_t after = rc == 0 && before >= 0 ? file4len(&data->memo_file.file) : -1;
    if (rc == 0 && after >= 0) rc = d4unlock(data);
    if (rc == r4locked)
    {
        d4close(data);
        return fail(std::string(name) + ": the table is locked by another program");
    }
    if (rc != 0 || after < 0)
    {
        const int status = fail_engine(name, dbf4working);
        d4close(data);
        return status;
    }
    if (d4close(data) < 0) return fail_engine(name, dbf4working);
    std::printf("%s: %ld bytes saved (%ld -> %ld bytes)\n", memo.c_str(),
                static_cast<long>(before > after ? before - after : 0), static_cast<long>(before),
                static_cast<long>(after));
    return finish_output();
}
