// memo4.cpp: the memo file and the memo field values: opening and creating
// the file, reading and placing entries, the memo lock, the storage that
// holds texts, the per-field text state (F4MEMO) and the check of memo
// references against the record on disk. The file layout, the reference
// format and the field states are described in memo4.h.
//
// Every entry read is checked against the file before memory is asked for
// it: a block or a length past the end of the file is reported as -70 with
// the file name and the block, never followed. Reads never write.
#include "engine/data/data4.h"

#include "engine/base/bytes4.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char f4memo_null_char[1] = {0};

namespace
{

constexpr uint32_t transfer_max = 0xF000;    // bytes per file4read / file4write (16-bit lengths)
constexpr int64_t position_end = 0x7FFFFFFF; // file positions are signed 32-bit
constexpr uint32_t first_read_max = 4096;    // text bytes the first read of an entry may take
constexpr uint32_t small_entry = 4096;       // entries built on the stack for one write

HUB4* hub_of(const MEMO4FILE* memo)
{
    return memo->data != nullptr ? memo->data->hub : memo->file.hub;
}

int64_t block_position(const MEMO4FILE* memo, int32_t block)
{
    return static_cast<int64_t>(block) * memo->block_size;
}

// Blocks an entry of `length` text bytes occupies.
uint64_t blocks_for(const MEMO4FILE* memo, uint64_t length)
{
    const uint64_t size = static_cast<uint64_t>(memo->block_size);
    return (length + memo4entry_overhead(memo) + size - 1) / size;
}

// The block at which the entries of a memo file begin.
int32_t first_block(int32_t block_size)
{
    return block_size > static_cast<int32_t>(memo4header_size)
               ? 1
               : static_cast<int32_t>(memo4header_size) / block_size;
}

const char* memo_name(const MEMO4FILE* memo)
{
    return memo->file.name != nullptr ? memo->file.name : "Unknown Name";
}

// Reports damage at `block` of the memo file: what, the file, the block.
int16_t damaged(MEMO4FILE* memo, const char* what, int64_t block)
{
    char where[40];
    std::snprintf(where, sizeof where, "block %lld", static_cast<long long>(block));
    return e4describe(hub_of(memo), e4read, what, memo_name(memo), where);
}

int16_t no_memo_file(MEMO4FILE* memo)
{
    const char* table =
        memo->data != nullptr && memo->data->file.name != nullptr ? memo->data->file.name : "";
    return e4describe(hub_of(memo), e4read, "Memo field without a memo file:", table);
}

// Reads `length` bytes at `position` in transfers the file layer takes.
int16_t read_run(MEMO4FILE* memo, int64_t position, char* into, uint32_t length)
{
    while (length > 0)
    {
        const uint16_t n = static_cast<uint16_t>(length < transfer_max ? length : transfer_max);
        const int16_t rc = file4read_all(&memo->file, static_cast<int32_t>(position), into, n);
        if (rc != 0) return rc;
        position += n;
        into += n;
        length -= n;
    }
    return 0;
}

// Writes `length` bytes at `position` in transfers the file layer takes.
int16_t write_run(MEMO4FILE* memo, int64_t position, const char* from, uint32_t length)
{
    while (length > 0)
    {
        const uint16_t n = static_cast<uint16_t>(length < transfer_max ? length : transfer_max);
        const int16_t rc = file4write(&memo->file, static_cast<int32_t>(position), from, n);
        if (rc != 0) return rc;
        position += n;
        from += n;
        length -= n;
    }
    return 0;
}

// The length of the DBT text at `block`: the bytes before its end mark, or
// up to the end of the file when there is none (a lone 0x1A last in the
// file is not part of the text). -1 (reported when `report`) for a block at
// or past the end of the file or a read that fails.
int64_t dbt_length(MEMO4FILE* memo, int32_t block, bool report)
{
    HUB4* hub = hub_of(memo);
    if (e4pending(hub) || !file4open_test(&memo->file)) return -1;
    const int64_t start = block_position(memo, block);
    const int32_t file_length = file4len(&memo->file);
    if (file_length < 0 || e4pending(hub)) return -1;
    if (start >= file_length)
    {
        if (report) damaged(memo, "Memo block past the end of the memo file:", block);
        return -1;
    }
    char buffer[4096];
    bool mark_before = false; // the byte before this read was 0x1A
    for (int64_t at = start; at < file_length;)
    {
        const int64_t left = file_length - at;
        const uint16_t n = static_cast<uint16_t>(
            left < static_cast<int64_t>(sizeof buffer) ? left : sizeof buffer);
        if (file4read_all(&memo->file, static_cast<int32_t>(at), buffer, n) != 0)
        {
            if (!report) e4set(hub, 0);
            return -1;
        }
        for (uint16_t i = 0; i < n; i++)
        {
            const bool mark = static_cast<uint8_t>(buffer[i]) == memo4dbt_end;
            if (mark && mark_before) return at + i - 1 - start;
            mark_before = mark;
        }
        at += n;
    }
    return file_length - start - (mark_before ? 1 : 0);
}

// memo4file_read_part of a DBT text: its length is found first (the end
// mark), then the part is read.
int16_t read_dbt(MEMO4FILE* memo, int32_t block, char** text, uint32_t* length, uint32_t offset,
                 uint32_t maximum)
{
    HUB4* hub = hub_of(memo);
    const uint32_t held = *length;
    const int64_t entry_length = dbt_length(memo, block, true);
    if (entry_length < 0) return e4pending(hub) ? e4code(hub) : -1;
    uint32_t n = offset >= entry_length ? 0 : static_cast<uint32_t>(entry_length - offset);
    if (n > maximum) n = maximum;
    if (n > held)
    {
        char* grown = memo4text_alloc(hub, n);
        if (grown == nullptr) return e4memory;
        if (held > 0) memo4text_free(*text);
        *text = grown;
    }
    *length = n;
    return n == 0 ? 0 : read_run(memo, block_position(memo, block) + offset, *text, n);
}

// Writes the entry at `block`. With `room` the memo4entry_header bytes before
// `text` are scratch (storage of memo4text_alloc): header and text then go out
// in one transfer.
int16_t dump_entry(MEMO4FILE* memo, int32_t block, const char* text, uint32_t length, bool room)
{
    HUB4* hub = hub_of(memo);
    if (e4pending(hub)) return -1;
    const int64_t position = block_position(memo, block);
    if (block <= 0 || position + memo4entry_overhead(memo) + length > position_end)
        return e4describe(hub, e4write, "Memo entry beyond 2 GB positions:", memo_name(memo));
    if (memo->dbt)
    {
        // The text, then its end mark.
        const uint8_t end[2] = {memo4dbt_end, memo4dbt_end};
        const int16_t rc = write_run(memo, position, text, length);
        if (rc != 0) return rc;
        return file4write(&memo->file, static_cast<int32_t>(position + length), end, 2);
    }
    uint8_t header[memo4entry_header];
    x4put32_be(header, memo4type_text);
    x4put32_be(header + 4, length);
    if (room)
    {
        char* start = const_cast<char*>(text) - memo4entry_header;
        std::memcpy(start, header, sizeof header);
        return write_run(memo, position, start, memo4entry_header + length);
    }
    if (length <= small_entry - memo4entry_header)
    {
        char entry[small_entry];
        std::memcpy(entry, header, sizeof header);
        if (length > 0) std::memcpy(entry + memo4entry_header, text, length);
        return write_run(memo, position, entry, memo4entry_header + length);
    }
    const int16_t rc =
        write_run(memo, position, reinterpret_cast<const char*>(header), memo4entry_header);
    if (rc != 0) return rc;
    return write_run(memo, position + memo4entry_header, text, length);
}

// Decides where an entry of `total` bytes goes: in place when the entry at
// *block is at a usable block and occupies enough blocks, else at the next
// free block, which is advanced under the memo lock.
int16_t place_entry(MEMO4FILE* memo, int32_t* block, uint32_t total)
{
    HUB4* hub = hub_of(memo);
    const uint64_t needed = blocks_for(memo, total);
    if (!memo->dbt && *block >= first_block(memo->block_size))
    {
        const int32_t old = memo4len_part(memo, *block);
        if (e4pending(hub)) return -1;
        if (old >= 0 && blocks_for(memo, static_cast<uint32_t>(old)) >= needed) return 0;
    }

    const bool was_locked = memo->locked != 0;
    if (!was_locked)
    {
        const int16_t rc = memo4file_lock(memo);
        if (rc != 0) return rc;
    }
    int16_t rc = 0;
    uint8_t header[memo4entry_header];
    const uint16_t got = file4read(&memo->file, 0, header, sizeof header);
    if (e4pending(hub))
        rc = -1;
    else if (got < sizeof header)
        rc = file4read_error(&memo->file);
    int64_t next_free = 0;
    if (rc == 0)
    {
        next_free = memo4next_free(memo, header);
        int32_t length = file4len(&memo->file);
        const int32_t first = first_block(memo->block_size);
        if (length < 0 || e4pending(hub)) rc = -1;
        // A next free block inside the header or past 2 GB would make the
        // entry overwrite the header or wrap onto other entries.
        else if (next_free < first)
            rc = damaged(memo, "Memo file header damaged: next free block", next_free);
        else
        {
            // Bytes past the next free block are entries the header lost
            // count of (a damaged header, a program that wrote them without
            // advancing it): the entry goes past the file's end instead,
            // never over them.
            // (A file of the header alone ends where the first block begins,
            // whose start may lie inside the 512 header bytes.)
            int64_t end_block =
                length <= static_cast<int32_t>(memo4header_size)
                    ? first
                    : (static_cast<int64_t>(length) + memo->block_size - 1) / memo->block_size;
            if (next_free < end_block) next_free = end_block;
            // A DBT's texts are written under the memo lock (write_part), so
            // no writer that takes it leaves a next free block past the end
            // of the file: one there is damage or a file cut short, and the
            // text goes right after the end instead (following it would grow
            // the file to it, and texts without an end mark would run on
            // through the hole).
            if (memo->dbt && next_free > end_block) next_free = end_block;
            // A last DBT text without its end mark runs to the end of the
            // file: it gets the mark there first, or it would run on into
            // the new text.
            uint8_t last[2] = {memo4dbt_end, memo4dbt_end};
            if (memo->dbt && length > static_cast<int32_t>(memo4header_size))
            {
                rc = file4read_all(&memo->file, length - 2, last, 2);
                if (rc == 0 && (last[0] != memo4dbt_end || last[1] != memo4dbt_end))
                {
                    last[0] = last[1] = memo4dbt_end;
                    rc = file4write(&memo->file, length, last, 2);
                    length += 2;
                    end_block =
                        (static_cast<int64_t>(length) + memo->block_size - 1) / memo->block_size;
                    if (next_free < end_block) next_free = end_block;
                }
            }
            if (next_free * memo->block_size + memo4entry_overhead(memo) + total > position_end)
                rc = e4describe(hub, e4write, "Memo file would grow beyond 2 GB:", memo_name(memo));
        }
    }
    if (rc == 0)
    {
        memo4next_free_put(memo, header,
                           static_cast<uint32_t>(next_free + static_cast<int64_t>(needed)));
        rc = file4write(&memo->file, 0, header, 4);
    }
    if (!was_locked)
    {
        // The lock goes also after a failure; the failure stays the result.
        const int16_t saved = e4set(hub, 0);
        memo4file_unlock(memo);
        e4set(hub, saved);
    }
    if (rc != 0) return rc;
    *block = static_cast<int32_t>(next_free);
    return 0;
}

// memo4file_write_part with `room` as for dump_entry.
int16_t write_part(MEMO4FILE* memo, int32_t* block, const char* text, uint32_t total,
                   uint32_t offset, uint32_t length, bool room)
{
    HUB4* hub = hub_of(memo);
    if (e4pending(hub)) return -1;
    if (!file4open_test(&memo->file)) return no_memo_file(memo);
    if (offset != 0)
    {
        // A later part of an entry already placed: its text starts behind
        // the entry header.
        const int64_t position = block_position(memo, *block) + offset +
                                 (memo->dbt ? 0 : static_cast<int64_t>(memo4entry_header));
        if (*block <= 0 || offset > total || length > total - offset ||
            position + length > position_end)
            return e4describe(hub, e4parm, "Memo entry part outside its entry:", memo_name(memo));
        return write_run(memo, position, text, length);
    }
    if (total == 0)
    {
        *block = 0;
        return 0;
    }
    if (length > total) length = total;
    if (memo->dbt && length == total)
    {
        // The end mark must be the text's first 0x1A 0x1A: a text that holds
        // one, or ends with 0x1A, would read back cut short.
        bool marked = static_cast<uint8_t>(text[total - 1]) == memo4dbt_end;
        for (uint32_t i = 1; !marked && i < total; i++)
            marked = static_cast<uint8_t>(text[i]) == memo4dbt_end &&
                     static_cast<uint8_t>(text[i - 1]) == memo4dbt_end;
        if (marked)
            return e4describe(
                hub, e4parm,
                "A dBASE III memo text cannot hold 0x1A 0x1A or end with 0x1A:", memo_name(memo));
    }
    int16_t rc = 0;
    if (memo->dbt)
    {
        // The text goes out under the memo lock: then the next free block
        // never stands past the end of the file between two writers' steps.
        const bool was_locked = memo->locked != 0;
        rc = was_locked ? 0 : memo4file_lock(memo);
        if (rc != 0) return rc;
        rc = place_entry(memo, block, total);
        // A first part of a longer text: its end mark goes after the whole.
        if (rc == 0) rc = dump_entry(memo, *block, text, length, false);
        if (rc == 0 && length < total)
        {
            const uint8_t end[2] = {memo4dbt_end, memo4dbt_end};
            rc = file4write(&memo->file, static_cast<int32_t>(block_position(memo, *block) + total),
                            end, 2);
        }
        if (!was_locked)
        {
            const int16_t saved = e4set(hub, 0);
            memo4file_unlock(memo);
            e4set(hub, saved);
        }
        return rc;
    }
    rc = place_entry(memo, block, total);
    if (rc != 0) return rc;
    // The first part carries the whole entry's length in its header.
    if (length == total) return dump_entry(memo, *block, text, total, room) < 0 ? -1 : 0;
    rc = dump_entry(memo, *block, text, length, room);
    if (rc != 0) return -1;
    uint8_t size[4];
    x4put32_be(size, total);
    return file4write(&memo->file, static_cast<int32_t>(block_position(memo, *block) + 4), size, 4);
}

bool is_memo(const FIELD4* field)
{
    return field->memo != nullptr;
}

// Writes the field's text as its entry and stores the block number in the
// record buffer. `fresh`: the entry is placed anew whatever the field names
// (a record being appended must not rewrite another record's entry).
int16_t write_field(FIELD4* field, bool fresh)
{
    DATA4* data = field->data;
    HUB4* hub = data->hub;
    F4MEMO* memo = field->memo;
    const int32_t old = fresh ? 0 : f4long(field);
    int32_t block = old;
    int16_t rc = write_part(&data->memo_file, &block, memo->contents, memo->length, 0, memo->length,
                            memo->capacity > 0);
    if (rc != 0) return rc;
    const bool binary = memo->entry_type >= 0 ? memo->entry_type == memo4type_binary
                                              : field->type == 'G' && data->vfp;
    if (block > 0 && binary && !data->memo_file.dbt)
    {
        // A general field's entry is a picture: entry type 0, not text.
        uint8_t type[4];
        x4put32_be(type, memo4type_binary);
        rc = file4write(&data->memo_file.file,
                        static_cast<int32_t>(block_position(&data->memo_file, block)), type, 4);
        if (rc != 0) return rc;
    }
    if (block != old || fresh)
    {
        if (block == 0)
            f4blank(field);
        else if (f4binary(field))
            f4assign_long(field, block);
        else
        {
            // A narrow field that cannot show the number would hold stars.
            char digits[12];
            const int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(block));
            if (n > f4len(field))
                return e4describe(hub, e4write,
                                  "Memo block number too wide for the field:", f4name(field),
                                  data->file.name);
            f4assign_long(field, block);
        }
    }
    memo->changed = 0;
    return e4pending(hub) ? -1 : 0;
}

} // namespace

