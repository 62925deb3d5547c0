// The index files of an independent implementation (tests/fixtures/peer):
// every tag of PEOPLE, SMALL and EMPTY walks forward and backward exactly as
// that implementation's listings give it, through the tag and through the
// table, and its seeks (SEEKS.TXT) land where it landed.
//
// A listing NAME_TAG.TXT has one line per key in the tag's order: the record
// number and the key as shown (index_test.h: listed_key). SEEKS.TXT has per
// line the tag, the value's type (C N D L), the value (texts in double
// quotes, escaped as every listing is: tests/support/peer_listing.h), whether
// the key was found, whether the seek ended at the end, the record landed on
// (0 at the end) and its key.
#include "tests/index/index_test.h"

#include <cstdlib>
#include <fstream>

namespace
{

using namespace index_test;

using test_support::peer_fixture;
using test_support::peer_unescape;
using test_support::split_tabs;

struct TagListing
{
    const char* table;
    const char* tag;
    size_t keys;
};

class Peer : public IndexTest
{
  protected:
    void walk_as_listed(const TagListing& p);
    void seeks_as_listed();

    // Copies the table (memo flag cleared) and its index, and opens them.
    DATA4* open_table(const std::string& table)
    {
        std::string dbf = test_support::read_file(peer_fixture(table + ".DBF"));
        dbf[0] = static_cast<char>(dbf[0] & 0x7F);
        test_support::write_file(path(table + ".DBF"), dbf);
        test_support::write_file(path(table + ".CDX"),
                                 test_support::read_file(peer_fixture(table + ".CDX")));
        data = d4open(&hub, path(table + ".DBF").c_str());
        return data;
    }
};

class PeerTags : public Peer, public ::testing::WithParamInterface<TagListing>
{
};

TEST_P(PeerTags, WalkAsListed)
{
    // Once with the read and write cache stopped, once with it started.
    for (const cache4_test::Mode& mode : {cache4_test::plain, cache4_test::cached})
    {
        SCOPED_TRACE(mode.name);
        restart(mode);
        walk_as_listed(GetParam());
    }
}

void Peer::walk_as_listed(const TagListing& p)
{
    ASSERT_NE(open_table(p.table), nullptr) << last_text();
    // With the cache started the index file goes through it.
    const INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->file.do_buffer != 0, hub.opt.buffer_count > 0);
    TAG4* tag = d4tag(data, p.tag);
    ASSERT_NE(tag, nullptr);
    const auto want = test_support::read_peer_keys(std::string(p.table) + "_" + p.tag + ".TXT");
    ASSERT_EQ(want.size(), p.keys);

    EXPECT_EQ(walk_listing(tag), want);
    auto back = walk_listing(tag, true);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
    EXPECT_EQ(t4count(tag), static_cast<int32_t>(p.keys));

    // Through the table: d4top, d4skip(1) to the end; d4bottom, d4skip(-1).
    d4tag_select(data, tag);
    std::vector<int32_t> forward;
    for (int16_t rc = d4top(data); rc == 0; rc = d4skip(data, 1))
        forward.push_back(d4recno(data));
    EXPECT_EQ(d4eof(data), 1);
    std::vector<int32_t> backward;
    for (int16_t rc = d4bottom(data); rc == 0; rc = d4skip(data, -1))
        backward.push_back(d4recno(data));
    std::reverse(backward.begin(), backward.end());
    std::vector<int32_t> want_recnos;
    for (const auto& [recno, key] : want)
        want_recnos.push_back(recno);
    EXPECT_EQ(forward, want_recnos);
    EXPECT_EQ(backward, want_recnos);
    if (!want.empty())
    {
        EXPECT_EQ(d4bof(data), 1);
        EXPECT_EQ(d4recno(data), want.front().first);
    }
    EXPECT_EQ(hub.error_code, 0) << last_text();
}

