// Tests of d4close_all and d4data over a list of data files. This program
// links the foundation alone: its own d4close and d4alias stand in for the
// data layer's, working on small records that, like a DATA4, begin with the
// LINK4 by which they sit on the HUB4's data_list.

#include "engine/base/base4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct FakeData
{
    LINK4 link; // first, as in a DATA4
    HUB4* hub;
    char alias[11];
    int16_t close_result;
    int closed;
};

std::string closed_order;

FakeData* fake(DATA4* data)
{
    return reinterpret_cast<FakeData*>(data);
}

void open_fake(HUB4* hub, FakeData* data, const char* alias, int16_t close_result = 0)
{
    *data = FakeData{};
    data->hub = hub;
    u4ncpy(data->alias, alias, sizeof data->alias);
    data->close_result = close_result;
    l4add(&hub->data_list, data);
}
} // namespace

int16_t d4close(DATA4* data)
{
    FakeData* f = fake(data);
    l4remove(&f->hub->data_list, f);
    ++f->closed;
    closed_order += f->alias;
    closed_order += ' ';
    return f->close_result;
}

char* d4alias(DATA4* data)
{
    return fake(data)->alias;
}

namespace
{
struct DataListTest : ::testing::Test
{
    HUB4 hub;
    FakeData a, b, c;
    void SetUp() override
    {
        d4init(&hub);
        closed_order.clear();
    }
};

TEST_F(DataListTest, CloseAllClosesEveryFileInOrder)
{
    open_fake(&hub, &a, "FIRST");
    open_fake(&hub, &b, "SECOND");
    open_fake(&hub, &c, "THIRD");
    EXPECT_EQ(d4close_all(&hub), 0);
    EXPECT_EQ(closed_order, "FIRST SECOND THIRD ");
    EXPECT_EQ(hub.data_list.n_link, 0);
    EXPECT_EQ(hub.data_list.last, nullptr);
}

TEST_F(DataListTest, CloseAllGoesOnAfterAFailure)
{
    open_fake(&hub, &a, "FIRST");
    open_fake(&hub, &b, "SECOND", -10);
    open_fake(&hub, &c, "THIRD");
    EXPECT_EQ(d4close_all(&hub), -1);
    EXPECT_EQ(a.closed + b.closed + c.closed, 3);
    EXPECT_EQ(hub.data_list.n_link, 0);
}

TEST_F(DataListTest, UndoClosesTheFiles)
{
    open_fake(&hub, &a, "FIRST");
    EXPECT_EQ(d4init_undo(&hub), 0);
    EXPECT_EQ(a.closed, 1);
}

TEST_F(DataListTest, DataFindsTheAliasUpperCasedAndCut)
{
    open_fake(&hub, &a, "CUSTOMER");
    open_fake(&hub, &b, "ORDERS");
    open_fake(&hub, &c, "ORDERS"); // the first of equal aliases is found
    struct Case
    {
        const char* alias;
        FakeData* found;
    };
    const Case cases[] = {
        {"customer", &a},     {"CUSTOMER", &a}, {"Orders", &b},         {"ORDER", nullptr},
        {"ORDERSX", nullptr}, {"", nullptr},    {"CUSTOMERS", nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(reinterpret_cast<FakeData*>(d4data(&hub, k.alias)), k.found) << k.alias;
}

TEST_F(DataListTest, DataComparesElevenCharacters)
{
    // A stored alias holds at most 10 characters; the alias asked for is cut to
    // 11, so a longer text never matches a 10-character alias, and only the
    // first 11 characters of the text take part.
    open_fake(&hub, &a, "ABCDEFGHIJ");
    EXPECT_EQ(reinterpret_cast<FakeData*>(d4data(&hub, "abcdefghij")), &a);
    EXPECT_EQ(d4data(&hub, "abcdefghijk"), nullptr);
    std::strcpy(a.alias, "ABCDEFGHIJK"); // a record holding 11 (as a test may write)
    EXPECT_EQ(reinterpret_cast<FakeData*>(d4data(&hub, "abcdefghijklmnop")), &a);
}
} // namespace