// ---- the two layouts --------------------------------------------------------------

uint32_t memo4entry_overhead(const MEMO4FILE* memo)
{
    return memo->dbt ? 2 : memo4entry_header;
}

uint32_t memo4next_free(const MEMO4FILE* memo, const uint8_t* header)
{
    return memo->dbt ? x4get32(header) : x4get32_be(header);
}

void memo4next_free_put(const MEMO4FILE* memo, uint8_t* header, uint32_t block)
{
    if (memo->dbt)
        x4put32(header, block);
    else
        x4put32_be(header, block);
}

// ---- text storage ----------------------------------------------------------------

char* memo4text_alloc(HUB4* hub, uint32_t length)
{
    // Texts may exceed the 64 KB of u4alloc: they come from the heap directly.
    const size_t size = static_cast<size_t>(length) + memo4entry_header + 1;
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr)
    {
        e4(hub, e4memory, nullptr);
        return nullptr;
    }
    block[memo4entry_header + length] = 0;
    return block + memo4entry_header;
}

void memo4text_free(char* text)
{
    if (text != nullptr && text != f4memo_null_char) std::free(text - memo4entry_header);
}

// ---- the memo file ----------------------------------------------------------------

int16_t memo4file_open(MEMO4FILE* memo, DATA4* data, const char* name)
{
    HUB4* hub = data->hub;
    memo->data = data;
    memo->locked = 0;
    memo->block_size = 0;
    if (file4open(&memo->file, hub, name, 1) != 0)
    {
        memo->file.handle = -1;
        return -1;
    }
    file4optimize(&memo->file, hub->optimize, opt4other);
    uint8_t header[memo4entry_header];
    const uint16_t got = file4read(&memo->file, 0, header, sizeof header);
    int16_t rc = 0;
    const uint16_t size = x4get16_be(header + 6);
    if (e4pending(hub))
        rc = -1;
    else if (got < (memo->dbt ? 4 : sizeof header))
        rc = e4describe(hub, e4read, "Memo file header cut short:", name);
    else if (memo->dbt)
    {
        // No block size in the header: always 512. The next free block is
        // checked when an entry is placed.
        memo->block_size = memo4dbt_block;
        return 0;
    }
    else if (x4get16_be(header + 4) != 0 || size == 0 || size > 0x7FFF)
    {
        char text[48];
        std::snprintf(text, sizeof text, "block size %lu",
                      static_cast<unsigned long>(x4get32_be(header + 4)));
        rc = e4describe(hub, e4read, "Memo file header damaged:", name, text);
    }
    if (rc != 0)
    {
        file4close(&memo->file);
        return rc;
    }
    memo->block_size = static_cast<int16_t>(size);
    return 0;
}

