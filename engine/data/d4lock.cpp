// d4lock.cpp: the data layer's record writing and flushing, and the lock
// protocol that data files share with other programs (lock offsets and lock
// states in data4.h). A file opened exclusively counts as locked in every
// respect and is never locked. A record with memo fields is written after its
// changed texts (memo4.cpp), and the memo file's lock is taken and released
// with the data file's locks where the protocol says so. What also concerns
// the index files (keys before the record, the index locks) is the table
// layer's (engine/table/d4write.cpp), which calls the halves here.
#include "engine/data/data4.h"

#include <cstring>

namespace
{

bool pending(DATA4* data)
{
    return e4pending(data->hub);
}

int32_t record_lock_position(DATA4* data, int32_t recno)
{
    if (data->index_flag != 0) return d4lock_append_byte - recno;
    return static_cast<int32_t>(static_cast<int64_t>(d4lock_record_base) + data->header_length +
                                (static_cast<int64_t>(recno) - 1) * data->record_width);
}

// A record the buffer stands on unread (d4go_record) is read before a lock
// that keeps other programs from it goes (d4unlock_file, d4unlock_records):
// the buffer then holds what it held under the lock, as when it was read at
// the move.

// The texts held for the buffer's record are forgotten when it moves.
void reset_memos(DATA4* data)
{
    for (int16_t i = 0; i < data->memo_count; i++)
        f4memo_reset(data->memos[i].field);
}

} // namespace

int16_t d4write_record(DATA4* data, int32_t recno)
{
    if (data == nullptr || recno < 1 || pending(data)) return -1;
    // Each changed text goes to the memo file before the record, so that the
    // record written holds the entries' block numbers.
    int16_t soft = 0;
    for (int16_t i = 0; i < data->memo_count; i++)
    {
        const int16_t rc = f4memo_update(data->memos[i].field);
        if (rc < 0) return -1;
        if (rc > 0) soft = rc;
    }
    // A lock held elsewhere (50) is passed on: the record stays pending and
    // the caller must not move on as if it had been written.
    const int16_t rc = d4write_data(data, recno);
    if (rc < 0) return -1;
    return rc > 0 ? rc : soft;
}

int16_t d4write_data(DATA4* data, int32_t recno)
{
    if (data == nullptr || recno < 1) return 0;
    if (pending(data)) return -1;
    if (!d4record_in_range(data, recno, 0))
        return e4describe(data->hub, e4parm,
                          "Record number beyond the file positions:", data->file.name);
    int16_t rc = d4lock_record(data, recno);
    if (rc != 0) return rc;
    data->changed = 0;
    data->header_changed = 1;
    return file4write(&data->file, static_cast<int32_t>(d4record_position(data, recno)),
                      data->record, data->record_width);
}

int16_t d4leave_record(DATA4* data, int16_t release)
{
    if (pending(data)) return -1;
    reset_memos(data);
    if (data->recno <= 0 || data->at_eof)
    {
        data->changed = 0;
        return 0;
    }
    data->old_recno = -1;
    if (release) return d4unlock_records(data);
    return 0;
}

int16_t d4flush_files_data(DATA4* data)
{
    // The memo file first: records held back must not reach the disk naming
    // memo entries that did not (they wait for a flush that gets both out).
    if (data->memo_count > 0 && file4open_test(&data->memo_file.file) &&
        file4flush(&data->memo_file.file) < 0)
        return 0;
    file4flush(&data->file);
    return 0;
}

int16_t d4changed(DATA4* data, int16_t flag)
{
    // A record marked changed is written whole: its bytes must be there.
    if (flag > 0) d4record_load(data);
    const int16_t was = data->changed;
    if (flag >= 0) data->changed = flag > 0 ? 1 : 0;
    return was;
}

int16_t d4lock_record(DATA4* data, int32_t recno)
{
    if (data == nullptr || recno < 1 || pending(data)) return -1;
    if (d4lock_test(data, recno) > 0) return 0;
    // A record lock taken here replaces every record lock held before.
    d4unlock_records(data);
    const int16_t rc = file4lock(&data->file, record_lock_position(data, recno), 1);
    if (rc != 0) return rc;
    data->lock_count = 1;
    data->lock_list[0] = recno;
    return 0;
}

