// d4index.cpp: the calls that join a data file and its index files: opening
// a table with its production index and closing it with its index files
// (d4open, d4close, d4close_all, d4init_undo, i4close), the tags of a table
// (d4tag, d4tag_select ...), the cache calls that reach the index files
// (d4opt_start, d4optimize, d4optimize_write) and ordered access (d4go,
// d4top and d4bottom through the selected tag, d4skip, d4seek). Each writes a
// pending record (d4update_record, d4write.cpp) before it moves or closes,
// and calls the data layer's half for the data file.
#include "engine/table/d4internal.h"

#include <cstring>

using namespace d4internal;

namespace
{

int16_t close_all(DATA4* data)
{
    HUB4* hub = data->hub;
    int16_t result = 0;
    INDEX4* index = first_index(data);
    while (index != nullptr)
    {
        INDEX4* next = next_index(data, index);
        const int16_t rc = i4close(index);
        if (rc < 0) result = rc;
        e4set(hub, 0);
        index = next;
    }
    data->indexes.selected = nullptr;
    e4set(hub, result);
    return result;
}

// The kept block images are written and dropped before a file joins or
// leaves the cache: while it goes through the cache nothing is kept.
int16_t images_out(INDEX4* index)
{
    const int16_t rc = i4cache_flush(index);
    i4cache_drop(index);
    return rc;
}

int16_t optimize_all(DATA4* data, int16_t mode)
{
    int16_t result = 0;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
    {
        if (images_out(index) < 0) result = -1;
        if (file4optimize(&index->file, mode, opt4index) < 0) result = -1;
    }
    return result;
}

int16_t optimize_write_all(DATA4* data, int16_t mode)
{
    int16_t result = 0;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
        if (file4optimize_write(&index->file, mode) < 0) result = -1;
    return result;
}

// d4top (last = false) and d4bottom (last = true) through the selected tag.
int16_t tag_end(DATA4* data, bool last)
{
    HUB4* hub = data->hub;
    TAG4* tag = d4tag_selected(data);
    int16_t rc = d4update_record(data, 1);
    if (rc != 0) return rc;
    if (t4version_check(tag, 0, 0) < 0) return -1;
    rc = last ? t4bottom(tag) : t4top(tag);
    if (rc != 0) return rc;
    if (t4eof(tag))
    {
        data->at_bof = 1;
        return d4go_eof(data);
    }
    int32_t recno = t4recno(tag);
    if (recno < 0) return static_cast<int16_t>(recno);
    if (recno > data->count_seen)
    {
        const int32_t count = d4reccount(data);
        if (count < 0) return -1;
        if (recno > count)
        {
            // A key of a record that another program is appending: pass it.
            const int32_t moved = t4dskip(tag, last ? -1 : 1);
            if (e4pending(hub)) return -1;
            if (moved == 0)
            {
                data->at_bof = 1;
                return d4go_eof(data);
            }
            recno = t4recno(tag);
            if (recno <= 0 || recno > data->count_seen) return -1;
        }
    }
    return d4go(data, recno);
}

// Puts the tag on the entry of the data file's current record; 0 on it, 1 where
// it would be (the record has no key there), -1.
int16_t tag_on_record(TAG4* tag, DATA4* data, bool on_entry)
{
    if (on_entry) return 0;
    uint8_t* key = nullptr;
    if (t4expr_key(tag, &key) < 0) return -1;
    uint8_t copy[key4max_len];
    std::memcpy(copy, key, tag->header.key_len);
    const int16_t rc = t4go(tag, copy, data->recno);
    if (rc < 0) return -1;
    return rc == 0 ? 0 : 1;
}

// Whether a skip of n keys from the tag's entry stays in the leaf block it
// stands in: the entry n keys on (in the tag's order) is in the same image.
bool skip_within_leaf(TAG4* tag, int32_t n)
{
    B4BLOCK* block = t4block(tag);
    if (block == nullptr || !b4leaf(block)) return false;
    const int64_t to = static_cast<int64_t>(block->key_on) + (tag->descending ? -n : n);
    return to >= 0 && to < b4num_keys(block);
}

// Before a move that d4go_record makes (it leaves the record itself,
// d4leave_record): a pending change written (d4update_record). 0, or its
// result; -1 with an error pending.
int16_t write_pending(DATA4* data)
{
    if (e4pending(data->hub)) return -1;
    return data->changed ? d4update_record(data, 0) : 0;
}

// d4go after the pending record was written: the index locks a read lock
// replaces go, then the data layer's half.
int16_t go_written(DATA4* data, int32_t recno)
{
    // A record lock taken to read (read_lock) replaces the index locks as
    // d4lock's does.
    if (data->hub->read_lock && d4lock_test(data, recno) <= 0) d4unlock_index(data);
    return d4go_record(data, recno);
}

// Converts a seek value into key bytes for the tag: text, or a double.
TAG4* seek_tag(DATA4* data)
{
    TAG4* tag = d4tag_default(data);
    if (tag == nullptr) e4describe(data->hub, e4parm, "d4seek()", "No tag to seek in");
    return tag;
}

// Seeks key bytes in the tag and moves the table to where the tag stands.
int16_t seek_key(DATA4* data, TAG4* tag, const uint8_t* key, int16_t len)
{
    HUB4* hub = data->hub;
    int16_t rc = d4update_record(data, 0);
    if (rc != 0) return rc;
    if (t4version_check(tag, 0, 0) < 0) return -1;
    rc = t4seek(tag, key, len);
    if (rc < 0 || e4pending(hub)) return -1;
    if (rc == r4eof || t4eof(tag))
    {
        d4go_eof(data);
        return e4pending(hub) ? static_cast<int16_t>(-1) : r4eof;
    }
    const int16_t go = d4go(data, t4recno(tag));
    if (go != 0) return go;
    return rc == 0 ? r4success : r4after;
}

} // namespace

