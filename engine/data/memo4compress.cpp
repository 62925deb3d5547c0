// memo4compress.cpp: compacting a memo file (d4memo_compact, the data layer's
// half of d4memo_compress). Entries that no record names any more (texts
// replaced by longer ones, emptied fields) stay in the memo file as dead
// blocks; compaction removes them.
//
// The work is done inside the memo file itself, without a second file, in an
// order that keeps every record readable at every moment:
//
//   1. Under the data file's lock and the memo lock, every record's memo
//      references are collected and the entries they name are checked: each
//      must start at or after the first block, lie inside the file and
//      overlap no other entry. A damaged memo file is reported and left as
//      it is (nothing written).
//   2. The live entries are taken in block order and slid down: entry e at
//      block b goes to d, the end of the entries already placed (d <= b).
//      When the gap is at least as large as the entry (d + blocks <= b) the
//      entry is copied to d, which overwrites only dead blocks, and then the
//      references of the records that name it are rewritten (one write per
//      record). When the gap is smaller the entry goes first to the tail of
//      the file, past every entry, its references follow, and from there to
//      d, its references following again. Entries after e are never written
//      over: every write lands below b + blocks, where nothing live remains.
//   3. The header's next free block becomes d and the file is cut after the
//      last entry.
//
// So at every moment each reference names an entry that holds its record's
// text: a process killed at any point, or a write refused by a full disk,
// leaves a table that reads exactly as before (with some dead blocks still
// there), and no stray file. Empty entries are dropped (their references
// become blanks); moved references are written with leading zeros over the
// whole field.
#include "engine/data/data4.h"

#include "engine/base/bytes4.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int64_t position_end = 0x7FFFFFFF; // file positions are signed 32-bit
constexpr uint16_t copy_size = 0xF000;       // bytes moved per transfer
constexpr uint32_t scan_buffer = 0xFC00;     // bytes of the sequential reader over the records

// One memo reference of one record.
struct Reference
{
    int32_t block; // entry named
    int32_t recno; // record holding the reference
    int16_t memo;  // memo field (index into data->memos)
};

// One live entry, in block order.
struct Entry
{
    int32_t block;   // where it is
    uint32_t length; // text length
    int64_t blocks;  // blocks it occupies
    size_t first;    // its first reference in the sorted references
    size_t count;    // references naming it
};

struct Compaction
{
    DATA4* data;
    MEMO4FILE* memo;
    HUB4* hub;
    int64_t block_size;
    std::vector<Reference> references;
    std::vector<Entry> entries;
    char* buffer;      // copy_size bytes
    bool tail_live;    // some reference may name the copy at the tail
    bool header_moved; // the next free block was moved past the tail
};

int16_t damaged(Compaction& c, const char* what, int64_t block)
{
    char where[40];
    std::snprintf(where, sizeof where, "block %lld", static_cast<long long>(block));
    return e4describe(c.hub, e4read, what, c.memo->file.name, where);
}

// Collects every record's memo references, reading the records in order.
int16_t collect(Compaction& c, int32_t count)
{
    DATA4* data = c.data;
    char* scan = static_cast<char*>(u4alloc_er(c.hub, scan_buffer));
    std::vector<char> record(data->record_width);
    if (scan == nullptr) return e4memory;
    FILE4SEQ_READ seq;
    file4seq_read_init(&seq, &data->file, data->header_length, scan, scan_buffer);
    int16_t rc = 0;
    for (int32_t r = 1; r <= count && rc == 0; r++)
    {
        rc = file4seq_read_all(&seq, record.data(), data->record_width);
        for (int16_t i = 0; rc == 0 && i < data->memo_count; i++)
        {
            const FIELD4* field = data->memos[i].field;
            const int16_t width = field->length > 127 ? 127 : static_cast<int16_t>(field->length);
            const char* ref = record.data() + field->offset;
            const int32_t block =
                f4binary(field) ? static_cast<int32_t>(
                                      x4get32(reinterpret_cast<const uint8_t*>(ref)) & 0x7FFFFFFF)
                                : c4atol(ref, width);
            if (block > 0) c.references.push_back(Reference{block, r, i});
        }
    }
    u4free(scan);
    return rc;
}

