// The newer tables (versions 0x30, 0x31, 0x32) written by an independent
// xBase implementation (tests/fixtures/peer/vfp) read back through the field
// calls exactly as its listings NAME_DATA.TXT give them: NULL as its own
// value, the binary fields as their text, varchar values by their length
// bits, memo references as 4-byte block numbers with the entries' types and
// texts, the _NullFlags bytes. Then the header's flags, the year byte and
// the writing calls on these tables.
#include "data_test.h"
#include "tests/support/peer_listing.h"

#include <cstdio>
#include <cstdlib>

namespace
{

using namespace data_test;

using test_support::peer_fixture;

std::string hex(const char* p, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++)
    {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(p[i]));
        out += two;
    }
    return out;
}

class D4vfp : public DataCacheTest
{
  protected:
    // A copy of the fixture's table and memo file (never the original).
    std::string copy(const std::string& table)
    {
        if (std::filesystem::exists(peer_fixture("vfp/" + table + ".FPT")))
            put(table + ".FPT", read_file(peer_fixture("vfp/" + table + ".FPT")));
        return put(table + ".DBF", read_file(peer_fixture("vfp/" + table + ".DBF")));
    }

    // Every record of the open table against the listing, through the calls.
    void check_listing(DATA4* data, const std::string& table)
    {
        const test_support::peer_data listing =
            test_support::read_peer_data("vfp/" + table + "_DATA.TXT");
        ASSERT_FALSE(listing.rows.empty()) << table;
        const std::vector<std::string>& header = listing.columns;
        int32_t records = 0;
        for (const std::vector<std::string>& cells : listing.rows)
        {
            const int32_t recno = std::atoi(cells[0].c_str());
            ASSERT_EQ(recno, ++records);
            ASSERT_EQ(d4go(data, recno), 0);
            EXPECT_EQ(d4deleted(data), cells[1] == "1" ? 1 : 0) << recno;
            size_t c = 2;
            for (int16_t j = 1; j <= d4num_fields(data); j++)
            {
                FIELD4* field = d4field_j(data, j);
                ASSERT_LT(c, cells.size());
                ASSERT_EQ(header[c], f4name(field));
                const std::string& cell = cells[c];
                const std::string where =
                    table + " record " + std::to_string(recno) + " " + f4name(field);
                if (field == data->null_flags)
                {
                    // The listing gives the bytes in hex, not escaped.
                    EXPECT_EQ(hex(f4ptr(field), f4len(field)), cell) << where;
                    c++;
                    continue;
                }
                if (field->memo != nullptr)
                {
                    EXPECT_EQ(std::string(f4ptr(field), f4len(field)), cell) << where;
                    const int32_t block = f4long(field);
                    const int32_t type = memo4type_part(&data->memo_file, block);
                    EXPECT_EQ(block > 0 ? std::to_string(type) : std::string(), cells[c + 1])
                        << where;
                    const char* text = f4memo_ptr(field);
                    ASSERT_NE(text, nullptr) << where;
                    EXPECT_EQ(std::string(text, f4memo_len(field)), cells[c + 2]) << where;
                    c += 3;
                    continue;
                }
                if (cell == "\\N")
                    EXPECT_EQ(f4null(field), 1) << where;
                else
                {
                    EXPECT_EQ(f4null(field), 0) << where;
                    const char* shown = f4str(field);
                    const size_t n = field->type == 'V' || field->type == 'Q' ? f4value_len(field)
                                                                              : std::strlen(shown);
                    if (f4binary(field) || field->type == 'V' || field->type == 'Q')
                        EXPECT_EQ(std::string(shown, n), cell) << where;
                    else
                        EXPECT_EQ(std::string(f4ptr(field), f4len(field)), cell) << where;
                }
                c++;
            }
            EXPECT_EQ(c, header.size());
        }
        EXPECT_EQ(d4reccount(data), records);
    }
};

TEST_P(D4vfp, EveryFixtureReadsAsItsListing)
{
    for (const char* table : {"VFPSMALL", "VFPALL", "VFPAUTO", "VFP850", "VFP1252"})
    {
        SCOPED_TRACE(table);
        const std::string file = copy(table);
        const Bytes before = read_file(file);
        hub.auto_open = 0;
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->vfp, 1);
        check_listing(data, table);
        EXPECT_EQ(d4close(data), 0);
        EXPECT_EQ(read_file(file), before) << "reading changed the table";
    }
}

// Byte 28 of these tables is a set of flags: 0x02 alone (a memo file, no
// index) opens no index and opens the memo file although the version has
// no bit 0x80; a missing memo file is refused naming it.
TEST_P(D4vfp, HeaderFlagsAndMemoFile)
{
    const std::string file = copy("VFPSMALL");
    Bytes image = read_file(file);
    image[28] = 0x02;
    write_file(file, image);
    hub.auto_open = 1;
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->index_flag, 0);
    EXPECT_EQ(data->table_flags, 0x02);
    EXPECT_NE(file4open_test(&data->memo_file.file), 0);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_STREQ(f4memo_ptr(d4field(data, "NOTE")), "first");
    EXPECT_EQ(d4update_year(data), 2000 + image[1]);
    EXPECT_EQ(d4close(data), 0);

    std::filesystem::remove(dir / "VFPSMALL.FPT");
    e4record_clear();
    EXPECT_EQ(d4open(&hub, file.c_str()), nullptr);
    std::string said;
    for (int i = 0; i < e4record_count() && e4record_get(i) != nullptr; i++)
        for (int t = 0; t < e4record_get(i)->n_text; t++)
            said += std::string(e4record_get(i)->text[t]) + " ";
    EXPECT_NE(said.find("VFPSMALL.FPT"), std::string::npos) << said;
    e4set(&hub, 0);
}

CACHE4_MODES(D4vfp);

} // namespace
