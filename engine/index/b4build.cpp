// b4build.cpp: the encoder of index blocks. Fills a compressed leaf from a run
// of keys given in ascending order, and a branch block from the last keys of
// the blocks below it, byte for byte as b4block.h lays them out; the widths of
// a leaf's information entries are chosen by one of three rules (as other
// programs write leaves, as a new leaf is started, as a rebuilt tag has them).
// Whatever writes whole blocks (key maintenance, rebuilding, the tests and
// benchmarks) builds them here; b4block.cpp reads them back.
//
// Duplicate and trailing counts follow the rule files of other programs keep:
// a key shares no bytes with the trailing pad bytes of the key before it, and
// a key equal to the one before it stores nothing.

#include "engine/index/b4block.h"
#include <cstring>

namespace
{

// Position of the highest set bit (1 for 1, 4 for 8..15), 0 for 0.
uint8_t bits_needed(uint32_t value)
{
    uint8_t n = 0;
    while (value != 0)
    {
        n++;
        value >>= 1;
    }
    return n;
}

uint32_t low_mask(uint8_t bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << bits) - 1);
}

// Fills the masks and info length for the given widths. Record numbers take
// at most 32 bits: a wider choice keeps 32 and the entry grows to hold them.
void finish_format(B4LEAF_FORMAT* fmt, uint32_t rec_bits, uint8_t count_bits)
{
    uint32_t info = (rec_bits + 2u * count_bits + 7) / 8;
    if (rec_bits > 32)
    {
        rec_bits = 32;
        info = (rec_bits + 2u * count_bits + 7) / 8;
    }
    fmt->rec_bits = static_cast<uint8_t>(rec_bits);
    fmt->dup_bits = count_bits;
    fmt->trail_bits = count_bits;
    fmt->rec_mask = low_mask(fmt->rec_bits);
    fmt->dup_mask = static_cast<uint8_t>(low_mask(count_bits));
    fmt->trail_mask = static_cast<uint8_t>(low_mask(count_bits));
    fmt->info_len = static_cast<uint8_t>(info);
}

} // namespace

void b4format_common(B4LEAF_FORMAT* fmt, uint16_t key_len, uint32_t max_recno)
{
    const uint8_t k = bits_needed(key_len);
    uint32_t rec_bits = 24u - 2u * k;
    while (rec_bits < 32 && max_recno > low_mask(static_cast<uint8_t>(rec_bits)))
        rec_bits += 8;
    finish_format(fmt, rec_bits, k);
}

void b4format_new_leaf(B4LEAF_FORMAT* fmt, uint16_t key_len, uint32_t record_count)
{
    const uint8_t k = bits_needed(key_len);
    uint32_t r = bits_needed(record_count) + (8u - (2u * k) % 8u) % 8u;
    if (r < 12) r = 12;
    while ((r + 2u * k) % 8 != 0)
        r++;
    finish_format(fmt, r, k);
}

void b4format_rebuild(B4LEAF_FORMAT* fmt, uint16_t key_len, uint32_t record_count)
{
    const uint8_t k = bits_needed(key_len);
    uint32_t r = bits_needed(record_count);
    if (r < 12) r = 12;
    while ((r + 2u * k) % 8 != 0)
        r++;
    finish_format(fmt, r, k);
}

void b4build_leaf_start(B4LEAF_BUILD* build, uint8_t* image, const B4LEAF_FORMAT* fmt,
                        uint16_t key_len, uint8_t pad)
{
    std::memset(image, 0, i4block_size);
    build->image = image;
    build->fmt = *fmt;
    build->key_len = key_len;
    build->pad = pad;
    build->count = 0;
    build->key_pos = i4block_size;
    build->free_space = b4leaf_area;
    std::memset(build->last, pad, sizeof build->last);
    x4put16(image, 2);
    x4put32(image + 4, 0xFFFFFFFFu);
    x4put32(image + 8, 0xFFFFFFFFu);
    x4put16(image + 12, b4leaf_area);
    b4leaf_format_write(image, fmt);
}

int16_t b4build_leaf_add(B4LEAF_BUILD* build, const uint8_t* key, uint32_t recno)
{
    if (recno > build->fmt.rec_mask) return -1;
    const uint16_t key_len = build->key_len;
    uint16_t dup = 0;
    if (build->count > 0)
    {
        dup = b4calc_dups(key, build->last, key_len);
        const uint16_t prev_trail = b4calc_blanks(build->last, key_len, build->pad);
        if (dup > key_len - prev_trail) dup = static_cast<uint16_t>(key_len - prev_trail);
    }
    const uint16_t trail = dup == key_len ? 0 : b4calc_blanks(key, key_len, build->pad);
    if (dup > key_len - trail) dup = static_cast<uint16_t>(key_len - trail);
    const uint16_t stored = static_cast<uint16_t>(key_len - dup - trail);
    const uint16_t need = static_cast<uint16_t>(build->fmt.info_len + stored);
    if (build->free_space < need) return 1;

    uint8_t* image = build->image;
    build->key_pos = static_cast<uint16_t>(build->key_pos - stored);
    std::memcpy(image + build->key_pos, key + dup, stored);
    uint8_t work[8];
    x4put_info(&build->fmt, work, recno, trail, dup);
    std::memcpy(image + b4leaf_start + build->count * build->fmt.info_len, work,
                build->fmt.info_len);
    build->free_space = static_cast<uint16_t>(build->free_space - need);
    build->count++;
    x4put16(image + 2, static_cast<uint16_t>(build->count));
    x4put16(image + 12, build->free_space);
    std::memcpy(build->last, key, key_len);
    return 0;
}

void b4build_branch_start(B4BRANCH_BUILD* build, uint8_t* image, uint16_t key_len)
{
    std::memset(image, 0, i4block_size);
    build->image = image;
    build->key_len = key_len;
    build->count = 0;
    x4put32(image + 4, 0xFFFFFFFFu);
    x4put32(image + 8, 0xFFFFFFFFu);
}

int16_t b4build_branch_add(B4BRANCH_BUILD* build, const uint8_t* key, uint32_t recno,
                           int32_t child_pos)
{
    const uint32_t entry = build->key_len + 8u;
    if ((build->count + 1u) * entry > b4branch_area) return 1;
    uint8_t* e = build->image + b4branch_start + build->count * entry;
    std::memcpy(e, key, build->key_len);
    x4put32_be(e + build->key_len, recno);
    x4put32_be(e + build->key_len + 4, static_cast<uint32_t>(child_pos));
    build->count++;
    x4put16(build->image + 2, static_cast<uint16_t>(build->count));
    return 0;
}

void b4build_finish(uint8_t* image, uint16_t attribute, int32_t left, int32_t right)
{
    x4put16(image, attribute);
    x4put32(image + 4, static_cast<uint32_t>(left));
    x4put32(image + 8, static_cast<uint32_t>(right));
}
