// Tests of the context's list of open data files: d4close_all, d4init_undo
// and d4data over real tables in a temporary directory.

#include "tests/data/data_test.h"

#include "platform/dosfile.h"

namespace
{
using namespace data_test;

class DataList : public DataCacheTest
{
  protected:
    DATA4* open_table(const std::string& name)
    {
        write_file(path(name + ".DBF"), table_image({{"NAME", 'C', 4, 0}}, {" ABCD"}));
        return d4open(&hub, path(name).c_str());
    }
};

TEST_P(DataList, CloseAllClosesEveryFileInOrder)
{
    ASSERT_NE(open_table("FIRST"), nullptr);
    ASSERT_NE(open_table("SECOND"), nullptr);
    ASSERT_NE(open_table("THIRD"), nullptr);
    EXPECT_EQ(hub.data_list.n_link, 3);
    EXPECT_EQ(d4close_all(&hub), 0);
    EXPECT_EQ(hub.data_list.n_link, 0);
    EXPECT_EQ(hub.data_list.last, nullptr);
}

TEST_P(DataList, CloseAllGoesOnAfterAFailure)
{
    ASSERT_NE(open_table("FIRST"), nullptr);
    ASSERT_NE(open_table("SECOND"), nullptr);
    ASSERT_NE(open_table("THIRD"), nullptr);
    dos4fault_set(dos4fault_close, 1, dos4access_denied); // the second close fails
    EXPECT_EQ(d4close_all(&hub), -1);
    dos4fault_clear();
    EXPECT_EQ(hub.data_list.n_link, 0); // every file was closed all the same
    e4set(&hub, 0);
}

TEST_P(DataList, UndoClosesTheFiles)
{
    ASSERT_NE(open_table("FIRST"), nullptr);
    EXPECT_EQ(d4init_undo(&hub), 0);
    EXPECT_EQ(hub.data_list.n_link, 0);
    EXPECT_EQ(hub.data_pool, nullptr);
}

TEST_P(DataList, DataFindsTheAliasUpperCasedAndCut)
{
    DATA4* customer = open_table("CUSTOMER");
    DATA4* orders = open_table("ORDERS");
    ASSERT_NE(customer, nullptr);
    ASSERT_NE(orders, nullptr);
    struct Case
    {
        const char* alias;
        DATA4* found;
    };
    const Case cases[] = {
        {"customer", customer}, {"CUSTOMER", customer}, {"Orders", orders},     {"ORDER", nullptr},
        {"ORDERSX", nullptr},   {"", nullptr},          {"CUSTOMERS", nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(d4data(&hub, k.alias), k.found) << k.alias;
}

TEST_P(DataList, TheFirstOfEqualAliasesIsFound)
{
    DATA4* first = open_table("ORDERS");
    ASSERT_NE(first, nullptr);
    DATA4* second = d4open(&hub, path("ORDERS").c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(d4data(&hub, "orders"), first);
}

TEST_P(DataList, DataComparesElevenCharacters)
{
    // A stored alias holds at most 10 characters; the alias asked for is cut
    // to 11, so a longer text never matches a 10-character alias.
    DATA4* data = open_table("ABCDEFGHIJ");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4data(&hub, "abcdefghij"), data);
    EXPECT_EQ(d4data(&hub, "abcdefghijk"), nullptr);
}

CACHE4_MODES(DataList);

} // namespace