int16_t memo4file_create(MEMO4FILE* memo, HUB4* hub, DATA4* data, const char* name)
{
    memo->data = data;
    memo->locked = 0;
    memo->file.handle = -1;
    if (e4pending(hub)) return -1;
    const int16_t size = memo->dbt ? memo4dbt_block : hub->memo_block_size;
    if (size < memo4block_min || size > memo4block_max)
    {
        char text[24];
        std::snprintf(text, sizeof text, "%d", size);
        return e4describe(hub, e4parm, "Memo block size must be 32 to 16384:", text);
    }
    const char* base = name != nullptr ? name : (data != nullptr ? data->file.name : nullptr);
    if (base == nullptr) return e4(hub, e4parm, "memo4file_create needs a name or a data file");
    char work[u4name_work_size];
    const char* ext = name == nullptr ? "TMP" : memo->dbt ? "DBT" : "FPT";
    if (u4name_work(hub, work, base, ext, e4create) != 0) return -1;
    u4name_ext(work, sizeof work, ext, 1);

    int16_t rc;
    if (name == nullptr)
    {
        // A work file: one left behind by an earlier run is replaced, and a
        // failure only returns a code.
        const int16_t safety = hub->safety;
        const int16_t create_error = hub->create_error;
        hub->safety = 0;
        hub->create_error = 0;
        rc = file4create(&memo->file, hub, work, 1);
        hub->safety = safety;
        hub->create_error = create_error;
        if (rc > 0) e4set(hub, 0);
        if (rc == 0) memo->file.is_temp = 1;
    }
    else
        rc = file4create(&memo->file, hub, work, 1);
    if (rc != 0)
    {
        memo->file.handle = -1;
        return -1;
    }
    memo->block_size = size;
    uint8_t header[memo4entry_header] = {};
    memo4next_free_put(memo, header, static_cast<uint32_t>(first_block(size)));
    if (!memo->dbt) x4put16_be(header + 6, static_cast<uint16_t>(size));
    rc = file4write(&memo->file, 0, header, sizeof header);
    if (rc == 0) rc = file4len_set(&memo->file, memo4header_size);
    return rc;
}

