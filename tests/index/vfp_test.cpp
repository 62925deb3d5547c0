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

} // namespace
