// Index blocks in memory: leaves built by the encoder read back key for key
// (every record-number, duplicate and trailing width the encoder chooses),
// searches of leaves and branches agree with a plain search of the sorted
// keys, damaged images are refused with what is damaged, and the key
// conversions give the bytes other programs store.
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

// A block record outside any index file, for the block operations alone.
struct LooseBlock
{
    TAG4 tag{};
    B4BLOCK block{};
    // block.tag points at the tag member of the same object, so a copied LooseBlock would still
    // point into the one it came from; the tests build it in place and hand out &lb.block. The
    // image has to be copied in before the format is read, because the format comes from the
    // block's own bytes.
    LooseBlock(uint16_t key_len, uint8_t pad, const uint8_t* image)
    {
        tag.header.key_len = key_len;
        tag.pad = pad;
        block.tag = &tag;
        // -1 is no entry index, so no key counts as built yet and the first b4key_key call has to
        // start from the image.
        block.built_on = -1;
        std::memcpy(block.image, image, i4block_size);
        b4leaf_format_read(&block.fmt, block.image);
    }
};

std::string key_at(B4BLOCK* block, int16_t i)
{
    // The length is given explicitly because keys may hold zero bytes (pad 0), where a plain C
    // string would stop early.
    return std::string(reinterpret_cast<char*>(b4key_key(block, i)), block->tag->header.key_len);
}

// Keys drawn so that neighbours share prefixes and trailing pad bytes of
// every length, with runs of equal keys and all-pad keys.
std::vector<Entry> make_keys(std::mt19937& rng, uint16_t key_len, uint8_t pad, size_t count,
                             uint32_t max_recno)
{
    std::vector<std::string> keys;
    const char alphabet[] = {'A', 'B', 'C', static_cast<char>(pad), '\x01', '\xFF', 'z'};
    for (size_t i = 0; i < count; i++)
    {
        std::string k(key_len, static_cast<char>(pad));
        // Runs from 0 to key_len inclusive: 0 leaves an all-pad key, key_len may leave no trailing
        // pad at all. The alphabet holds the pad byte too, so pad bytes also turn up inside the
        // significant part.
        const size_t significant = rng() % (key_len + 1u);
        for (size_t j = 0; j < significant; j++)
            k[j] = alphabet[rng() % sizeof alphabet];
        keys.push_back(k);
        // The extra copy means the result can hold up to twice count entries.
        if (rng() % 5 == 0) keys.push_back(k); // equal neighbours
    }
    // std::string compares its bytes as unsigned, so '\xFF' sorts last and '\x01' near the front.
    // That is the order memcmp gives, which plain_search relies on.
    std::sort(keys.begin(), keys.end());
    std::vector<Entry> out;
    // Record numbers fall in 1..max_recno and jump about instead of rising with the position. With
    // max_recno 100, positions 5 and 6 get 96 and 15, so two equal keys there would be out of
    // record order until the sort below swaps them. With more keys than max_recno the numbers
    // repeat.
    for (size_t i = 0; i < keys.size(); i++)
        out.push_back({keys[i], static_cast<uint32_t>(1 + (i * 7919u) % max_recno)});
    // Equal keys in ascending record order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Entry& a, const Entry& b)
                     { return a.key != b.key ? a.key < b.key : a.recno < b.recno; });
    return out;
}

// Fills one leaf with as many of the keys as fit; returns how many.
size_t fill_leaf(uint8_t* image, const B4LEAF_FORMAT& fmt, uint16_t key_len, uint8_t pad,
                 const std::vector<Entry>& keys)
{
    B4LEAF_BUILD build{};
    b4build_leaf_start(&build, image, &fmt, key_len, pad);
    size_t n = 0;
    // Stops at the first key the encoder refuses, so the leaf holds exactly the entries 0..n-1 of
    // keys. Callers compare against that prefix and must not look past it.
    while (n < keys.size() &&
           b4build_leaf_add(&build, reinterpret_cast<const uint8_t*>(keys[n].key.data()),
                            keys[n].recno) == 0)
        n++;
    b4build_finish(image, 3, -1, -1);
    return n;
}

