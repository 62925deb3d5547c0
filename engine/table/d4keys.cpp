// d4keys.cpp: the keys of one record across every tag of its data file:
// d4write_keys (a changed record: old keys out, new keys in, filters
// followed; the old keys worked out over the image of the record on disk)
// and the keys of a record being appended, for d4write and d4append.
//
// A unique tag that refuses a record's new key (20, or -340 reported) leaves
// the record's keys exactly as they were in every tag: the tags already
// changed for the record get their old keys back, and the caller keeps the
// record unwritten (d4write) or does not append it (d4append).
#include "engine/table/d4internal.h"

#include <cstring>
#include <vector>

namespace
{

// A record's key for one tag, and whether it passes the tag's filter.
struct KEY4
{
    uint8_t key[key4max_len];
    bool passes;
};

// Evaluates the key and the filter of the tag over the record image `record`
// (none: the record buffer). 0 or -1.
int16_t key_of(TAG4* tag, const char* record, KEY4* out)
{
    // A tag that cannot be kept true refuses the write.
    if (t4usable(tag) != 0) return -1;
    if (tag->expr == nullptr)
        return e4describe(tag->hub, e4index, "Tag header without a key expression:", tag->alias,
                          tag->index->file.name);
    out->passes = true;
    if (tag->filter != nullptr)
    {
        const int16_t rc = expr4true_record(tag->filter, record);
        if (rc < 0) return -1;
        out->passes = rc != 0;
    }
    char* result = nullptr;
    if (expr4key_record(tag->expr, record, &result) < 0) return -1;
    std::memcpy(out->key, result, tag->header.key_len);
    return 0;
}

// A tag changed for the record: what it held and holds now.
struct CHANGE4
{
    TAG4* tag;
    KEY4 old_key;
    KEY4 new_key;
};

int16_t add_repeated(TAG4* tag, const uint8_t* key, int32_t recno)
{
    int16_t rc;
    do
        rc = t4add(tag, key, recno);
    while (rc == 1);
    return rc;
}

// Puts the changed tags back as they were, the last changed first. 0 or the
// first failure.
int16_t undo(std::vector<CHANGE4>& changes, int32_t recno)
{
    for (size_t i = changes.size(); i-- > 0;)
    {
        CHANGE4& c = changes[i];
        if (c.new_key.passes)
        {
            const int16_t rc = t4remove(c.tag, c.new_key.key, recno);
            if (rc < 0) return rc;
        }
        if (c.old_key.passes)
        {
            const int16_t rc = add_repeated(c.tag, c.old_key.key, recno);
            if (rc < 0) return rc;
        }
    }
    return 0;
}

} // namespace

namespace d4internal
{

int16_t d4append_keys(DATA4* data, int32_t recno)
{
    HUB4* hub = data->hub;
    // The tags that took the key, to take it out again after a refusal or a
    // failure (the key is the record buffer's, evaluated again).
    TAG4* first_added[16];
    std::vector<TAG4*> more_added;
    int32_t added = 0;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
    {
        KEY4 k;
        int16_t rc = key_of(tag, nullptr, &k);
        if (rc == 0 && !k.passes) continue;
        if (rc == 0) rc = add_repeated(tag, k.key, recno);
        if (rc == 0)
        {
            if (added < 16)
                first_added[added] = tag;
            else
                more_added.push_back(tag);
            added++;
            continue;
        }
        if (rc == r4unique_cont) continue;
        if (rc != r4unique && rc != e4unique) rc = -1;
        // Refused, or failed (a damaged block, a write that did not reach the
        // disk): the keys added so far go again, and the record is not
        // appended. Left in, they would stand for the next record appended
        // under this number.
        const int16_t code = e4set(hub, 0);
        int16_t undone = 0;
        for (int32_t i = added; i-- > 0 && undone >= 0;)
        {
            TAG4* t = i < 16 ? first_added[i] : more_added[static_cast<size_t>(i - 16)];
            if (t4remove_calc(t, recno) < 0) undone = -1;
        }
        e4set(hub, code);
        return undone < 0 ? static_cast<int16_t>(-1) : rc;
    }
    return 0;
}

int16_t d4remove_keys(DATA4* data, int32_t recno)
{
    int16_t result = 0;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
    {
        KEY4 k{};
        if (key_of(tag, nullptr, &k) < 0) return -1;
        if (k.passes && t4remove(tag, k.key, recno) < 0) result = -1;
    }
    return result;
}

} // namespace d4internal

