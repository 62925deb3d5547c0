// opt4file.cpp: the cache's blocks and the transfers through them: lookup,
// taking a block (evicting the least recently used one of the class that gives
// way first), writing changed blocks out into the gathered run and the run to
// the disk, reading (with read-ahead), writing, shortening and flushing. The
// records, their invariants and the cache's life are described in opt4.h.
//
// Where the cache reads or writes the disk itself it turns the file's
// do_buffer off for that one call, so that the file layer goes straight to the
// disk. Bytes the disk does not hold yet but the cache knows belong to the
// file (a known `len` beyond the disk's end, a hole left by a write past the
// end) read as zeros, as they will once the file is written out.

#include "engine/base/opt4.h"

#include "engine/base/file4.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{
OPT4& opt_of(const FILE4* file)
{
    return file->hub->opt;
}

OPT4BLOCK* block_of(LINK4* lru_link)
{
    return reinterpret_cast<OPT4BLOCK*>(reinterpret_cast<char*>(lru_link) -
                                        offsetof(OPT4BLOCK, lru_link));
}

OPT4BLOCK* first_block(const LIST4* list)
{
    LINK4* link = static_cast<LINK4*>(l4first(list));
    return link != nullptr ? block_of(link) : nullptr;
}

OPT4BLOCK* next_block(const LIST4* list, OPT4BLOCK* block)
{
    LINK4* link = static_cast<LINK4*>(l4next(list, &block->lru_link));
    return link != nullptr ? block_of(link) : nullptr;
}

// Writes are held back: the file layer leaves the disk write to the cache.
bool behind(const FILE4* file)
{
    return file->do_buffer && file->write_opt && file->buffer_writes;
}

// Another program may change the file under us: blocks that hold no changes
// of ours may be stale and are read again where the disk must be seen.
bool others_may_write(const FILE4* file)
{
    return !file->is_exclusive && !file->is_read_only && !behind(file);
}

void to_recent_end(LIST4* list, OPT4BLOCK* block)
{
    if (list->last == &block->lru_link) return;
    l4remove(list, &block->lru_link);
    l4add(list, &block->lru_link);
}

void hash_in(OPT4& opt, OPT4BLOCK* block, FILE4* file, int32_t position)
{
    block->file = file;
    block->position = position;
    l4add(&opt.hash_lists[opt4file_hash(file, position)], block);
}

// A block that holds nothing goes to the front of free_list, to be handed out
// next.
void free_block(OPT4& opt, LIST4* list, OPT4BLOCK* block)
{
    if (block->file != nullptr)
        l4remove(&opt.hash_lists[opt4file_hash(block->file, block->position)], block);
    l4remove(list, &block->lru_link);
    opt4block_clear(block);
    l4add_before(&opt.free_list, l4first(&opt.free_list), &block->lru_link);
}

void empty_run(OPT4& opt)
{
    opt.write_count = 0;
    opt.write_start = 0;
    opt.write_end = 0;
    opt.write_file = nullptr;
}

// Flushes the gathered run when it holds bytes of `file` that a disk read of
// [pos, pos + count) would otherwise miss.
int16_t flush_overlap(OPT4& opt, const FILE4* file, int64_t pos, int64_t count)
{
    if (opt.write_count == 0 || opt.write_file != file) return 0;
    if (pos + count < opt.write_start || pos >= opt.write_end) return 0;
    return opt4flush_write_buffer(&opt);
}

// Reads up to `count` bytes at `pos` from the disk. Returns the bytes that
// belong to the file there, or -1 after a failure (reported by the file layer).
int32_t read_direct(OPT4& opt, FILE4* file, int32_t pos, char* to, uint32_t count)
{
    if (flush_overlap(opt, file, pos, count) != 0) return -1;
    int64_t n = 0;
    if (file->on_disk)
    {
        const int16_t saved = file->do_buffer;
        file->do_buffer = 0;
        opt.busy++;
        n = file4read(file, pos, to, static_cast<uint16_t>(count));
        opt.busy--;
        file->do_buffer = saved;
        if (e4pending(file->hub)) return -1;
    }
    if (file->len >= 0)
    {
        // The known length rules: bytes past it are not the file's, and bytes
        // before it that the disk does not have yet are zeros.
        const int64_t limit = std::clamp<int64_t>(static_cast<int64_t>(file->len) - pos, 0, count);
        if (n > limit) n = limit;
        if (n < limit) std::memset(to + n, 0, static_cast<size_t>(limit - n));
        n = limit;
    }
    return static_cast<int32_t>(n);
}

