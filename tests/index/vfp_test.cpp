// The index files of the newer tables made by an independent implementation
// (tests/fixtures/peer/vfp): tags over I, Y and T fields, whose keys are
// 8-byte ordered doubles, walk exactly as the listings give them (record
// order and every key's bytes), the character tags by their key text, and
// every tag agrees with the table (t4check).
#include "tests/index/index_test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{

using namespace index_test;

using test_support::peer_fixture;
using test_support::split_tabs;

class VfpPeer : public IndexTest
{
  protected:
    DATA4* open_table(const std::string& table)
    {
        for (const char* ext : {".DBF", ".CDX", ".FPT"})
            if (std::filesystem::exists(peer_fixture("vfp/" + table + ext)))
                test_support::write_file(
                    path(table + ext), test_support::read_file(peer_fixture("vfp/" + table + ext)));
        data = d4open(&hub, path(table + ".DBF").c_str());
        return data;
    }
};

std::string key_hex(const uint8_t* key, uint16_t n)
{
    std::string out;
    char two[3];
    for (uint16_t i = 0; i < n; i++)
    {
        std::snprintf(two, sizeof two, "%02X", key[i]);
        out += two;
    }
    return out;
}

TEST_F(VfpPeer, TagsWalkAsListed)
{
    const struct
    {
        const char* table;
        std::vector<const char*> tags;
    } tables[] = {{"VFPSMALL", {"ID", "NAME", "STAMP"}},
                  {"VFPAUTO", {"ID", "NAME"}},
                  {"VFPALL",
                   {"BIGPRICE", "BIRTH", "CITY", "CODEUNIQ", "NAME", "NICK", "PRICE", "QTY",
                    "SCORE", "STAMP", "STAMPDESC", "WEIGHT"}}};
    for (const auto& t : tables)
    {
        SCOPED_TRACE(t.table);
        ASSERT_NE(open_table(t.table), nullptr) << last_text();
        for (const char* name : t.tags)
        {
            SCOPED_TRACE(name);
            TAG4* tag = d4tag(data, name);
            ASSERT_NE(tag, nullptr);
            std::ifstream in(peer_fixture(std::string("vfp/") + t.table + "_" + name + ".TXT"));
            std::vector<std::pair<int32_t, std::string>> want;
            std::string line;
            while (std::getline(in, line))
            {
                const std::vector<std::string> cells = split_tabs(line);
                // Numeric keys: the third column is the key's bytes in hex.
                want.emplace_back(std::atoi(cells[0].c_str()),
                                  cells.size() > 2 ? cells[2]
                                                   : test_support::peer_unescape(cells[1]));
            }
            ASSERT_FALSE(want.empty());
            std::vector<std::pair<int32_t, std::string>> got;
            ASSERT_EQ(t4top(tag), 0);
            while (!t4eof(tag))
            {
                got.emplace_back(t4recno(tag), tag->key_type == 'C'
                                                   ? listed_key(tag, t4key(tag))
                                                   : key_hex(t4key(tag), t4key_len(tag)));
                if (t4dskip(tag, 1) != 1) break;
            }
            EXPECT_EQ(got, want);
            T4CHECK result{};
            EXPECT_EQ(t4check_keys(tag, &result), 0) << last_text();
            EXPECT_EQ(result.problems, 0) << result.first;
        }
        d4close(data);
        data = nullptr;
    }
}

