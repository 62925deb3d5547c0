// d4go.cpp: moving the record buffer of a data file and reading records, the
// record count, the deletion flag and the field descriptors. The table
// layer's d4go, d4go_eof, d4top and d4bottom (engine/table) write a changed
// record before they call the halves here, which never write.
//
// Buffer states:
//
//   STATE              recno       at_bof                 at_eof      record buffer
//   just opened        -1          0                      0           blanks
//   on record n        n           0                      0           image of record n
//   on record n, unread n          0                      0           not yet read
//                                                                     (record_unread 1)
//   after a failed read -1         unchanged              unchanged   blanks
//   at end             count + 1   1 if empty, unchanged  1           blanks
//
// "on record n, unread" becomes "on record n" at d4record_load, which every
// reader of the buffer calls first; an ordered walk that looks only at record
// numbers or keys never reads the records.
#include "engine/data/data4.h"
#include "platform/ascii4.h"
#include "engine/base/bytes4.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace
{

void blank_record(DATA4* data)
{
    d4record_blank(data, data->record);
    data->record_unread = 0;
}

// Fills the read-ahead buffer from file position pos: four reads, fewer at the
// end of the file. False when the buffer cannot be had or a read failed.
bool ahead_fill(DATA4* data, uint32_t pos)
{
    if (data->ahead == nullptr) data->ahead = static_cast<char*>(u4alloc_large(d4ahead_size));
    if (data->ahead == nullptr) return false;
    data->ahead_changes = data->file.changes;
    data->ahead_pos = static_cast<int32_t>(pos);
    data->ahead_len = 0;
    constexpr uint16_t piece = d4ahead_size / 4;
    while (data->ahead_len < d4ahead_size && pos + data->ahead_len <= 0x7FFFFFFFu - piece)
    {
        const uint16_t got = file4read(&data->file, static_cast<int32_t>(pos + data->ahead_len),
                                       data->ahead + data->ahead_len, piece);
        if (e4pending(data->hub)) return false;
        data->ahead_len += got;
        if (got < piece) break;
    }
    return true;
}

// Whether the read-ahead holds record recno as read at the file's present
// change count.
bool ahead_holds(const DATA4* data, int32_t recno)
{
    const uint32_t pos = d4record_position(const_cast<DATA4*>(data), recno);
    return data->ahead != nullptr && data->ahead_changes == data->file.changes &&
           pos >= static_cast<uint32_t>(data->ahead_pos) &&
           pos - static_cast<uint32_t>(data->ahead_pos) + data->record_width <= data->ahead_len;
}

// Reads record recno as d4go_data does; a step forward in record order (the
// record after the one read last) while the cache is not started comes from
// the read-ahead buffer, filled again when the record is not in it or the
// file changed through this program (a write, a length change, a lock or
// unlock, a refresh) since it was filled.
int16_t read_ahead(DATA4* data, int32_t recno)
{
    if (recno != data->ahead_next || data->file.do_buffer || !d4record_in_range(data, recno, 0))
        return d4go_data(data, recno);
    const uint32_t pos = d4record_position(data, recno);
    if (!ahead_holds(data, recno) && (!ahead_fill(data, pos) || !ahead_holds(data, recno)))
        return d4go_data(data, recno);
    std::memcpy(data->record, data->ahead + (pos - static_cast<uint32_t>(data->ahead_pos)),
                data->record_width);
    data->recno = recno;
    return 0;
}

// Whether this program alone may change record recno: the file is
// exclusive, or the record or the whole file is locked here.
bool locked_here(DATA4* data, int32_t recno)
{
    return d4lock_test(data, recno) > 0;
}

// A record locked in a shared file by a record lock: another program may
// have written it until the lock was taken, so it is read from the disk at
// once, not from a cached block or the read-ahead.
bool shared_record_lock(const DATA4* data, bool locked)
{
    return locked && !data->file.is_exclusive && !data->file_locked;
}

// Reads record recno into the buffer with the locks held now (`locked`:
// locked_here), for d4go_record and d4record_load: a locked record's image is
// kept as the old record.
int16_t read_record(DATA4* data, int32_t recno, bool locked)
{
    HUB4* hub = data->hub;
    const bool to_disk = !data->old_locked && data->file.do_buffer && !data->file_locked && locked;
    if (to_disk) hub->opt.moving_to_disk = 1;
    const int16_t rc =
        shared_record_lock(data, locked) ? d4go_data(data, recno) : read_ahead(data, recno);
    if (to_disk) hub->opt.moving_to_disk = 0;
    data->ahead_next = rc == 0 ? recno + 1 : 0;
    if (rc != 0) return rc;
    if (locked)
    {
        std::memcpy(data->old_record, data->record, data->record_width);
        data->old_recno = recno;
        data->old_locked = 1;
    }
    else
        data->old_locked = 0;
    return 0;
}

} // namespace

