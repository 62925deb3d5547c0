// A table moved through its tags: d4top, d4bottom, d4skip and d4seek in the
// order of the selected tag (and in record order without one), the results
// and the bof and eof flags at both ends, a record reached by number and then
// skipped from, and the choice of tag. SMALL (tests/fixtures/peer) has ten
// records; in NAME order they are 5 (blank), 2 adams, 8 Adamson, 1 Baker,
// 4 baker, 3 Clark, 7 Davis, 6 Evans, 9 Fox, 10 Ng; in ID order
// 4 6 2 10 8 9 3 7 5 1.
#include "tests/index/index_test.h"

namespace
{

using namespace index_test;

class Table : public IndexTest
{
  protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        for (const char* ext : {".DBF", ".CDX"})
            test_support::write_file(
                path(std::string("SMALL") + ext),
                test_support::read_file(test_support::peer_fixture(std::string("SMALL") + ext)));
        data = d4open(&hub, path("SMALL.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
    }
};

TEST_F(Table, SkipInRecordOrder)
{
    EXPECT_EQ(d4tag_selected(data), nullptr);
    EXPECT_EQ(d4skip(data, 1), 0); // without a record: from the top
    EXPECT_EQ(d4recno(data), 2);
    EXPECT_EQ(d4skip(data, -5), r4bof);
    EXPECT_EQ(d4recno(data), 1);
    EXPECT_EQ(d4bof(data), 1);
    EXPECT_EQ(d4skip(data, 9), 0);
    EXPECT_EQ(d4recno(data), 10);
    EXPECT_EQ(d4skip(data, 1), r4eof);
    EXPECT_EQ(d4eof(data), 1);
    EXPECT_EQ(d4recno(data), 11);
    EXPECT_EQ(d4skip(data, -1), 0);
    EXPECT_EQ(d4recno(data), 10);
    EXPECT_EQ(d4skip(data, 0), 0);
    EXPECT_EQ(d4recno(data), 10);
}

TEST_F(Table, SkipInTagOrder)
{
    d4tag_select(data, d4tag(data, "name"));
    ASSERT_EQ(d4top(data), 0);
    EXPECT_EQ(d4recno(data), 5);
    EXPECT_EQ(d4skip(data, 3), 0);
    EXPECT_EQ(d4recno(data), 1);
    EXPECT_EQ(d4skip(data, -10), r4bof);
    EXPECT_EQ(d4recno(data), 5);
    EXPECT_EQ(d4bof(data), 1);
    ASSERT_EQ(d4bottom(data), 0);
    EXPECT_EQ(d4recno(data), 10);
    EXPECT_EQ(d4skip(data, 1), r4eof);
    EXPECT_EQ(d4eof(data), 1);
    EXPECT_EQ(d4skip(data, 1), r4eof);
    EXPECT_EQ(d4skip(data, -2), 0);
    EXPECT_EQ(d4recno(data), 9);

    // A record reached by its number: skipping goes on from its place in the tag.
    ASSERT_EQ(d4go(data, 4), 0);
    EXPECT_EQ(d4skip(data, 1), 0);
    EXPECT_EQ(d4recno(data), 3);
    ASSERT_EQ(d4go(data, 4), 0);
    EXPECT_EQ(d4skip(data, -2), 0);
    EXPECT_EQ(d4recno(data), 8);

    // Back to record order.
    d4tag_select(data, nullptr);
    ASSERT_EQ(d4top(data), 0);
    EXPECT_EQ(d4recno(data), 1);
}

TEST_F(Table, SeekByTagType)
{
    TAG4* name = d4tag(data, "NAME");
    d4tag_select(data, name);
    struct Case
    {
        const char* key;
        int16_t rc;
        int32_t recno;
    } cases[] = {
        {"BAKER", 0, 1}, {"C", 0, 3},      {"CZ", r4after, 7}, {"ZZ", r4eof, 11},
        {"", 0, 5},      {"ADAMS ", 0, 2}, {"ADAMSO", 0, 8},   {"A", 0, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(d4seek(data, c.key), c.rc) << c.key;
        EXPECT_EQ(d4recno(data), c.recno) << c.key;
        EXPECT_EQ(d4eof(data), c.rc == r4eof ? 1 : 0) << c.key;
    }
    // After a seek, skipping goes on in the tag's order.
    ASSERT_EQ(d4seek(data, "CLARK"), 0);
    EXPECT_EQ(d4skip(data, 1), 0);
    EXPECT_EQ(d4recno(data), 7);

    d4tag_select(data, d4tag(data, "ID"));
    EXPECT_EQ(d4seek(data, "5"), 0);
    EXPECT_EQ(d4recno(data), 8);
    EXPECT_EQ(d4seek_double(data, 4.5), r4after);
    EXPECT_EQ(d4recno(data), 8);
    EXPECT_EQ(d4seek_double(data, 11), r4eof);
    EXPECT_EQ(d4seek(data, "  -3"), r4after);
    EXPECT_EQ(d4recno(data), 4);

    // A number cannot be sought in a character tag.
    d4tag_select(data, name);
    EXPECT_EQ(d4seek_double(data, 1), e4parm);
    e4set(&hub, 0);
    // Without a selected tag, the first tag of the index (ID) is used.
    d4tag_select(data, nullptr);
    EXPECT_EQ(d4tag_default(data), d4tag(data, "ID"));
    EXPECT_EQ(d4seek(data, "10"), 0);
    EXPECT_EQ(d4recno(data), 1);
}

TEST_F(IndexTest, EmptyTableThroughItsTags)
{
    for (const char* ext : {".DBF", ".CDX"})
        test_support::write_file(
            path(std::string("EMPTY") + ext),
            test_support::read_file(test_support::peer_fixture(std::string("EMPTY") + ext)));
    data = d4open(&hub, path("EMPTY.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    d4tag_select(data, d4tag(data, "CODE"));
    EXPECT_EQ(d4top(data), r4eof);
    EXPECT_EQ(d4bof(data), 1);
    EXPECT_EQ(d4eof(data), 1);
    EXPECT_EQ(d4bottom(data), r4eof);
    EXPECT_EQ(d4skip(data, 1), r4eof);
    EXPECT_EQ(d4skip(data, -1), r4eof);
    EXPECT_EQ(d4seek(data, "A"), r4eof);
    EXPECT_EQ(hub.error_code, 0);
}

} // namespace
