// b4change.cpp: changing one block in memory: a key put into or taken out of
// a compressed leaf in place, entries of branch blocks inserted, replaced and
// removed, the record number field of a leaf widened, and a new leaf set up.
// Splitting full blocks and keeping parents true are the tag's business
// (t4add.cpp). The layouts are in b4block.h.
//
// A leaf changed here stays byte for byte what the encoder (b4build.cpp)
// would write for the same keys in the same widths: the key put in and the
// key after it get their duplicate and trailing counts by the encoder's rule
// (a key shares no bytes with the trailing pad of the key before it, and
// stores nothing when equal to it); every other key keeps its bytes, so a
// leaf written by another program keeps its own encoding where it is not
// touched.
//
// Stored bytes of leaf entry j lie at [pos j, pos j + stored j), pos 0 +
// stored 0 = 512 and pos j + stored j = pos j-1: putting a key in or taking
// one out moves the bytes of the keys after it by one move, and the
// information entries after it by one more.

#include "engine/index/b4block.h"
#include <cstring>

using namespace i4internal;

namespace
{

uint16_t key_len_of(const B4BLOCK* block)
{
    return block->tag->header.key_len;
}

uint16_t free_space(const B4BLOCK* block)
{
    return x4get16(block->image + 12);
}

void set_free_space(B4BLOCK* block, int32_t value)
{
    x4put16(block->image + 12, static_cast<uint16_t>(value));
}

void set_count(B4BLOCK* block, int32_t count)
{
    x4put16(block->image + 2, static_cast<uint16_t>(count));
}

uint8_t* info_at(B4BLOCK* block, int32_t i)
{
    return block->image + b4leaf_start + i * block->fmt.info_len;
}

void put_entry(B4BLOCK* block, int32_t i, uint32_t recno, uint16_t trail, uint16_t dup)
{
    uint8_t work[8];
    x4put_info(&block->fmt, work, recno, trail, dup);
    std::memcpy(info_at(block, i), work, block->fmt.info_len);
}

// Offset of the lowest stored key byte.
uint16_t low_pos(const B4BLOCK* block)
{
    return static_cast<uint16_t>(b4leaf_start + b4num_keys(block) * block->fmt.info_len +
                                 free_space(block));
}

uint8_t* branch_entry(B4BLOCK* block, int32_t i)
{
    return block->image + b4branch_start + i * (key_len_of(block) + 8);
}

// The key of leaf entry i in full (into key), with the offset of its stored
// bytes; also its trailing count.
uint16_t leaf_key(B4BLOCK* block, int16_t i, uint8_t* key, uint16_t* trail)
{
    std::memcpy(key, b4key_key(block, i), key_len_of(block));
    *trail = x4trail_cnt(block, i);
    return block->built_pos;
}

} // namespace

namespace i4internal
{

uint16_t leaf_dup(const uint8_t* prev, uint16_t prev_trail, const uint8_t* key, uint16_t trail,
                  uint16_t key_len)
{
    uint16_t dup = b4calc_dups(prev, key, key_len);
    if (dup > key_len - prev_trail) dup = static_cast<uint16_t>(key_len - prev_trail);
    if (dup > key_len - trail) dup = static_cast<uint16_t>(key_len - trail);
    return dup;
}

} // namespace i4internal

void b4leaf_init(B4BLOCK* block)
{
    TAG4* tag = block->tag;
    const int32_t count = tag->index->data != nullptr ? tag->index->data->count_seen : 0;
    b4format_new_leaf(&block->fmt, key_len_of(block), static_cast<uint32_t>(count > 0 ? count : 0));
    b4leaf_format_write(block->image, &block->fmt);
    std::memset(block->image + b4leaf_start, 0, b4leaf_area);
    set_count(block, 0);
    set_free_space(block, b4leaf_area);
    block->built_on = -1;
    block->changed = 1;
}