// The first entry whose first len bytes are >= probe, and whether it is equal.
std::pair<size_t, bool> plain_search(const std::vector<Entry>& keys, size_t n,
                                     const std::string& probe)
{
    // Comparing only the probe's length makes a short probe a prefix search: among "AAA", "ABA",
    // "ABB" the probe "AB" gives {1, true} and "AAZ" gives {1, false}. An empty probe equals entry
    // 0 when there is one. An index of n means that all entries are smaller. Keys must be at least
    // as long as the probe.
    for (size_t i = 0; i < n; i++)
    {
        const int c = std::memcmp(keys[i].key.data(), probe.data(), probe.size());
        if (c >= 0) return {i, c == 0};
    }
    return {n, false};
}

struct LeafCase
{
    // Becomes part of the test name, so it must be unique within the suite and made of letters and
    // digits.
    const char* name;
    uint16_t key_len;
    uint8_t pad;
    int format; // 0 common, 1 new leaf, 2 rebuild
    // Used twice: as the record count the leaf format is sized for, and as the upper bound of the
    // record numbers drawn, so no key is refused for a record number the format was not asked to
    // hold.
    uint32_t records;
};

class LeafRoundTrip : public ::testing::TestWithParam<LeafCase>
{
};

TEST_P(LeafRoundTrip, KeysReadBackAndSearchesAgree)
{
    const LeafCase& c = GetParam();
    // A seed fixed by the case, used through plain remainders and not library distributions, draws
    // the same numbers on each run, so a failing round can be repeated.
    std::mt19937 rng(c.key_len * 131 + c.records);
    B4LEAF_FORMAT fmt;
    if (c.format == 0) b4format_common(&fmt, c.key_len, c.records);
    if (c.format == 1) b4format_new_leaf(&fmt, c.key_len, c.records);
    if (c.format == 2) b4format_rebuild(&fmt, c.key_len, c.records);
    for (int round = 0; round < 20; round++)
    {
        const std::vector<Entry> keys = make_keys(rng, c.key_len, c.pad, 400, c.records);
        uint8_t image[i4block_size];
        const size_t n = fill_leaf(image, fmt, c.key_len, c.pad, keys);
        // The random picks below take a remainder by n, so an empty leaf has to end the test here.
        ASSERT_GT(n, 0u);
        ASSERT_EQ(b4check_image(image, c.key_len), nullptr);
        LooseBlock lb(c.key_len, c.pad, image);
        B4BLOCK* b = &lb.block;
        ASSERT_EQ(b4num_keys(b), static_cast<int16_t>(n));

        // Forward reading, then random access (rebuilding from the start).
        for (size_t i = 0; i < n; i++)
        {
            ASSERT_EQ(key_at(b, static_cast<int16_t>(i)), keys[i].key) << "entry " << i;
            ASSERT_EQ(b4key_number(b, static_cast<int16_t>(i)), keys[i].recno);
            // The cast cannot turn negative, even for the case with 4000000000 records: make_keys
            // returns at most 800 entries here, so the largest number is 1 + 799 * 7919 = 6327282.
            ASSERT_EQ(b4recno(b, static_cast<int16_t>(i)), static_cast<int32_t>(keys[i].recno));
        }
        for (int k = 0; k < 30; k++)
        {
            const int16_t i = static_cast<int16_t>(rng() % n);
            ASSERT_EQ(key_at(b, i), keys[i].key);
        }

        // Moving: the offset of an entry's stored bytes is the same however
        // the entry was reached.
        std::vector<uint16_t> pos(n);
        // The offsets are collected by single steps from the top and then serve as the reference
        // for b4skip backwards, b4go and b4seek, which reach the same entries by other ways.
        b4top(b);
        pos[0] = b->cur_pos;
        for (size_t i = 1; i < n; i++)
        {
            ASSERT_EQ(b4skip(b, 1), 1);
            pos[i] = b->cur_pos;
        }
        EXPECT_EQ(b4skip(b, 1), 0); // onto the end: no key passed
        EXPECT_EQ(b->key_on, static_cast<int16_t>(n));
        EXPECT_EQ(b4skip(b, -1), -1);
        EXPECT_EQ(b->cur_pos, pos[n - 1]);
        for (int k = 0; k < 30; k++)
        {
            const int32_t to = static_cast<int32_t>(rng() % n);
            // Each jump starts where the last one ended, so moves in both directions and onto the
            // same entry are covered.
            b4go(b, to);
            ASSERT_EQ(b->key_on, to);
            ASSERT_EQ(b->cur_pos, pos[to]);
        }

        // Searches over every length, with keys of the leaf and probes between them.
        for (int k = 0; k < 200; k++)
        {
            std::string probe = keys[rng() % n].key;
            const uint16_t len = static_cast<uint16_t>(rng() % (c.key_len + 1u));
            probe.resize(len);
            // The new byte may happen to equal the old one or produce another key of the leaf, so
            // plain_search decides whether a match is expected, not the fact that a byte was
            // changed. A length of 0 is also drawn and must match entry 0.
            if (len > 0 && rng() % 2) probe[rng() % len] = static_cast<char>(rng() % 256);
            const auto [want, equal] = plain_search(keys, n, probe);
            const int16_t rc = b4seek(b, reinterpret_cast<const uint8_t*>(probe.data()), len);
            ASSERT_EQ(rc, equal ? 0 : r4not_found) << "probe length " << len;
            ASSERT_EQ(b->key_on, static_cast<int16_t>(want));
            // A probe above all the keys leaves the leaf on the end position n, for which pos has
            // no element.
            if (want < n)
            {
                ASSERT_EQ(b->cur_pos, pos[want]);
            }
            // Only a full-length probe without a match could be inserted as it stands.
            // b4insert_leaf takes its place from key_on and may use cur_dup, so the search has to
            // leave the number of bytes shared with entry want - 1: after "ABC", the probe "ABD"
            // gives 2. At the front there is no entry before, hence 0.
            if (!equal && len == c.key_len)
            {
                // The duplicate count the probe would get there.
                const uint16_t shared =
                    want == 0
                        ? 0
                        : b4calc_dups(reinterpret_cast<const uint8_t*>(keys[want - 1].key.data()),
                                      reinterpret_cast<const uint8_t*>(probe.data()), len);
                ASSERT_EQ(b->cur_dup, shared);
            }
        }
    }
}

