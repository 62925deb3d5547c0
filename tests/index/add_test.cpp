// Adding and removing keys of a tag: random adds and removes against a plain
// sorted list, the tag walked and checked (i4check) as it goes, in files used
// exclusively and shared under the lock, with short keys and with keys so long
// that a branch holds two entries (every level splits and new roots grow);
// leaves emptied give their blocks to the free list, later splits take them
// back; a shared file keeps its root where the header says; the change
// counter goes up; (key, record) pairs already there are not added twice.
#include "tests/index/index_test.h"

#include <algorithm>
#include <random>
#include <set>

namespace
{

using namespace index_test;

class Adding : public IndexTest
{
  protected:
    INDEX4* index = nullptr;
    TAG4* tag = nullptr;
    std::set<Pair> have;
    int16_t most_levels = 0; // the deepest the tree was when checked
    int32_t most_free = 0;   // the longest the free list was when checked
    uint32_t distinct = 700; // distinct keys the churn draws from

    void open_tag(const std::vector<Entry>& keys, uint16_t key_len, bool exclusive,
                  uint8_t options = 0xE0)
    {
        hub.exclusive = exclusive ? 1 : 0;
        cdx_build::Tag t = raw_tag("T", keys, key_len);
        t.options = options;
        index = open_image(cdx_build::build({t}));
        ASSERT_NE(index, nullptr) << last_text();
        tag = i4tag(index, "T");
        ASSERT_NE(tag, nullptr);
        for (const Entry& e : keys)
            have.insert({e.key, e.recno});
    }

    std::vector<Pair> listed()
    {
        if (t4rl_top(tag) != 0) return {};
        return walk(tag, 1);
    }

    // The tree is sound and holds exactly the reference keys, also when
    // walked backwards.
    void expect_true(const char* when)
    {
        T4CHECK results[4]{};
        ASSERT_EQ(2, i4check(index, results, 4)) << last_text();
        EXPECT_EQ(0, results[0].problems) << when << ": " << results[0].first;
        EXPECT_EQ(0, results[1].problems) << when << ": " << results[1].first;
        EXPECT_EQ(static_cast<int32_t>(have.size()), results[0].keys) << when;
        most_levels = std::max(most_levels, results[0].levels);
        most_free = std::max(most_free, results[1].blocks);
        const std::vector<Pair> want(have.begin(), have.end());
        ASSERT_EQ(want, listed()) << when;
        if (!want.empty())
        {
            ASSERT_EQ(0, t4rl_bottom(tag));
            std::vector<Pair> back = walk(tag, -1);
            std::reverse(back.begin(), back.end());
            ASSERT_EQ(want, back) << when;
        }
    }

    std::string key_text(std::mt19937& rng, uint16_t key_len)
    {
        // Few distinct prefixes, so that keys share bytes and repeat.
        std::string k = "K" + std::to_string(rng() % distinct);
        if (rng() % 4 == 0) k += std::string(rng() % (key_len - k.size() + 1), 'x');
        return cdx_build::padded(k.substr(0, key_len), key_len);
    }

    // Random adds and removes (more adds), checked every `every` operations.
    void churn(uint32_t seed, int operations, int every, uint16_t key_len, bool lock)
    {
        std::mt19937 rng(seed);
        uint32_t next_recno = 1;
        for (const Pair& p : have)
            next_recno = std::max(next_recno, p.second + 1);
        for (int op = 1; op <= operations; op++)
        {
            if (lock)
            {
                ASSERT_EQ(0, i4lock(index));
            }
            if (have.empty() || rng() % 5 < 3)
            {
                const std::string k = key_text(rng, key_len);
                const uint32_t r = rng() % 3 == 0 ? 1 + rng() % next_recno : next_recno++;
                const int16_t rc =
                    t4add(tag, reinterpret_cast<const uint8_t*>(k.data()), static_cast<int32_t>(r));
                ASSERT_TRUE(rc == 0 || rc == 1) << last_text();
                if (rc == 1)
                {
                    ASSERT_EQ(0, t4add(tag, reinterpret_cast<const uint8_t*>(k.data()),
                                       static_cast<int32_t>(r)));
                }
                have.insert({k, r});
            }
            else
            {
                auto it = have.begin();
                std::advance(it, static_cast<long>(rng() % have.size()));
                ASSERT_EQ(0, t4remove(tag, reinterpret_cast<const uint8_t*>(it->first.data()),
                                      static_cast<int32_t>(it->second)))
                    << last_text();
                have.erase(it);
            }
            if (lock)
            {
                ASSERT_EQ(0, i4unlock(index));
            }
            if (op % every == 0)
            {
                ASSERT_NO_FATAL_FAILURE(expect_true("churn"));
            }
        }
    }