// The seeks of SEEKS.TXT on every usable tag of VFPALL land where the peer
// landed and answer as it did: characters compared over their own length,
// numbers (I, Y, B fields) as doubles, a date-time as its text, a date on
// the date-time tag on the first key of that day, found.
TEST_F(VfpPeer, SeeksAsListed)
{
    ASSERT_NE(open_table("VFPALL"), nullptr) << last_text();
    std::ifstream in(peer_fixture("vfp/SEEKS.TXT"));
    std::string line;
    std::getline(in, line); // header
    int seeks = 0, refused = 0;
    while (std::getline(in, line))
    {
        const std::vector<std::string> c = split_tabs(line);
        ASSERT_GE(c.size(), 6u) << line;
        TAG4* tag = d4tag(data, c[0].c_str());
        ASSERT_NE(tag, nullptr) << line;
        d4tag_select(data, tag);
        if (tag->unusable[0] != 0)
        {
            // Not evaluated here: refused, never a wrong answer.
            EXPECT_LT(d4seek(data, "x"), 0) << line;
            EXPECT_EQ(hub.error_code, e4index);
            e4set(&hub, 0);
            refused++;
            continue;
        }
        int16_t rc;
        if (c[1] == "C")
        {
            const std::string value = test_support::peer_unescape(c[2].substr(1, c[2].size() - 2));
            rc = d4seek_n(data, value.data(), static_cast<int16_t>(value.size()));
        }
        else if (c[1] == "N")
            rc = d4seek_double(data, std::strtod(c[2].c_str(), nullptr));
        else
            // D: CCYYMMDD; T: CCYYMMDD HH:MM:SS.mmm, empty for the empty one:
            // the texts d4seek takes for a date or date-time tag.
            rc = d4seek(data, c[2].c_str());
        const bool found = c[3] == "T";
        const bool at_end = c[4] == "T";
        EXPECT_EQ(rc, found ? r4success : (at_end ? r4eof : r4after)) << line;
        EXPECT_EQ(d4eof(data), at_end ? 1 : 0) << line;
        if (!at_end)
        {
            EXPECT_EQ(d4recno(data), std::atoi(c[5].c_str())) << line;
        }
        seeks++;
    }
    EXPECT_EQ(seeks + refused, 62);
    EXPECT_EQ(refused, 3); // MIXKEY: its STR() of an N field takes the field's width there
}

// A date sought in a date-time tag finds the first key of that day in the
// tag's order, also at the day's edges (its last millisecond, midnight
// exactly, a first key a millisecond after midnight), and answers "after"
// with the next key when the day has none; descending, the day's last key.
TEST_F(VfpPeer, ADateOnADateTimeTagFindsItsDay)
{
    ASSERT_NE(open_table("VFPSMALL"), nullptr) << last_text();
    TAG4* stamp = d4tag(data, "STAMP");
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->key_type, 'T');
    d4tag_select(data, stamp);
    const struct
    {
        const char* key;
        int16_t descending;
        int16_t rc;
        int32_t recno; // 0: at the end
    } cases[] = {
        {"19991231", 0, r4success, 2}, // 23:59:59.999
        {"20000101", 0, r4success, 4}, // 00:00:00.000
        {"20240229", 0, r4success, 6}, // 00:00:00.001, before 13:14:15.678
        {"20240228", 0, r4after, 6},
        {"20380120", 0, r4eof, 0},
        {"20240229 13:14:15.678", 0, r4success, 1},
        {"20240229 13:14:15", 0, r4after, 1},
        {"20240229", 1, r4success, 10}, // 13:14:15.678, the higher record first
        {"19991231", 1, r4success, 2},
        {"20240228", 1, r4after, 4},
        {"17760703", 1, r4after, 8}, // the NULL and empty ones, 0, come last
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + (c.descending ? " descending" : ""));
        t4descending(stamp, c.descending);
        EXPECT_EQ(d4seek(data, c.key), c.rc) << last_text();
        if (c.recno == 0)
            EXPECT_EQ(d4eof(data), 1);
        else
            EXPECT_EQ(d4recno(data), c.recno);
    }
}

// Read in descending order, a seek of every value of QTY finds it. Keys of
// negative numbers end in 0xFF bytes (-2147483648 is 3E1FFFFFFFFFFFFF): the
// key the descending seek raises by one must carry them over, or it lands
// on a larger value.
TEST_F(VfpPeer, DescendingSeeksFindKeysEndingInFF)
{
    ASSERT_NE(open_table("VFPALL"), nullptr) << last_text();
    TAG4* qty = d4tag(data, "QTY");
    ASSERT_NE(qty, nullptr);
    t4descending(qty, 1);
    d4tag_select(data, qty);
    std::ifstream in(peer_fixture("vfp/VFPALL_QTY.TXT"));
    std::string line;
    int seeks = 0;
    while (std::getline(in, line))
    {
        const std::vector<std::string> cells = split_tabs(line);
        ASSERT_EQ(d4seek_double(data, std::strtod(cells[1].c_str(), nullptr)), r4success) << line;
        EXPECT_EQ(key_hex(t4key(qty), 8), cells[2]) << line;
        seeks++;
    }
    EXPECT_EQ(seeks, 2000);
}