int16_t memo4file_read(MEMO4FILE* memo, int32_t block, char** text, uint32_t* length)
{
    return memo4file_read_part(memo, block, text, length, 0, 0xFFFFFFFFu);
}

int16_t memo4file_read_part(MEMO4FILE* memo, int32_t block, char** text, uint32_t* length,
                            uint32_t offset, uint32_t maximum)
{
    HUB4* hub = hub_of(memo);
    if (e4pending(hub)) return -1;
    const uint32_t held = *length;
    if (block <= 0)
    {
        *length = 0;
        return 0;
    }
    if (!file4open_test(&memo->file)) return no_memo_file(memo);
    const int64_t position = block_position(memo, block);
    if (position > position_end - static_cast<int64_t>(memo4entry_header))
        return damaged(memo, "Memo block past the end of the memo file:", block);
    if (block < first_block(memo->block_size))
    {
        // A damaged reference, or a header whose block size is not the one
        // the references were counted in.
        char where[64];
        std::snprintf(where, sizeof where, "block %ld of %d bytes", static_cast<long>(block),
                      memo->block_size);
        return e4describe(hub, e4read, "Memo entry inside the memo file's header:", memo_name(memo),
                          where);
    }
    if (memo->dbt) return read_dbt(memo, block, text, length, offset, maximum);

    // One transfer takes the entry header and, when the caller holds storage
    // and reads from the start, as much of the text as that storage holds.
    uint8_t local[memo4entry_header];
    const bool into_storage = offset == 0 && held > 0;
    char* first = into_storage ? *text - memo4entry_header : reinterpret_cast<char*>(local);
    int64_t want = memo4entry_header;
    if (into_storage) want += held < first_read_max ? held : first_read_max;
    if (want > position_end - position) want = position_end - position;
    const uint16_t got =
        file4read(&memo->file, static_cast<int32_t>(position), first, static_cast<uint16_t>(want));
    if (e4pending(hub)) return -1;
    if (got < memo4entry_header)
        return damaged(memo, "Memo block past the end of the memo file:", block);

    // Entry types other than text and binary are not read as texts.
    const uint32_t type = x4get32_be(reinterpret_cast<uint8_t*>(first));
    if (type != memo4type_text && type != memo4type_binary)
    {
        char what[64];
        std::snprintf(what, sizeof what,
                      "Memo entry of unknown type %lu:", static_cast<unsigned long>(type));
        return damaged(memo, what, block);
    }
    const uint32_t entry_length = x4get32_be(reinterpret_cast<uint8_t*>(first) + 4);
    uint32_t n = offset >= entry_length ? 0 : entry_length - offset;
    if (n > maximum) n = maximum;
    uint32_t have = into_storage ? got - memo4entry_header : 0;
    if (have > n) have = n;
    if (n > have)
    {
        // The whole part must lie inside the file before memory is asked for it.
        const int64_t end = position + memo4entry_header + offset + n;
        const int32_t file_length = end > position_end ? 0 : file4len(&memo->file);
        if (e4pending(hub)) return -1;
        if (end > position_end || end > file_length)
            return damaged(memo, "Memo entry runs past the end of the memo file:", block);
    }
    char* into = *text;
    if (n > held)
    {
        char* grown = memo4text_alloc(hub, n);
        if (grown == nullptr) return e4memory;
        if (have > 0) std::memcpy(grown, *text, have);
        if (held > 0) memo4text_free(*text);
        *text = grown;
        into = grown;
    }
    *length = n;
    if (n == have) return 0;
    return read_run(memo, position + memo4entry_header + offset + have, into + have, n - have);
}