// Pairs such as key10 and key10wide keep the key length and change only the record count: 100000
// does not fit in 16 bits, so the entries must grow. Both pads occur, since trailing bytes are
// counted against the tag's pad and not against a blank.
INSTANTIATE_TEST_SUITE_P(
    Widths, LeafRoundTrip,
    ::testing::Values(
        LeafCase{"key1", 1, 0, 0, 100}, LeafCase{"key4", 4, ' ', 0, 100},
        LeafCase{"key8num", 8, 0, 0, 3000}, LeafCase{"key10", 10, ' ', 0, 60000},
        LeafCase{"key10wide", 10, ' ', 0, 100000}, LeafCase{"key20", 20, ' ', 0, 16000},
        LeafCase{"key35", 35, ' ', 0, 4000}, LeafCase{"key35wide", 35, ' ', 0, 5000000},
        LeafCase{"key240", 240, ' ', 0, 200}, LeafCase{"key240wide", 240, ' ', 0, 70000},
        LeafCase{"newleaf10", 10, ' ', 1, 100}, LeafCase{"newleaf240", 240, ' ', 1, 70000},
        LeafCase{"rebuild20", 20, ' ', 2, 20000000}, LeafCase{"rebuild8", 8, 0, 2, 4000000000u}),
    [](const ::testing::TestParamInfo<LeafCase>& info) { return std::string(info.param.name); });

TEST(LeafFormat, WidthsByRule)
{
    struct Row
    {
        // The same codes as LeafCase::format: 0 common, 1 new leaf, 2 rebuild.
        int rule;
        uint16_t key_len;
        uint32_t n;
        uint8_t rec_bits, dup_bits, info_len;
    };
    // The duplicate and trailing counts each take the fewest bits that hold the key length (10
    // needs 4, 35 needs 6), and the record number gets the rest of the whole bytes: 16 + 4 + 4 =
    // 24 bits, 3 bytes. For key length 240, 255 records fit in 8 bits, but 256 do not, and the
    // entry grows to 4 bytes with 16 record bits. Record bits stop at 32, so the last row uses 42
    // of its 48 bits.
    const Row rows[] = {
        {0, 1, 100, 22, 1, 3},          {0, 10, 100, 16, 4, 3},   {0, 20, 100, 14, 5, 3},
        {0, 35, 100, 12, 6, 3},         {0, 10, 70000, 24, 4, 4}, {0, 10, 200000, 24, 4, 4},
        {0, 240, 255, 8, 8, 3},         {0, 240, 256, 16, 8, 4},  {1, 10, 100, 16, 4, 3},
        {1, 240, 70000, 24, 8, 5},      {2, 10, 100, 16, 4, 3},   {2, 240, 70000, 24, 8, 5},
        {2, 20, 3000000000u, 32, 5, 6},
    };
    for (const Row& r : rows)
    {
        B4LEAF_FORMAT f;
        if (r.rule == 0) b4format_common(&f, r.key_len, r.n);
        if (r.rule == 1) b4format_new_leaf(&f, r.key_len, r.n);
        if (r.rule == 2) b4format_rebuild(&f, r.key_len, r.n);
        SCOPED_TRACE(testing::Message()
                     << "rule " << r.rule << " key " << r.key_len << " n " << r.n);
        EXPECT_EQ(f.rec_bits, r.rec_bits);
        EXPECT_EQ(f.dup_bits, r.dup_bits);
        EXPECT_EQ(f.trail_bits, r.dup_bits);
        EXPECT_EQ(f.info_len, r.info_len);
        EXPECT_EQ(f.dup_mask, (1u << r.dup_bits) - 1);
        // Shifting a 32-bit value by 32 is undefined in C++, so the full width needs its own case.
        EXPECT_EQ(f.rec_mask, r.rec_bits == 32 ? 0xFFFFFFFFu : (1u << r.rec_bits) - 1);
    }
}

