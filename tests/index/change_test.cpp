// Changing blocks in place: a leaf that takes keys in and gives keys up one at
// a time stays byte for byte what the encoder writes for the same keys (every
// key length and pad, runs of equal keys, all-pad keys), widens its record
// numbers when a larger one comes, answers "full" exactly when the keys no
// longer fit; branch entries go in, are replaced and go out as laid out.
#include "engine/engine4.h"
#include "tests/index/cdx_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using cdx_build::Entry;

struct LooseBlock
{
    TAG4 tag{};
    B4BLOCK block{};
    LooseBlock(uint16_t key_len, uint8_t pad)
    {
        tag.header.key_len = key_len;
        tag.pad = pad;
        block.tag = &tag;
        block.built_on = -1;
    }
};

bool entry_less(const Entry& a, const Entry& b)
{
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
}

// The encoder's leaf for the keys in the format; false when they do not fit.
bool encode(const std::vector<Entry>& keys, const B4LEAF_FORMAT& fmt, uint16_t key_len, uint8_t pad,
            uint8_t* image)
{
    B4LEAF_BUILD build{};
    b4build_leaf_start(&build, image, &fmt, key_len, pad);
    for (const Entry& e : keys)
        if (b4build_leaf_add(&build, reinterpret_cast<const uint8_t*>(e.key.data()), e.recno) != 0)
            return false;
    b4build_finish(image, 3, -1, -1);
    return true;
}

std::string random_key(std::mt19937& rng, uint16_t key_len, uint8_t pad,
                       const std::vector<Entry>& have)
{
    // Often a neighbour of a key held (shared prefixes, equal keys).
    if (!have.empty() && rng() % 3 == 0)
    {
        std::string k = have[rng() % have.size()].key;
        if (rng() % 2 == 0 && key_len > 0) k[rng() % key_len] = static_cast<char>('A' + rng() % 3);
        return k;
    }
    const char alphabet[] = {'A', 'B', 'C', static_cast<char>(pad), '\x01', '\xFF'};
    std::string k(key_len, static_cast<char>(pad));
    const size_t significant = rng() % (key_len + 1u);
    for (size_t j = 0; j < significant; j++)
        k[j] = alphabet[rng() % sizeof alphabet];
    return k;
}

struct Case
{
    const char* name;
    uint16_t key_len;
    uint8_t pad;
    uint32_t records; // the format's record count (new-leaf rule)
};

class LeafInPlace : public ::testing::TestWithParam<Case>
{
};