// ---- opening a table ----------------------------------------------------------------

DATA4* d4open(HUB4* hub, const char* name)
{
    // A journal that a dead operation left beside the table is rolled back
    // before anything of the table is read.
    char work[u4name_work_size];
    if (hub != nullptr && name != nullptr && !e4pending(hub) &&
        u4name_work(hub, work, name, "DBF", e4open) == 0)
    {
        const int16_t rc = jnl4recover(hub, work);
        if (rc < 0) return nullptr;
        if (rc > 0) ++hub->journals_rolled_back;
    }
    DATA4* data = d4open_data(hub, name);
    if (data == nullptr) return nullptr;
    if (data->index_flag != 0 && hub->auto_open != 0 && i4open(data, nullptr) == nullptr)
    {
        d4close(data);
        return nullptr;
    }
    return data;
}

int16_t d4close(DATA4* data)
{
    if (data == nullptr) return -1;
    HUB4* hub = data->hub;
    // An operation under way lands now, or, after a failure, not at all.
    if (data->journal != nullptr && (e4pending(hub) || d4journal_commit(data) < 0))
    {
        d4close_rollback(data);
        return e4pending(hub) ? hub->error_code : -1;
    }
    int16_t result = e4set(hub, 0);
    if (result == e4unique) data->changed = 0;

    // Each step runs even when an earlier one failed; the last failure
    // becomes the result.
    auto step = [&](int16_t rc)
    {
        if (e4pending(hub))
            result = hub->error_code;
        else if (rc < 0)
            result = rc;
        e4set(hub, 0);
    };

    const bool is_open = file4open_test(&data->file) != 0;
    if (is_open && data->record != nullptr)
    {
        const int16_t updated = d4update(data);
        step(updated);
        // A record that could not be written (its lock is held elsewhere) is
        // lost with the DATA4: the close says so instead of answering 0.
        if (updated > 0 && result == 0) result = updated;
        if (result == e4unique) data->changed = 0;
        if (data->header_changed) step(d4update_header(data, 1, 0));
        step(d4unlock(data));
    }
    step(close_all(data));
    // The data layer's half closes the data and memo files and gives the
    // DATA4 back; its failure comes last.
    const int16_t closed = d4close_data(data);
    if (closed != 0) result = closed;
    e4set(hub, result);
    return result;
}

