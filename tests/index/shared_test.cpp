// A second program rewrites an index file under its lock while this one
// reads the file shared: the reader notices (by the change counter, or by the
// checks of the blocks it reads next), drops what it holds and finds its
// place again by the key it stood on.
#include "tests/index/index_test.h"

#include <algorithm>

namespace
{

using namespace index_test;

class Shared : public IndexTest
{
  protected:
    // Keys of the first file; the second holds them and one more key after
    // each, with fewer keys per leaf, so that its blocks lie elsewhere.
    std::vector<Entry> before = sample_keys(400);
    std::vector<Entry> after;

    void SetUp() override
    {
        IndexTest::SetUp();
        for (const Entry& e : before)
        {
            after.push_back(e);
            if (e.recno % 3 == 0)
                after.push_back({cdx_build::padded(e.key.substr(0, 7) + "5", 10), 1000 + e.recno});
        }
        std::sort(after.begin(), after.end(),
                  [](const Entry& a, const Entry& b)
                  { return a.key != b.key ? a.key < b.key : a.recno < b.recno; });
    }

    // The second program puts the second file in place, raising the counter
    // by `counter` (0: left as it was).
    void rewrite(uint8_t counter)
    {
        std::string image = cdx_build::build({raw_tag("T", after, 10, 3, 4)});
        image[11] = static_cast<char>(counter);
        test_support::write_file(path("NEW.CDX"), image);
        const test_support::run_outcome r = test_support::run(
            INDEX_HELPER, {path("T.DBF"), path("T.CDX"), path("NEW.CDX")}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    // The keys of the second file that come after the entry (key, recno).
    std::vector<Pair> after_entry(const Pair& last) const
    {
        std::vector<Pair> out;
        for (const Entry& e : after)
            if (e.key > last.first || (e.key == last.first && e.recno > last.second))
                out.emplace_back(e.key, e.recno);
        return out;
    }
};

TEST_F(Shared, BlockChecksNoticeTheChangeDuringASkip)
{
    INDEX4* index = open_image(cdx_build::build({raw_tag("T", before, 10, 5, 4)}));
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "T");
    ASSERT_EQ(t4top(tag), 0);
    std::vector<Pair> read = walk(tag, 1, 103); // stops inside a leaf of 5
    ASSERT_EQ(read.size(), 103u);
    rewrite(0); // the counter unchanged: only the blocks can tell

    std::vector<Pair> rest = walk(tag, 1);
    ASSERT_FALSE(rest.empty());
    // The walk goes on from the entry it stood on, which is in both files.
    EXPECT_EQ(rest.front(), read.back());
    rest.erase(rest.begin());
    EXPECT_EQ(rest, after_entry(read.back()));
    EXPECT_EQ(hub.error_code, 0) << last_text();
}

TEST_F(Shared, ChangeCounterPutsTheSelectedTagBackOnItsKey)
{
    INDEX4* index = open_image(cdx_build::build({raw_tag("T", before, 10, 5, 4)}));
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "T");
    d4tag_select(data, tag);
    ASSERT_EQ(t4top(tag), 0);
    std::vector<Pair> read = walk(tag, 1, 152);
    rewrite(1);

    ASSERT_EQ(t4version_check(tag, 1, 0), 0);
    EXPECT_EQ(t4recno(tag), static_cast<int32_t>(read.back().second));
    std::vector<Pair> rest = walk(tag, -1, 3);
    EXPECT_EQ(rest.front(), read.back());
    // Backwards the second file holds the added key before it.
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(t4version_check(tag, 1, 1), 0); // still differs until accepted
    EXPECT_EQ(index->version_seen, 1u);
    ASSERT_EQ(t4go(tag, reinterpret_cast<const uint8_t*>(read.back().first.data()),
                   static_cast<int32_t>(read.back().second)),
              0);
    ASSERT_EQ(t4skip(tag, 1), 1);
    std::vector<Pair> forward = walk(tag, 1);
    EXPECT_EQ(forward, after_entry(read.back()));
    EXPECT_EQ(hub.error_code, 0) << last_text();
}

} // namespace

namespace
{

// SMALL's NAME tag (UPPER(NAME), 12 bytes) as the peer's listing gives it, with
// this many keys per leaf.
cdx_build::Tag small_names(int leaf_keys)
{
    cdx_build::Tag tag;
    tag.name = "NAME";
    tag.expr = "UPPER(NAME)";
    tag.key_len = 12;
    tag.leaf_keys = leaf_keys;
    const std::pair<const char*, uint32_t> keys[] = {
        {"", 5},      {"ADAMS", 2}, {"ADAMSON", 8}, {"BAKER", 1}, {"BAKER", 4},
        {"CLARK", 3}, {"DAVIS", 7}, {"EVANS", 6},   {"FOX", 9},   {"NG", 10}};
    for (const auto& [name, recno] : keys)
        tag.keys.push_back({cdx_build::padded(name, 12), recno});
    return tag;
}

TEST_F(IndexTest, TableSkipFindsItsPlaceAfterAnotherProgramRewroteTheIndex)
{
    // The reader's leaves hold four keys: blank ADAMS ADAMSON BAKER(1), then
    // BAKER(4) CLARK DAVIS EVANS, then FOX NG. A step inside the leaf it
    // stands in reads that leaf's image as it was read; the step that leaves
    // it looks for the other program's change first and goes on in the new
    // file from the key it stood on.
    struct Case
    {
        int32_t skips;             // from the top, before the change
        int32_t on;                // the record stood on then
        std::vector<int32_t> rest; // the records of the skips after it
    } cases[] = {{3, 1, {4, 7, 6, 9, 10}}, {1, 2, {8, 1, 4, 7, 6, 9, 10}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.skips);
        test_support::write_file(path("SMALL.DBF"),
                                 test_support::read_file(test_support::peer_fixture("SMALL.DBF")));
        test_support::write_file(path("SMALL.CDX"), cdx_build::build({small_names(4)}));
        data = d4open(&hub, path("SMALL.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        d4tag_select(data, d4tag(data, "NAME"));
        ASSERT_EQ(d4top(data), 0);
        ASSERT_EQ(d4skip(data, c.skips), 0);
        ASSERT_EQ(d4recno(data), c.on);

        // The other program writes the keys again in leaves of two, without
        // record 3's (as if its key had gone), under its lock, and raises the
        // change counter: the blocks this reader holds no longer tell the truth.
        cdx_build::Tag changed = small_names(2);
        changed.keys.erase(changed.keys.begin() + 5);
        std::string image = cdx_build::build({changed});
        image[11] = 1;
        test_support::write_file(path("NEW.CDX"), image);
        const test_support::run_outcome r = test_support::run(
            INDEX_HELPER, {path("SMALL.DBF"), path("SMALL.CDX"), path("NEW.CDX")}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;

        std::vector<int32_t> rest;
        for (int16_t rc = d4skip(data, 1); rc == 0; rc = d4skip(data, 1))
            rest.push_back(d4recno(data));
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(d4eof(data), 1);
        EXPECT_EQ(hub.error_code, 0) << last_text();
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
    }
}

} // namespace