// Sorts the references and checks the entries they name (step 1).
int16_t check_entries(Compaction& c, int64_t file_length, int32_t first)
{
    std::sort(c.references.begin(), c.references.end(),
              [](const Reference& a, const Reference& b)
              { return a.block != b.block ? a.block < b.block : a.recno < b.recno; });
    for (size_t i = 0; i < c.references.size();)
    {
        size_t j = i;
        while (j < c.references.size() && c.references[j].block == c.references[i].block)
            j++;
        const int32_t block = c.references[i].block;
        const int64_t position = block * c.block_size;
        if (block < first) return damaged(c, "Memo entry inside the memo file's header:", block);
        const int64_t overhead = memo4entry_overhead(c.memo);
        uint32_t length = 0;
        if (c.memo->dbt)
        {
            // The text's length is where its end mark stands.
            const int32_t found = position < file_length ? memo4len_part(c.memo, block) : -1;
            if (e4pending(c.hub)) return -1;
            if (found < 0) return damaged(c, "Memo block past the end of the memo file:", block);
            length = static_cast<uint32_t>(found);
        }
        else
        {
            uint8_t header[memo4entry_header];
            if (position + overhead > file_length)
                return damaged(c, "Memo block past the end of the memo file:", block);
            if (file4read_all(&c.memo->file, static_cast<int32_t>(position), header,
                              sizeof header) != 0)
                return -1;
            length = x4get32_be(header + 4);
        }
        if (position + overhead + length > file_length)
            return damaged(c, "Memo entry runs past the end of the memo file:", block);
        const int64_t blocks =
            (static_cast<int64_t>(length) + overhead + c.block_size - 1) / c.block_size;
        if (!c.entries.empty())
        {
            const Entry& before = c.entries.back();
            if (before.block + before.blocks > block)
                return damaged(c, "Memo entries overlap at", block);
        }
        c.entries.push_back(Entry{block, length, blocks, i, j - i});
        i = j;
    }
    return 0;
}

// Copies the entry of `length` text bytes from block `from` to block `to`;
// the two never overlap.
int16_t copy_entry(Compaction& c, int64_t from, int64_t to, uint32_t length)
{
    int64_t source = from * c.block_size;
    int64_t target = to * c.block_size;
    int64_t left = static_cast<int64_t>(memo4entry_overhead(c.memo)) + length;
    while (left > 0)
    {
        const uint16_t n = static_cast<uint16_t>(left < copy_size ? left : copy_size);
        if (file4read_all(&c.memo->file, static_cast<int32_t>(source), c.buffer, n) != 0 ||
            file4write(&c.memo->file, static_cast<int32_t>(target), c.buffer, n) != 0)
            return -1;
        source += n;
        target += n;
        left -= n;
    }
    return 0;
}

// Rewrites the references of `entry` to name `block` (0: blanks).
int16_t point_references(Compaction& c, const Entry& entry, int64_t block)
{
    DATA4* data = c.data;
    char text[256];
    for (size_t k = entry.first; k < entry.first + entry.count; k++)
    {
        const Reference& ref = c.references[k];
        const FIELD4* field = data->memos[ref.memo].field;
        const uint16_t width = field->length < sizeof text ? field->length : sizeof text;
        if (f4binary(field))
            x4put32(reinterpret_cast<uint8_t*>(text), static_cast<uint32_t>(block));
        else if (block == 0)
            std::memset(text, ' ', width);
        else
            c4ltoa45(static_cast<int32_t>(block), text, static_cast<int16_t>(-width));
        const int64_t position =
            static_cast<int64_t>(d4record_position(data, ref.recno)) + field->offset;
        if (file4write(&data->file, static_cast<int32_t>(position), text, width) != 0) return -1;
    }
    return 0;
}

// True when `block` can be written into every reference field of `entry`.
bool fits(const Compaction& c, const Entry& entry, int64_t block)
{
    for (size_t k = entry.first; k < entry.first + entry.count; k++)
    {
        const FIELD4* field = c.data->memos[c.references[k].memo].field;
        if (f4binary(field)) continue; // 32 bits hold every block
        int64_t limit = 1;
        for (uint16_t digits = 0; digits < field->length && limit <= block; digits++)
            limit *= 10;
        if (limit <= block) return false;
    }
    return true;
}

// Slides every entry down (step 2) and finishes the file (step 3).
int16_t slide(Compaction& c, int64_t next_free, int64_t file_length, int32_t first)
{
    int64_t to = first;
    int64_t end = file_length < memo4header_size ? file_length : memo4header_size;
    // The tail: a place past every entry (all lie inside the file). The next
    // free block is moved past a copy placed there (a damaged, far-away next
    // free block does not make the file grow to it).
    const int64_t tail = (file_length + c.block_size - 1) / c.block_size;
    for (const Entry& e : c.entries)
    {
        if (e.length == 0)
        {
            // An empty text needs no entry.
            if (point_references(c, e, 0) != 0) return -1;
            continue;
        }
        int64_t at = e.block;
        if (to + e.blocks <= e.block)
        {
            if (copy_entry(c, e.block, to, e.length) != 0) return -1;
            at = to;
        }
        else if (to < e.block)
        {
            const int64_t spare = std::max(tail, static_cast<int64_t>(e.block) + e.blocks);
            const bool room =
                (spare + e.blocks) * c.block_size <= position_end && fits(c, e, spare);
            if (room)
            {
                // The next free block first goes past the tail copy, so that
                // no entry placed later can land on it should this stop here.
                if (spare + e.blocks > next_free)
                {
                    next_free = spare + e.blocks;
                    uint8_t header[4];
                    memo4next_free_put(c.memo, header, static_cast<uint32_t>(next_free));
                    c.header_moved = true;
                    if (file4write(&c.memo->file, 0, header, sizeof header) != 0) return -1;
                }
                if (copy_entry(c, e.block, spare, e.length) != 0) return -1;
                c.tail_live = true;
                if (point_references(c, e, spare) != 0 || copy_entry(c, spare, to, e.length) != 0)
                    return -1;
                at = to;
            }
            else
                to = e.block; // no room to pass it by: it stays, the gap with it
        }
        if (at != e.block && point_references(c, e, at) != 0) return -1;
        c.tail_live = false;
        end = std::max(end, at * c.block_size + static_cast<int64_t>(memo4entry_overhead(c.memo)) +
                                e.length);
        to = at + e.blocks;
    }

    uint8_t header[4];
    memo4next_free_put(c.memo, header, static_cast<uint32_t>(to));
    if (file4write(&c.memo->file, 0, header, sizeof header) != 0) return -1;
    const int32_t now = file4len(&c.memo->file);
    if (now < 0) return -1;
    if (end < now && file4len_set(&c.memo->file, static_cast<int32_t>(end)) != 0) return -1;
    return 0;
}