// A tag whose expression cannot be evaluated leaves the file's other tags
// usable; a write that would have to change its keys is refused with the
// record as it was, so the tag never holds a wrong key.
TEST_F(VfpPeer, AnUnusableTagRefusesWritesAndLeavesTheOthers)
{
    ASSERT_NE(open_table("VFPALL"), nullptr) << last_text();
    TAG4* mixkey = d4tag(data, "MIXKEY");
    ASSERT_NE(mixkey, nullptr);
    EXPECT_NE(std::string(mixkey->unusable).find("31-byte keys"), std::string::npos);
    // Walked in its stored order all the same.
    EXPECT_EQ(t4count(mixkey), 2000);
    ASSERT_EQ(d4go(data, 1), 0);
    f4assign(d4field(data, "NAME"), "Changed");
    e4record_clear();
    EXPECT_LT(d4flush(data), 0);
    e4set(&hub, 0);
    d4changed(data, 0);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(std::string(f4ptr(d4field(data, "NAME")), 7), "       ");
    TAG4* qty = d4tag(data, "QTY");
    d4tag_select(data, qty);
    EXPECT_EQ(d4seek_double(data, 0), r4success);
    EXPECT_EQ(d4recno(data), 1);
}

// The collation bytes of a tag header (494..501): blank or MACHINE is plain
// byte order and the tag works fully; another name, or any other bytes there
// (an ignore-case flag at 499), leaves the tag walked as stored, its seeks and
// key changes refused naming what was found, and the other tags usable.
TEST_F(VfpPeer, ACollationOtherThanMachineIsWalkedButNeverSought)
{
    ASSERT_NE(open_table("VFPSMALL"), nullptr) << last_text();
    const int32_t name_header = d4tag(data, "NAME")->header_pos;
    d4close(data);
    data = nullptr;
    const std::string plain = test_support::read_file(path("VFPSMALL.CDX"));
    const struct
    {
        std::string bytes;   // at 494
        const char* refused; // none: the tag works
    } cases[] = {
        {std::string("MACHINE\0", 8), nullptr},
        {"machine ", nullptr},
        {std::string("        ", 8), nullptr},
        {std::string("GENERAL\0", 8), "collation GENERAL not supported"},
        {std::string("SPANISH\0", 8), "collation SPANISH not supported"},
        {std::string("\0\0\0\0\0\x01\0\0", 8),
         "collation bytes (tag header 494..501) 00 00 00 00 00 01 00 00 not supported"},
        {std::string("MACHINE\x01", 8), "collation bytes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        std::string cdx = plain;
        cdx.replace(static_cast<size_t>(name_header) + 494, 8, c.bytes);
        test_support::write_file(path("VFPSMALL.CDX"), cdx);
        data = d4open(&hub, path("VFPSMALL.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        TAG4* name = d4tag(data, "NAME");
        ASSERT_NE(name, nullptr);
        // Walked in its stored order either way.
        std::vector<int32_t> order;
        ASSERT_EQ(t4top(name), 0);
        do
            order.push_back(t4recno(name));
        while (t4skip(name, 1) == 1);
        EXPECT_EQ(order, (std::vector<int32_t>{3, 5, 8, 2, 1, 4, 7, 6, 9, 10}));
        d4tag_select(data, name);
        if (c.refused == nullptr)
        {
            EXPECT_EQ(name->unusable[0], 0) << name->unusable;
            EXPECT_EQ(d4seek(data, "BAKER"), r4success);
            EXPECT_EQ(d4recno(data), 1);
        }
        else
        {
            EXPECT_NE(std::string(name->unusable).find(c.refused), std::string::npos)
                << name->unusable;
            e4record_clear();
            EXPECT_LT(d4seek(data, "BAKER"), 0);
            EXPECT_NE(last_text().find(c.refused), std::string::npos) << last_text();
            e4set(&hub, 0);
            // No record joins or changes under keys the tag cannot order.
            d4blank(data);
            f4assign(d4field(data, "NAME"), "Zed");
            EXPECT_LT(d4append(data), 0);
            e4set(&hub, 0);
            EXPECT_EQ(d4reccount(data), 10);
            T4CHECK result{};
            EXPECT_EQ(t4check_keys(name, &result), 0);
            EXPECT_NE(std::string(result.first).find(c.refused), std::string::npos);
            // The file's other tags work.
            d4tag_select(data, d4tag(data, "ID"));
            EXPECT_EQ(d4seek_double(data, -9), r4success);
            EXPECT_EQ(d4recno(data), 5);
        }
        d4close(data);
        data = nullptr;
    }
}

// VFP850's tags were written with a case table that leaves ñ lowercase, so
// record 6's stored key is not the one computed here. Changing the record
// must still replace its entry, not add a second one beside the stale key.
TEST_F(VfpPeer, AKeyChangeReplacesAnEntryStoredUnderAnotherKey)
{
    ASSERT_NE(open_table("VFP850"), nullptr) << last_text();
    TAG4* name = d4tag(data, "NAME");
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(d4go(data, 6), 0);
    f4assign(d4field(data, "NAME"), "Zed");
    ASSERT_EQ(d4flush(data), 0) << last_text();
    std::vector<int32_t> order;
    d4tag_select(data, name);
    for (int16_t rc = d4top(data); rc == 0 && !d4eof(data);
         rc = static_cast<int16_t>(d4skip(data, 1)))
        order.push_back(d4recno(data));
    EXPECT_EQ(order.size(), 13u);
    EXPECT_EQ(std::count(order.begin(), order.end(), 6), 1);
    EXPECT_EQ(d4seek(data, "ZED"), r4success);
    EXPECT_EQ(d4recno(data), 6);
}

// Other writers set bit 4 of a block's attribute beside the root and leaf
// bits in sound trees: every block of VFPAUTO's tags carrying it, the tags
// walk and check as before, take appends, and the bit stays on the roots.
TEST_F(VfpPeer, AttributeBitFourIsAcceptedAndKept)
{
    ASSERT_NE(open_table("VFPAUTO"), nullptr) << last_text();
    std::vector<int32_t> blocks; // every block of both trees: roots, then what they lead to
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
    {
        ASSERT_EQ(t4top(tag), 0);
        for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(&tag->blocks)); b != nullptr;
             b = static_cast<B4BLOCK*>(l4next(&tag->blocks, b)))
            blocks.push_back(b->file_pos);
        ASSERT_EQ(t4bottom(tag), 0);
        for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(&tag->blocks)); b != nullptr;
             b = static_cast<B4BLOCK*>(l4next(&tag->blocks, b)))
            blocks.push_back(b->file_pos);
    }
    d4close(data);
    data = nullptr;
    std::string cdx = test_support::read_file(path("VFPAUTO.CDX"));
    for (int32_t pos : blocks)
        cdx[static_cast<size_t>(pos)] = static_cast<char>(cdx[static_cast<size_t>(pos)] | 4);
    test_support::write_file(path("VFPAUTO.CDX"), cdx);

    data = d4open(&hub, path("VFPAUTO.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    for (int32_t i = 0; i < 40; i++)
    {
        d4blank(data);
        f4assign(d4field(data, "NAME"), "Appended");
        ASSERT_EQ(d4append(data), 0) << last_text();
    }
    std::vector<int32_t> roots;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
    {
        T4CHECK result{};
        EXPECT_EQ(t4check_keys(tag, &result), 0) << last_text();
        EXPECT_EQ(result.problems, 0) << result.first;
        EXPECT_EQ(t4count(tag), 340);
        roots.push_back(tag->header.root);
    }
    ASSERT_EQ(d4close(data), 0);
    data = nullptr;
    cdx = test_support::read_file(path("VFPAUTO.CDX"));
    for (int32_t root : roots)
        EXPECT_EQ(cdx[static_cast<size_t>(root)] & 4, 4) << root;
}

// Appends to the autoincrement table continue its sequence (the step of 5
// its descriptor holds), the descriptor's next value advances, and both tags
// stay true; the header keeps its flags and version.
TEST_F(VfpPeer, AppendsContinueTheAutoincrementAndKeepTheTags)
{
    ASSERT_NE(open_table("VFPAUTO"), nullptr) << last_text();
    FIELD4* id = d4field(data, "ID");
    ASSERT_NE(id, nullptr);
    for (int32_t want : {1700, 1705, 1710})
    {
        d4blank(data);
        f4assign(d4field(data, "NAME"), "Appended");
        f4assign_long(id, 1); // given by the table, whatever the buffer held
        ASSERT_EQ(d4append(data), 0) << last_text();
        EXPECT_EQ(f4long(id), want);
    }
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
    {
        T4CHECK result{};
        EXPECT_EQ(t4check_keys(tag, &result), 0) << last_text();
        EXPECT_EQ(result.problems, 0) << result.first;
        EXPECT_EQ(t4count(tag), 303);
    }
    ASSERT_EQ(d4close(data), 0);
    data = nullptr;
    const std::string image = test_support::read_file(path("VFPAUTO.DBF"));
    EXPECT_EQ(static_cast<uint8_t>(image[0]), 0x31);
    EXPECT_EQ(static_cast<uint8_t>(image[28]), 0x01);
    // ID's descriptor: next value 1715 at 19..22, step 5 at 23.
    EXPECT_EQ(image.substr(32 + 19, 5), std::string("\xB3\x06\x00\x00\x05", 5));
}

} // namespace
