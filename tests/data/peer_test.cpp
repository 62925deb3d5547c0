// Tables written by an independent xBase implementation (tests/fixtures/peer)
// read back exactly as its own data listings NAME_DATA.TXT give them (read
// by tests/support/peer_listing.h): the deletion flag and every field's
// stored bytes. A memo field's text column is compared by the memo tests
// (tests/data/memo_peer_test.cpp).
#include "data_test.h"
#include "tests/support/peer_listing.h"

#include <cstdlib>

namespace
{

using namespace data_test;

using test_support::peer_fixture;

class D4peer : public DataCacheTest
{
  protected:
    // Opens a copy of the fixture (so that nothing can touch the original)
    // and compares every record with the listing.
    void check_listing(const std::string& table)
    {
        Bytes image = read_file(peer_fixture(table + ".DBF"));
        ASSERT_FALSE(image.empty());
        if (std::filesystem::exists(peer_fixture(table + ".FPT")))
            put(table + ".FPT", read_file(peer_fixture(table + ".FPT")));
        const std::string file = put(table + ".DBF", image);
        hub.auto_open = 0;
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);

        const test_support::peer_data listing = test_support::read_peer_data(table + "_DATA.TXT");
        const std::vector<std::string>& header = listing.columns;
        ASSERT_GE(header.size(), 2u + d4num_fields(data));
        for (int16_t j = 1; j <= d4num_fields(data); j++)
            EXPECT_EQ(header[1 + j], f4name(d4field_j(data, j)));

        int32_t records = 0;
        for (const std::vector<std::string>& cells : listing.rows)
        {
            const int32_t recno = std::atoi(cells[0].c_str());
            ASSERT_EQ(recno, ++records);
            ASSERT_EQ(d4go(data, recno), 0);
            EXPECT_EQ(d4deleted(data), cells[1] == "1" ? 1 : 0) << recno;
            for (int16_t j = 1; j <= d4num_fields(data); j++)
            {
                FIELD4* field = d4field_j(data, j);
                const std::string& stored = cells[1 + j];
                ASSERT_EQ(text(field), stored)
                    << table << " record " << recno << " " << f4name(field);
                check_value(field, stored);
            }
        }
        EXPECT_EQ(d4reccount(data), records);
        EXPECT_EQ(d4close(data), 0);
        EXPECT_EQ(read_file(file), image);
    }

    // The typed readings agree with the stored text.
    static void check_value(FIELD4* field, const std::string& stored)
    {
        if (field->type == 'N')
        {
            EXPECT_DOUBLE_EQ(f4double(field), std::strtod(stored.c_str(), nullptr)) << stored;
        }
        if (field->type == 'D' && stored != "        ")
        {
            char back[9] = {};
            date4assign(back, f4long(field));
            EXPECT_EQ(back, stored);
        }
    }
};

TEST_P(D4peer, TablesReadAsListed)
{
    check_listing("RECASTER");
    check_listing("SMALL");
    check_listing("EMPTY");
}

// PEOPLE opens with its memo file; its memo references read as listed.
TEST_P(D4peer, PeopleReadsAsListed)
{
    check_listing("PEOPLE");
}

TEST_P(D4peer, SmallOpensWithItsProductionIndex)
{
    // SMALL opens with its production index beside it.
    const std::string small = put("SMALL.DBF", read_file(peer_fixture("SMALL.DBF")));
    put("SMALL.CDX", read_file(peer_fixture("SMALL.CDX")));
    DATA4* with_index = d4open(&hub, small.c_str());
    ASSERT_NE(with_index, nullptr);
    EXPECT_EQ(with_index->indexes.n_link, 1);
    EXPECT_EQ(d4close(with_index), 0);
}

CACHE4_MODES(D4peer);

} // namespace
