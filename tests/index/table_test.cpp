// A table moved through its tags: d4top, d4bottom, d4skip and d4seek in the
// order of the selected tag (and in record order without one), the results
// and the bof and eof flags at both ends, a record reached by number and then
// skipped from, and the choice of tag. SMALL (tests/fixtures/peer) has ten
// records; in NAME order they are 5 (blank), 2 adams, 8 Adamson, 1 Baker,
// 4 baker, 3 Clark, 7 Davis, 6 Evans, 9 Fox, 10 Ng; in ID order
// 4 6 2 10 8 9 3 7 5 1. A move through a tag stands on a record without
// reading it; what is read afterwards must be that record's.
#include "tests/index/index_test.h"

#include <functional>
#include <map>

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

// What a record holds, as the test compares it.
struct Values
{
    std::string name;
    int32_t id;
    int16_t deleted;
    std::string joined;
};

Values values_now(DATA4* data)
{
    return {f4str(d4field(data, "NAME")), f4long(d4field(data, "ID")), d4deleted(data),
            f4str(d4field(data, "JOINED"))};
}

bool operator==(const Values& a, const Values& b)
{
    return a.name == b.name && a.id == b.id && a.deleted == b.deleted && a.joined == b.joined;
}

std::ostream& operator<<(std::ostream& out, const Values& v)
{
    return out << "{" << v.name << "|" << v.id << "|" << v.deleted << "|" << v.joined << "}";
}

// Every record by its number, each read by d4go of it alone.
std::map<int32_t, Values> every_record(DATA4* data)
{
    std::map<int32_t, Values> out;
    for (int32_t r = d4reccount(data); r >= 1; r--)
        if (d4go(data, r) == 0) out[r] = values_now(data);
    return out;
}

TEST_F(Table, AWalkThatReadsSomeRecordsReadsTheOnesItStandsOn)
{
    const std::map<int32_t, Values> expected = every_record(data);
    ASSERT_EQ(expected.size(), 10u);
    EXPR4* filter = expr4parse(data, "ID > 4 .AND. .NOT. DELETED()");
    ASSERT_NE(filter, nullptr);
    FIELD4* name = d4field(data, "NAME");
    FIELD4* id = d4field(data, "ID");
    // Each reader of the record, and what it answers for the values.
    struct Reader
    {
        const char* what;
        std::function<std::string()> read;
        std::function<std::string(const Values&)> want;
    } readers[] = {
        {"f4str", [&] { return std::string(f4str(name)); }, [](const Values& v) { return v.name; }},
        {"f4long", [&] { return std::to_string(f4long(id)); },
         [](const Values& v) { return std::to_string(v.id); }},
        {"f4double", [&] { return std::to_string(static_cast<int>(f4double(id))); },
         [](const Values& v) { return std::to_string(v.id); }},
        {"d4deleted", [&] { return std::to_string(d4deleted(data)); },
         [](const Values& v) { return std::to_string(v.deleted); }},
        {"expression", [&] { return std::to_string(expr4true(filter)); },
         [](const Values& v) { return std::to_string(v.id > 4 && !v.deleted ? 1 : 0); }},
        {"d4record", [&] { return std::string(d4record(data) + id->offset, f4len(id)); },
         [&](const Values& v)
         {
             char text[24];
             std::snprintf(text, sizeof text, "%*d", static_cast<int>(f4len(id)), v.id);
             return std::string(text);
         }},
    };
    for (const Reader& reader : readers)
        for (const char* tag : {"NAME", "ID"})
            for (int32_t step : {1, 2, -1, -3})
                for (int every : {1, 2, 3})
                {
                    SCOPED_TRACE(std::string(reader.what) + " " + tag + " step " +
                                 std::to_string(step) + " every " + std::to_string(every));
                    d4tag_select(data, d4tag(data, tag));
                    int seen = 0;
                    for (int16_t rc = step > 0 ? d4top(data) : d4bottom(data); rc == 0;
                         rc = d4skip(data, step))
                    {
                        if (++seen % every != 0) continue;
                        ASSERT_EQ(reader.read(), reader.want(expected.at(d4recno(data))))
                            << "record " << d4recno(data);
                    }
                    EXPECT_EQ(hub.error_code, 0);
                }
    // Record numbers reached by d4go, forward and back.
    d4tag_select(data, nullptr);
    for (int32_t r : {7, 3, 9, 1, 10, 4})
    {
        ASSERT_EQ(d4go(data, r), 0);
        if (r % 3 == 0) continue; // passed over unread
        EXPECT_EQ(values_now(data), expected.at(r)) << r;
    }
    expr4free(filter);
}

TEST_F(Table, AChangeToARecordNotYetReadKeepsItsOtherFields)
{
    const std::map<int32_t, Values> before = every_record(data);
    ASSERT_EQ(d4close(data), 0);
    data = nullptr;
    const std::string dbf = test_support::read_file(path("SMALL.DBF"));
    const std::string cdx = test_support::read_file(path("SMALL.CDX"));
    // In ID order record 3 (ID 7) is the seventh; record 7 is deleted.
    struct Case
    {
        const char* what;
        int32_t on; // the record stood on, unread
        std::function<int16_t(DATA4*)> change;
        std::function<void(std::map<int32_t, Values>&)> expect;
    } cases[] = {
        {"one field assigned", 3,
         [](DATA4* d)
         {
             f4assign(d4field(d, "NAME"), "Zed");
             return d4skip(d, 1);
         },
         [](std::map<int32_t, Values>& v)
         { v[3].name = "Zed" + std::string(v[3].name.size() - 3, ' '); }},
        {"deleted", 3,
         [](DATA4* d)
         {
             d4delete(d);
             return d4flush(d);
         },
         [](std::map<int32_t, Values>& v) { v[3].deleted = 1; }},
        {"recalled", 7,
         [](DATA4* d)
         {
             d4recall(d);
             return d4skip(d, -1);
         },
         [](std::map<int32_t, Values>& v) { v[7].deleted = 0; }},
        {"marked changed", 3,
         [](DATA4* d)
         {
             d4changed(d, 1);
             return d4flush(d);
         },
         [](std::map<int32_t, Values>&) {}},
        {"written as another record", 3, [](DATA4* d) { return d4write(d, 6); },
         [](std::map<int32_t, Values>& v) { v[6] = v[3]; }},
        {"appended", 7, [](DATA4* d) { return d4append(d); },
         [](std::map<int32_t, Values>& v) { v[11] = v[7]; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test_support::write_file(path("SMALL.DBF"), dbf);
        test_support::write_file(path("SMALL.CDX"), cdx);
        data = d4open(&hub, path("SMALL.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        d4tag_select(data, d4tag(data, "ID"));
        ASSERT_EQ(d4top(data), 0);
        ASSERT_EQ(d4skip(data, c.on == 3 ? 6 : 7), 0);
        ASSERT_EQ(d4recno(data), c.on);
        ASSERT_EQ(data->record_unread, 1) << "the move read the record";
        EXPECT_EQ(c.change(data), 0);
        std::map<int32_t, Values> want = before;
        c.expect(want);
        d4tag_select(data, nullptr);
        EXPECT_EQ(every_record(data), want);
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
    }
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