INSTANTIATE_TEST_SUITE_P(
    Listings, PeerTags,
    ::testing::Values(TagListing{"PEOPLE", "ACTIVE", 3000}, TagListing{"PEOPLE", "AMOUNT", 3000},
                      TagListing{"PEOPLE", "BIGAMT", 1791}, TagListing{"PEOPLE", "BIRTH", 3000},
                      TagListing{"PEOPLE", "CITYNAME", 3000}, TagListing{"PEOPLE", "NAME", 3000},
                      TagListing{"PEOPLE", "NAMEDATE", 3000},
                      TagListing{"PEOPLE", "NAMEDESC", 3000}, TagListing{"PEOPLE", "QTYUNIQ", 1102},
                      TagListing{"SMALL", "NAME", 10}, TagListing{"SMALL", "ID", 10},
                      TagListing{"EMPTY", "CODE", 0}, TagListing{"EMPTY", "VAL", 0}),
    [](const ::testing::TestParamInfo<TagListing>& info)
    { return std::string(info.param.table) + "_" + info.param.tag; });

TEST_F(Peer, TagsOfTheFiles)
{
    ASSERT_NE(open_table("PEOPLE"), nullptr) << last_text();
    std::vector<std::string> names;
    for (TAG4* t = d4tag_next(data, nullptr); t != nullptr; t = d4tag_next(data, t))
        names.push_back(t->alias);
    EXPECT_EQ(names, (std::vector<std::string>{"ACTIVE", "AMOUNT", "BIGAMT", "BIRTH", "CITYNAME",
                                               "NAME", "NAMEDATE", "NAMEDESC", "QTYUNIQ"}));
    TAG4* bigamt = d4tag(data, "BIGAMT");
    EXPECT_NE(bigamt->filter, nullptr);
    EXPECT_STREQ(expr4source(bigamt->filter), "AMOUNT > 500");
    EXPECT_EQ(t4unique(d4tag(data, "QTYUNIQ")), 1);
    EXPECT_NE(d4tag(data, "NAMEDESC")->descending, 0);
    EXPECT_EQ(t4key_len(d4tag(data, "CITYNAME")), 35);
    EXPECT_EQ(d4tag(data, "BIRTH")->key_type, 'D');
    EXPECT_EQ(d4tag(data, "ACTIVE")->key_type, 'L');
    EXPECT_EQ(d4tag_selected(data), nullptr); // record order after opening
}

TEST_F(Peer, SeeksLandWhereThePeerLanded)
{
    for (const cache4_test::Mode& mode : {cache4_test::plain, cache4_test::cached})
    {
        SCOPED_TRACE(mode.name);
        restart(mode);
        seeks_as_listed();
    }
}

void Peer::seeks_as_listed()
{
    ASSERT_NE(open_table("PEOPLE"), nullptr) << last_text();
    std::ifstream in(peer_fixture("SEEKS.TXT"));
    std::string line;
    std::getline(in, line); // header
    int seeks = 0;
    while (std::getline(in, line))
    {
        const std::vector<std::string> c = split_tabs(line);
        ASSERT_GE(c.size(), 6u) << line;
        TAG4* tag = d4tag(data, c[0].c_str());
        ASSERT_NE(tag, nullptr) << line;
        d4tag_select(data, tag);
        int16_t rc;
        if (c[1] == "C")
        {
            const std::string value = peer_unescape(c[2].substr(1, c[2].size() - 2));
            rc = d4seek_n(data, value.data(), static_cast<int16_t>(value.size()));
        }
        else if (c[1] == "N")
        {
            rc = d4seek_double(data, std::strtod(c[2].c_str(), nullptr));
            // The same number given as text lands in the same place.
            const int32_t at = d4recno(data);
            EXPECT_EQ(d4seek(data, c[2].c_str()), rc) << line;
            EXPECT_EQ(d4recno(data), at) << line;
        }
        else
            rc = d4seek(data, c[2].c_str());
        const bool found = c[3] == "T";
        const bool at_end = c[4] == "T";
        const int32_t recno = std::atoi(c[5].c_str());
        EXPECT_EQ(rc, found ? r4success : (at_end ? r4eof : r4after)) << line;
        EXPECT_EQ(d4eof(data), at_end ? 1 : 0) << line;
        if (!at_end)
        {
            EXPECT_EQ(d4recno(data), recno) << line;
        }
        seeks++;
    }
    EXPECT_EQ(seeks, 168);
    EXPECT_EQ(hub.error_code, 0) << last_text();
}

} // namespace