// Gathers a changed block into the run, flushing the run first when the
// block does not continue it. 0, or -1 with the block still changed.
int16_t gather(OPT4& opt, OPT4BLOCK* block)
{
    // A read-ahead in progress must not hand out the disk's older bytes for
    // a block that leaves the cache now.
    if (opt.read_filling && block->file == opt.read_file && block->position >= opt.read_start &&
        static_cast<int64_t>(block->position) <
            static_cast<int64_t>(opt.read_start) + opt.buffer_size)
        std::memcpy(opt.read_buffer + (block->position - opt.read_start), block->data, block->used);

    if (block->used == 0)
    {
        block->changed = 0;
        return 0;
    }
    const bool continues = opt.write_count != 0 && opt.write_file == block->file &&
                           opt.write_count < opt.blocks_per_buffer &&
                           block->position == opt.write_end;
    if (!continues)
    {
        if (opt.write_count != 0 && opt4flush_write_buffer(&opt) != 0) return -1;
        opt.write_file = block->file;
        opt.write_start = block->position;
        opt.write_end = block->position;
    }
    std::memcpy(opt.write_buffer + (block->position - opt.write_start), block->data, block->used);
    opt.write_end += block->used;
    opt.write_count++;
    block->changed = 0;
    return 0;
}

// A file's first block goes out after its others in a flush: it holds the
// header, whose numbers (a table's record count, a memo file's next free
// block, an index's free list) must not name bytes that have not reached the
// disk. When a write before it fails, the run that failed stays in the write
// buffer and the first block is not gathered behind it: the header on disk
// keeps its old numbers. (A block that leaves to make room goes in least
// recently used order; an append changes its record before the header, so
// the record's block is the older.)
bool by_file_and_position(const OPT4BLOCK* a, const OPT4BLOCK* b)
{
    if (a->file != b->file) return a->file < b->file;
    if ((a->position == 0) != (b->position == 0)) return b->position == 0;
    return a->position < b->position;
}

// The class list that gives up a block next, or none when every list is empty.
LIST4* choose_victim_list(OPT4& opt)
{
    for (;;)
    {
        LIST4* chosen = opt.evict_order[0];
        if (opt.evict_order[2]->n_link > opt.evict_floor)
            chosen = opt.evict_order[2];
        else if (opt.evict_order[1]->n_link > opt.evict_floor)
            chosen = opt.evict_order[1];
        if (chosen->n_link > 0) return chosen;
        if (opt.evict_floor == 0) return nullptr;
        opt.evict_floor--;
    }
}

// An empty block, already at the most recently used end of the file's class
// list, for the caller to fill and hash in; none when no block could be had
// (a victim whose write-out failed stays as it was).
OPT4BLOCK* take_block(OPT4& opt, FILE4* file)
{
    LIST4* own = opt4file_find_list(file);
    if (own == nullptr) return nullptr;
    OPT4BLOCK* block = first_block(&opt.free_list);
    if (block != nullptr)
        l4remove(&opt.free_list, &block->lru_link);
    else
    {
        if (++opt.steal_count > 10) d4update_prio(file->hub);
        LIST4* from = choose_victim_list(opt);
        if (from == nullptr) return nullptr;
        block = first_block(from);
        if (block->changed && gather(opt, block) != 0) return nullptr;
        l4remove(&opt.hash_lists[opt4file_hash(block->file, block->position)], block);
        l4remove(from, &block->lru_link);
        opt4block_clear(block);
    }
    l4add(own, &block->lru_link);
    return block;
}

// Gives back a block taken for `file` that could not be filled.
void untake_block(OPT4& opt, FILE4* file, OPT4BLOCK* block)
{
    l4remove(opt4file_find_list(file), &block->lru_link);
    opt4block_clear(block);
    l4add_before(&opt.free_list, l4first(&opt.free_list), &block->lru_link);
}

// A partial block of a file whose known length reaches further holds zeros
// up to that length (or its end).
void extend_to_len(const OPT4& opt, const FILE4* file, OPT4BLOCK* block)
{
    if (file->len < 0 || block->used >= opt.block_size) return;
    const int64_t limit =
        std::min<int64_t>(opt.block_size, static_cast<int64_t>(file->len) - block->position);
    if (limit <= block->used) return;
    std::memset(block->data + block->used, 0, static_cast<size_t>(limit - block->used));
    block->used = static_cast<uint16_t>(limit);
}