int16_t memo4file_write(MEMO4FILE* memo, int32_t* block, const char* text, uint32_t length)
{
    return write_part(memo, block, text, length, 0, length, false);
}

int16_t memo4file_write_part(MEMO4FILE* memo, int32_t* block, const char* text, uint32_t total,
                             uint32_t offset, uint32_t length)
{
    return write_part(memo, block, text, total, offset, length, false);
}

int16_t memo4file_dump(MEMO4FILE* memo, int32_t block, const char* text, uint32_t length)
{
    return dump_entry(memo, block, text, length, false);
}

namespace
{
// One word of the entry header at `block` (0 its type, 4 its length), or -1
// when the file cannot be read there or the word is past 31 bits.
int32_t entry_word(MEMO4FILE* memo, int32_t block, int word_at)
{
    HUB4* hub = hub_of(memo);
    if (e4pending(hub) || !file4open_test(&memo->file)) return -1;
    const int64_t position = block_position(memo, block);
    if (position > position_end - static_cast<int64_t>(memo4entry_header)) return -1;
    uint8_t header[memo4entry_header];
    const uint16_t got =
        file4read(&memo->file, static_cast<int32_t>(position), header, sizeof header);
    if (e4pending(hub) || got < sizeof header) return -1;
    const uint32_t value = x4get32_be(header + word_at);
    return value > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(value);
}
} // namespace

