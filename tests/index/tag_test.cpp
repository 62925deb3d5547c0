// Tags of index files built from known keys: opening (directory, tag names),
// walking forward and backward across leaves and levels, skipping past the
// ends, seeking in ascending and descending tags, seeking a key with its
// record number, the change counter and the block allocation.
#include "tests/index/index_test.h"

#include <algorithm>
#include <random>

namespace
{

using namespace index_test;

class Tags : public IndexTest
{
};

TEST_F(Tags, OpenListsTagsInDirectoryOrder)
{
    const std::vector<Entry> keys = sample_keys(50);
    INDEX4* index = open_image(
        cdx_build::build({raw_tag("ZETA", keys), raw_tag("alpha", keys), raw_tag("Mid", {})}));
    ASSERT_NE(index, nullptr) << last_text();
    std::vector<std::string> names;
    for (TAG4* t = d4tag_next(data, nullptr); t != nullptr; t = d4tag_next(data, t))
        names.push_back(t->alias);
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "MID", "ZETA"}));
    std::vector<std::string> back;
    for (TAG4* t = d4tag_prev(data, nullptr); t != nullptr; t = d4tag_prev(data, t))
        back.push_back(t->alias);
    EXPECT_EQ(back, (std::vector<std::string>{"ZETA", "MID", "ALPHA"}));

    EXPECT_EQ(i4tag(index, "zeta"), d4tag(data, "ZeTa"));
    EXPECT_NE(i4tag(index, "alpha"), nullptr);
    EXPECT_EQ(d4tag(data, "MIDDLE_NAME_LONG"), nullptr); // cut to 10: MIDDLE_NAM
    EXPECT_EQ(last_code(), e4tag_name);
    e4set(&hub, 0);
    hub.tag_name_error = 0;
    e4record_clear();
    EXPECT_EQ(i4tag(index, "none"), nullptr);
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(d4index(data, path("t").c_str()), index);
    EXPECT_EQ(t4count(i4tag(index, "ZETA")), 50);
    EXPECT_EQ(t4count(i4tag(index, "MID")), 0);
}

TEST_F(Tags, EmptyTag)
{
    INDEX4* index = open_image(cdx_build::build({raw_tag("E", {})}));
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "E");
    EXPECT_EQ(t4recno(tag), -2); // no position yet
    ASSERT_EQ(t4top(tag), 0);
    EXPECT_EQ(t4eof(tag), 1);
    EXPECT_EQ(t4recno(tag), -1);
    EXPECT_EQ(t4skip(tag, 1), 0);
    EXPECT_EQ(t4skip(tag, -1), 0);
    EXPECT_EQ(t4seek(tag, "K", 1), r4not_found);
    EXPECT_EQ(t4eof(tag), 1);
}

struct Shape
{
    const char* name;
    size_t keys;
    int leaf_keys;
    int branch_entries;
    int levels;
};

class TagShapes : public IndexTest, public ::testing::WithParamInterface<Shape>
{
};