int16_t b4reindex(B4BLOCK* block)
{
    const int32_t count = b4num_keys(block);
    if (free_space(block) < count || block->fmt.info_len >= 8) return 1;
    B4LEAF_FORMAT wide = block->fmt;
    wide.info_len++;
    wide.rec_bits = static_cast<uint8_t>(wide.rec_bits + 8 > 32 ? 32 : wide.rec_bits + 8);
    wide.rec_mask = wide.rec_bits >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << wide.rec_bits) - 1);
    // From the last entry down, so that no entry is overwritten before it is read.
    for (int32_t i = count - 1; i >= 0; i--)
    {
        const uint32_t recno = x4recno(block, static_cast<int16_t>(i));
        const uint16_t dup = x4dup_cnt(block, static_cast<int16_t>(i));
        const uint16_t trail = x4trail_cnt(block, static_cast<int16_t>(i));
        uint8_t work[8];
        x4put_info(&wide, work, recno, trail, dup);
        std::memcpy(block->image + b4leaf_start + i * wide.info_len, work, wide.info_len);
    }
    block->fmt = wide;
    b4leaf_format_write(block->image, &wide);
    set_free_space(block, free_space(block) - count);
    block->built_on = -1;
    block->changed = 1;
    return 0;
}

int16_t b4insert_leaf(B4BLOCK* block, const uint8_t* key, uint32_t recno)
{
    const uint16_t key_len = key_len_of(block);
    const uint8_t pad = block->tag->pad;
    int32_t count = b4num_keys(block);
    // An empty leaf's format is not checked when it is read: one that cannot
    // be used is made anew.
    if (count == 0 && (free_space(block) == 0 || !b4format_sound(&block->fmt))) b4leaf_init(block);
    while (recno > block->fmt.rec_mask)
        if (b4reindex(block) != 0) return 1;
    int32_t i = block->key_on;
    if (i < 0) i = 0;
    if (i > count) i = count;

    // The key before and the key after the place. A search that placed the
    // block (b4leaf_seek, t4go) left cur_pos at the bytes of the key after
    // and cur_dup as the bytes the new key shares with the key before: then
    // nothing is rebuilt. Without a search the key before is built.
    const uint16_t trail = b4calc_blanks(key, key_len, pad);
    const bool have_next = i < count;
    const uint16_t old_dup = have_next && i > 0 ? x4dup_cnt(block, static_cast<int16_t>(i)) : 0;
    const uint16_t next_trail = have_next ? x4trail_cnt(block, static_cast<int16_t>(i)) : 0;
    const int32_t next_stored_old = have_next ? key_len - old_dup - next_trail : 0;
    const uint16_t low_now = low_pos(block);
    const bool placed =
        block->key_on == i &&
        (have_next ? block->cur_pos >= low_now && block->cur_pos + next_stored_old <= i4block_size
                   : block->cur_pos == low_now) &&
        block->cur_dup <= key_len;
    uint8_t prev[key4max_len];
    uint16_t prev_trail = 0;
    uint16_t top = i4block_size; // where the stored bytes of entry i end
    uint16_t dup = 0;
    if (placed)
    {
        top = static_cast<uint16_t>(block->cur_pos + next_stored_old);
        if (i > 0)
        {
            prev_trail = x4trail_cnt(block, static_cast<int16_t>(i - 1));
            dup = block->cur_dup;
            if (dup > key_len - prev_trail) dup = static_cast<uint16_t>(key_len - prev_trail);
            if (dup > key_len - trail) dup = static_cast<uint16_t>(key_len - trail);
        }
        // The key after shares its first old_dup bytes with the key before,
        // and so with the new key, which lies between them.
        std::memcpy(prev, key, old_dup);
    }
    else if (i > 0)
    {
        top = leaf_key(block, static_cast<int16_t>(i - 1), prev, &prev_trail);
        dup = leaf_dup(prev, prev_trail, key, trail, key_len);
    }
    const int32_t stored = key_len - dup - trail;

    uint8_t next[key4max_len];
    uint32_t next_recno = 0;
    uint16_t next_dup = 0;
    int32_t next_stored = 0;
    if (have_next)
    {
        next_recno = x4recno(block, static_cast<int16_t>(i));
        if (old_dup > 0) std::memcpy(next, prev, old_dup);
        std::memcpy(next + old_dup, block->image + top - next_stored_old,
                    static_cast<size_t>(next_stored_old));
        std::memset(next + key_len - next_trail, pad, next_trail);
        next_dup = leaf_dup(key, trail, next, next_trail, key_len);
        next_stored = key_len - next_dup - next_trail;
    }
    if (dup > block->fmt.dup_mask || trail > block->fmt.trail_mask ||
        next_dup > block->fmt.dup_mask)
        return 1; // counts wider than the leaf's: the split writes wider entries
    const int32_t growth = stored + next_stored - next_stored_old;
    const int32_t info_len = block->fmt.info_len;
    if (free_space(block) < info_len + growth) return 1;

    // Stored bytes: the keys after entry i move by the growth; then the new
    // key's bytes and the next key's (perhaps shorter) bytes are written
    // below the key before.
    uint8_t* image = block->image;
    const int32_t low = low_pos(block);
    const int32_t rest_end = top - next_stored_old; // end of the bytes of the keys after i
    if (rest_end > low)
        std::memmove(image + low - growth, image + low, static_cast<size_t>(rest_end - low));
    if (growth < 0) std::memset(image + low, 0, static_cast<size_t>(-growth));
    std::memcpy(image + top - stored, key + dup, static_cast<size_t>(stored));
    if (have_next)
        std::memcpy(image + top - stored - next_stored, next + next_dup,
                    static_cast<size_t>(next_stored));

    // Information entries: those from i on move up one slot.
    std::memmove(info_at(block, i + 1), info_at(block, i),
                 static_cast<size_t>((count - i) * info_len));
    put_entry(block, i, recno, trail, dup);
    if (have_next) put_entry(block, i + 1, next_recno, next_trail, next_dup);

    count++;
    set_count(block, count);
    set_free_space(block, free_space(block) - info_len - growth);
    block->changed = 1;
    block->built_on = -1;
    block->key_on = static_cast<int16_t>(i);
    block->cur_pos = static_cast<uint16_t>(top - stored);
    block->cur_dup = dup;
    block->cur_trail = trail;
    return 0;
}