int32_t memo4len_part(MEMO4FILE* memo, int32_t block)
{
    if (block <= 0) return 0;
    return memo->dbt ? static_cast<int32_t>(dbt_length(memo, block, false))
                     : entry_word(memo, block, 4);
}

int32_t memo4type_part(MEMO4FILE* memo, int32_t block)
{
    if (block <= 0) return -1;
    if (memo->dbt) return dbt_length(memo, block, false) < 0 ? -1 : memo4type_text;
    return entry_word(memo, block, 0);
}

int16_t memo4file_lock(MEMO4FILE* memo)
{
    if (memo->locked) return 0;
    if (!file4open_test(&memo->file)) return -1;
    HUB4* hub = hub_of(memo);
    // Placing an entry cannot be given up half-way unless the operation's
    // journal puts back what was written before it: without one, wait for the
    // lock however long it takes; with one, as long as the context allows.
    // Both bytes, always in this order: this engine's byte first, so that two
    // programs of this engine never hold one each; then byte 0, which other
    // programs take for the same purpose.
    const int16_t attempts = hub->lock_attempts;
    if (memo->file.journal == nullptr) hub->lock_attempts = -1;
    int16_t rc = file4lock(&memo->file, memo4lock_byte, 1);
    if (rc == 0)
    {
        rc = file4lock(&memo->file, memo4lock_byte_other, 1);
        if (rc != 0)
        {
            const int16_t saved = e4set(hub, 0);
            file4unlock(&memo->file, memo4lock_byte, 1);
            e4set(hub, saved);
        }
    }
    hub->lock_attempts = attempts;
    if (rc == 0)
    {
        memo->locked = 1;
        file4refresh(&memo->file);
    }
    return rc;
}