TEST_P(TagShapes, WalksAndSkipsAcrossLeavesAndLevels)
{
    const Shape& s = GetParam();
    const std::vector<Entry> keys = sample_keys(s.keys);
    std::vector<cdx_build::Layout> layouts;
    INDEX4* index = open_image(
        cdx_build::build({raw_tag("T", keys, 10, s.leaf_keys, s.branch_entries)}, &layouts));
    ASSERT_NE(index, nullptr) << last_text();
    ASSERT_EQ(layouts[0].levels, s.levels);
    TAG4* tag = i4tag(index, "T");
    const std::vector<Pair> all = pairs(keys);

    ASSERT_EQ(t4top(tag), 0);
    EXPECT_EQ(walk(tag, 1), all);
    ASSERT_EQ(t4bottom(tag), 0);
    std::vector<Pair> backward = walk(tag, -1);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, all);

    // Skips by larger steps land where the list says, and stop at the ends.
    std::mt19937 rng(static_cast<unsigned>(s.keys));
    const int32_t n = static_cast<int32_t>(keys.size());
    ASSERT_EQ(t4top(tag), 0);
    int32_t at = 0;
    for (int k = 0; k < 200; k++)
    {
        const int32_t step = static_cast<int32_t>(rng() % 61) - 30;
        int32_t want = std::clamp(at + step, 0, n - 1);
        const int32_t moved = t4skip(tag, step);
        ASSERT_EQ(moved, want - at) << "from " << at << " by " << step;
        at = want;
        ASSERT_EQ(t4recno(tag), static_cast<int32_t>(keys[at].recno));
    }

    // On the last key, +1 stays and moves nothing; from the third-last, +5 moves 2.
    if (n < 3) return;
    ASSERT_EQ(t4bottom(tag), 0);
    EXPECT_EQ(t4skip(tag, 1), 0);
    EXPECT_EQ(t4recno(tag), static_cast<int32_t>(keys.back().recno));
    EXPECT_EQ(t4skip(tag, -2), -2);
    EXPECT_EQ(t4skip(tag, 5), 2);
    EXPECT_EQ(t4recno(tag), static_cast<int32_t>(keys.back().recno));
    ASSERT_EQ(t4top(tag), 0);
    EXPECT_EQ(t4skip(tag, -1), 0);
    EXPECT_EQ(t4recno(tag), static_cast<int32_t>(keys.front().recno));

    // Back from the first key of a leaf with a left neighbour: the neighbour's
    // last key, read into the same block record.
    if (layouts[0].leaves.size() > 1)
    {
        ASSERT_EQ(t4top(tag), 0);
        B4BLOCK* first_leaf = t4block(tag);
        const int16_t first_count = b4num_keys(first_leaf);
        ASSERT_EQ(t4skip(tag, first_count), first_count);
        ASSERT_EQ(t4block(tag)->key_on, 0);
        ASSERT_EQ(t4block(tag)->file_pos, layouts[0].leaves[1]);
        ASSERT_EQ(t4skip(tag, -1), -1);
        EXPECT_EQ(t4block(tag), first_leaf);
        EXPECT_EQ(t4block(tag)->file_pos, layouts[0].leaves[0]);
        EXPECT_EQ(t4recno(tag), static_cast<int32_t>(keys[first_count - 1].recno));
    }
    EXPECT_EQ(t4count(tag), n);
    EXPECT_EQ(hub.error_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TagShapes,
    ::testing::Values(Shape{"one_key", 1, 0, 0, 1}, Shape{"root_leaf", 40, 0, 0, 1},
                      Shape{"two_levels", 500, 0, 0, 2}, Shape{"three_levels", 200, 4, 4, 4},
                      Shape{"deep", 400, 3, 2, 9}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// The entries in stored order, for searching them plainly.
std::pair<size_t, bool> first_at_or_above(const std::vector<Entry>& keys, const std::string& probe)
{
    for (size_t i = 0; i < keys.size(); i++)
    {
        const int c = std::memcmp(keys[i].key.data(), probe.data(), probe.size());
        if (c >= 0) return {i, c == 0};
    }
    return {keys.size(), false};
}

TEST_F(Tags, SeeksLandOnTheFirstKeyNotBelow)
{
    const std::vector<Entry> keys = sample_keys(300);
    INDEX4* index = open_image(cdx_build::build({raw_tag("T", keys, 10, 7, 3)}));
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "T");
    std::mt19937 rng(5);
    for (int k = 0; k < 400; k++)
    {
        std::string probe = keys[rng() % keys.size()].key;
        probe.resize(rng() % 11);
        if (!probe.empty() && rng() % 3 == 0) probe.back() = static_cast<char>('0' + rng() % 10);
        const auto [want, equal] = first_at_or_above(keys, probe);
        const int16_t rc = t4seek(tag, probe.data(), static_cast<int16_t>(probe.size()));
        ASSERT_EQ(rc, equal ? 0 : r4not_found) << "'" << probe << "'";
        if (want == keys.size())
        {
            ASSERT_EQ(t4eof(tag), 1);
        }
        else
        {
            ASSERT_EQ(t4recno(tag), static_cast<int32_t>(keys[want].recno)) << "'" << probe << "'";
        }
    }
    // A length above the key length searches the key length.
    std::string longer = keys[10].key + "ZZZZ";
    EXPECT_EQ(t4seek(tag, longer.data(), static_cast<int16_t>(longer.size())), 0);
    EXPECT_EQ(t4recno(tag), static_cast<int32_t>(keys[9].recno)); // keys come in threes
    EXPECT_EQ(t4seek(tag, "\xFF", 1), r4not_found);
    EXPECT_EQ(t4eof(tag), 1);
}

TEST_F(Tags, DescendingSeeksLandOnTheLargestKeyNotAbove)
{
    std::vector<Entry> keys = sample_keys(300);
    cdx_build::Tag desc = raw_tag("D", keys, 10, 7, 3);
    desc.descending = 1;
    INDEX4* index = open_image(cdx_build::build({desc}));
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "D");

    // Walking from the top gives the keys from the largest down.
    ASSERT_EQ(t4top(tag), 0);
    std::vector<Pair> down;
    for (int i = 0; i < 300; i++)
    {
        down.emplace_back(std::string(reinterpret_cast<char*>(t4key(tag)), 10), t4recno(tag));
        if (t4dskip(tag, 1) != 1) break;
    }
    std::vector<Pair> want_down = pairs(keys);
    std::reverse(want_down.begin(), want_down.end());
    EXPECT_EQ(down, want_down);

    std::mt19937 rng(9);
    for (int k = 0; k < 400; k++)
    {
        std::string probe = keys[rng() % keys.size()].key;
        probe.resize(rng() % 11);
        if (!probe.empty() && rng() % 3 == 0) probe.back() = static_cast<char>('0' + rng() % 10);
        // The last entry (in stored order) whose first bytes are <= the probe.
        int64_t want = -1;
        for (size_t i = 0; i < keys.size(); i++)
            if (std::memcmp(keys[i].key.data(), probe.data(), probe.size()) <= 0)
                want = static_cast<int64_t>(i);
        const int16_t rc = t4seek(tag, probe.data(), static_cast<int16_t>(probe.size()));
        if (want < 0)
        {
            ASSERT_EQ(rc, r4eof) << "'" << probe << "'";
            continue;
        }
        const bool equal = std::memcmp(keys[want].key.data(), probe.data(), probe.size()) == 0;
        ASSERT_EQ(rc, equal ? 0 : r4not_found) << "'" << probe << "'";
        ASSERT_EQ(t4recno(tag), static_cast<int32_t>(keys[want].recno)) << "'" << probe << "'";
        // The path is whole: the next key in the tag's order follows.
        if (want > 0)
        {
            ASSERT_EQ(t4dskip(tag, 1), 1);
            ASSERT_EQ(t4recno(tag), static_cast<int32_t>(keys[want - 1].recno));
        }
    }
}