int16_t compact(DATA4* data)
{
    Compaction c{};
    c.data = data;
    c.memo = &data->memo_file;
    c.hub = data->hub;
    c.block_size = c.memo->block_size;
    const int32_t first = c.block_size > static_cast<int64_t>(memo4header_size)
                              ? 1
                              : static_cast<int32_t>(memo4header_size / c.block_size);

    uint8_t header[memo4entry_header];
    if (file4read_all(&c.memo->file, 0, header, sizeof header) != 0) return -1;
    const int64_t next_free = memo4next_free(c.memo, header);
    const int32_t file_length = file4len(&c.memo->file);
    const int32_t count = d4reccount(data);
    if (file_length < 0 || count < 0) return -1;

    int16_t rc = collect(c, count);
    if (rc == 0) rc = check_entries(c, file_length, first);
    if (rc != 0) return rc < 0 ? rc : -1;

    c.buffer = static_cast<char*>(u4alloc_er(c.hub, copy_size));
    if (c.buffer == nullptr) return e4memory;
    rc = slide(c, next_free, file_length, first);
    u4free(c.buffer);
    if (rc != 0 && !c.tail_live)
    {
        // A copy to the tail that the disk refused may have grown the file;
        // unless a reference names the copy there, it goes again, and the
        // next free block is what it was (every entry still lies below it).
        const int16_t saved = e4set(c.hub, 0);
        const int32_t now = file4len(&c.memo->file);
        if (now > file_length) file4len_set(&c.memo->file, file_length);
        if (c.header_moved) file4write(&c.memo->file, 0, header, 4);
        e4set(c.hub, saved);
    }

    // The current record's references may have moved: the buffer takes
    // them from the disk again, and its texts are read anew.
    // A record not read yet is read with its new references when needed.
    if (data->recno >= 1 && data->recno <= count && !data->at_eof && !data->record_unread)
    {
        const int16_t saved = e4set(c.hub, 0);
        if (d4read(data, data->recno, data->record) != 0 && saved == 0) rc = -1;
        if (saved != 0) e4set(c.hub, saved);
    }
    data->old_recno = -1;
    data->old_locked = 0;
    for (int16_t i = 0; i < data->memo_count; i++)
        f4memo_reset(data->memos[i].field);
    if (rc == 0)
    {
        file4flush(&data->file);
        file4flush(&c.memo->file);
    }
    return e4pending(c.hub) ? e4code(c.hub) : rc;
}

} // namespace

int16_t d4memo_compact(DATA4* data)
{
    if (data == nullptr) return -1;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    if (data->memo_count == 0 || !file4open_test(&data->memo_file.file)) return 0;
    if (data->file.is_read_only || data->memo_file.file.is_read_only)
        return e4describe(hub, e4parm, "Compacting a memo file needs the table open for writing:",
                          data->file.name);

    const bool had_file_lock = d4lock_test_file(data) > 0;
    int16_t rc = d4lock_file_data(data);
    if (rc != 0) return rc;
    const bool had_memo_lock = data->memo_file.locked != 0;
    rc = memo4file_lock(&data->memo_file);
    // The order of the writes is what keeps every record readable: the cache
    // (which would hold writes back and send them out in its own order) is
    // suspended for the run, everything it held written out first.
    const bool cache_ran = hub->opt.buffer_count != 0;
    if (rc == 0 && cache_ran) rc = d4opt_suspend(hub);
    if (rc == 0) rc = compact(data);
    if (cache_ran)
    {
        const int16_t saved = e4set(hub, 0);
        d4opt_restart(hub);
        if (saved != 0) e4set(hub, saved);
    }

    // The locks taken here go, also after a failure, which stays the result.
    const int16_t saved = e4set(hub, 0);
    if (!had_memo_lock) memo4file_unlock(&data->memo_file);
    if (!had_file_lock) d4unlock_file(data);
    if (saved != 0) e4set(hub, saved);
    return rc;
}