TEST_P(LeafInPlace, StaysWhatTheEncoderWrites)
{
    const Case& c = GetParam();
    std::mt19937 rng(c.key_len * 7 + c.pad);
    for (int round = 0; round < 30; round++)
    {
        LooseBlock loose(c.key_len, c.pad);
        B4BLOCK* block = &loose.block;
        B4LEAF_FORMAT fmt;
        b4format_new_leaf(&fmt, c.key_len, c.records);
        ASSERT_TRUE(encode({}, fmt, c.key_len, c.pad, block->image));
        block->fmt = fmt;
        std::vector<Entry> keys;
        uint32_t next_recno = 1;
        int fulls = 0;
        for (int step = 0; step < 400; step++)
        {
            const bool insert = keys.empty() || rng() % 3 != 0;
            if (insert)
            {
                Entry e{random_key(rng, c.key_len, c.pad, keys), next_recno};
                next_recno += 1 + rng() % 3;
                std::vector<Entry> want = keys;
                const auto at = std::upper_bound(want.begin(), want.end(), e, entry_less);
                const int16_t place = static_cast<int16_t>(at - want.begin());
                // Placed as a search places it: on the entry, with the bytes
                // the key shares with the one before; or (every fourth
                // time) on the entry alone, and the block finds the rest.
                if (step % 4 == 0)
                {
                    block->key_on = place;
                    block->cur_pos = 0; // out of place
                }
                else
                {
                    b4top(block);
                    b4go(block, place);
                    block->cur_dup =
                        place == 0
                            ? 0
                            : b4calc_dups(
                                  reinterpret_cast<const uint8_t*>(keys[place - 1].key.data()),
                                  reinterpret_cast<const uint8_t*>(e.key.data()), c.key_len);
                    block->key_on = place;
                }
                want.insert(at, e);
                const int16_t rc =
                    b4insert_leaf(block, reinterpret_cast<const uint8_t*>(e.key.data()), e.recno);
                uint8_t expect[i4block_size];
                const bool fits = encode(want, block->fmt, c.key_len, c.pad, expect);
                if (rc == 1)
                {
                    // Full exactly when the encoder cannot hold them either
                    // (the widths may have grown, the keys not).
                    ASSERT_FALSE(fits) << "step " << step;
                    fulls++;
                    uint8_t same[i4block_size];
                    ASSERT_TRUE(encode(keys, block->fmt, c.key_len, c.pad, same));
                    ASSERT_EQ(0, std::memcmp(same, block->image, i4block_size));
                    continue;
                }
                ASSERT_EQ(0, rc);
                ASSERT_TRUE(fits);
                ASSERT_EQ(0, std::memcmp(expect, block->image, i4block_size))
                    << "insert at " << block->key_on << " step " << step;
                ASSERT_EQ(0, std::memcmp(b4key_key(block, block->key_on), e.key.data(), c.key_len));
                keys = want;
            }
            else
            {
                const size_t at = rng() % keys.size();
                keys.erase(keys.begin() + static_cast<ptrdiff_t>(at));
                if (step % 3 == 0)
                {
                    block->built_on = -1;
                    block->key_on = static_cast<int16_t>(at);
                }
                else
                {
                    // As t4go leaves it: on the entry, its key built.
                    b4top(block);
                    b4go(block, static_cast<int32_t>(at));
                    b4key(block, static_cast<int16_t>(at));
                }
                b4remove_leaf(block);
                uint8_t expect[i4block_size];
                ASSERT_TRUE(encode(keys, block->fmt, c.key_len, c.pad, expect));
                ASSERT_EQ(0, std::memcmp(expect, block->image, i4block_size))
                    << "remove at " << at << " step " << step;
            }
            ASSERT_EQ(nullptr, b4check_image(block->image, c.key_len));
            for (size_t i = 0; i < keys.size(); i++)
                ASSERT_EQ(keys[i].recno, x4recno(block, static_cast<int16_t>(i)));
        }
        EXPECT_GT(fulls + static_cast<int>(keys.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, LeafInPlace,
    ::testing::Values(Case{"Char1", 1, ' ', 100}, Case{"Char4", 4, ' ', 100},
                      Case{"Char10", 10, ' ', 100}, Case{"Char20Wide", 20, ' ', 70000},
                      Case{"Number8", 8, 0, 100}, Case{"Char240", 240, ' ', 1000},
                      Case{"Char33", 33, ' ', 5000000}, Case{"Zero128", 128, 0, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeafInPlace, RecordNumbersWidenTheEntries)
{
    // Key length 10, 100 records: 12 record bits; 4096 needs 13 and widens
    // every entry by a byte (20 bits); with less free space than keys the
    // insertion answers full.
    LooseBlock loose(10, ' ');
    B4BLOCK* block = &loose.block;
    B4LEAF_FORMAT fmt;
    b4format_new_leaf(&fmt, 10, 100);
    ASSERT_EQ(16, fmt.rec_bits);
    fmt.rec_bits = 12; // as a leaf of another program may have them
    fmt.rec_mask = 0xFFF;
    fmt.dup_bits = fmt.trail_bits = 6;
    fmt.dup_mask = fmt.trail_mask = 0x3F;
    std::vector<Entry> keys;
    for (uint32_t i = 0; i < 20; i++)
        keys.push_back({cdx_build::padded("K" + std::to_string(100 + i), 10), i + 1});
    ASSERT_TRUE(encode(keys, fmt, 10, ' ', block->image));
    block->fmt = fmt;
    const std::string k = cdx_build::padded("K200", 10);
    block->key_on = 20;
    ASSERT_EQ(0, b4insert_leaf(block, reinterpret_cast<const uint8_t*>(k.data()), 4096));
    EXPECT_EQ(20, block->fmt.rec_bits);
    EXPECT_EQ(4, block->fmt.info_len);
    EXPECT_EQ(0x000FFFFFu, block->fmt.rec_mask);
    keys.push_back({k, 4096});
    uint8_t expect[i4block_size];
    ASSERT_TRUE(encode(keys, block->fmt, 10, ' ', expect));
    EXPECT_EQ(0, std::memcmp(expect, block->image, i4block_size));
    // A record number beyond 32 bits of room is not asked for; 2^31 - 1 fits
    // after two more widenings.
    block->key_on = 21;
    const std::string k2 = cdx_build::padded("K300", 10);
    ASSERT_EQ(0, b4insert_leaf(block, reinterpret_cast<const uint8_t*>(k2.data()), 0x7FFFFFFF));
    EXPECT_EQ(32, block->fmt.rec_bits);
    EXPECT_EQ(0x7FFFFFFFu, x4recno(block, 21));
    EXPECT_EQ(nullptr, b4check_image(block->image, 10));

    // A full leaf: no room for the widening.
    LooseBlock tight(10, ' ');
    std::vector<Entry> many;
    for (uint32_t i = 0; many.size() < 200; i++)
        many.push_back({cdx_build::padded(std::to_string(1000000 + i * 37), 10), i + 1});
    B4LEAF_BUILD build{};
    b4build_leaf_start(&build, tight.block.image, &fmt, 10, ' ');
    size_t n = 0;
    while (b4build_leaf_add(&build, reinterpret_cast<const uint8_t*>(many[n].key.data()),
                            many[n].recno) == 0)
        n++;
    tight.block.fmt = fmt;
    ASSERT_LT(x4get16(tight.block.image + 12), n);
    uint8_t before[i4block_size];
    std::memcpy(before, tight.block.image, i4block_size);
    tight.block.key_on = static_cast<int16_t>(n);
    const std::string last = cdx_build::padded("9999999", 10);
    EXPECT_EQ(1, b4insert_leaf(&tight.block, reinterpret_cast<const uint8_t*>(last.data()), 5000));
    EXPECT_EQ(0, std::memcmp(before, tight.block.image, i4block_size));
}

TEST(BranchInPlace, EntriesGoInAndOut)
{
    LooseBlock loose(4, ' ');
    B4BLOCK* block = &loose.block;
    B4BRANCH_BUILD build{};
    b4build_branch_start(&build, block->image, 4);
    const uint8_t a[] = "AAAA";
    const uint8_t m[] = "MMMM";
    b4build_branch_add(&build, a, 10, 1024);
    b4build_branch_add(&build, m, 20, 1536);
    // A split of the child at entry 1: its entry takes the new block's last
    // key and leads to the new block; the entry for the lower half goes before.
    const uint8_t z[] = "ZZZZ";
    const uint8_t g[] = "GGGG";
    block->key_on = 1;
    b4br_replace(block, z, 30);
    ASSERT_EQ(0, b4insert_branch(block, g, 2048, 15, 0));
    ASSERT_EQ(3, b4num_keys(block));
    EXPECT_EQ(0, std::memcmp(b4key_key(block, 1), g, 4));
    EXPECT_EQ(15, b4recno(block, 1));
    EXPECT_EQ(1536u, b4key_number(block, 1));
    EXPECT_EQ(0, std::memcmp(b4key_key(block, 2), z, 4));
    EXPECT_EQ(30, b4recno(block, 2));
    EXPECT_EQ(2048u, b4key_number(block, 2));
    // With the flag (or at the end) the new entry leads to the position given.
    block->key_on = 3;
    const uint8_t zz[] = "ZZZZ";
    ASSERT_EQ(0, b4insert_branch(block, zz, 4096, 40, 0));
    EXPECT_EQ(4096u, b4key_number(block, 3));
    block->key_on = 1;
    b4remove(block);
    ASSERT_EQ(3, b4num_keys(block));
    EXPECT_EQ(0, std::memcmp(b4key_key(block, 1), z, 4));
    EXPECT_EQ(2048u, b4key_number(block, 1));
    // Full: 500 / 12 = 41 entries.
    while (b4num_keys(block) < 41)
    {
        block->key_on = b4num_keys(block);
        ASSERT_EQ(0, b4insert_branch(block, zz, 512, 50, 1));
    }
    block->key_on = 0;
    EXPECT_EQ(1, b4insert_branch(block, a, 512, 1, 1));
    EXPECT_EQ(41, b4num_keys(block));
}

} // namespace