TEST_F(Tags, DescendingSeekEdges)
{
    // One-byte keys K, L, M; then two-byte keys "K ", "L ", "M ".
    for (uint16_t key_len : {1, 2})
    {
        std::vector<Entry> keys;
        for (char c : {'K', 'L', 'M'})
            keys.push_back(
                {cdx_build::padded(std::string(1, c), key_len), static_cast<uint32_t>(c)});
        cdx_build::Tag desc = raw_tag("D", keys, key_len);
        desc.descending = 1;
        INDEX4* index =
            open_image(cdx_build::build({desc}), "D" + std::to_string(key_len) + ".CDX");
        ASSERT_NE(index, nullptr);
        TAG4* tag = i4tag(index, "D");
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(t4seek(tag, "L", 1), 0);
        EXPECT_EQ(t4recno(tag), 'L');
        EXPECT_EQ(t4seek(tag, "0", 1), r4eof);
        EXPECT_EQ(t4eof(tag), 1);
        // All bytes 0xFF, and no bytes at all: the tag's first key (the largest).
        EXPECT_EQ(t4seek(tag, "\xFF\xFF", 2), r4not_found);
        EXPECT_EQ(t4recno(tag), 'M');
        EXPECT_EQ(t4seek(tag, "", 0), 0);
        EXPECT_EQ(t4recno(tag), 'M');
        if (key_len == 2)
        {
            EXPECT_EQ(t4seek(tag, "LA", 2), r4not_found);
            EXPECT_EQ(t4recno(tag), 'L');
        }
    }
}