int16_t d4write_keys(DATA4* data, int32_t recno)
{
    bool locked_here = false;
    const int16_t rc = d4internal::d4write_keys_held(data, recno, &locked_here);
    if (locked_here && d4unlock_index(data) < 0 && rc >= 0) return -1;
    return rc;
}

int16_t d4internal::d4write_keys_held(DATA4* data, int32_t recno, bool* index_locked_here)
{
    *index_locked_here = false;
    if (data == nullptr || recno < 1) return 0;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    data->at_bof = 0;
    data->at_eof = 0;
    hub->opt_activity |= opt4act_key_update;
    int16_t rc = d4lock(data, recno);
    if (rc != 0) return rc;
    if (l4first(&data->indexes) == nullptr) return 0;
    if (d4read_old(data, recno) < 0) return -1;
    if (std::memcmp(data->old_record, data->record, data->record_width) == 0) return 0;

    const bool was_locked = d4lock_test_index(data) > 0;
    bool locked_here = false;
    int16_t result = 0;
    int16_t refused = 0; // the error code a refusal or failure took out of the HUB4 for the undo
    bool failed = false; // an error stopped the changes half-way
    std::vector<CHANGE4> changes;
    CHANGE4 lost{}; // the tag that lost its old key when the failure came, if any (lost.tag)
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
    {
        CHANGE4 c{};
        c.tag = tag;
        rc = key_of(tag, nullptr, &c.new_key);
        if (rc == 0) rc = key_of(tag, data->old_record, &c.old_key);
        if (rc < 0)
        {
            failed = true;
            break;
        }
        const uint16_t key_len = tag->header.key_len;
        if (c.new_key.passes == c.old_key.passes &&
            (!c.new_key.passes || std::memcmp(c.new_key.key, c.old_key.key, key_len) == 0))
            continue;
        if (!was_locked && !locked_here)
        {
            rc = d4lock_index(data);
            if (rc != 0)
            {
                result = rc;
                break;
            }
            locked_here = true;
        }
        if (c.old_key.passes)
        {
            rc = t4remove(tag, c.old_key.key, recno);
            if (rc < 0)
            {
                failed = true;
                break;
            }
        }
        if (c.new_key.passes)
        {
            rc = add_repeated(tag, c.new_key.key, recno);
            if (rc == r4unique || rc == e4unique)
            {
                // Refused by a unique tag: this tag and those changed before
                // it get the record's old keys back.
                refused = e4set(hub, 0);
                int16_t undone = 0;
                if (c.old_key.passes) undone = add_repeated(tag, c.old_key.key, recno);
                if (undone >= 0) undone = undo(changes, recno);
                result = undone < 0 ? static_cast<int16_t>(-1) : rc;
                break;
            }
            if (rc < 0)
            {
                // This tag lost the old key and did not take the new one.
                if (c.old_key.passes) lost = c;
                failed = true;
                break;
            }
            if (rc == r4unique_cont) c.new_key.passes = false; // left out of the tag
        }
        changes.push_back(c);
    }
    if (failed)
    {
        // Failed half-way (a damaged block, a write that did not reach the
        // disk): the record is not written, so the tags changed for it get
        // their old keys back, as far as they still can, and agree with it.
        // The failure stays the one reported, put back (as a refusal is) once
        // the index is written and released.
        refused = e4set(hub, 0);
        if (lost.tag != nullptr) add_repeated(lost.tag, lost.old_key.key, recno);
        undo(changes, recno);
        result = -1;
    }
    // The index lock taken here goes after a refusal or a failure (the error
    // is put back only once the index is written and released); after
    // success the caller gives it back once the record is written.
    if (locked_here && result == 0)
        *index_locked_here = true;
    else if (locked_here && d4unlock_index(data) < 0 && result >= 0)
        result = -1;
    if (refused < 0 && !e4pending(hub)) e4set(hub, refused);
    data->old_recno = -1;
    return result;
}