TEST(LeafEncoder, StoresWhatOtherProgramsStore)
{
    // The first two keys of the NAME leaf of the peer's SMALL.CDX: a blank
    // name (record 5) and ADAMS (record 2), then ADAMSON (record 8).
    B4LEAF_FORMAT fmt;
    b4format_common(&fmt, 12, 10);
    uint8_t image[i4block_size];
    B4LEAF_BUILD build{};
    b4build_leaf_start(&build, image, &fmt, 12, ' ');
    for (const auto& [text, recno] :
         std::vector<std::pair<std::string, uint32_t>>{{"", 5}, {"ADAMS", 2}, {"ADAMSON", 8}})
        ASSERT_EQ(b4build_leaf_add(
                      &build, reinterpret_cast<const uint8_t*>(cdx_build::padded(text, 12).data()),
                      recno),
                  0);
    const uint8_t head[] = {0x02, 0x00, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0,    0,    0xFF, 0xFF, 0x00, 0x00, 0x0F, 0x0F, 0x10, 0x04,
                            0x04, 0x03, 0x05, 0x00, 0xC0, 0x02, 0x00, 0x70, 0x08, 0x00, 0x55};
    // 488 is the block's 512 bytes less the 24 before the first entry. Taken off are three entries
    // of 3 bytes, the 5 bytes of ADAMS and the 2 bytes of ON; the blank key stores none. That
    // leaves 472.
    const uint16_t free_space = 488 - 9 - 5 - 2;
    uint8_t want[sizeof head];
    std::memcpy(want, head, sizeof head);
    // The free space is filled in from the sum above, low byte first, over the two zeros that hold
    // its place in head.
    want[12] = static_cast<uint8_t>(free_space & 0xFF);
    want[13] = static_cast<uint8_t>(free_space >> 8);
    EXPECT_EQ(std::memcmp(image, want, sizeof want), 0);
    // Key bytes grow down from the end of the block. ADAMSON shares 5 bytes with the key before
    // it, so only "ON" is stored, directly below ADAMS.
    EXPECT_EQ(std::memcmp(image + 512 - 5, "ADAMS", 5), 0);
    EXPECT_EQ(std::memcmp(image + 512 - 7, "ON", 2), 0);

    // An equal key stores nothing; an all-pad key stores nothing either.
    B4LEAF_BUILD again{};
    // This build writes over the same image, so the comparisons of the first leaf have to come
    // before it.
    b4build_leaf_start(&again, image, &fmt, 12, ' ');
    const std::string blank = cdx_build::padded("", 12);
    const std::string smith = cdx_build::padded("SMITH", 12);
    b4build_leaf_add(&again, reinterpret_cast<const uint8_t*>(blank.data()), 1);
    b4build_leaf_add(&again, reinterpret_cast<const uint8_t*>(blank.data()), 2);
    b4build_leaf_add(&again, reinterpret_cast<const uint8_t*>(smith.data()), 3);
    b4build_leaf_add(&again, reinterpret_cast<const uint8_t*>(smith.data()), 4);
    EXPECT_EQ(again.key_pos, 512 - 5);
    // A record number above the format's mask is refused, not cut.
    EXPECT_EQ(b4build_leaf_add(&again, reinterpret_cast<const uint8_t*>(smith.data()), 70000), -1);
}