int16_t d4close_all(HUB4* hub)
{
    if (hub == nullptr) return -1;
    bool failed = false;
    void* next = nullptr;
    for (void* on = l4first(&hub->data_list); on != nullptr; on = next)
    {
        next = l4next(&hub->data_list, on);
        if (d4close(static_cast<DATA4*>(on)) < 0) failed = true;
    }
    return failed || e4pending(hub) ? -1 : 0;
}

int16_t d4init_undo(HUB4* hub)
{
    if (hub == nullptr) return -1;
    d4opt_suspend(hub);
    d4close_all(hub);
    hub4release(hub);
    return hub->error_code;
}

int16_t i4close(INDEX4* index)
{
    if (index == nullptr) return -1;
    HUB4* hub = index->hub;
    int16_t result = e4set(hub, 0);
    // The table's pending record goes to this index too before it closes;
    // the locks of that write are waited for however long it takes.
    if (file4open_test(&index->file) && index->directory != nullptr)
    {
        const int16_t attempts = hub->lock_attempts;
        hub->lock_attempts = -1;
        const int16_t rc = d4update(index->data);
        hub->lock_attempts = attempts;
        if (hub->error_code < 0)
            result = hub->error_code;
        else if (rc < 0)
            result = rc;
        e4set(hub, 0);
    }
    const int16_t closed = i4close_file(index);
    if (closed != 0) result = closed;
    e4set(hub, result);
    return result;
}

// ---- the read and write cache -------------------------------------------------------

int16_t d4opt_start(HUB4* hub)
{
    const int16_t rc = d4opt_restart(hub);
    if (rc != 0) return rc;
    for (void* on = l4first(&hub->data_list); on != nullptr; on = l4next(&hub->data_list, on))
        d4free_blocks(static_cast<DATA4*>(on));
    return 0;
}

// The data layer's half answers -1 also without a DATA4 or for a mode other
// than -1, 0 and 1; the index files are then left alone.
int16_t d4optimize(DATA4* data, int16_t mode)
{
    const bool failed = d4optimize_data(data, mode) < 0;
    if (data == nullptr || mode < -1 || mode > 1) return -1;
    return optimize_all(data, mode) < 0 || failed ? -1 : 0;
}

int16_t d4optimize_write(DATA4* data, int16_t mode)
{
    const bool failed = d4optimize_write_data(data, mode) < 0;
    if (data == nullptr || mode < -1 || mode > 1) return -1;
    return optimize_write_all(data, mode) < 0 || failed ? -1 : 0;
}

// ---- tags of a table ------------------------------------------------------------------

TAG4* d4tag_next(DATA4* data, TAG4* tag)
{
    INDEX4* index = tag == nullptr ? first_index(data) : tag->index;
    if (tag != nullptr)
    {
        TAG4* next = static_cast<TAG4*>(l4next(&index->tags, tag));
        if (next != nullptr) return next;
        index = next_index(data, index);
    }
    for (; index != nullptr; index = next_index(data, index))
        if (TAG4* first = static_cast<TAG4*>(l4first(&index->tags))) return first;
    return nullptr;
}

TAG4* d4tag_prev(DATA4* data, TAG4* tag)
{
    INDEX4* index = tag == nullptr ? static_cast<INDEX4*>(l4last(&data->indexes)) : tag->index;
    if (tag != nullptr)
    {
        TAG4* prev = static_cast<TAG4*>(l4prev(&index->tags, tag));
        if (prev != nullptr) return prev;
        index = static_cast<INDEX4*>(l4prev(&data->indexes, index));
    }
    for (; index != nullptr; index = static_cast<INDEX4*>(l4prev(&data->indexes, index)))
        if (TAG4* last = static_cast<TAG4*>(l4last(&index->tags))) return last;
    return nullptr;
}

TAG4* d4tag(DATA4* data, const char* name)
{
    if (data == nullptr || name == nullptr) return nullptr;
    char wanted[11];
    u4ncpy(wanted, name, sizeof wanted);
    c4upper(wanted);
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        if (std::strcmp(tag->alias, wanted) == 0) return tag;
    if (data->hub->tag_name_error) e4(data->hub, e4tag_name, name);
    return nullptr;
}

