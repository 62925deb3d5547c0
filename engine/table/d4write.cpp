// d4write.cpp: writing, appending, flushing and locking a table with its
// index files: d4write and d4append bring every tag in line first (the keys,
// d4keys.cpp) and then call the data layer's own record write; the update,
// flush and lock calls reach the data, memo and index files together. A
// refusal of a key (a unique tag, a lock held elsewhere) leaves the record
// pending and unwritten, and every tag as it was.
#include "engine/table/d4internal.h"

using namespace d4internal;

namespace
{

int16_t update_all(DATA4* data)
{
    int16_t result = 0;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (i4update(index) < 0) result = -1;
    return result;
}

int16_t flush_all(DATA4* data)
{
    int16_t result = 0;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (i4flush(index) != 0) result = -1;
    return result;
}

// Locks every index file (shared: its lock taken shared); *held names the
// one whose lock was held elsewhere.
int16_t lock_all(DATA4* data, bool shared, INDEX4** held)
{
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
    {
        const int16_t rc = shared ? i4lock_shared(index) : i4lock(index);
        if (rc == r4locked) *held = index;
        if (rc != 0) return rc;
    }
    return 0;
}

int16_t unlock_all(DATA4* data)
{
    int16_t result = 0;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (i4unlock(index) < 0) result = -1;
    return result;
}

// Whether this program holds the lock of one of the table's index files.
bool index_held(DATA4* data)
{
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (index->locked) return true;
    return false;
}

int16_t lock_test_all(DATA4* data)
{
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (!i4lock_test_write(index)) return 0;
    return 1;
}

// Releases the index lock d4append took (writing the keys); a refusal
// reported as -340 is put back into the HUB4 once the lock is released.
void finish_index(DATA4* data, bool locked_here)
{
    if (!locked_here) return;
    HUB4* hub = data->hub;
    const int16_t code = hub->error_code == e4unique ? e4set(hub, 0) : 0;
    d4unlock_index(data);
    if (code < 0 && !e4pending(hub)) e4set(hub, code);
}

} // namespace

// ---- writing and appending ------------------------------------------------------------

namespace
{
int16_t write_now(DATA4* data, int32_t recno)
{
    // The memo references in the buffer are first made those of the record
    // on disk (read under its lock), so that no entry is rewritten through a
    // reference another program has moved.
    if (data->memo_count > 0)
    {
        const int16_t rc = d4validate_memo_ids(data);
        if (rc != 0) return rc;
    }
    // Every tag gets the record's new keys before the record is written; a
    // refusal (a unique key, a lock held elsewhere) leaves the record
    // pending and unwritten. An index lock taken for changed keys is held
    // until the record is written too: a reader holding the index lock
    // never meets a key whose record still holds the old one.
    bool index_locked_here = false;
    if (has_index(data))
    {
        const int16_t rc = d4write_keys_held(data, recno, &index_locked_here);
        if (rc != 0) return rc;
    }
    const int16_t rc = d4write_record(data, recno);
    finish_index(data, index_locked_here);
    return rc;
}

int16_t append_now(DATA4* data)
{
    const bool had_lock = d4lock_test_append(data) > 0;
    int16_t rc = d4lock_append(data);
    if (rc != 0) return rc;
    // A count that reads negative, or puts the new record beyond 32-bit file
    // positions, is damage: appending there would wrap onto other records.
    const int32_t count = d4reccount(data);
    if (count < 0 || count == 0x7FFFFFFF || !d4record_in_range(data, count + 1, 1))
    {
        if (!had_lock) d4unlock_append(data);
        if (e4pending(data->hub)) return -1;
        return e4describe(data->hub, e4data,
                          "Record count damaged or table full:", data->file.name);
    }
    const int32_t recno = count + 1;
    // Autoincrement values are given under the append lock, before the keys.
    if (d4append_autoinc(data) != 0)
    {
        if (!had_lock) d4unlock_append(data);
        return -1;
    }
    // The keys come first, under the index lock: a key of a record beyond
    // the count is passed over by readers until the count includes it, and a
    // unique tag that refuses the record stops the append with nothing written.
    bool index_locked_here = false;
    const bool keyed = has_index(data);
    if (keyed)
    {
        if (d4lock_test_index(data) <= 0)
        {
            rc = d4lock_index(data);
            if (rc != 0)
            {
                if (!had_lock) d4unlock_append(data);
                return rc;
            }
            index_locked_here = true;
        }
        rc = d4append_keys(data, recno);
        if (rc != 0)
        {
            finish_index(data, index_locked_here);
            if (!had_lock) d4unlock_append(data);
            return rc;
        }
    }
    if (data->memo_count > 0)
    {
        rc = d4memo_append(data);
        if (rc != 0)
        {
            if (keyed && !e4pending(data->hub)) d4remove_keys(data, recno);
            finish_index(data, index_locked_here);
            if (!had_lock) d4unlock_append(data);
            return rc;
        }
    }
    rc = d4append_record(data, recno);
    if (rc != 0 && keyed)
    {
        // The record did not go in (a full disk): its keys go too, or they
        // would stand for the next record appended under its number.
        const int16_t code = e4set(data->hub, 0);
        d4remove_keys(data, recno);
        e4set(data->hub, code);
    }
    finish_index(data, index_locked_here);
    if (!had_lock) d4unlock_append(data);
    return rc;
}
} // namespace