int16_t b4insert_branch(B4BLOCK* block, const uint8_t* key, int32_t pos, uint32_t recno,
                        int16_t flag)
{
    const uint16_t key_len = key_len_of(block);
    const int32_t entry = key_len + 8;
    const int32_t count = b4num_keys(block);
    if (b4branch_area - entry * count < entry) return 1;
    int32_t on = block->key_on;
    if (on < 0) on = 0;
    if (on > count) on = count;
    uint8_t* at = branch_entry(block, on);
    std::memmove(at + entry, at, static_cast<size_t>((count - on) * entry));
    std::memcpy(at, key, key_len);
    x4put32_be(at + key_len, recno);
    if (flag || on == count)
        x4put32_be(at + key_len + 4, static_cast<uint32_t>(pos));
    else
        // The new entry leads where the entry it was placed before led; that
        // entry leads to pos (a split: the left half keeps its position).
        x4put32_be(at + entry + key_len + 4, static_cast<uint32_t>(pos));
    set_count(block, count + 1);
    block->key_on = static_cast<int16_t>(on);
    block->built_on = -1;
    block->changed = 1;
    return 0;
}

int16_t b4insert(B4BLOCK* block, const uint8_t* key, uint32_t number, uint32_t recno, int16_t flag)
{
    if (b4leaf(block)) return b4insert_leaf(block, key, number);
    return b4insert_branch(block, key, static_cast<int32_t>(number), recno, flag);
}

void b4br_replace(B4BLOCK* block, const uint8_t* key, uint32_t recno)
{
    const uint16_t key_len = key_len_of(block);
    uint8_t* at = branch_entry(block, block->key_on);
    std::memcpy(at, key, key_len);
    x4put32_be(at + key_len, recno);
    std::memcpy(block->built_key + 4, key, key_len);
    block->built_on = -1;
    block->changed = 1;
}