// Reads a block's bytes from the disk again. false after a failure, with the
// block dropped.
bool reread(OPT4& opt, FILE4* file, OPT4BLOCK* block)
{
    const int32_t n = read_direct(opt, file, block->position, block->data, opt.block_size);
    if (n < 0)
    {
        free_block(opt, opt4file_find_list(file), block);
        return false;
    }
    block->used = static_cast<uint16_t>(n);
    return true;
}

// Reads a whole buffer around the block at `pos` and hands it out into
// blocks, the last block read first.
void read_ahead(OPT4& opt, FILE4* file, int32_t pos)
{
    const int32_t bs = static_cast<int32_t>(opt.block_size);
    const int32_t back = static_cast<int32_t>(opt.buffer_size) - bs;
    int32_t start = pos;
    if (static_cast<int64_t>(pos) + bs <= INT32_MAX &&
        opt4file_return_block(file, pos + bs, opt4file_hash(file, pos + bs)) != nullptr)
        start = pos > back ? pos - back : 0; // going backward: the buffer ends at pos
    const int32_t n = read_direct(opt, file, start, opt.read_buffer, opt.buffer_size);
    if (n <= 0) return;

    opt.read_start = start;
    opt.read_file = file;
    opt.read_filling = 1;
    const int32_t last = start + (n - 1) / bs * bs;
    for (int32_t at = last; at >= start; at -= bs)
    {
        OPT4BLOCK* block = opt4file_return_block(file, at, opt4file_hash(file, at));
        if (block != nullptr)
        {
            if (at != last) to_recent_end(opt4file_find_list(file), block);
            continue;
        }
        block = take_block(opt, file);
        if (block == nullptr) break;
        const int32_t used = at == last ? n - (at - start) : bs;
        std::memcpy(block->data, opt.read_buffer + (at - start), static_cast<size_t>(used));
        block->used = static_cast<uint16_t>(used);
        hash_in(opt, block, file, at);
    }
    opt.read_filling = 0;
    opt.read_file = nullptr;
}

bool reads_ahead(const OPT4& opt, const FILE4* file)
{
    return (opt.read_ahead == 1 && file->opt_type == opt4dbf) ||
           (opt.read_ahead >= 2 && file->opt_type == opt4index);
}

// One read of at most block_count * block_size bytes.
uint16_t read_piece(FILE4* file, int32_t pos, char* to, uint32_t len)
{
    OPT4& opt = opt_of(file);
    if (file->len >= 0)
        len = static_cast<uint32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(file->len) - pos, 0, len));
    const int32_t bs = static_cast<int32_t>(opt.block_size);
    int32_t offset = pos & (bs - 1);
    int32_t at = pos - offset;
    uint32_t copied = 0;
    while (copied < len)
    {
        OPT4BLOCK* block = opt4file_return_block(file, at, opt4file_hash(file, at));
        if (block == nullptr)
        {
            if (reads_ahead(opt, file))
            {
                read_ahead(opt, file, at);
                if (e4pending(file->hub)) break;
                block = opt4file_return_block(file, at, opt4file_hash(file, at));
            }
            if (block == nullptr)
            {
                block = take_block(opt, file);
                if (block == nullptr) break;
                const int32_t n = read_direct(opt, file, at, block->data, opt.block_size);
                if (n < 0)
                {
                    untake_block(opt, file, block);
                    break;
                }
                block->used = static_cast<uint16_t>(n);
                hash_in(opt, block, file, at);
            }
        }
        else if (!block->changed && others_may_write(file) &&
                 (opt.moving_to_disk ||
                  (block->used < bs && offset + (len - copied) > block->used)))
        {
            // The disk must be seen, or a short last block may have grown.
            if (!reread(opt, file, block)) break;
        }
        extend_to_len(opt, file, block);
        to_recent_end(opt4file_find_list(file), block);

        if (block->used > offset)
        {
            const uint32_t n = std::min<uint32_t>(len - copied, block->used - offset);
            std::memcpy(to + copied, block->data + offset, n);
            copied += n;
        }
        if (block->used < bs) break;
        offset = 0;
        if (static_cast<int64_t>(at) + bs > INT32_MAX) break;
        at += bs;
    }
    return static_cast<uint16_t>(copied);
}