int16_t memo4file_unlock(MEMO4FILE* memo)
{
    if (!memo->locked) return 0;
    // Byte 0 first: this engine's byte guards both until the last moment.
    int16_t rc = file4unlock(&memo->file, memo4lock_byte_other, 1);
    if (rc == 0) rc = file4unlock(&memo->file, memo4lock_byte, 1);
    if (rc == 0) memo->locked = 0;
    return rc;
}

// ---- memo field values ------------------------------------------------------------

int16_t f4memo_set_len(FIELD4* field, uint32_t length)
{
    if (!is_memo(field)) return -1;
    HUB4* hub = field->data->hub;
    if (e4pending(hub)) return -1;
    F4MEMO* memo = field->memo;
    if (memo->capacity < length)
    {
        char* grown = memo4text_alloc(hub, length);
        if (grown == nullptr)
        {
            f4memo_free(field);
            return e4memory;
        }
        if (memo->capacity > 0) memo4text_free(memo->contents);
        memo->contents = grown;
        memo->capacity = length;
    }
    memo->length = length;
    if (memo->capacity == 0)
        memo->contents = f4memo_null_char;
    else
        memo->contents[length] = 0;
    memo->unread = 0;
    memo->changed = 1;
    field->data->changed = 1;
    return 0;
}

int16_t f4memo_assign_n(FIELD4* field, const char* text, uint32_t length)
{
    if (!is_memo(field))
    {
        f4assign_n(field, text, length > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length));
        return 0;
    }
    if (e4pending(field->data->hub)) return -1;
    F4MEMO* memo = field->memo;
    // The text may be part of the field's own: it is moved into place before
    // the NUL goes behind it (storage that holds it needs no growing).
    if (length > 0 && length <= memo->capacity) std::memmove(memo->contents, text, length);
    const bool copied = length > 0 && length <= memo->capacity;
    const int16_t rc = f4memo_set_len(field, length);
    if (rc != 0) return rc;
    if (length > 0 && !copied) std::memcpy(memo->contents, text, length);
    return 0;
}

int16_t f4memo_assign(FIELD4* field, const char* text)
{
    return f4memo_assign_n(field, text, static_cast<uint32_t>(std::strlen(text)));
}

int16_t f4memo_read(FIELD4* field)
{
    DATA4* data = field->data;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    F4MEMO* memo = field->memo;
    memo->changed = 0;
    if (data->recno <= 0)
    {
        memo->length = 0;
        if (memo->capacity > 0) memo->contents[0] = 0;
        return 0;
    }
    if (hub->read_lock)
    {
        const int16_t rc = d4validate_memo_ids(data);
        if (rc != 0) return rc;
    }
    return f4memo_read_low(field) != 0 ? -1 : 0;
}