int16_t b4remove_leaf(B4BLOCK* block)
{
    const uint16_t key_len = key_len_of(block);
    const uint8_t pad = block->tag->pad;
    const int32_t count = b4num_keys(block);
    const int32_t i = block->key_on;
    if (i < 0 || i >= count) return 0;
    const int32_t info_len = block->fmt.info_len;
    uint8_t* image = block->image;
    if (count == 1)
    {
        block->changed = 1;
        std::memset(image + b4leaf_start, 0, b4leaf_area);
        set_count(block, 0);
        set_free_space(block, b4leaf_area);
        block->built_on = -1;
        block->key_on = 0;
        block->cur_pos = i4block_size;
        block->cur_dup = 0;
        block->cur_trail = 0;
        return 0;
    }

    // The removed key in full: the search that found it built it (b4key),
    // standing at its bytes; otherwise it is built here. The key before is
    // built only when the counts alone cannot tell what the key after shares
    // with it.
    uint8_t prev[key4max_len];
    bool have_prev = false;
    uint16_t prev_trail = i > 0 ? x4trail_cnt(block, static_cast<int16_t>(i - 1)) : 0;
    uint8_t gone[key4max_len];
    uint16_t gone_trail = 0;
    uint16_t gone_pos;
    if (block->built_on == i && block->built_pos == block->cur_pos)
    {
        std::memcpy(gone, block->built_key + 4, key_len);
        gone_trail = x4trail_cnt(block, static_cast<int16_t>(i));
        gone_pos = block->cur_pos;
    }
    else
    {
        if (i > 0)
        {
            leaf_key(block, static_cast<int16_t>(i - 1), prev, &prev_trail);
            have_prev = true;
        }
        gone_pos = leaf_key(block, static_cast<int16_t>(i), gone, &gone_trail);
    }
    const uint16_t gone_dup = i > 0 ? x4dup_cnt(block, static_cast<int16_t>(i)) : 0;
    const int32_t gone_stored = key_len - gone_dup - gone_trail;
    const uint16_t top = static_cast<uint16_t>(gone_pos + gone_stored);
    const int32_t low = low_pos(block);

    if (i == count - 1)
    {
        // The last key: its bytes and its entry go.
        block->changed = 1;
        std::memset(image + gone_pos, 0, static_cast<size_t>(gone_stored));
        std::memset(info_at(block, i), 0, static_cast<size_t>(info_len));
        set_count(block, count - 1);
        set_free_space(block, free_space(block) + info_len + gone_stored);
        block->built_on = -1;
        block->key_on = static_cast<int16_t>(i - 1);
        block->cur_pos = top;
        block->cur_dup = x4dup_cnt(block, static_cast<int16_t>(i - 1));
        block->cur_trail = prev_trail;
        return 0;
    }

    // The key after takes the removed key's place, sharing with the key before.
    const uint16_t next_old_dup = x4dup_cnt(block, static_cast<int16_t>(i + 1));
    const uint16_t next_trail = x4trail_cnt(block, static_cast<int16_t>(i + 1));
    const uint32_t next_recno = x4recno(block, static_cast<int16_t>(i + 1));
    const int32_t next_stored_old = key_len - next_old_dup - next_trail;
    uint8_t next[key4max_len];
    std::memcpy(next, gone, next_old_dup);
    std::memcpy(next + next_old_dup, image + gone_pos - next_stored_old,
                static_cast<size_t>(next_stored_old));
    std::memset(next + key_len - next_trail, pad, next_trail);
    uint16_t next_dup = 0;
    if (i > 0)
    {
        // What the key before shares with the key after: the key before
        // shares gone_dup bytes with the removed key (at least; exactly, when
        // neither key's pad cut it short), the removed key `across` bytes
        // with the key after.
        const uint16_t across = b4calc_dups(gone, next, key_len);
        uint16_t shared = 0;
        bool known = true;
        if (have_prev)
            shared = b4calc_dups(prev, next, key_len);
        else if (across <= gone_dup || gone_dup >= key_len - prev_trail)
            shared = across < gone_dup ? across : gone_dup;
        else if (gone_dup < key_len - gone_trail)
            shared = gone_dup;
        else
            known = false;
        if (!known)
        {
            leaf_key(block, static_cast<int16_t>(i - 1), prev, &prev_trail);
            shared = b4calc_dups(prev, next, key_len);
        }
        next_dup = shared;
        if (next_dup > key_len - prev_trail) next_dup = static_cast<uint16_t>(key_len - prev_trail);
        if (next_dup > key_len - next_trail) next_dup = static_cast<uint16_t>(key_len - next_trail);
    }
    const int32_t next_stored = key_len - next_dup - next_trail;

    // The freed bytes are negative when the key after shared more with the
    // removed key than it can with the key before (another program counts
    // shared pad bytes that this encoding does not): the key after then
    // stores more than both did, and without that room the leaf is left as
    // it was for the caller to write anew or split.
    const int32_t rest_end = gone_pos - next_stored_old; // end of the keys after the next one
    const int32_t freed = gone_stored + next_stored_old - next_stored;
    if (free_space(block) + info_len + freed < 0) return 1;
    block->changed = 1;

    // Information entries first: their slot freed at the top of their area
    // is room the key bytes may grow into.
    std::memmove(info_at(block, i), info_at(block, i + 1),
                 static_cast<size_t>((count - i - 1) * info_len));
    put_entry(block, i, next_recno, next_trail, next_dup);
    std::memset(info_at(block, count - 1), 0, static_cast<size_t>(info_len));
    if (rest_end > low)
        std::memmove(image + low + freed, image + low, static_cast<size_t>(rest_end - low));
    std::memcpy(image + top - next_stored, next + next_dup, static_cast<size_t>(next_stored));
    if (freed > 0) std::memset(image + low, 0, static_cast<size_t>(freed));
    set_count(block, count - 1);
    set_free_space(block, free_space(block) + info_len + freed);
    block->built_on = -1;
    block->key_on = static_cast<int16_t>(i);
    block->cur_pos = static_cast<uint16_t>(top - next_stored);
    block->cur_dup = next_dup;
    block->cur_trail = next_trail;
    return 0;
}