TEST_F(Tags, GoFindsAKeyWithItsRecord)
{
    // Records 5, 9 and 12 share a key; keys around it fill several leaves.
    std::vector<Entry> keys;
    for (int i = 0; i < 30; i++)
        keys.push_back(
            {cdx_build::padded("A" + std::to_string(10 + i), 10), static_cast<uint32_t>(100 + i)});
    const std::string same = cdx_build::padded("M", 10);
    for (uint32_t r : {5u, 9u, 12u})
        keys.push_back({same, r});
    for (int i = 0; i < 30; i++)
        keys.push_back(
            {cdx_build::padded("Z" + std::to_string(10 + i), 10), static_cast<uint32_t>(200 + i)});
    for (int leaf_keys : {0, 2})
    {
        INDEX4* index = open_image(cdx_build::build({raw_tag("T", keys, 10, leaf_keys, 2)}),
                                   "G" + std::to_string(leaf_keys) + ".CDX");
        ASSERT_NE(index, nullptr);
        TAG4* tag = i4tag(index, "T");
        const uint8_t* k = reinterpret_cast<const uint8_t*>(same.data());
        EXPECT_EQ(t4go(tag, k, 9), 0);
        EXPECT_EQ(t4recno(tag), 9);
        EXPECT_EQ(t4go(tag, k, 10), r4found_other);
        EXPECT_EQ(t4recno(tag), 12);
        EXPECT_EQ(t4go(tag, k, 20), r4found_other);
        EXPECT_EQ(t4recno(tag), 200); // the entry after record 12
        EXPECT_EQ(t4go(tag, k, 1), r4found_other);
        EXPECT_EQ(t4recno(tag), 5);
        const std::string absent = cdx_build::padded("N", 10);
        EXPECT_EQ(t4go(tag, reinterpret_cast<const uint8_t*>(absent.data()), 5), r4not_found);
        // The path leads to the entry: skipping on from it continues in order.
        EXPECT_EQ(t4go(tag, k, 5), 0);
        EXPECT_EQ(t4skip(tag, 1), 1);
        EXPECT_EQ(t4recno(tag), 9);
    }
}

TEST_F(Tags, ChangeCounterAndExtend)
{
    const std::vector<Entry> keys = sample_keys(100);
    INDEX4* index = open_image(cdx_build::build({raw_tag("T", keys, 10, 5, 4)}));
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "T");
    d4tag_select(data, tag);
    EXPECT_EQ(d4tag_selected(data), tag);
    ASSERT_EQ(t4seek(tag, keys[40].key.data(), 10), 0); // on keys[39], the first of three
    ASSERT_EQ(t4skip(tag, 2), 2);                       // on keys[41]

    // Another program raises the counter: a shared reader finds the change,
    // drops its blocks and stands on its key again; without accepting it
    // keeps finding it.
    std::string image = test_support::read_file(path("T.CDX"));
    image[11] = 7; // version 7, high byte first
    {
        std::FILE* f = std::fopen(path("T.CDX").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, 16, f);
        std::fclose(f);
    }
    B4BLOCK* before = t4block(tag);
    ASSERT_EQ(i4version_check(index, 1, 0), 0);
    EXPECT_EQ(t4recno(tag), static_cast<int32_t>(keys[41].recno));
    EXPECT_EQ(index->version_seen, 0u);
    (void)before;
    ASSERT_EQ(i4version_check(index, 1, 1), 0);
    EXPECT_EQ(index->version_seen, 7u);
    EXPECT_EQ(t4recno(tag), static_cast<int32_t>(keys[41].recno));
    EXPECT_EQ(i4version_check(index, 1, 1), 0);

    // Locking accepts the file as it is; two changes while locked raise the
    // counter once; unlocking writes it.
    ASSERT_EQ(i4lock(index), 0);
    EXPECT_EQ(i4lock_test(index), 1);
    index->directory->header.version = index->version_seen + 1;
    index->directory->header.version = index->version_seen + 1;
    const int32_t end = index->file_end;
    EXPECT_EQ(i4extend(index), end);
    EXPECT_EQ(i4extend(index), end + 512);
    ASSERT_EQ(i4unlock(index), 0);
    image = test_support::read_file(path("T.CDX"));
    EXPECT_EQ(cdx_build::get32(image, 8), 0x08000000u); // 8, high byte first
    EXPECT_EQ(i4lock_test(index), 0);
}

TEST_F(Tags, SingleTagFileIsItsOwnDirectory)
{
    // A compact file: the header at 0 is the one tag's own (options 0x20..0x3F).
    const std::vector<Entry> keys = sample_keys(60);
    cdx_build::Tag tag = raw_tag("T", keys);
    tag.options = 0x60;
    tag.expr = "NAME";
    std::vector<cdx_build::Layout> layouts;
    std::string image = cdx_build::build({tag}, &layouts);
    image.replace(0, 1024, image.substr(static_cast<size_t>(layouts[0].header_pos), 1024));
    image[14] = 0x20;
    test_support::write_file(path("ONE.CDX"), image);
    ASSERT_NE(make_data(), nullptr);
    INDEX4* index = i4open(data, path("ONE.CDX").c_str());
    ASSERT_NE(index, nullptr) << last_text();
    ASSERT_EQ(index->tags.n_link, 1);
    TAG4* one = d4tag(data, "ONE");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one, index->directory);
    ASSERT_EQ(t4top(one), 0);
    EXPECT_EQ(walk(one, 1), pairs(keys));
}

} // namespace
