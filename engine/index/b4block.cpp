// b4block.cpp: one 512-byte block of a tag held in memory (B4BLOCK): taking
// and giving back block records, writing an image back, reading entries out of
// branch blocks and compressed leaves, moving within a block and searching it.
// The block layouts are in b4block.h. Reading a block from the file (or from
// its kept image) and checking it is i4read_block, at the end.
//
// Leaves are read without building keys wherever possible: moving from entry
// to entry needs only the entries' counts (to move the offset of the stored
// bytes), and a search compares only the bytes a key stores beyond the bytes
// it shares with the key before it. Keys are built in full (b4key) into
// built_key, forward from the last one built, so that reading a leaf in order
// costs one copy per key.
//
// Every image is checked once, when it is read from the file (b4check_image,
// called by i4read_block): counts, bit widths and stored lengths lie inside
// the block, so that the walks below never leave the image whatever the file
// held.

#include "engine/index/b4block.h"
#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

// The attribute and count words of an image. Of the attribute only the root
// (1) and leaf (2) bits shape the tree; other writers also set 4 beside them
// (sound trees), which is accepted and kept when the block is rewritten.
inline uint16_t image_attribute(const uint8_t* image)
{
    return x4get16(image) & 3;
}

inline uint16_t image_count(const uint8_t* image)
{
    return x4get16(image + 2);
}

// Information entry i of a leaf as one number (info length bytes, little-endian).
// The image has 8 spare bytes after its end, so the 8-byte read stays inside
// the record for every entry that can exist.
inline uint64_t load_le64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline uint64_t info_mask(uint8_t info_len)
{
    return info_len >= 8 ? ~uint64_t{0} : ((uint64_t{1} << (8 * info_len)) - 1);
}

inline uint64_t info_word(const B4BLOCK* block, int32_t i)
{
    const uint8_t* p = block->image + b4leaf_start + i * block->fmt.info_len;
    return load_le64(p) & info_mask(block->fmt.info_len);
}

inline uint16_t info_dup(const B4BLOCK* block, uint64_t v)
{
    return static_cast<uint16_t>((v >> block->fmt.rec_bits) & block->fmt.dup_mask);
}

inline uint16_t info_trail(const B4BLOCK* block, uint64_t v)
{
    return static_cast<uint16_t>((v >> (block->fmt.rec_bits + block->fmt.dup_bits)) &
                                 block->fmt.trail_mask);
}

inline uint16_t key_len_of(const B4BLOCK* block)
{
    return block->tag->header.key_len;
}

// Stored bytes of leaf entry i.
inline uint16_t stored_len(const B4BLOCK* block, int32_t i)
{
    const uint64_t v = info_word(block, i);
    return static_cast<uint16_t>(key_len_of(block) - info_dup(block, v) - info_trail(block, v));
}

inline uint16_t entry_len(const B4BLOCK* block)
{
    return static_cast<uint16_t>(key_len_of(block) + 8);
}

inline const uint8_t* branch_entry(const B4BLOCK* block, int32_t i)
{
    return block->image + b4branch_start + i * entry_len(block);
}

// The 8 bytes at p as a number whose order is the order of the bytes.
inline uint64_t load_be64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Compares n bytes as unsigned values: <0, 0, >0. Keys are short and often
// share long prefixes: eight bytes at a time, without a call.
inline int compare_bytes(const uint8_t* a, const uint8_t* b, uint16_t n)
{
    uint16_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const uint64_t x = load_be64(a + i);
        const uint64_t y = load_be64(b + i);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; i < n; i++)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

} // namespace

// ---- records ----------------------------------------------------------------

B4BLOCK* b4alloc(TAG4* tag, int32_t pos)
{
    INDEX4* index = tag->index;
    B4BLOCK* block = static_cast<B4BLOCK*>(mem4alloc(index->block_pool));
    if (block == nullptr)
    {
        e4(tag->hub, e4memory, "b4alloc()");
        return nullptr;
    }
    block->tag = tag;
    block->file_pos = pos;
    block->built_on = -1;
    return block;
}

void b4free(B4BLOCK* block)
{
    if (block == nullptr) return;
    mem4free(block->tag->index->block_pool, block);
}

int16_t b4flush(B4BLOCK* block)
{
    if (!block->changed) return 0;
    const int16_t rc =
        i4write_block(block->tag->index, block->file_pos, block->image, block->tag->header.key_len);
    if (rc < 0) return rc;
    block->changed = 0;
    return 0;
}

// ---- leaf entries -----------------------------------------------------------