int16_t b4remove(B4BLOCK* block)
{
    if (b4leaf(block)) return b4remove_leaf(block);
    const int32_t entry = key_len_of(block) + 8;
    const int32_t count = b4num_keys(block);
    const int32_t on = block->key_on;
    if (on < 0 || on >= count) return 0;
    uint8_t* at = branch_entry(block, on);
    std::memmove(at, at + entry, static_cast<size_t>((count - on - 1) * entry));
    std::memset(branch_entry(block, count - 1), 0, static_cast<size_t>(entry));
    set_count(block, count - 1);
    block->built_on = -1;
    block->changed = 1;
    return 0;
}

// ---- a block's entries taken out in full ------------------------------------------

namespace i4internal
{

uint8_t* B4ENTRIES::at(int32_t i)
{
    return bytes.data() + static_cast<size_t>(i) * stride();
}

void entries_read(B4BLOCK* block, B4ENTRIES* list)
{
    const uint16_t key_len = key_len_of(block);
    const int16_t count = b4num_keys(block);
    list->key_len = key_len;
    list->count = count;
    list->bytes.resize(static_cast<size_t>(count + 2) * list->stride());
    const bool leaf = b4leaf(block) != 0;
    for (int16_t i = 0; i < count; i++)
    {
        uint8_t* e = list->at(i);
        x4put32(e, static_cast<uint32_t>(b4recno(block, i)));
        x4put32(e + 4, leaf ? 0u : b4key_number(block, i));
        std::memcpy(e + 8, b4key_key(block, i), key_len);
    }
}

void entries_insert(B4ENTRIES* list, int32_t at, const uint8_t* key, uint32_t recno, int32_t child)
{
    const size_t stride = list->stride();
    list->bytes.resize(static_cast<size_t>(list->count + 2) * stride);
    uint8_t* e = list->at(at);
    std::memmove(e + stride, e, static_cast<size_t>(list->count - at) * stride);
    x4put32(e, recno);
    x4put32(e + 4, static_cast<uint32_t>(child));
    std::memcpy(e + 8, key, list->key_len);
    list->count++;
}

void entries_set(B4ENTRIES* list, int32_t at, const uint8_t* key, uint32_t recno, int32_t child)
{
    uint8_t* e = list->at(at);
    x4put32(e, recno);
    x4put32(e + 4, static_cast<uint32_t>(child));
    std::memcpy(e + 8, key, list->key_len);
}

void entries_erase(B4ENTRIES* list, int32_t at)
{
    const size_t stride = list->stride();
    uint8_t* e = list->at(at);
    std::memmove(e, e + stride, static_cast<size_t>(list->count - at - 1) * stride);
    list->count--;
}

void leaf_format_for(const B4BLOCK* block, B4ENTRIES* list, B4LEAF_FORMAT* fmt)
{
    // The leaf's own widths when they hold every entry; otherwise wider, as
    // other programs widen: counts of the bits of the key length, record
    // numbers in the rest of a whole number of bytes.
    const B4LEAF_FORMAT& old = block->fmt;
    uint32_t max_recno = 0;
    for (int32_t i = 0; i < list->count; i++)
    {
        const uint32_t r = x4get32(list->at(i));
        if (r > max_recno) max_recno = r;
    }
    uint8_t count_bits = 0;
    for (uint16_t v = list->key_len; v != 0; v >>= 1)
        count_bits++;
    const bool old_usable = old.info_len >= 1 && old.info_len <= 8 && old.rec_bits >= 1 &&
                            old.dup_bits >= count_bits && old.trail_bits >= count_bits &&
                            max_recno <= old.rec_mask;
    if (old_usable)
    {
        *fmt = old;
        return;
    }
    uint8_t rec_need = 0;
    for (uint32_t v = max_recno; v != 0; v >>= 1)
        rec_need++;
    const uint8_t dup_bits =
        old.dup_bits > count_bits && old.dup_bits <= 8 ? old.dup_bits : count_bits;
    const uint8_t trail_bits =
        old.trail_bits > count_bits && old.trail_bits <= 8 ? old.trail_bits : count_bits;
    uint32_t rec_bits = old.rec_bits >= 1 && old.rec_bits <= 32 ? old.rec_bits : 12;
    if (rec_bits < rec_need) rec_bits = rec_need;
    uint32_t info = (rec_bits + dup_bits + trail_bits + 7) / 8;
    rec_bits = info * 8 - dup_bits - trail_bits;
    if (rec_bits > 32) rec_bits = 32;
    fmt->rec_bits = static_cast<uint8_t>(rec_bits);
    fmt->dup_bits = dup_bits;
    fmt->trail_bits = trail_bits;
    fmt->rec_mask = rec_bits >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << rec_bits) - 1);
    fmt->dup_mask = static_cast<uint8_t>((1u << dup_bits) - 1);
    fmt->trail_mask = static_cast<uint8_t>((1u << trail_bits) - 1);
    fmt->info_len = static_cast<uint8_t>(info);
}