TAG4* d4tag_selected(DATA4* data)
{
    // Each record begins with its LINK4, so the selected node is the record.
    INDEX4* index = reinterpret_cast<INDEX4*>(data->indexes.selected);
    if (index == nullptr) return nullptr;
    return reinterpret_cast<TAG4*>(index->tags.selected);
}

TAG4* d4tag_default(DATA4* data)
{
    TAG4* tag = d4tag_selected(data);
    return tag != nullptr ? tag : d4tag_next(data, nullptr);
}

void d4tag_select(DATA4* data, TAG4* tag)
{
    if (tag == nullptr)
    {
        data->indexes.selected = nullptr;
        return;
    }
    data->indexes.selected = &tag->index->link;
    tag->index->tags.selected = &tag->link;
}

int16_t d4free_blocks(DATA4* data)
{
    int16_t result = 0;
    for (INDEX4* index = first_index(data); index != nullptr; index = next_index(data, index))
    {
        for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
             tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
            if (t4free_all(tag) < 0) result = -1;
        if (images_out(index) < 0) result = -1;
    }
    return result;
}

// ---- ordered access ---------------------------------------------------------------------

int16_t d4go(DATA4* data, int32_t recno)
{
    if (data == nullptr) return -1;
    const int16_t rc = write_pending(data);
    if (rc != 0) return rc;
    return go_written(data, recno);
}

int16_t d4go_eof(DATA4* data)
{
    const int16_t rc = d4update_record(data, 1);
    if (rc != 0) return rc;
    return d4go_end(data);
}

int16_t d4top(DATA4* data)
{
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    if (d4tag_selected(data) != nullptr) return tag_end(data, false);
    // Record 1 is tried quietly: an empty table is not an error.
    const int16_t go_error = hub->go_error;
    hub->go_error = 0;
    int16_t rc = d4go(data, 1);
    hub->go_error = go_error;
    if (rc <= 0) return rc;
    if (d4reccount(data) > 0) return d4go(data, 1);
    data->at_bof = 1;
    return d4go_eof(data);
}

int16_t d4bottom(DATA4* data)
{
    if (d4tag_selected(data) != nullptr) return tag_end(data, true);
    const int32_t count = d4reccount(data);
    if (count > 0) return d4go(data, count);
    data->at_bof = 1;
    return d4go_eof(data);
}

int16_t d4skip(DATA4* data, int32_t n)
{
    if (data == nullptr) return -1;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    int16_t rc;
    if (data->recno < 1 && !data->at_eof)
    {
        rc = d4top(data);
        if (rc != 0) return rc;
    }
    TAG4* tag = d4tag_selected(data);
    if (tag == nullptr)
    {
        const int32_t count = n == 1 && !data->at_eof ? d4reccount_next(data) : d4reccount(data);
        if (count < 0) return -1;
        if (count == 0)
        {
            data->at_bof = 1;
            return d4go_eof(data);
        }
        const int64_t from = data->at_eof ? static_cast<int64_t>(count) + 1 : data->recno;
        const int64_t to = from + n;
        if (to > count) return d4go_eof(data);
        if (to < 1)
        {
            rc = d4go(data, 1);
            if (rc != 0) return rc;
            data->at_bof = 1;
            return r4bof;
        }
        return d4go(data, static_cast<int32_t>(to));
    }

    rc = write_pending(data);
    if (rc != 0) return rc;
    // Another program's change to the index is looked for (the change
    // counter read) before every move but a step from the tag's entry inside
    // its leaf or on to the next leaf: the keys of one leaf come from its
    // image as it was read, as current as that read (as records come from a
    // read-ahead), and the next leaf is read from the disk and taken only
    // when it links back to the one left and its keys go on from there
    // (t4skip), else the place is found again by the key. A walk that other
    // programs' writes must not disturb holds the index lock, under which
    // nobody changes the file and nothing needs to be looked for.
    bool on_entry = !data->at_eof && t4recno(tag) == data->recno;
    if (!on_entry || (n != 1 && n != -1 && !skip_within_leaf(tag, n)))
    {
        if (t4version_check(tag, 1, 0) < 0) return -1;
        // A change found puts the tag on its key again, or on the next one.
        on_entry = !data->at_eof && t4recno(tag) == data->recno;
    }
    if (data->at_eof)
    {
        if (n >= 0) return d4go_eof(data);
        rc = d4bottom(data);
        if (rc != 0) return rc;
        n++;
        if (n == 0) return 0;
    }
    else
    {
        const int16_t on = tag_on_record(tag, data, on_entry);
        if (on < 0) return -1;
        // Without a key of its own the record stands just before the entry
        // the tag is on: moving forward, that entry is the first step.
        if (on == 1 && n > 0)
        {
            n--;
            if (t4eof(tag)) return d4go_eof(data);
        }
    }
    const int32_t moved = n == 0 ? 0 : t4dskip(tag, n);
    if (e4pending(hub)) return -1;
    if (n > 0 && (moved < n || t4eof(tag))) return d4go_eof(data);
    const int32_t recno = t4recno(tag);
    if (recno < 1) return d4go_eof(data);
    rc = go_written(data, recno);
    if (rc != 0) return rc;
    if (n < 0 && moved > n)
    {
        data->at_bof = 1;
        return r4bof;
    }
    return 0;
}