void b4leaf_format_read(B4LEAF_FORMAT* fmt, const uint8_t* image)
{
    fmt->rec_mask = x4get32(image + 14);
    fmt->dup_mask = image[18];
    fmt->trail_mask = image[19];
    fmt->rec_bits = image[20];
    fmt->dup_bits = image[21];
    fmt->trail_bits = image[22];
    fmt->info_len = image[23];
}

void b4leaf_format_write(uint8_t* image, const B4LEAF_FORMAT* fmt)
{
    x4put32(image + 14, fmt->rec_mask);
    image[18] = fmt->dup_mask;
    image[19] = fmt->trail_mask;
    image[20] = fmt->rec_bits;
    image[21] = fmt->dup_bits;
    image[22] = fmt->trail_bits;
    image[23] = fmt->info_len;
}

uint16_t x4dup_cnt(const B4BLOCK* block, int16_t entry)
{
    return info_dup(block, info_word(block, entry));
}

uint16_t x4trail_cnt(const B4BLOCK* block, int16_t entry)
{
    return info_trail(block, info_word(block, entry));
}

void x4put_info(const B4LEAF_FORMAT* fmt, uint8_t* work, uint32_t recno, uint16_t trail,
                uint16_t dup)
{
    uint64_t v = recno & fmt->rec_mask;
    v |= static_cast<uint64_t>(dup & fmt->dup_mask) << fmt->rec_bits;
    v |= static_cast<uint64_t>(trail & fmt->trail_mask) << (fmt->rec_bits + fmt->dup_bits);
    for (int k = 0; k < 8; k++)
        work[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint16_t b4calc_blanks(const uint8_t* bytes, uint16_t len, uint8_t pad)
{
    uint16_t n = 0;
    while (n < len && bytes[len - 1 - n] == pad)
        n++;
    return n;
}

uint16_t b4calc_dups(const uint8_t* a, const uint8_t* b, uint16_t len)
{
    uint16_t n = 0;
    while (n < len && a[n] == b[n])
        n++;
    return n;
}

namespace
{

bool widths_sound(const B4LEAF_FORMAT& fmt)
{
    return fmt.info_len >= 1 && fmt.info_len <= 8 && fmt.rec_bits >= 1 && fmt.rec_bits <= 32 &&
           fmt.dup_bits <= 8 && fmt.trail_bits <= 8 &&
           fmt.rec_bits + fmt.dup_bits + fmt.trail_bits <= 8 * fmt.info_len;
}

// The masks match the widths (which must be sound first).
bool masks_sound(const B4LEAF_FORMAT& fmt)
{
    const uint32_t rec_mask =
        fmt.rec_bits == 32 ? 0xFFFFFFFFu : ((uint32_t{1} << fmt.rec_bits) - 1);
    return fmt.rec_mask == rec_mask && fmt.dup_mask == (1u << fmt.dup_bits) - 1 &&
           fmt.trail_mask == (1u << fmt.trail_bits) - 1;
}

} // namespace

bool b4format_sound(const B4LEAF_FORMAT* fmt)
{
    return widths_sound(*fmt) && masks_sound(*fmt);
}

const char* b4check_image(const uint8_t* image, uint16_t key_len)
{
    const uint16_t attribute = image_attribute(image);
    const uint16_t count = image_count(image);
    if (x4get16(image) > 7) return "unknown block attribute";
    if (key_len == 0 || key_len > key4max_len) return "key length above the block's room";
    const int32_t left = static_cast<int32_t>(x4get32(image + 4));
    const int32_t right = static_cast<int32_t>(x4get32(image + 8));
    if ((left != -1 && (left <= 0 || left % i4block_size != 0)) ||
        (right != -1 && (right <= 0 || right % i4block_size != 0)))
        return "sibling link not at a block";

    if (attribute <= 1)
    {
        if (count == 0) return "branch block without entries";
        if (static_cast<uint32_t>(count) * (key_len + 8u) > b4branch_area)
            return "branch entries run past the block";
        return nullptr;
    }

    const uint16_t free_space = x4get16(image + 12);
    if (count == 0) return free_space <= b4leaf_area ? nullptr : "leaf free space past the block";
    B4LEAF_FORMAT fmt;
    b4leaf_format_read(&fmt, image);
    if (!widths_sound(fmt)) return "leaf bit widths";
    if (!masks_sound(fmt)) return "leaf masks";
    const uint32_t info_bytes = static_cast<uint32_t>(count) * fmt.info_len;
    if (info_bytes > b4leaf_area) return "leaf counts run past the block";

    uint32_t stored = 0;
    for (uint16_t i = 0; i < count; i++)
    {
        const uint8_t* p = image + b4leaf_start + i * fmt.info_len;
        uint64_t v = 0;
        for (int k = fmt.info_len - 1; k >= 0; k--)
            v = (v << 8) | p[k];
        const uint32_t dup = static_cast<uint32_t>(v >> fmt.rec_bits) & fmt.dup_mask;
        const uint32_t trail =
            static_cast<uint32_t>(v >> (fmt.rec_bits + fmt.dup_bits)) & fmt.trail_mask;
        if (i == 0 && dup != 0) return "first key of a leaf shares bytes";
        if (dup + trail > key_len) return "leaf key longer than the key length";
        stored += key_len - dup - trail;
        if (info_bytes + stored > b4leaf_area) return "leaf keys run past the block";
    }
    if (free_space != b4leaf_area - info_bytes - stored) return "leaf free space";
    return nullptr;
}

// ---- building keys ----------------------------------------------------------

uint8_t* b4key(B4BLOCK* block, int16_t entry)
{
    const uint16_t key_len = key_len_of(block);
    if (entry < 0 || entry >= b4num_keys(block))
    {
        // No entry there (an empty block, or after the last entry).
        std::memset(block->built_key, 0, sizeof block->built_key);
        block->built_on = -1;
        return block->built_key;
    }
    if (!b4leaf(block))
    {
        const uint8_t* e = branch_entry(block, entry);
        std::memcpy(block->built_key + 4, e, key_len);
        const uint32_t child = x4get32_be(e + key_len + 4);
        std::memcpy(block->built_key, &child, 4);
        block->built_on = -1;
        return block->built_key;
    }
    if (entry == block->built_on) return block->built_key;
    if (block->built_on < 0 || entry < block->built_on)
    {
        block->built_on = -1;
        block->built_pos = i4block_size;
    }
    const uint8_t pad = block->tag->pad;
    uint8_t* key = block->built_key + 4;
    uint64_t v = 0;
    for (int32_t j = block->built_on + 1; j <= entry; j++)
    {
        v = info_word(block, j);
        const uint16_t dup = info_dup(block, v);
        const uint16_t trail = info_trail(block, v);
        const uint16_t s = static_cast<uint16_t>(key_len - dup - trail);
        block->built_pos = static_cast<uint16_t>(block->built_pos - s);
        std::memcpy(key + dup, block->image + block->built_pos, s);
        std::memset(key + key_len - trail, pad, trail);
        block->cur_dup = dup;
        block->cur_trail = trail;
    }
    const uint32_t recno = static_cast<uint32_t>(v) & block->fmt.rec_mask;
    std::memcpy(block->built_key, &recno, 4);
    block->built_on = entry;
    return block->built_key;
}

uint8_t* b4key_key(B4BLOCK* block, int16_t entry)
{
    return b4key(block, entry) + 4;
}

uint32_t b4key_number(B4BLOCK* block, int16_t entry)
{
    uint32_t n;
    std::memcpy(&n, b4key(block, entry), 4);
    return n;
}

// ---- moving within a block --------------------------------------------------

void b4top(B4BLOCK* block)
{
    block->key_on = 0;
    if (!b4leaf(block)) return;
    block->cur_dup = 0;
    if (b4num_keys(block) == 0)
    {
        block->cur_pos = i4block_size;
        block->cur_trail = 0;
        return;
    }
    const uint16_t trail = x4trail_cnt(block, 0);
    block->cur_trail = trail;
    block->cur_pos = static_cast<uint16_t>(i4block_size - (key_len_of(block) - trail));
}

void b4go_eof(B4BLOCK* block)
{
    const int16_t count = b4num_keys(block);
    block->key_on = count;
    if (!b4leaf(block)) return;
    block->cur_pos = static_cast<uint16_t>(b4leaf_start + count * block->fmt.info_len +
                                           x4get16(block->image + 12));
}

int32_t b4skip(B4BLOCK* block, int32_t n)
{
    const int32_t count = b4num_keys(block);
    const int32_t old = block->key_on;
    if (!b4leaf(block))
    {
        int32_t to = old + n;
        if (to < 0) to = 0;
        if (to > count) to = count;
        block->key_on = static_cast<int16_t>(to);
        return to - old;
    }
    if (count == 0 || n == 0) return 0;
    if (n < 0)
    {
        if (old + n < 0)
        {
            b4top(block);
            return -old;
        }
        for (int32_t k = 0; k < -n; k++)
        {
            if (block->key_on < count)
                block->cur_pos =
                    static_cast<uint16_t>(block->cur_pos + stored_len(block, block->key_on));
            block->key_on--;
        }
        block->cur_trail = x4trail_cnt(block, block->key_on);
        return n;
    }
    if (old + n >= count)
    {
        b4go_eof(block);
        return count - old - (old != count ? 1 : 0);
    }
    if (n == 1)
    {
        // The walk's step: one information entry read for both counts.
        const uint64_t v = info_word(block, old + 1);
        const uint16_t trail = info_trail(block, v);
        block->key_on = static_cast<int16_t>(old + 1);
        block->cur_pos = static_cast<uint16_t>(block->cur_pos -
                                               (key_len_of(block) - info_dup(block, v) - trail));
        block->cur_trail = trail;
        return 1;
    }
    uint16_t pos = block->cur_pos;
    int32_t on = old;
    for (int32_t k = 0; k < n; k++)
    {
        on++;
        pos = static_cast<uint16_t>(pos - stored_len(block, on));
    }
    block->key_on = static_cast<int16_t>(on);
    block->cur_pos = pos;
    block->cur_trail = x4trail_cnt(block, on);
    return n;
}

int32_t b4go(B4BLOCK* block, int32_t entry)
{
    return b4skip(block, entry - block->key_on);
}

// ---- searching ----------------------------------------------------------------

int16_t b4seek(B4BLOCK* block, const uint8_t* key, uint16_t len)
{
    const int32_t count = b4num_keys(block);
    if (count == 0)
    {
        block->key_on = 0;
        if (b4leaf(block)) b4top(block);
        return r4not_found;
    }
    if (b4leaf(block)) return b4leaf_seek(block, key, len);

    // The first entry whose first len bytes are >= key; the last entry when
    // every entry is smaller (it leads to the rest of the subtree).
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo < hi)
    {
        const int32_t mid = (lo + hi) / 2;
        if (compare_bytes(branch_entry(block, mid), key, len) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    block->key_on = static_cast<int16_t>(hi);
    return compare_bytes(branch_entry(block, hi), key, len) == 0 ? 0 : r4not_found;
}

int16_t b4leaf_seek(B4BLOCK* block, const uint8_t* key, uint16_t len)
{
    // m is the length of the common prefix of the search key (over len bytes)
    // and the key before the current entry, which is smaller than the search
    // key. An entry that shares more than m bytes with the key before it has
    // that key's byte at m and is smaller too; one that shares m bytes or
    // fewer agrees with the search key up to its duplicate count, and the rest
    // is compared: its stored bytes, then its trailing pad bytes.
    const uint16_t key_len = key_len_of(block);
    const int32_t count = b4num_keys(block);
    const uint8_t pad = block->tag->pad;
    const uint8_t info_len = block->fmt.info_len;
    const uint64_t mask = info_mask(info_len);
    const uint8_t rec_bits = block->fmt.rec_bits;
    const uint8_t trail_shift = static_cast<uint8_t>(rec_bits + block->fmt.dup_bits);
    const uint16_t dup_mask = block->fmt.dup_mask;
    const uint16_t trail_mask = block->fmt.trail_mask;
    const uint8_t* info = block->image + b4leaf_start;
    if (len > key_len) len = key_len;
    b4top(block);
    uint16_t m = 0;
    uint16_t pos = i4block_size;
    for (int32_t i = 0; i < count; i++, info += info_len)
    {
        const uint64_t v = load_le64(info) & mask;
        const uint16_t dup = i == 0 ? 0 : static_cast<uint16_t>((v >> rec_bits) & dup_mask);
        const uint16_t trail = static_cast<uint16_t>((v >> trail_shift) & trail_mask);
        const uint16_t significant = static_cast<uint16_t>(key_len - trail);
        pos = static_cast<uint16_t>(pos - (significant - dup));
        if (dup > m) continue;

        // The entry's bytes from dup on: stored bytes up to `significant`, then pad.
        const uint8_t* stored = block->image + pos;
        uint16_t j = dup;
        const uint16_t stored_end = significant < len ? significant : len;
        while (j < stored_end && stored[j - dup] == key[j])
            j++;
        int diff = 0; // >0 entry greater, <0 entry smaller, 0 equal over len
        if (j < stored_end)
            diff = stored[j - dup] > key[j] ? 1 : -1;
        else
        {
            while (j < len && key[j] == pad)
                j++;
            if (j < len) diff = pad > key[j] ? 1 : -1;
        }
        if (diff < 0)
        {
            m = j;
            continue;
        }
        block->key_on = static_cast<int16_t>(i);
        block->cur_pos = pos;
        block->cur_trail = trail;
        if (diff != 0)
        {
            block->cur_dup = m;
            return r4not_found;
        }
        // Found: the significant length of the search key (0 when it is all pad).
        block->cur_dup = static_cast<uint16_t>(len - b4calc_blanks(key, len, pad));
        return 0;
    }
    b4go_eof(block);
    block->cur_dup = m;
    return r4not_found;
}

int16_t b4r_brseek(B4BLOCK* block, const uint8_t* key, uint16_t len, const uint8_t* recno_hi)
{
    const int16_t rc = b4seek(block, key, len);
    if (rc != 0) return rc;
    const uint16_t key_len = key_len_of(block);
    const int32_t last = b4num_keys(block) - 1;
    while (block->key_on < last)
    {
        const uint8_t* e = branch_entry(block, block->key_on);
        if (compare_bytes(e + key_len, recno_hi, 4) >= 0) break;
        block->key_on++;
        if (compare_bytes(branch_entry(block, block->key_on), key, len) != 0) break;
    }
    return 0;
}

// ---- reading a block ----------------------------------------------------------

using namespace i4internal;

namespace
{

constexpr int32_t around_bytes = 4096; // read at once while the images are kept

// Reads the block at pos into image, and with it the other blocks of its
// 4 KB of the file, which go into slots of the kept images that hold no
// image yet (never over one, which may be newer than the file): a tree
// built whole lies in the file leaf after leaf, so they are likely the next
// blocks wanted, and a walk or a run of seeks makes a read for eight blocks
// instead of one. They are checked when first used, as a block read is. The
// bytes of the block read (short at the end of the file).
uint16_t read_around(INDEX4* index, FILE4* file, int32_t pos, uint8_t* image)
{
    uint8_t run[around_bytes];
    const int32_t start = pos / around_bytes * around_bytes;
    const uint16_t got = file4read(file, start, run, around_bytes);
    if (index->hub->error_code < 0) return 0;
    const int32_t at = pos - start;
    const uint16_t mine =
        got > at ? static_cast<uint16_t>(std::min<int32_t>(got - at, i4block_size)) : 0;
    std::memcpy(image, run + at, mine);
    for (int32_t other = 0; other + i4block_size <= got; other += i4block_size)
    {
        if (other == at || start + other == 0) continue;
        const Slot s = cache_slot(index, start + other);
        if (s.chunk == nullptr || s.chunk->pos[s.slot] == -1)
            cache_store(index, start + other, run + other, false, 0);
    }
    return mine;
}

} // namespace

int16_t i4read_block(FILE4* file, int32_t pos, B4BLOCK* parent, B4BLOCK* block)
{
    TAG4* tag = block->tag;
    INDEX4* index = tag->index;
    HUB4* hub = tag->hub;
    const char* damage = nullptr;
    const bool keep = cache_usable(index);
    const Slot kept = keep && index->cache.active ? kept_slot(index, pos) : Slot{nullptr, 0};
    if (pos <= 0 || pos % i4block_size != 0)
        damage = "block position not at a block";
    else if (kept.chunk != nullptr)
    {
        std::memcpy(block->image, kept.chunk->images[kept.slot], i4block_size);
        // An image not known sound for this tag's key length (a header, a
        // free block's link, a part of a block, another tag's block) is
        // checked as a read from the file would be: a damaged branch may lead
        // to it.
        uint8_t& sound = kept.chunk->sound[kept.slot];
        if (sound != tag->header.key_len)
        {
            damage = b4check_image(block->image, tag->header.key_len);
            if (damage == nullptr) sound = static_cast<uint8_t>(tag->header.key_len);
        }
    }
    else
    {
        const uint16_t got = keep ? read_around(index, file, pos, block->image)
                                  : file4read(file, pos, block->image, i4block_size);
        if (hub->error_code < 0) return -1;
        if (got != i4block_size)
            damage = "block past the end of the file";
        else
        {
            damage = b4check_image(block->image, tag->header.key_len);
            if (damage == nullptr && keep &&
                cache_store(index, pos, block->image, false, tag->header.key_len) < 0)
                return -1;
        }
    }
    block->built_on = -1;
    if (damage == nullptr)
    {
        b4leaf_format_read(&block->fmt, block->image);
        if (hub->block_check)
        {
            const int16_t count = b4num_keys(block);
            if (count == 0 && pos != tag->header.root)
                damage = "empty block that is not the root";
            else if (parent != nullptr && b4recno(parent, parent->key_on) !=
                                              b4recno(block, static_cast<int16_t>(count - 1)))
                damage = "block disagrees with its parent";
        }
    }
    if (damage == nullptr) return 0;
    block->file_pos = -1;
    if (i4lock_test(index)) corrupt(index, damage);
    return 1;
}