int32_t leaf_bytes(B4ENTRIES* list, int32_t from, int32_t to, uint8_t info_len, uint8_t pad)
{
    const uint16_t key_len = list->key_len;
    int32_t total = 0;
    uint16_t prev_trail = 0;
    for (int32_t i = from; i < to; i++)
    {
        const uint8_t* key = list->at(i) + 8;
        const uint16_t trail = b4calc_blanks(key, key_len, pad);
        const uint16_t dup =
            i == from ? 0 : leaf_dup(list->at(i - 1) + 8, prev_trail, key, trail, key_len);
        total += info_len + key_len - dup - trail;
        prev_trail = trail;
    }
    return total;
}

int16_t leaf_write(uint8_t* image, const B4LEAF_FORMAT* fmt, B4ENTRIES* list, int32_t from,
                   int32_t to, uint8_t pad, uint16_t attribute, int32_t left, int32_t right)
{
    B4LEAF_BUILD build;
    b4build_leaf_start(&build, image, fmt, list->key_len, pad);
    for (int32_t i = from; i < to; i++)
        if (b4build_leaf_add(&build, list->at(i) + 8, x4get32(list->at(i))) != 0) return 1;
    b4build_finish(image, attribute, left, right);
    return 0;
}

int16_t branch_write(uint8_t* image, B4ENTRIES* list, int32_t from, int32_t to, uint16_t attribute,
                     int32_t left, int32_t right)
{
    B4BRANCH_BUILD build;
    b4build_branch_start(&build, image, list->key_len);
    for (int32_t i = from; i < to; i++)
    {
        const uint8_t* e = list->at(i);
        if (b4build_branch_add(&build, e + 8, x4get32(e), static_cast<int32_t>(x4get32(e + 4))) !=
            0)
            return 1;
    }
    b4build_finish(image, attribute, left, right);
    return 0;
}

} // namespace i4internal