int16_t d4write(DATA4* data, int32_t recno)
{
    if (data == nullptr || recno < 1 || e4pending(data->hub)) return -1;
    // The buffer is written whole, also when it was never read or changed.
    if (d4record_load(data) < 0) return -1;
    const int16_t own = d4journal_own(data);
    if (own < 0) return -1;
    return d4journal_done(data, own, write_now(data, recno));
}

int16_t d4append(DATA4* data)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    // A buffer standing on a record unread appends a copy of that record.
    if (d4record_load(data) < 0) return -1;
    const int16_t own = d4journal_own(data);
    if (own < 0) return -1;
    return d4journal_done(data, own, append_now(data));
}

int16_t d4update_record(DATA4* data, int16_t release)
{
    if (e4pending(data->hub)) return -1;
    if (data->recno > 0 && !data->at_eof && data->changed)
    {
        const int16_t rc = d4write(data, data->recno);
        if (rc != 0) return rc;
    }
    return d4leave_record(data, release);
}

int16_t d4update(DATA4* data)
{
    if (e4pending(data->hub)) return -1;
    const int16_t rc = d4update_record(data, 0);
    if (rc == 0 && update_all(data) < 0) return -1;
    return rc;
}

// ---- flushing -------------------------------------------------------------------------

int16_t d4flush_data(DATA4* data)
{
    const int16_t rc = d4update_record(data, 0);
    d4flush_files_data(data);
    return rc;
}

int16_t d4flush(DATA4* data)
{
    const int16_t rc = d4flush_data(data);
    if (flush_all(data) != 0) return -1;
    return rc;
}

int16_t d4flush_files(HUB4* hub)
{
    int16_t result = 0;
    for (DATA4* data = static_cast<DATA4*>(l4first(&hub->data_list)); data != nullptr;
         data = static_cast<DATA4*>(l4next(&hub->data_list, data)))
    {
        const int16_t rc = d4flush(data);
        if (rc != 0) result = rc;
    }
    return result;
}

// ---- locking --------------------------------------------------------------------------

int16_t d4lock(DATA4* data, int32_t recno)
{
    if (data == nullptr || recno < 1 || e4pending(data->hub)) return -1;
    if (d4lock_test(data, recno) > 0) return 0;
    // A record lock taken here replaces every record lock held before, and
    // the index locks go with them.
    d4unlock_index(data);
    return d4lock_record(data, recno);
}

int16_t d4lock_group(DATA4* data, const int32_t* recnos, int16_t count)
{
    if (data == nullptr || recnos == nullptr || count < 0 || e4pending(data->hub)) return -1;
    for (int16_t i = 0; i < count; i++)
        if (recnos[i] < 1) return -1;
    if (d4lock_test_file(data) > 0) return 0;
    if (d4unlock(data) < 0) return -1;
    return d4lock_records(data, recnos, count);
}

int16_t d4lock_file(DATA4* data)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    if (d4lock_test_file(data) > 0) return 0;
    if (d4unlock(data) != 0) return -1;
    return d4lock_file_data(data);
}