TEST(BranchBlock, SearchesAgreeWithPlainSearch)
{
    for (uint16_t key_len : {1, 8, 10, 35, 240})
    {
        std::mt19937 rng(key_len);
        std::vector<Entry> keys = make_keys(rng, key_len, ' ', 100, 1000);
        uint8_t image[i4block_size];
        B4BRANCH_BUILD build{};
        b4build_branch_start(&build, image, key_len);
        size_t n = 0;
        while (n < keys.size() &&
               b4build_branch_add(&build, reinterpret_cast<const uint8_t*>(keys[n].key.data()),
                                  keys[n].recno, static_cast<int32_t>(1024 + 512 * n)) == 0)
            n++;
        // An entry is the key plus 8 bytes, for the record number and the child's position, and
        // 500 bytes are there for entries: 55 entries at key length 1, 27 at 10, only 2 at 240.
        // make_keys returns at least 100 keys, so the block and not the supply sets the limit.
        ASSERT_EQ(n, std::min<size_t>(keys.size(), 500 / (key_len + 8)));
        b4build_finish(image, 1, -1, -1);
        ASSERT_EQ(b4check_image(image, key_len), nullptr);
        LooseBlock lb(key_len, ' ', image);
        B4BLOCK* b = &lb.block;
        for (size_t i = 0; i < n; i++)
        {
            ASSERT_EQ(key_at(b, static_cast<int16_t>(i)), keys[i].key);
            // In a branch b4key_number gives the position of the child block and b4recno the
            // record number; in a leaf both give the record number.
            ASSERT_EQ(b4key_number(b, static_cast<int16_t>(i)), 1024 + 512 * i);
            ASSERT_EQ(b4recno(b, static_cast<int16_t>(i)), static_cast<int32_t>(keys[i].recno));
        }
        for (int k = 0; k < 300; k++)
        {
            std::string probe = keys[rng() % n].key;
            probe.resize(rng() % (key_len + 1u));
            if (!probe.empty() && rng() % 2) probe.back() = static_cast<char>(rng());
            auto [want, equal] = plain_search(keys, n, probe);
            const int16_t rc = b4seek(b, reinterpret_cast<const uint8_t*>(probe.data()),
                                      static_cast<uint16_t>(probe.size()));
            // A leaf search may end behind the last entry, but a descent needs a child to go to.
            // Only the index is pulled back: equal stays false, so r4not_found is still expected.
            if (want == n) want = n - 1; // every entry smaller: the last leads on
            ASSERT_EQ(b->key_on, static_cast<int16_t>(want));
            ASSERT_EQ(rc, equal ? 0 : r4not_found);
        }
        // Among equal keys, the record number picks the subtree.
        for (size_t i = 0; i < n; i++)
        {
            // The record number goes in high byte first, so that comparing bytes in order compares
            // the numbers: 1000 becomes 00 00 03 E8.
            uint8_t hi[4] = {static_cast<uint8_t>(keys[i].recno >> 24),
                             static_cast<uint8_t>(keys[i].recno >> 16),
                             static_cast<uint8_t>(keys[i].recno >> 8),
                             static_cast<uint8_t>(keys[i].recno)};
            ASSERT_EQ(
                b4r_brseek(b, reinterpret_cast<const uint8_t*>(keys[i].key.data()), key_len, hi),
                0);
            const size_t first = plain_search(keys, n, keys[i].key).first;
            // The expected place is the first of the equal keys whose record number is not below
            // the one sought. With equal keys under records 5, 9 and 9, looking for the third
            // entry ends on the second. The loop cannot pass i, which meets the condition itself.
            size_t expect = first;
            while (expect < i && keys[expect].recno < keys[i].recno)
                expect++;
            ASSERT_EQ(b->key_on, static_cast<int16_t>(expect)) << "entry " << i;
        }
    }
}