// One write of at most block_count * block_size bytes.
uint16_t write_piece(FILE4* file, int32_t pos, uint32_t len, const char* from, int16_t changed)
{
    OPT4& opt = opt_of(file);
    const int32_t bs = static_cast<int32_t>(opt.block_size);
    int32_t offset = pos & (bs - 1);
    int32_t at = pos - offset;
    uint32_t taken = 0;
    while (taken < len)
    {
        const uint32_t here = std::min<uint32_t>(static_cast<uint32_t>(bs - offset), len - taken);
        OPT4BLOCK* block = opt4file_return_block(file, at, opt4file_hash(file, at));
        if (block == nullptr)
        {
            block = take_block(opt, file);
            if (block == nullptr) break;
            if (here < static_cast<uint32_t>(bs))
            {
                // Part of the block is written: the rest comes from the file
                // (nothing when the block lies beyond its end).
                int32_t n = 0;
                if (file->len < 0 || at < file->len)
                    n = read_direct(opt, file, at, block->data, opt.block_size);
                if (n < 0)
                {
                    untake_block(opt, file, block);
                    break;
                }
                block->used = static_cast<uint16_t>(n);
            }
            else
            {
                const int32_t length = file4len(file);
                if (length < 0)
                {
                    untake_block(opt, file, block);
                    break;
                }
                block->used =
                    static_cast<int64_t>(at) + bs <= length ? static_cast<uint16_t>(bs) : 0;
            }
            hash_in(opt, block, file, at);
        }
        else if (static_cast<uint32_t>(offset) > block->used && !block->changed &&
                 others_may_write(file))
        {
            // A gap after a short last block: what lies there is on the disk.
            if (!reread(opt, file, block)) break;
        }
        extend_to_len(opt, file, block);
        if (static_cast<uint32_t>(offset) > block->used)
            std::memset(block->data + block->used, 0, offset - block->used);

        to_recent_end(opt4file_find_list(file), block);
        if (changed) block->changed = 1;
        std::memcpy(block->data + offset, from + taken, here);
        const uint32_t end = offset + here;
        if (end > block->used)
        {
            const int64_t file_end = static_cast<int64_t>(at) + end;
            if (file->len < 0 || file_end > file->len)
            {
                block->used = static_cast<uint16_t>(end);
                if (file->len >= 0 || behind(file)) file->len = static_cast<int32_t>(file_end);
            }
            else
            {
                // The known length goes on beyond the written bytes: zeros.
                const int64_t limit = std::min<int64_t>(bs, static_cast<int64_t>(file->len) - at);
                std::memset(block->data + end, 0, static_cast<size_t>(limit - end));
                block->used = static_cast<uint16_t>(limit);
            }
        }
        taken += here;
        if (block->used < bs) break;
        offset = 0;
        if (static_cast<int64_t>(at) + bs > INT32_MAX) break;
        at += bs;
    }
    return static_cast<uint16_t>(taken);
}

// Writes out the changed blocks of `list` that belong to `file` (any file
// when none), neighbours in one disk write; with `do_free` frees every such
// block that holds no unwritten changes afterwards. 0 or -1.
int16_t flush_blocks(OPT4& opt, LIST4* list, const FILE4* file, int16_t do_free)
{
    int32_t n = 0;
    for (OPT4BLOCK* b = first_block(list); b != nullptr; b = next_block(list, b))
        if (b->changed && (file == nullptr || b->file == file)) opt.flush_order[n++] = b;
    std::sort(opt.flush_order, opt.flush_order + n, by_file_and_position);

    // A write that fails (reported by the file layer) does not stop the
    // others: the error is put aside while the remaining blocks are tried,
    // and a second pass tries the blocks left over once more (the run that
    // failed is then attempted again too). The first failure is put back.
    HUB4* hub = nullptr;
    int16_t failure = 0;
    for (int pass = 0; pass < 2; pass++)
    {
        bool failed = false;
        for (int32_t i = 0; i < n; i++)
        {
            OPT4BLOCK* b = opt.flush_order[i];
            if (!b->changed || gather(opt, b) == 0) continue;
            hub = b->file->hub;
            if (failure == 0) failure = e4pending(hub) ? hub->error_code : -1;
            e4set(hub, 0);
            failed = true;
        }
        if (!failed) break;
    }
    if (failure != 0)
    {
        // The run the last pass gathered goes out too before the failure is
        // put back (afterwards every write would be refused).
        if (opt4flush_write_buffer(&opt) != 0) e4set(hub, 0);
        e4set(hub, failure);
    }
    const int16_t rc = failure != 0 ? -1 : 0;

    if (do_free)
    {
        // A block whose write failed keeps its bytes: freeing it would lose them.
        OPT4BLOCK* next = nullptr;
        for (OPT4BLOCK* b = first_block(list); b != nullptr; b = next)
        {
            next = next_block(list, b);
            if (!b->changed && (file == nullptr || b->file == file)) free_block(opt, list, b);
        }
    }
    return rc;
}
} // namespace

