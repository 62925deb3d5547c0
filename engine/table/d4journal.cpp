// d4journal.cpp: writing operations on a table that land whole or not at all.
// d4journal_begin puts the table's files (the data file, its memo file and
// every open index file) under one rollback journal (engine/base/jnl4.h);
// d4journal_commit writes out everything the operation changed and commits
// it; d4close_rollback closes the table and undoes it. d4open rolls back a
// journal that a dead operation left behind before it reads anything. With
// the context's `journal` setting on, each writing call (d4write, d4append,
// d4pack, d4reindex, d4memo_compress, i4tag_add) that runs outside an
// operation is one.
#include "engine/table/d4internal.h"

#include <cstring>

using namespace d4internal;

namespace
{

// The table's files, data file first. The count, or -1 when they are more
// than a journal keeps (reported).
int16_t files_of(DATA4* data, FILE4** files)
{
    int16_t n = 0;
    files[n++] = &data->file;
    if (file4open_test(&data->memo_file.file)) files[n++] = &data->memo_file.file;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
    {
        if (n == jnl4files_max)
            return e4describe(data->hub, e4parm, "Journal: too many index files open for",
                              data->file.name);
        files[n++] = &index->file;
    }
    return n;
}

} // namespace

int16_t d4journal_begin(DATA4* data)
{
    if (data == nullptr) return -1;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    if (data->journal != nullptr) return e4(hub, e4parm, "an operation is already under way");
    if (data->file.is_read_only) return e4(hub, e4parm, "Attempt to write to a read-only file");
    FILE4* files[jnl4files_max];
    const int16_t n = files_of(data, files);
    if (n < 0) return n;
    // Index blocks changed before the operation are written first, so that
    // the journal's picture of "before" holds them (the pending record, not
    // written yet, belongs to the operation).
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (i4update(index) < 0) return -1;
    JOURNAL4* j = static_cast<JOURNAL4*>(u4alloc_er(hub, sizeof(JOURNAL4)));
    if (j == nullptr) return -1;
    const int16_t rc = jnl4begin(j, hub, files, n);
    if (rc != 0)
    {
        u4free(j);
        return rc;
    }
    data->journal = j;
    return 0;
}

int16_t d4journal_commit(DATA4* data)
{
    if (data == nullptr) return -1;
    JOURNAL4* j = data->journal;
    if (j == nullptr) return 0;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    int16_t rc = d4update(data);
    if (rc < 0) return -1;
    if (data->header_changed && d4update_header(data, 1, 0) < 0) return -1;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (i4flush(index) != 0) return -1;
    if (jnl4commit(j) != 0) return -1;
    u4free(j);
    data->journal = nullptr;
    return rc;
}

int16_t d4close_rollback(DATA4* data)
{
    if (data == nullptr) return -1;
    JOURNAL4* j = data->journal;
    if (j == nullptr) return d4close(data);
    HUB4* hub = data->hub;
    char name[u4name_work_size];
    u4ncpy(name, data->file.name, sizeof name);
    const int16_t failure = e4set(hub, 0);

    // The close writes nothing of the operation (the journal leaves its
    // writes out: they would be put back, and a journal that the disk could
    // not hold would refuse them with another error); then the journal puts
    // every byte back. The pending record is the operation's and goes with it.
    j->dropping = 1;
    data->journal = nullptr;
    data->changed = 0;
    data->header_changed = 0;
    d4close(data);
    jnl4abandon(j);
    u4free(j);
    e4set(hub, 0);
    const int16_t rc = jnl4recover(hub, name);
    if (rc < 0) return rc;
    if (failure != 0) e4set(hub, failure);
    return 0;
}

int16_t d4journal_own(DATA4* data, int16_t moves_records)
{
    if (data == nullptr || data->journal != nullptr || data->file.is_read_only) return 0;
    const int16_t setting = data->hub->journal;
    if (setting != 1 && !(moves_records && setting == 0)) return 0;
    return d4journal_begin(data) == 0 ? 1 : -1;
}

int16_t d4journal_done(DATA4* data, int16_t own, int16_t rc)
{
    if (own != 1) return rc;
    // A refusal (a unique key, a lock held elsewhere) changed nothing: the
    // operation commits what little it holds. A failure stays journaled until
    // the table is closed, which rolls it back.
    if (rc >= 0 && !e4pending(data->hub))
    {
        const int16_t committed = d4journal_commit(data);
        if (committed < 0) return committed;
    }
    return rc;
}