int16_t d4go_record(DATA4* data, int32_t recno)
{
    if (data == nullptr) return -1;
    // A step to the next record in record order is read at once: the
    // read-ahead holds it, and d4reccount_next relies on it.
    const bool step = data->recno >= 1 && recno == data->recno + 1;
    int16_t rc = d4leave_record(data, 0);
    if (rc != 0) return rc;
    HUB4* hub = data->hub;
    bool locked = locked_here(data, recno);
    if (!locked)
    {
        const bool holding = data->file_locked || data->append_locked || data->lock_count > 0;
        rc = holding ? d4unlock_data(data) : 0;
        if (rc != 0) return rc;
        if (hub->read_lock)
        {
            rc = d4lock_record(data, recno);
            if (rc != 0) return rc;
            locked = true;
        }
    }
    // A record within the count last read is in the file: the buffer stands
    // on it unread. One beyond is read now, so that a record that is not
    // there is reported here as it always was.
    const int32_t known = data->count_cached >= 0 ? data->count_cached : data->count_seen;
    if (!step && !shared_record_lock(data, locked) && recno >= 1 && recno <= known &&
        d4record_in_range(data, recno, 0))
    {
        data->recno = recno;
        data->record_unread = 1;
        data->ahead_next = 0;
        data->old_locked = 0;
    }
    else
    {
        data->record_unread = 0;
        rc = read_record(data, recno, locked);
        if (rc != 0) return rc;
    }
    data->at_eof = 0;
    data->at_bof = 0;
    hub->opt_activity |= opt4act_record;
    return 0;
}

int16_t d4record_load(DATA4* data)
{
    if (data == nullptr) return -1;
    if (!data->record_unread) return 0;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    data->record_unread = 0;
    const int32_t recno = data->recno;
    const int16_t rc = read_record(data, recno, locked_here(data, recno));
    if (rc == 0) return 0;
    // The record was in the file when the buffer moved to it: one that is
    // gone now (the file cut by another program) is an error whatever
    // go_error says, since the move already answered that it was there.
    blank_record(data);
    data->recno = -1;
    if (e4pending(hub)) return hub->error_code;
    return e4describe(hub, e4read, "File Name:", data->file.name);
}

int16_t d4go_data(DATA4* data, int32_t recno)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    HUB4* hub = data->hub;
    uint32_t got = 0;
    // A record beyond 32-bit file positions is not in the file.
    if (d4record_in_range(data, recno, 0))
    {
        got = file4read(&data->file, static_cast<int32_t>(d4record_position(data, recno)),
                        data->record, data->record_width);
        if (e4pending(hub)) return -1;
    }
    if (got < data->record_width)
    {
        blank_record(data);
        data->recno = -1;
        if (hub->go_error) return e4describe(hub, e4read, "File Name:", data->file.name, nullptr);
        return r4no_record;
    }
    data->recno = recno;
    return 0;
}

int32_t d4reccount_next(DATA4* data)
{
    const int32_t next = data->recno + 1;
    if (data->count_cached < 0 && next == data->ahead_next && next <= data->count_seen &&
        !data->file.do_buffer && d4record_in_range(data, next, 0) && ahead_holds(data, next))
        return data->count_seen;
    return d4reccount(data);
}

int16_t d4go_end(DATA4* data)
{
    int16_t rc = d4leave_record(data, 1);
    if (rc != 0) return rc;
    const int32_t count = d4reccount(data);
    if (count < 0) return -1;
    // The end stands one past the last record. A count of 0x7FFFFFFF leaves
    // no number for it, and no table of 32-bit file positions holds that many
    // records: the count is damaged.
    if (count == INT32_MAX)
        return e4describe(data->hub, e4data, "Record count damaged:", data->file.name);
    data->recno = count + 1;
    data->at_eof = 1;
    if (data->recno == 1) data->at_bof = 1;
    blank_record(data);
    return r4eof;
}

int16_t d4bof(DATA4* data)
{
    if (e4pending(data->hub)) return -1;
    return data->at_bof;
}

int16_t d4eof(DATA4* data)
{
    if (e4pending(data->hub)) return -1;
    return data->at_eof;
}