int16_t d4lock_records(DATA4* data, const int32_t* recnos, int16_t count)
{
    if (data == nullptr || recnos == nullptr || count < 0 || pending(data)) return -1;
    // Record numbers below 1 have no lock byte of their own (0 would take the
    // append byte of the index layout).
    for (int16_t i = 0; i < count; i++)
        if (recnos[i] < 1) return -1;
    if (d4lock_test_file(data) > 0) return 0;
    if (d4unlock_records(data) < 0) return -1;
    if (data->lock_capacity < count)
    {
        if (data->lock_capacity > 1) u4free(data->lock_list);
        data->lock_list = static_cast<int32_t*>(u4alloc_er(data->hub, sizeof(int32_t) * count));
        if (data->lock_list == nullptr)
        {
            data->lock_list = &data->lock_slot;
            data->lock_capacity = 1;
            return e4memory;
        }
        data->lock_capacity = count;
    }

    // Rounds of one attempt per record; a round that meets a record held
    // elsewhere leaves nothing locked, waits for that record in the kernel's
    // queue (as the context's settings allow) and keeps it for the next round.
    HUB4* hub = data->hub;
    const int16_t saved_attempts = hub->lock_attempts;
    const int32_t wait = u4lock_wait(hub);
    const int64_t start = u4clock_ms();
    int32_t kept = 0; // the record waited for, locked outside lock_list
    for (;;)
    {
        hub->lock_attempts = 1;
        int16_t rc = 0;
        int32_t held = 0;
        data->lock_count = 0;
        for (int16_t i = 0; i < count; i++)
        {
            rc = file4lock(&data->file, record_lock_position(data, recnos[i]), 1);
            if (rc != 0)
            {
                held = recnos[i];
                break;
            }
            data->lock_list[data->lock_count++] = recnos[i];
        }
        hub->lock_attempts = saved_attempts;
        if (rc == 0) return 0;
        // Nothing of a failed round stays locked.
        int16_t released = d4unlock_records(data);
        if (kept != 0 && file4unlock(&data->file, record_lock_position(data, kept), 1) != 0)
            released = -1;
        kept = 0;
        if (released != 0) return -1;
        if (rc != r4locked || wait == 0 || (wait > 0 && u4clock_ms() - start >= wait)) return rc;
        rc = file4lock(&data->file, record_lock_position(data, held), 1);
        if (rc != 0) return rc;
        kept = held;
    }
}

int16_t d4lock_append(DATA4* data)
{
    if (data == nullptr || pending(data)) return -1;
    if (d4lock_test_append(data) > 0) return 0;
    d4unlock_records(data);
    const int16_t rc = file4lock(&data->file, d4lock_append_byte, 1);
    // Another program may have appended: the cached header block goes, so
    // that the record count is read from the disk.
    if (!data->file.is_exclusive) opt4file_drop(&data->file, 0);
    if (rc == 0) data->append_locked = 1;
    return rc;
}

int16_t d4lock_file_data(DATA4* data)
{
    if (data == nullptr || pending(data)) return -1;
    if (d4lock_test_file(data) > 0) return 0;
    d4unlock_data(data);
    if (data->memo_count > 0 && file4open_test(&data->memo_file.file))
        memo4file_unlock(&data->memo_file);
    if (pending(data)) return -1;
    const int16_t rc = file4lock(&data->file, d4lock_file_start, d4lock_file_length);
    if (rc != 0) return rc;
    data->file_locked = 1;
    file4refresh(&data->file);
    return 0;
}

int16_t d4lock_test(DATA4* data, int32_t recno)
{
    if (data == nullptr) return -1;
    if (data->file_locked || data->file.is_exclusive) return 1;
    for (int16_t i = 0; i < data->lock_count; i++)
        if (data->lock_list[i] == recno) return 1;
    return 0;
}

int16_t d4lock_test_append(DATA4* data)
{
    if (data == nullptr) return -1;
    return data->file_locked || data->append_locked || data->file.is_exclusive ? 1 : 0;
}

int16_t d4lock_test_file(DATA4* data)
{
    if (data == nullptr) return -1;
    return data->file_locked || data->file.is_exclusive ? 1 : 0;
}

int16_t d4unlock_data(DATA4* data)
{
    d4unlock_file(data);
    d4unlock_append(data);
    d4unlock_records(data);
    return pending(data) ? -1 : 0;
}

int16_t d4unlock_file(DATA4* data)
{
    if (data->file_locked)
    {
        d4record_load(data);
        if (file4unlock(&data->file, d4lock_file_start, d4lock_file_length) != 0) return -1;
        data->old_recno = -1;
        data->old_locked = 0;
        data->file_locked = 0;
        data->count_cached = -1;
    }
    return pending(data) ? -1 : 0;
}

int16_t d4unlock_append(DATA4* data)
{
    if (data->append_locked)
    {
        if (file4unlock(&data->file, d4lock_append_byte, 1) != 0) return -1;
        data->append_locked = 0;
        data->count_cached = -1;
    }
    return pending(data) ? -1 : 0;
}

int16_t d4unlock_records(DATA4* data)
{
    if (data->record_unread && d4lock_test(data, data->recno) > 0) d4record_load(data);
    data->old_recno = -1;
    data->old_locked = 0;
    while (data->lock_count > 0)
    {
        data->lock_count--;
        if (file4unlock(&data->file, record_lock_position(data, data->lock_list[data->lock_count]),
                        1) != 0)
            return -1;
    }
    return 0;
}