uint32_t opt4file_hash(const FILE4* file, int32_t pos)
{
    const OPT4& opt = opt_of(file);
    const uint32_t start = static_cast<uint32_t>(file->hash_init) + static_cast<uint32_t>(pos);
    return (start >> opt.block_bits) & opt.hash_mask;
}

OPT4BLOCK* opt4file_return_block(const FILE4* file, int32_t pos, uint32_t slot)
{
    if (!file->do_buffer) return nullptr;
    const LIST4* list = &opt_of(file).hash_lists[slot];
    for (void* on = l4first(list); on != nullptr; on = l4next(list, on))
    {
        OPT4BLOCK* block = static_cast<OPT4BLOCK*>(on);
        if (block->file == file && block->position == pos) return block;
    }
    return nullptr;
}

void opt4file_lru_top(FILE4* file, LINK4* lru_link, int16_t to_lru_end)
{
    LIST4* list = opt4file_find_list(file);
    if (list == nullptr) return;
    l4remove(list, lru_link);
    if (!to_lru_end) return;
    if (list->last == nullptr)
        l4add(list, lru_link);
    else
        l4add_before(list, l4first(list), lru_link);
}

int16_t opt4block_remove(OPT4BLOCK* block, int16_t do_write)
{
    if (block->file == nullptr) return 0;
    OPT4& opt = opt_of(block->file);
    if (do_write && block->changed && gather(opt, block) != 0) return -1;
    l4remove(&opt.hash_lists[opt4file_hash(block->file, block->position)], block);
    opt4block_clear(block);
    return 0;
}

void opt4block_clear(OPT4BLOCK* block)
{
    block->changed = 0;
    block->used = 0;
    block->file = nullptr;
    block->position = 0;
}

void opt4file_drop(FILE4* file, int32_t pos)
{
    if (!file->do_buffer) return;
    OPT4& opt = opt_of(file);
    if (opt.buffer_count == 0) return;
    pos -= pos & static_cast<int32_t>(opt.block_size - 1);
    OPT4BLOCK* block = opt4file_return_block(file, pos, opt4file_hash(file, pos));
    if (block != nullptr && !block->changed) free_block(opt, opt4file_find_list(file), block);
}

uint16_t opt4file_read(FILE4* file, int32_t pos, void* buffer, uint16_t len)
{
    OPT4& opt = opt_of(file);
    if (opt.buffer_count == 0)
    {
        // Not reached while the invariants hold: only a running cache sets
        // do_buffer. Go to the disk rather than into tables that are gone.
        file->do_buffer = 0;
        return file4read(file, pos, buffer, len);
    }
    if (pos < 0)
    {
        file4read_error(file);
        return 0;
    }
    const uint32_t whole = static_cast<uint32_t>(opt.block_count) * opt.block_size;
    if (len <= whole) return read_piece(file, pos, static_cast<char*>(buffer), len);

    // More than the cache holds: in pieces of all blocks but one.
    const uint32_t piece = static_cast<uint32_t>(opt.block_count - 1) * opt.block_size;
    uint32_t total = 0;
    while (total < len)
    {
        const uint32_t want = std::min<uint32_t>(piece, len - total);
        const uint16_t n = read_piece(file, static_cast<int32_t>(pos + total),
                                      static_cast<char*>(buffer) + total, want);
        total += n;
        if (n < want) break;
    }
    return static_cast<uint16_t>(total);
}

uint16_t opt4file_write(FILE4* file, int32_t pos, uint16_t len, const void* data, int16_t changed)
{
    OPT4& opt = opt_of(file);
    if (opt.buffer_count == 0)
    {
        // As for reading: the file layer then writes to the disk itself.
        file->do_buffer = 0;
        file->buffer_writes = 0;
        return len;
    }
    if (pos < 0 || static_cast<int64_t>(pos) + len > INT32_MAX) return 0;
    const uint32_t whole = static_cast<uint32_t>(opt.block_count) * opt.block_size;
    if (len <= whole) return write_piece(file, pos, len, static_cast<const char*>(data), changed);

    const uint32_t piece = static_cast<uint32_t>(opt.block_count - 1) * opt.block_size;
    uint32_t total = 0;
    while (total < len)
    {
        const uint32_t want = std::min<uint32_t>(piece, len - total);
        const uint16_t n = write_piece(file, static_cast<int32_t>(pos + total), want,
                                       static_cast<const char*>(data) + total, changed);
        total += n;
        if (n < want) break;
    }
    return static_cast<uint16_t>(total);
}