namespace
{

// A date sought in a date-time tag: the first key of that day in the tag's
// order, found when the tag holds a key of that day; else, as any seek, the
// key that follows.
int16_t seek_day(DATA4* data, TAG4* tag, int32_t day)
{
    uint8_t first[8], next[8];
    tag->double_to_key(first, date4datetime(day, 0));
    tag->double_to_key(next, date4datetime(day + 1, 0));
    uint8_t search[8];
    std::memcpy(search, first, sizeof search);
    if (tag->descending)
    {
        // The last key of the day comes first: the largest key below the
        // next day's first, which is that key less one in its byte order.
        std::memcpy(search, next, sizeof search);
        int i = 7;
        while (i >= 0 && search[i] == 0)
            search[i--] = 0xFF;
        if (i >= 0) search[i]--;
    }
    const int16_t rc = seek_key(data, tag, search, sizeof search);
    if (rc != r4after) return rc;
    const uint8_t* at = t4key(tag);
    if (at == nullptr) return rc;
    return std::memcmp(at, first, 8) >= 0 && std::memcmp(at, next, 8) < 0 ? r4success : r4after;
}

} // namespace

int16_t d4seek(DATA4* data, const char* key)
{
    return d4seek_n(data, key, static_cast<int16_t>(std::strlen(key)));
}

int16_t d4seek_n(DATA4* data, const char* key, int16_t len)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    TAG4* tag = seek_tag(data);
    if (tag == nullptr) return -1;
    uint8_t bytes[key4max_len];
    int16_t n = len;
    if (tag->key_type == 'C')
    {
        if (n > static_cast<int16_t>(tag->header.key_len))
            n = static_cast<int16_t>(tag->header.key_len);
        if (n < 0) n = 0;
        tag->text_to_key(bytes, key, n);
    }
    else
    {
        if (tag->key_type == 'T')
        {
            int32_t day = 0, ms = 0;
            int16_t time = 0;
            if (len > 0 && date4datetime_parse(key, static_cast<uint16_t>(len), &day, &ms, &time) &&
                day > 0 && !time)
                return seek_day(data, tag, day);
        }
        tag->text_to_key(bytes, key, len);
        n = static_cast<int16_t>(tag->header.key_len);
    }
    return seek_key(data, tag, bytes, n);
}

int16_t d4seek_double(DATA4* data, double value)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    TAG4* tag = seek_tag(data);
    if (tag == nullptr) return -1;
    if (tag->double_to_key == nullptr)
        return e4describe(data->hub, e4parm, "d4seek_double()", "The tag's keys are not numbers");
    uint8_t bytes[8];
    tag->double_to_key(bytes, value);
    return seek_key(data, tag, bytes, 8);
}