int16_t d4read(DATA4* data, int32_t recno, char* buffer)
{
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    // A record beyond 32-bit file positions is not in the file; its position
    // would wrap onto another record.
    if (!d4record_in_range(data, recno, 0)) return r4no_record;
    const uint32_t got =
        file4read(&data->file, static_cast<int32_t>(d4record_position(data, recno)), buffer,
                  data->record_width);
    if (e4pending(hub)) return -1;
    return got < data->record_width ? r4no_record : 0;
}

int16_t d4read_old(DATA4* data, int32_t recno)
{
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    if (recno <= 0)
    {
        data->old_recno = recno;
        std::memset(data->old_record, ' ', data->record_width);
        return 0;
    }
    if (data->old_recno == recno) return 0;
    data->old_recno = -1;
    const bool to_disk = data->file.do_buffer != 0;
    if (to_disk) hub->opt.moving_to_disk = 1;
    const int16_t rc = d4read(data, recno, data->old_record);
    if (to_disk) hub->opt.moving_to_disk = 0;
    if (rc < 0) return -1;
    if (rc == r4no_record) std::memset(data->old_record, ' ', data->record_width);
    data->old_recno = recno;
    return 0;
}

int32_t d4reccount(DATA4* data)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    if (data->count_cached >= 0) return data->count_cached;
    uint8_t bytes[4];
    if (file4read(&data->file, d4hdr_count, bytes, 4) != 4) return -1;
    const uint32_t raw = x4get32(bytes);
    if (raw > 0x7FFFFFFFu) return -1;
    const int32_t count = static_cast<int32_t>(raw);
    if (d4lock_test_append(data) > 0) data->count_cached = count;
    data->count_seen = count;
    return count;
}

int32_t d4recno(DATA4* data)
{
    return data->recno;
}

char* d4record(DATA4* data)
{
    d4record_load(data);
    return data->record;
}

uint32_t d4record_width(DATA4* data)
{
    return data->record_width;
}

uint32_t d4record_position(DATA4* data, int32_t recno)
{
    return static_cast<uint32_t>(data->header_length +
                                 (static_cast<int64_t>(recno) - 1) * data->record_width);
}

int16_t d4record_in_range(DATA4* data, int32_t recno, uint32_t extra)
{
    if (recno < 1) return 0;
    const uint64_t end =
        data->header_length + static_cast<uint64_t>(recno) * data->record_width + extra;
    return end <= 0x7FFFFFFFu ? 1 : 0;
}

int16_t d4num_fields(DATA4* data)
{
    return data->field_count;
}

void d4blank(DATA4* data)
{
    blank_record(data);
    // The blank references name no entry: texts held or assigned for the
    // record go with them.
    for (int16_t i = 0; i < data->memo_count; i++)
    {
        f4memo_reset(data->memos[i].field);
        data->memos[i].changed = 0;
    }
    data->changed = 1;
}

void d4delete(DATA4* data)
{
    if (d4record_load(data) < 0) return;
    if (data->record[0] != '*')
    {
        data->record[0] = '*';
        data->changed = 1;
    }
}

void d4recall(DATA4* data)
{
    if (d4record_load(data) < 0) return;
    if (data->record[0] != ' ')
    {
        data->record[0] = ' ';
        data->changed = 1;
    }
}

int16_t d4deleted(DATA4* data)
{
    d4record_load(data);
    return data->record[0] != ' ' ? 1 : 0;
}

int16_t d4field_number(DATA4* data, const char* name)
{
    if (data == nullptr) return 0;
    if (name != nullptr)
    {
        char work[256];
        std::strncpy(work, name, 255);
        work[255] = 0;
        work[ascii4trim_len(work, std::strlen(work))] = 0;
        c4upper(work);
        for (int16_t i = 0; i < data->field_count; i++)
            if (std::strcmp(work, data->fields[i].name) == 0) return static_cast<int16_t>(i + 1);
    }
    if (data->hub->field_name_error) e4(data->hub, e4field_name, name);
    return -1;
}

FIELD4* d4field(DATA4* data, const char* name)
{
    if (data == nullptr) return nullptr;
    const int16_t j = d4field_number(data, name);
    return j < 1 ? nullptr : &data->fields[j - 1];
}

FIELD4* d4field_j(DATA4* data, int16_t position)
{
    if (data == nullptr || position < 1 || position > data->field_count) return nullptr;
    return &data->fields[position - 1];
}