namespace
{
int16_t lock_index(DATA4* data, bool shared)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    if (!has_index(data)) return 0;
    const bool held = shared ? d4lock_test_index_read(data) > 0 : lock_test_all(data) != 0;
    if (held) return 0;
    // Rounds of one attempt per index file; a round that meets a lock held
    // elsewhere leaves nothing locked, waits for that index file's lock in
    // the kernel's queue (as the context's settings allow) and keeps it for
    // the next round.
    HUB4* hub = data->hub;
    const int16_t saved_attempts = hub->lock_attempts;
    const int32_t wait = u4lock_wait(hub);
    const int64_t start = u4clock_ms();
    INDEX4* kept = nullptr; // locked outside i4lock's bookkeeping
    int16_t rc;
    for (;;)
    {
        hub->lock_attempts = 1;
        INDEX4* held = nullptr;
        rc = lock_all(data, shared, &held);
        hub->lock_attempts = saved_attempts;
        if (rc != r4locked) break;
        if (unlock_all(data) < 0) rc = -1;
        if (kept != nullptr && file4unlock(&kept->file, i4lock_byte, 1) < 0) rc = -1;
        kept = nullptr;
        if (rc == -1 || wait == 0 || (wait > 0 && u4clock_ms() - start >= wait)) break;
        rc = shared ? file4lock_shared(&held->file, i4lock_byte, 1)
                    : file4lock(&held->file, i4lock_byte, 1);
        if (rc != 0) break;
        kept = held;
    }
    // Records read ahead before the lock may hold keys changed since: they
    // are read again.
    if (rc == 0 && !e4pending(hub)) file4refresh(&data->file);
    return e4pending(hub) ? static_cast<int16_t>(-1) : rc;
}
} // namespace

int16_t d4lock_index(DATA4* data)
{
    return lock_index(data, false);
}

int16_t d4lock_index_read(DATA4* data)
{
    return lock_index(data, true);
}

int16_t d4lock_all(DATA4* data)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    int16_t rc = d4lock_file(data);
    if (rc == 0 && data->memo_count > 0 && file4open_test(&data->memo_file.file))
        rc = memo4file_lock(&data->memo_file);
    if (rc == 0) rc = d4lock_index(data);
    if (rc != 0)
    {
        d4unlock(data);
        return rc;
    }
    return 0;
}

int16_t d4lock_test_index(DATA4* data)
{
    if (data == nullptr) return -1;
    return lock_test_all(data);
}

int16_t d4lock_test_index_read(DATA4* data)
{
    if (data == nullptr) return -1;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (!i4lock_test(index)) return 0;
    return 1;
}

int16_t d4unlock(DATA4* data)
{
    if (data == nullptr) return -1;
    const int16_t rc = d4update(data);
    if (rc < 0) return -1;
    d4unlock_data(data);
    if (data->memo_count > 0 && file4open_test(&data->memo_file.file))
        memo4file_unlock(&data->memo_file);
    d4unlock_index(data);
    return e4pending(data->hub) ? -1 : rc;
}

int16_t d4unlock_index(DATA4* data)
{
    // A record the buffer stands on unread is read while the index lock still
    // keeps writers from changing its keys and it together.
    if (data->record_unread && !data->file.is_exclusive && index_held(data)) d4record_load(data);
    unlock_all(data);
    return e4pending(data->hub) ? -1 : 0;
}

int16_t d4unlock_files(HUB4* hub)
{
    for (DATA4* data = static_cast<DATA4*>(l4first(&hub->data_list)); data != nullptr;
         data = static_cast<DATA4*>(l4next(&hub->data_list, data)))
        d4unlock(data);
    return e4pending(hub) ? -1 : 0;
}

// ---- the memo file --------------------------------------------------------------------

namespace
{
int16_t memo_compress_now(DATA4* data)
{
    // Nothing to compact, or refused for a read-only table: the data layer's
    // half answers before anything is written.
    if (data->memo_count == 0 || !file4open_test(&data->memo_file.file) ||
        data->file.is_read_only || data->memo_file.file.is_read_only)
        return d4memo_compact(data);
    const int16_t rc = d4update(data);
    if (rc != 0) return rc;
    // The data file's lock replaces the index locks, as d4lock_file's does.
    if (d4lock_test_file(data) <= 0) d4unlock_index(data);
    return d4memo_compact(data);
}
} // namespace

int16_t d4memo_compress(DATA4* data)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    const int16_t own = d4journal_own(data);
    if (own < 0) return -1;
    return d4journal_done(data, own, memo_compress_now(data));
}
