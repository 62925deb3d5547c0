// The PEOPLE table of an independent xBase implementation
// (tests/fixtures/peer: PEOPLE.DBF with its memo file PEOPLE.FPT, 64-byte
// blocks, texts of 1 to 11 982 bytes with every block-boundary size, CR LF,
// tabs and bytes above 127): every memo text reads exactly as that
// implementation's dump PEOPLE_DATA.TXT gives it, and reading writes nothing.
// In the dump the column NOTES:TEXT holds the text (escaped; read by
// tests/support/peer_listing.h).
#include "tests/data/memo_test.h"
#include "tests/support/peer_listing.h"

namespace
{

using namespace memo_test;

using test_support::peer_fixture;

class MemoPeer : public MemoCacheTest
{
};
CACHE4_MODES(MemoPeer);

TEST_P(MemoPeer, PeerPeopleTextsReadAsDumped)
{
    const Bytes dbf = read_file(peer_fixture("PEOPLE.DBF"));
    const Bytes fpt = read_file(peer_fixture("PEOPLE.FPT"));
    ASSERT_FALSE(dbf.empty());
    ASSERT_FALSE(fpt.empty());
    put("PEOPLE.DBF", dbf);
    put("PEOPLE.FPT", fpt);
    hub.auto_open = 0; // the production index is not what is tested here
    DATA4* data = d4open(&hub, path("PEOPLE").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->memo_file.block_size, 64);
    FIELD4* notes = d4field(data, "NOTES");
    ASSERT_NE(notes, nullptr);

    const test_support::peer_data dump = test_support::read_peer_data("PEOPLE_DATA.TXT");
    const std::vector<std::string>& header = dump.columns;
    ASSERT_FALSE(header.empty());
    ASSERT_EQ(header.back(), "NOTES:TEXT");
    const size_t reference_column = header.size() - 2;
    int32_t records = 0;
    size_t longest = 0;
    std::set<size_t> sizes;
    for (const std::vector<std::string>& cells : dump.rows)
    {
        ASSERT_EQ(cells.size(), header.size());
        const int32_t recno = std::atoi(cells[0].c_str());
        ASSERT_EQ(recno, ++records);
        ASSERT_EQ(d4go(data, recno), 0);
        EXPECT_EQ(text(notes), cells[reference_column]) << recno;
        const std::string& expected = cells.back();
        const char* got = f4memo_ptr(notes);
        ASSERT_NE(got, nullptr) << recno;
        ASSERT_EQ(f4memo_len(notes), expected.size()) << recno;
        ASSERT_EQ(std::string(got, expected.size()), expected) << recno;
        EXPECT_EQ(got[expected.size()], 0);
        longest = std::max(longest, expected.size());
        sizes.insert(expected.size());
    }
    EXPECT_EQ(records, 3000);
    EXPECT_EQ(longest, 11982u);
    for (size_t size : {55, 56, 57, 63, 64, 65, 503, 504, 505, 511, 512, 513, 1016, 1017})
        EXPECT_TRUE(sizes.count(size)) << size;

    // Read in another order (the storage of the field is reused and grown).
    for (int32_t r : {4, 2, 1, 3000, 4})
    {
        ASSERT_EQ(d4go(data, r), 0);
        EXPECT_NE(f4memo_ptr(notes), nullptr);
    }
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(path("PEOPLE.DBF")), dbf);
    EXPECT_EQ(read_file(path("PEOPLE.FPT")), fpt);
}

TEST_P(MemoPeer, PeerPeopleCompactedAndWrittenStillReadsAsDumped)
{
    put("PEOPLE.DBF", read_file(peer_fixture("PEOPLE.DBF")));
    put("PEOPLE.FPT", read_file(peer_fixture("PEOPLE.FPT")));
    hub.auto_open = 0;
    DATA4* data = d4open(&hub, path("PEOPLE").c_str());
    ASSERT_NE(data, nullptr);
    const std::vector<std::string> before = texts(data);
    const size_t size = read_file(path("PEOPLE.FPT")).size();
    // The peer's rewrites left dead entries: compaction removes them.
    ASSERT_EQ(d4memo_compress(data), 0);
    EXPECT_EQ(texts(data), before);
    EXPECT_LT(read_file(path("PEOPLE.FPT")).size(), size);
    // Texts written into the peer's file: one longer, one shorter.
    ASSERT_EQ(d4go(data, 4), 0);
    const std::string longer = text_of(5000, 4);
    ASSERT_EQ(f4memo_assign_n(d4field(data, "NOTES"), longer.data(), 5000), 0);
    ASSERT_EQ(d4go(data, 5), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "short"), 0);
    ASSERT_EQ(d4close(data), 0);
    data = d4open(&hub, path("PEOPLE").c_str());
    ASSERT_NE(data, nullptr);
    std::vector<std::string> expected = before;
    expected[3] = longer;
    expected[4] = "short";
    EXPECT_EQ(texts(data), expected);
    EXPECT_EQ(d4close(data), 0);
}

} // namespace
