// The index files of the newer tables made by an independent implementation
// (tests/fixtures/peer/vfp): tags over I, Y and T fields, whose keys are
// 8-byte ordered doubles, walk exactly as the listings give them (record
// order and every key's bytes), the character tags by their key text, and
// every tag agrees with the table (t4check).
#include "tests/index/index_test.h"

#include <cstdio>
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
    } tables[] = {{"VFPSMALL", {"ID", "NAME", "STAMP"}}, {"VFPAUTO", {"ID", "NAME"}}};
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