int16_t f4memo_read_low(FIELD4* field)
{
    DATA4* data = field->data;
    if (e4pending(data->hub)) return -1;
    F4MEMO* memo = field->memo;
    char* text = memo->contents;
    uint32_t length = memo->capacity;
    const int16_t rc = memo4file_read(&data->memo_file, f4long(field), &text, &length);
    // The read may have replaced the storage, also when it then failed.
    memo->contents = text;
    if (length > memo->capacity) memo->capacity = length;
    memo->length = rc == 0 ? length : 0;
    if (memo->capacity > 0)
        memo->contents[memo->length] = 0;
    else
        memo->contents = f4memo_null_char;
    return rc;
}

char* f4memo_ptr(FIELD4* field)
{
    if (!is_memo(field)) return f4ptr(field);
    F4MEMO* memo = field->memo;
    if (memo->unread)
    {
        if (f4memo_read(field) != 0) return nullptr;
        memo->unread = 0;
    }
    return memo->contents;
}

char* f4memo_str(FIELD4* field)
{
    return is_memo(field) ? f4memo_ptr(field) : f4str(field);
}

uint32_t f4memo_len(FIELD4* field)
{
    if (!is_memo(field)) return f4len(field);
    F4MEMO* memo = field->memo;
    if (memo->unread)
    {
        if (f4memo_read(field) != 0) return 0;
        memo->unread = 0;
    }
    return memo->length;
}

uint32_t f4memo_ncpy(FIELD4* field, char* destination, uint32_t size)
{
    if (size == 0) return 0;
    if (!is_memo(field))
        return f4ncpy(field, destination, size > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(size));
    HUB4* hub = field->data->hub;
    if (e4pending(hub)) return 0;
    e4set(hub, 0);
    uint32_t n = f4memo_len(field);
    const char* text = f4memo_ptr(field);
    if (text == nullptr) n = 0;
    if (size <= n) n = size - 1;
    if (n > 0) std::memcpy(destination, text, n);
    destination[n] = 0;
    return n;
}

void f4memo_free(FIELD4* field)
{
    F4MEMO* memo = field->memo;
    if (memo == nullptr) return;
    if (memo->capacity > 0) memo4text_free(memo->contents);
    memo->contents = f4memo_null_char;
    memo->capacity = 0;
    memo->length = 0;
    memo->unread = 1;
}

void f4memo_reset(FIELD4* field)
{
    F4MEMO* memo = field->memo;
    if (memo == nullptr) return;
    memo->length = 0;
    memo->unread = 1;
}

int16_t f4memo_update(FIELD4* field)
{
    if (e4pending(field->data->hub)) return -1;
    return field->memo != nullptr && field->memo->changed ? f4memo_write(field) : 0;
}

int16_t f4memo_write(FIELD4* field)
{
    if (!is_memo(field)) return 0;
    DATA4* data = field->data;
    if (e4pending(data->hub)) return -1;
    const int16_t rc = d4validate_memo_ids(data);
    if (rc != 0) return rc;
    return write_field(field, false);
}

// ---- table-level memo operations -----------------------------------------------

int16_t d4validate_memo_ids(DATA4* data)
{
    if (data == nullptr) return -1;
    // The references are copied into the record: the rest of it must be there.
    if (d4record_load(data) < 0) return -1;
    if (data->old_locked) return 0;
    if (data->recno > 0)
    {
        const int16_t rc = d4lock_record(data, data->recno);
        if (rc != 0) return rc;
    }
    if (d4read_old(data, data->recno) < 0) return -1;
    // The whole field is the reference, whatever its width.
    for (int16_t i = 0; i < data->memo_count; i++)
    {
        const FIELD4* field = data->memos[i].field;
        std::memcpy(data->record + field->offset, data->old_record + field->offset, field->length);
    }
    data->old_locked = 1;
    return 0;
}

int16_t d4memo_append(DATA4* data)
{
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    for (int16_t i = 0; i < data->memo_count; i++)
    {
        FIELD4* field = data->memos[i].field;
        F4MEMO* memo = &data->memos[i];
        // A text not read yet is that of the entry the buffer names (another
        // record's): the new record gets a copy of its own.
        if (memo->unread)
        {
            if (f4memo_read_low(field) != 0) return -1;
            memo->unread = 0;
        }
        const int16_t rc = write_field(field, true);
        if (rc != 0) return rc;
    }
    return 0;
}