TEST(BlockMoves, EdgesOfALeaf)
{
    std::vector<Entry> keys;
    for (int i = 0; i < 4; i++)
        keys.push_back(
            {cdx_build::padded(std::string(1, static_cast<char>('A' + i)), 10), 10u + i});
    B4LEAF_FORMAT fmt;
    b4format_common(&fmt, 10, 100);
    uint8_t image[i4block_size];
    ASSERT_EQ(fill_leaf(image, fmt, 10, ' ', keys), 4u);
    LooseBlock lb(10, ' ', image);
    B4BLOCK* b = &lb.block;
    b4go(b, 1);
    // The result counts the keys passed, not the steps asked for: from entry 1 the move passes to
    // 2 and 3, then rests on the end position 4, which is not counted. Backwards there is no
    // position before entry 0, so the -9 below, starting at entry 2, stops there with -2.
    EXPECT_EQ(b4skip(b, 5), 2); // to the last key, then onto the end
    EXPECT_EQ(b->key_on, 4);
    EXPECT_EQ(b4skip(b, 3), 0);
    EXPECT_EQ(b4skip(b, -2), -2);
    EXPECT_EQ(key_at(b, b->key_on), keys[2].key);
    EXPECT_EQ(b4skip(b, -9), -2);
    EXPECT_EQ(b->key_on, 0);
    EXPECT_EQ(b4skip(b, -1), 0);

    // An empty leaf: no moves, searches end at entry 0.
    uint8_t empty[i4block_size];
    // With no keys the loop in fill_leaf adds nothing, but the block is still finished. An empty
    // leaf is a valid image, while a branch without entries is refused in the damage table below.
    fill_leaf(empty, fmt, 10, ' ', {});
    ASSERT_EQ(b4check_image(empty, 10), nullptr);
    LooseBlock le(10, ' ', empty);
    EXPECT_EQ(b4skip(&le.block, 1), 0);
    EXPECT_EQ(b4seek(&le.block, reinterpret_cast<const uint8_t*>("A"), 1), r4not_found);
    EXPECT_EQ(le.block.key_on, 0);
}

TEST(BlockCheck, DamagedImagesAreNamed)
{
    std::vector<Entry> keys;
    for (int i = 0; i < 20; i++)
        keys.push_back({cdx_build::padded("K" + std::to_string(100 + i), 10), 1u + i});
    B4LEAF_FORMAT fmt;
    b4format_common(&fmt, 10, 100);
    std::string leaf(i4block_size, '\0');
    fill_leaf(reinterpret_cast<uint8_t*>(leaf.data()), fmt, 10, ' ', keys);
    std::string branch(i4block_size, '\0');
    B4BRANCH_BUILD bb{};
    b4build_branch_start(&bb, reinterpret_cast<uint8_t*>(branch.data()), 10);
    b4build_branch_add(&bb, reinterpret_cast<const uint8_t*>(keys[0].key.data()), 1, 2048);
    b4build_finish(reinterpret_cast<uint8_t*>(branch.data()), 1, -1, -1);

    struct Damage
    {
        const char* what;
        bool on_leaf;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(std::string&);
        // The key length handed to the check. Two rows leave the bytes alone and change only this,
        // since an image can be sound for one key length and impossible for another.
        uint16_t key_len;
    };
    // The values just break a limit. 200 leaf entries of 3 bytes need 600 of 488 bytes; 30 + 4 + 4
    // bits do not fit a 3-byte entry; 28 branch entries of 18 bytes need 504 of 500. For "first
    // key shares", byte 26 is the third byte of the first entry, behind 16 record bits, so its low
    // bit makes a duplicate count of 1 where no key comes before.
    const Damage damages[] = {
        {"attribute", true, [](std::string& b) { cdx_build::put16(b, 0, 8); }, 10},
        {"count past the block", true, [](std::string& b) { cdx_build::put16(b, 2, 200); }, 10},
        {"info length 0", true, [](std::string& b) { b[23] = 0; }, 10},
        {"bits beyond the entry", true, [](std::string& b) { b[20] = 30; }, 10},
        {"mask", true, [](std::string& b) { b[18] = 0x1F; }, 10},
        {"free space", true, [](std::string& b) { cdx_build::put16(b, 12, 3); }, 10},
        {"key length above the room", true, [](std::string&) {}, 241},
        {"counts past the key length", true, [](std::string&) {}, 3},
        {"first key shares", true, [](std::string& b) { b[26] = static_cast<char>(b[26] | 0x01); },
         10},
        {"left link", true, [](std::string& b) { cdx_build::put32(b, 4, 77); }, 10},
        {"branch past the block", false, [](std::string& b) { cdx_build::put16(b, 2, 28); }, 10},
        {"branch without entries", false, [](std::string& b) { cdx_build::put16(b, 2, 0); }, 10},
    };
    // Both images must pass unchanged, otherwise a refusal below would not show that the damage
    // caused it.
    EXPECT_EQ(b4check_image(reinterpret_cast<const uint8_t*>(leaf.data()), 10), nullptr);
    EXPECT_EQ(b4check_image(reinterpret_cast<const uint8_t*>(branch.data()), 10), nullptr);
    for (const Damage& d : damages)
    {
        // A fresh copy for each row, so that damages do not add up.
        std::string image = d.on_leaf ? leaf : branch;
        d.change(image);
        EXPECT_NE(b4check_image(reinterpret_cast<const uint8_t*>(image.data()), d.key_len), nullptr)
            << d.what;
    }
}