    int32_t free_blocks()
    {
        T4CHECK results[4]{};
        if (i4check(index, results, 4) != 2) return -1;
        return results[1].blocks;
    }
};

struct ChurnCase
{
    const char* name;
    uint16_t key_len;
    bool exclusive;
    int operations;
    uint32_t distinct = 700; // few: long runs of equal keys across leaves
};

class Churn : public Adding, public ::testing::WithParamInterface<ChurnCase>
{
};

TEST_P(Churn, TagHoldsExactlyTheKeysAdded)
{
    const ChurnCase& c = GetParam();
    distinct = c.distinct;
    open_tag(sample_keys(300, c.key_len), c.key_len, c.exclusive);
    ASSERT_NO_FATAL_FAILURE(expect_true("opened"));
    ASSERT_NO_FATAL_FAILURE(churn(c.key_len * 17u + c.exclusive, c.operations, c.operations / 10,
                                  c.key_len, !c.exclusive));
    // Then every key out in random order: leaves empty, blocks go to the
    // free list, the tree ends as an empty root leaf.
    std::vector<Pair> all(have.begin(), have.end());
    std::shuffle(all.begin(), all.end(), std::mt19937(c.key_len));
    if (!c.exclusive)
    {
        ASSERT_EQ(0, i4lock(index));
    }
    for (size_t i = 0; i < all.size(); i++)
    {
        ASSERT_EQ(0, t4remove(tag, reinterpret_cast<const uint8_t*>(all[i].first.data()),
                              static_cast<int32_t>(all[i].second)));
        have.erase(all[i]);
        if (i % (all.size() / 4 + 1) == 0)
        {
            ASSERT_NO_FATAL_FAILURE(expect_true("emptying"));
        }
    }
    if (!c.exclusive)
    {
        ASSERT_EQ(0, i4unlock(index));
    }
    ASSERT_NO_FATAL_FAILURE(expect_true("empty"));
    EXPECT_GE(most_levels, c.key_len > 100 ? 4 : 2);
    EXPECT_GT(most_free, 3);
    // And in again, taking the free blocks.
    ASSERT_NO_FATAL_FAILURE(
        churn(c.key_len * 31u, c.operations / 3, c.operations / 6, c.key_len, !c.exclusive));
    // Everything written: the file opened again holds the same keys.
    ASSERT_EQ(0, i4close(index));
    index = i4open(data, path("T.CDX").c_str());
    ASSERT_NE(index, nullptr) << last_text();
    tag = i4tag(index, "T");
    ASSERT_NO_FATAL_FAILURE(expect_true("reopened"));
}

INSTANTIATE_TEST_SUITE_P(Keys, Churn,
                         ::testing::Values(ChurnCase{"Short10Exclusive", 10, true, 6000},
                                           ChurnCase{"Short10Shared", 10, false, 3000},
                                           ChurnCase{"Long240Exclusive", 240, true, 1500},
                                           ChurnCase{"Long240Shared", 240, false, 800},
                                           ChurnCase{"Mid60Shared", 60, false, 2000},
                                           ChurnCase{"FewKeys10Exclusive", 10, true, 6000, 4},
                                           ChurnCase{"FewKeys60Shared", 60, false, 2000, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Adding, AscendingKeysSplitEveryLevelAndTheRootStaysInPlace)
{
    // Shared file: a new root takes the old root's position.
    open_tag({}, 240, false);
    const int32_t root = tag->header.root > 0 ? tag->header.root : -1;
    uint8_t header[4];
    ASSERT_EQ(0, file4read_all(&index->file, tag->header_pos, header, 4));
    const uint32_t root_on_disk = cdx_build::get32(std::string(header, header + 4), 0);
    const uint32_t counter = index->version_seen;
    int16_t levels = 0;
    for (uint32_t i = 1; i <= 60; i++)
    {
        ASSERT_EQ(0, i4lock(index));
        // Keys that store nearly all their bytes: two to a leaf.
        std::string k = "KEY" + std::to_string(1000 + i);
        k += std::string(240 - k.size(), 'x');
        int16_t rc;
        do
            rc = t4add(tag, reinterpret_cast<const uint8_t*>(k.data()), static_cast<int32_t>(i));
        while (rc == 1);
        ASSERT_EQ(0, rc) << last_text();
        have.insert({k, i});
        ASSERT_EQ(0, i4unlock(index));
        T4CHECK results[4]{};
        ASSERT_EQ(2, i4check(index, results, 4));
        ASSERT_EQ(0, results[0].problems) << i << ": " << results[0].first;
        levels = std::max(levels, results[0].levels);
    }
    EXPECT_GE(levels, 5); // two entries per branch: a new root every doubling
    ASSERT_EQ(0, file4read_all(&index->file, tag->header_pos, header, 4));
    EXPECT_EQ(root_on_disk, cdx_build::get32(std::string(header, header + 4), 0));
    (void)root;
    EXPECT_GT(index->version_seen, counter);
    ASSERT_NO_FATAL_FAILURE(expect_true("ascending"));
}

TEST_F(Adding, ExclusiveRootMovesAndTheHeaderFollows)
{
    open_tag({}, 240, true);
    for (uint32_t i = 1; i <= 20; i++)
    {
        const std::string k = cdx_build::padded("R" + std::to_string(100 + i), 240);
        int16_t rc;
        do
            rc = t4add(tag, reinterpret_cast<const uint8_t*>(k.data()), static_cast<int32_t>(i));
        while (rc == 1);
        ASSERT_EQ(0, rc);
        have.insert({k, i});
    }
    ASSERT_NO_FATAL_FAILURE(expect_true("exclusive"));
    ASSERT_EQ(0, i4close(index));
    index = i4open(data, path("T.CDX").c_str());
    ASSERT_NE(index, nullptr);
    tag = i4tag(index, "T");
    ASSERT_NO_FATAL_FAILURE(expect_true("reopened"));
}

TEST_F(Adding, EmptiedLeavesGoToTheFreeListAndComeBack)
{
    std::vector<Entry> keys;
    for (uint32_t i = 0; i < 2000; i++)
        keys.push_back({cdx_build::padded("N" + std::to_string(100000 + i), 10), i + 1});
    open_tag(keys, 10, false);
    const int32_t levels_before = [&]
    {
        T4CHECK r[4]{};
        i4check(index, r, 4);
        return r[0].levels;
    }();
    ASSERT_GE(levels_before, 2);
    ASSERT_EQ(0, free_blocks());
    // Remove the middle thousand: whole leaves empty, their blocks are freed
    // and their neighbours joined.
    ASSERT_EQ(0, i4lock(index));
    for (uint32_t i = 500; i < 1500; i++)
    {
        ASSERT_EQ(0, t4remove(tag, reinterpret_cast<const uint8_t*>(keys[i].key.data()),
                              static_cast<int32_t>(keys[i].recno)));
        have.erase({keys[i].key, keys[i].recno});
    }
    ASSERT_EQ(0, i4unlock(index));
    ASSERT_NO_FATAL_FAILURE(expect_true("middle removed"));
    const int32_t freed = free_blocks();
    EXPECT_GE(freed, 5);
    // A key that is not there: 5, nothing changed.
    ASSERT_EQ(0, i4lock(index));
    EXPECT_EQ(r4no_record,
              t4remove(tag, reinterpret_cast<const uint8_t*>(keys[100].key.data()), 99999));
    EXPECT_EQ(r4no_record, t4remove(tag, reinterpret_cast<const uint8_t*>(keys[700].key.data()),
                                    static_cast<int32_t>(keys[700].recno)));
    // Adding them back takes the free blocks before the file grows.
    for (uint32_t i = 500; i < 1500; i++)
    {
        int16_t rc;
        do
            rc = t4add(tag, reinterpret_cast<const uint8_t*>(keys[i].key.data()),
                       static_cast<int32_t>(keys[i].recno));
        while (rc == 1);
        ASSERT_EQ(0, rc);
        have.insert({keys[i].key, keys[i].recno});
    }
    ASSERT_EQ(0, i4unlock(index));
    ASSERT_NO_FATAL_FAILURE(expect_true("added back"));
    EXPECT_EQ(0, free_blocks());

    // Removing every key leaves an empty root leaf; the tag takes keys again.
    ASSERT_EQ(0, i4lock(index));
    for (const Entry& e : keys)
        ASSERT_EQ(0, t4remove(tag, reinterpret_cast<const uint8_t*>(e.key.data()),
                              static_cast<int32_t>(e.recno)));
    have.clear();
    ASSERT_EQ(0, i4unlock(index));
    ASSERT_NO_FATAL_FAILURE(expect_true("emptied"));
    ASSERT_EQ(0, t4top(tag));
    EXPECT_EQ(1, t4eof(tag));
    EXPECT_EQ(3, x4get16(t4block(tag)->image));
    ASSERT_EQ(0, i4lock(index));
    ASSERT_EQ(0, t4add(tag, reinterpret_cast<const uint8_t*>(keys[0].key.data()), 7));
    have.insert({keys[0].key, 7});
    ASSERT_EQ(0, i4unlock(index));
    ASSERT_NO_FATAL_FAILURE(expect_true("one again"));
}

TEST_F(Adding, AnEntryThereAlreadyIsNotAddedTwice)
{
    open_tag(sample_keys(30), 10, true);
    const std::string k = cdx_build::padded("K100007", 10); // held by records 4..6
    ASSERT_TRUE(have.count({k, 5}));
    EXPECT_EQ(0, t4add(tag, reinterpret_cast<const uint8_t*>(k.data()), 5));
    ASSERT_NO_FATAL_FAILURE(expect_true("same entry"));
    tag->unique_error = e4unique;
    EXPECT_EQ(e4unique, t4add(tag, reinterpret_cast<const uint8_t*>(k.data()), 5));
    EXPECT_EQ(e4unique, last_code());
    e4set(&hub, 0);
    // A non-unique tag takes the key for another record.
    tag->unique_error = r4unique_cont;
    EXPECT_EQ(0, t4add(tag, reinterpret_cast<const uint8_t*>(k.data()), 50));
    have.insert({k, 50});
    ASSERT_NO_FATAL_FAILURE(expect_true("another record"));
}

TEST_F(Adding, UniqueTagRefusesByItsSetting)
{
    std::vector<Entry> keys;
    for (uint32_t i = 0; i < 100; i++)
        keys.push_back({cdx_build::padded("U" + std::to_string(1000 + i), 10), i + 1});
    open_tag(keys, 10, true, 0xE1);
    const std::string dup = keys[40].key;
    for (const int16_t setting : {r4unique, r4unique_cont})
    {
        tag->unique_error = setting;
        EXPECT_EQ(setting, t4add(tag, reinterpret_cast<const uint8_t*>(dup.data()), 500));
        EXPECT_EQ(0, e4record_count());
        ASSERT_NO_FATAL_FAILURE(expect_true("refused"));
    }
    tag->unique_error = e4unique;
    EXPECT_EQ(e4unique, t4add(tag, reinterpret_cast<const uint8_t*>(dup.data()), 500));
    EXPECT_EQ(e4unique, last_code());
    EXPECT_NE(std::string::npos, last_text().find("T.CDX"));
    e4set(&hub, 0);
    ASSERT_NO_FATAL_FAILURE(expect_true("reported"));
    // Any other setting adds the key after all.
    tag->unique_error = 0;
    EXPECT_EQ(0, t4add(tag, reinterpret_cast<const uint8_t*>(dup.data()), 500));
    have.insert({dup, 500});
    ASSERT_EQ(std::vector<Pair>(have.begin(), have.end()), listed());
}

} // namespace