void opt4file_delete(FILE4* file, int32_t from, int32_t to)
{
    if (!file->do_buffer) return;
    OPT4& opt = opt_of(file);
    if (opt.buffer_count == 0) return;
    if (from < 0) from = 0;
    const int64_t bs = opt.block_size;
    const int32_t offset = from & static_cast<int32_t>(bs - 1);
    int64_t start = from;
    if (offset != 0)
    {
        const int32_t at = from - offset;
        OPT4BLOCK* block = opt4file_return_block(file, at, opt4file_hash(file, at));
        if (block != nullptr && block->used > offset) block->used = static_cast<uint16_t>(offset);
        start = at + bs;
    }

    // The run must not put the dropped bytes back on the disk.
    if (opt.write_count != 0 && opt.write_file == file && opt.write_end > from)
    {
        if (from <= opt.write_start)
            empty_run(opt);
        else
        {
            opt.write_end = from;
            opt.write_count =
                static_cast<uint16_t>((opt.write_end - opt.write_start + bs - 1) / bs);
        }
    }

    if (to < start) return;
    LIST4* list = opt4file_find_list(file);
    if (list == nullptr) return;
    const int64_t last = to - (to & (bs - 1));
    if ((last - start) / bs + 1 <= list->n_link)
    {
        for (int64_t at = start; at <= last; at += bs)
        {
            const int32_t p = static_cast<int32_t>(at);
            OPT4BLOCK* block = opt4file_return_block(file, p, opt4file_hash(file, p));
            if (block != nullptr) free_block(opt, list, block);
        }
        return;
    }
    // A long range: walking the class list is shorter than looking up every block.
    OPT4BLOCK* next = nullptr;
    for (OPT4BLOCK* b = first_block(list); b != nullptr; b = next)
    {
        next = next_block(list, b);
        if (b->file == file && b->position >= start && b->position <= last)
            free_block(opt, list, b);
    }
}

void opt4file_forget(FILE4* file)
{
    OPT4& opt = opt_of(file);
    if (opt.buffer_count != 0 && file->do_buffer)
    {
        opt4file_delete(file, 0, INT32_MAX);
        if (opt.write_file == file) empty_run(opt);
    }
    if (file->opt_type != opt4none) l4remove(&opt.files, &file->link);
    file->opt_type = opt4none;
    file->do_buffer = 0;
    file->buffer_writes = 0;
    file->write_opt = 0;
}

LIST4* opt4file_find_list(const FILE4* file)
{
    return opt4class_list(&opt_of(file), file->opt_type);
}

int16_t opt4file_flush_list(FILE4* file, LIST4* list, int16_t do_free)
{
    OPT4& opt = opt_of(file);
    if (list == nullptr || opt.buffer_count == 0) return 0;
    return flush_blocks(opt, list, file, do_free);
}

int16_t opt4flush_write_buffer(OPT4* opt)
{
    if (opt->write_count == 0) return 0;
    FILE4* file = opt->write_file;
    const int16_t do_buffer = file->do_buffer;
    const uint8_t buffer_writes = file->buffer_writes;
    file->do_buffer = 0;
    file->buffer_writes = 0;
    opt->busy++;
    const int16_t rc = file4write(file, opt->write_start, opt->write_buffer,
                                  static_cast<uint16_t>(opt->write_end - opt->write_start));
    opt->busy--;
    file->do_buffer = do_buffer;
    file->buffer_writes = buffer_writes;
    if (rc != 0) return rc;
    empty_run(*opt);
    return 0;
}

int16_t opt4flush_all(OPT4* opt, int16_t do_free)
{
    if (opt->buffer_count == 0) return 0;
    int16_t rc = opt4flush_write_buffer(opt);
    LIST4* lists[] = {&opt->data_lru, &opt->index_lru, &opt->memo_lru};
    for (LIST4* list : lists)
        if (flush_blocks(*opt, list, nullptr, do_free) != 0) rc = -1;
    const int16_t last = opt4flush_write_buffer(opt);
    if (last != 0) rc = last;
    return rc;
}