TEST(KeyConversion, BytesAsStored)
{
    uint8_t key[8];
    struct Row
    {
        double value;
        uint8_t bytes[8];
    };
    // The bytes are the IEEE double, high byte first, with the sign bit flipped for positive
    // values and all the bits inverted for negative ones. 1.0 is 3FF0... and becomes BFF0...; -1.0
    // is BFF0... and becomes 400FFF.... Comparing such keys with memcmp therefore puts -9999
    // before -1, then 0, then 1.
    const Row rows[] = {
        {1.0, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {-1.0, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0.0, {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-0.0, {0x80, 0, 0, 0, 0, 0, 0, 0}}, // keyed as zero, not below every negative
        {-9999.0, {0x3F, 0x3C, 0x78, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    TAG4 tag{};
    HUB4 hub;
    d4init(&hub);
    tag.hub = &hub;
    // The call selects the conversions that tag.double_to_key and tag.text_to_key then run, so it
    // is repeated before each group of checks for another key type.
    ASSERT_EQ(t4init_seek_conv(&tag, 'N'), 'N');
    for (const Row& r : rows)
    {
        tag.double_to_key(key, r.value);
        EXPECT_EQ(std::memcmp(key, r.bytes, 8), 0) << r.value;
        // Holds for the -0.0 row as well, because 0.0 and -0.0 compare equal as doubles.
        EXPECT_EQ(t4fox_to_dbl(key), r.value);
        EXPECT_EQ(cdx_build::number_key(r.value),
                  std::string(reinterpret_cast<const char*>(r.bytes), 8));
    }
    tag.text_to_key(key, "  -1.00", 7);
    EXPECT_EQ(std::memcmp(key, rows[1].bytes, 8), 0);

    ASSERT_EQ(t4init_seek_conv(&tag, 'D'), 'D');
    tag.text_to_key(key, "20000101", 8);
    // A date is keyed as its Julian day number, stored like any other number; 1 January 2000 is
    // day 2451545. A blank date gives 0, which sorts before all real dates.
    EXPECT_EQ(t4fox_to_dbl(key), 2451545.0);
    tag.text_to_key(key, "        ", 8);
    EXPECT_EQ(t4fox_to_dbl(key), 0.0);

    ASSERT_EQ(t4init_seek_conv(&tag, 'L'), 'L');
    // The first character after leading blanks decides. Empty text, passed with length 0, and
    // letters that do not mean true both give 'F'.
    const std::pair<const char*, char> logicals[] = {
        {"  y", 'T'}, {"", 'F'}, {"X", 'F'}, {"xn", 'F'}, {"T", 'T'}};
    for (const auto& [text, want] : logicals)
    {
        tag.text_to_key(key, text, static_cast<int16_t>(std::strlen(text)));
        EXPECT_EQ(key[0], want) << text;
    }
    ASSERT_EQ(t4init_seek_conv(&tag, 'C'), 'C');
    EXPECT_EQ(tag.pad, ' ');

    // t4cdx_cmp: the length on a match, -1 when the block key is greater,
    // else the common prefix.
    const uint8_t a[] = "ABCD";
    // The first argument is the block's key. Against "ABCA" its D is greater than A, so the result
    // is -1; against "ABD" its C is smaller than D after two equal bytes, so the result is 2. A
    // result from 0 to the length less 1 thus means that the block's key is smaller.
    EXPECT_EQ(t4cdx_cmp(a, reinterpret_cast<const uint8_t*>("ABCD"), 4), 4);
    EXPECT_EQ(t4cdx_cmp(a, reinterpret_cast<const uint8_t*>("ABCA"), 4), -1);
    EXPECT_EQ(t4cdx_cmp(a, reinterpret_cast<const uint8_t*>("ABD"), 3), 2);
    d4init_undo(&hub);
}

} // namespace
