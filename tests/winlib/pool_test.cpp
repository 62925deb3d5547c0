// Pools of fixed-size units: header, free chain, growth, linking and the
// freeing of whole chains.
#include "tests/winlib/winlib_fixture.h"

#include <set>
#include <vector>

namespace
{

struct UNIT4TEST
{
    int16_t next;
    int16_t prev;
    int32_t value;
};

class PoolTest : public WinlibTest
{
  protected:
    void TearDown() override
    {
        h4release(&pool);
        WinlibTest::TearDown();
    }
    int16_t header(int i) const
    {
        return reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(pool) -
                                                h4header_size)[i];
    }
    // The references of the chain that starts at `first`, following next.
    std::vector<int16_t> chain(int16_t first) const
    {
        std::vector<int16_t> refs;
        for (int16_t r = first; r >= 0 && refs.size() < 100; r = pool[r].next)
            refs.push_back(r);
        return refs;
    }
    // Every link of the chain is mirrored by the prev link of its successor.
    void expect_consistent(int16_t first) const
    {
        int16_t prev = -1;
        for (int16_t r : chain(first))
        {
            EXPECT_EQ(pool[r].prev, prev) << "unit " << r;
            prev = r;
        }
    }
    const int16_t* pool_links(int16_t ref) const
    {
        return reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(pool) +
                                                ref * header(2));
    }
    UNIT4TEST* pool = nullptr;
};

TEST_F(PoolTest, CreateWritesHeaderAndFreeChain)
{
    ASSERT_EQ(h45create(&pool, 4, sizeof(UNIT4TEST), 3), 0);
    EXPECT_EQ(header(0), 0);
    EXPECT_EQ(header(1), 4);
    EXPECT_EQ(header(2), static_cast<int16_t>(sizeof(UNIT4TEST)));
    EXPECT_EQ(header(3), 3);
    for (int16_t i = 0; i < 4; ++i)
        EXPECT_EQ(pool[i].next, i + 1);
}

TEST_F(PoolTest, NonPositiveSizesBecomeOneAndUnitsHoldTheirLinks)
{
    ASSERT_EQ(h45create(&pool, 0, -5, 0), 0);
    EXPECT_EQ(header(1), 1);
    EXPECT_EQ(header(2), 4);
    EXPECT_EQ(header(3), 1);
    h4release(&pool);
    ASSERT_EQ(h45create(&pool, 2, 1, 1), 0);
    EXPECT_EQ(header(2), 4);
    EXPECT_EQ(h4get(&pool, -1), 0);
    EXPECT_EQ(h4get(&pool, 0), 1);
    EXPECT_EQ(h4get(&pool, 1), 2); // grown by one unit of 4 bytes
    EXPECT_EQ(pool_links(1)[1], 0);
}

TEST_F(PoolTest, GetTakesFreeHeadAndZeroesUnit)
{
    h45create(&pool, 3, sizeof(UNIT4TEST), 1);
    int16_t a = h4get(&pool, -1);
    pool[a].value = 77;
    int16_t b = h4get(&pool, a);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(pool[b].value, 0);
    EXPECT_EQ(pool[a].next, b);
    EXPECT_EQ(pool[b].prev, a);
    EXPECT_EQ(pool[b].next, -1);
    // Linked after a: between a and its old successor.
    int16_t c = h4get(&pool, a);
    EXPECT_EQ(chain(a), (std::vector<int16_t>{a, c, b}));
    expect_consistent(a);
    EXPECT_EQ(header(0), 3); // full: free head == capacity
}

TEST_F(PoolTest, GrowsByGrowthKeepingReferencesAndContents)
{
    h45create(&pool, 20, sizeof(UNIT4TEST), 10);
    int16_t last = -1;
    for (int16_t i = 0; i < 20; ++i)
    {
        last = h4get(&pool, last);
        pool[last].value = 1000 + i;
    }
    EXPECT_EQ(header(1), 20);
    int16_t extra = h4get(&pool, last);
    EXPECT_EQ(extra, 20);
    EXPECT_EQ(header(1), 30);
    EXPECT_EQ(header(3), 10);
    for (int16_t i = 0; i < 20; ++i)
        EXPECT_EQ(pool[i].value, 1000 + i);
    EXPECT_EQ(chain(0).size(), 21u);
    expect_consistent(0);
    // The nine new units left are all free and handed out in order.
    for (int16_t i = 21; i < 30; ++i)
        EXPECT_EQ(h4get(&pool, -1), i);
    EXPECT_EQ(h4get(&pool, -1), 30);
    EXPECT_EQ(header(1), 40);
}

TEST_F(PoolTest, AddBeforeAndAfter)
{
    h45create(&pool, 5, sizeof(UNIT4TEST), 1);
    int16_t a = h4get(&pool, -1);
    int16_t b = h4get(&pool, a);
    int16_t c = h4get(&pool, -1);
    EXPECT_EQ(h4add(&pool, a, c, 1), c); // in front of a
    EXPECT_EQ(chain(c), (std::vector<int16_t>{c, a, b}));
    expect_consistent(c);
    int16_t d = h4get(&pool, -1);
    h4add(&pool, a, d, 0); // after a
    EXPECT_EQ(chain(c), (std::vector<int16_t>{c, a, d, b}));
    expect_consistent(c);
    int16_t e = h4get(&pool, -1);
    h4add(&pool, b, e, 1); // in front of the last
    EXPECT_EQ(chain(c), (std::vector<int16_t>{c, a, d, e, b}));
    expect_consistent(c);
    // a == b and a negative b change nothing.
    EXPECT_EQ(h4add(&pool, a, a, 0), a);
    EXPECT_EQ(h4add(&pool, a, -1, 0), -1);
    EXPECT_EQ(chain(c), (std::vector<int16_t>{c, a, d, e, b}));
}

struct RemoveCase
{
    const char* name;
    int which;    // index into the chain of three
    int expected; // index of the returned neighbour, -1 = none
};

void PrintTo(const RemoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class PoolRemoveTest : public PoolTest, public ::testing::WithParamInterface<RemoveCase>
{
};

TEST_P(PoolRemoveTest, RemoveReturnsPredecessorElseSuccessor)
{
    h45create(&pool, 3, sizeof(UNIT4TEST), 1);
    int16_t refs[3];
    refs[0] = h4get(&pool, -1);
    refs[1] = h4get(&pool, refs[0]);
    refs[2] = h4get(&pool, refs[1]);
    int16_t gone = refs[GetParam().which];
    int16_t got = h4remove(&pool, gone);
    EXPECT_EQ(got, GetParam().expected < 0 ? -1 : refs[GetParam().expected]);
    EXPECT_EQ(pool[gone].next, -1);
    EXPECT_EQ(pool[gone].prev, -1);
    int16_t first = GetParam().which == 0 ? refs[1] : refs[0];
    EXPECT_EQ(chain(first).size(), 2u);
    expect_consistent(first);
}

INSTANTIATE_TEST_SUITE_P(Pools, PoolRemoveTest,
                         ::testing::Values(RemoveCase{"First", 0, 1}, RemoveCase{"Middle", 1, 0},
                                           RemoveCase{"Last", 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PoolTest, RemoveAloneAndNegative)
{
    h45create(&pool, 2, sizeof(UNIT4TEST), 1);
    int16_t a = h4get(&pool, -1);
    EXPECT_EQ(h4remove(&pool, a), -1);
    EXPECT_EQ(h4remove(&pool, -3), -1);
}

TEST_F(PoolTest, FreedUnitIsNextToBeHandedOut)
{
    h45create(&pool, 4, sizeof(UNIT4TEST), 1);
    int16_t a = h4get(&pool, -1);
    int16_t b = h4get(&pool, a);
    int16_t c = h4get(&pool, b);
    EXPECT_EQ(h4free(&pool, b), a);
    EXPECT_EQ(chain(a), (std::vector<int16_t>{a, c}));
    EXPECT_EQ(header(0), b);
    EXPECT_EQ(h4get(&pool, -1), b);
    EXPECT_EQ(h4get(&pool, -1), 3);
}

TEST_F(PoolTest, FreeChainFromAnyUnitFreesWholeChain)
{
    for (int start = 0; start < 5; ++start)
    {
        h45create(&pool, 8, sizeof(UNIT4TEST), 1);
        int16_t refs[5];
        int16_t last = -1;
        for (int i = 0; i < 5; ++i)
            last = refs[i] = h4get(&pool, last);
        int16_t other = h4get(&pool, -1); // a unit of another chain
        h4free_chain(&pool, refs[start]);
        // Every unit of the chain is free again: the next 7 units handed out are
        // the 5 freed ones and the 2 never used, and `other` is not among them.
        std::set<int16_t> handed;
        for (int i = 0; i < 7; ++i)
            handed.insert(h4get(&pool, -1));
        EXPECT_EQ(handed.size(), 7u) << "from unit " << start;
        EXPECT_EQ(handed.count(other), 0u);
        EXPECT_EQ(header(0), header(1)) << "pool is full again";
        h4release(&pool);
    }
}

TEST_F(PoolTest, FreeOutsidePoolIsFatal)
{
    w4init(10, 0, 0);
    h45create(&pool, 4, sizeof(UNIT4TEST), 1);
    headless4on_wait(
        []
        {
            std::fprintf(stderr, "%s|%s|%s\n", headless4row_text(1).c_str(),
                         headless4row_text(3).c_str(), headless4row_text(4).c_str());
            headless4push_key(13);
        });
    EXPECT_EXIT(h4free(&pool, 4), ::testing::ExitedWithCode(1),
                "Error Number:    950\\|.*Overwritten Memory\\|.*H4FREE");
    EXPECT_EXIT(h4free(&pool, -1), ::testing::ExitedWithCode(1), "H4FREE");
}

// A pool holds as many units as 16-bit references name, whatever their
// size: a block far beyond DOS's 64 KB is fine, one unit more is fatal.
TEST_F(PoolTest, UnitsAboveTheLimitAreFatal)
{
    w4init(10, 0, 0);
    headless4on_wait(
        []
        {
            std::fprintf(stderr, "%s|%s\n", headless4row_text(3).c_str(),
                         headless4row_text(4).c_str());
            headless4push_key(13);
        });
    EXPECT_EQ(h45create(&pool, h4max_units, 64, 1), 0);
    h4release(&pool);
    // Growth past the limit.
    ASSERT_EQ(h45create(&pool, h4max_units - 1, 8, 2), 0);
    EXPECT_EXIT(
        {
            for (int i = 0; i < h4max_units; ++i)
                h4get(&pool, -1);
        },
        ::testing::ExitedWithCode(1), "Memory Allocation Error\\|.*h45create\\(\\)");
}

// A reserve grows the pool once to the size asked for, keeps the units in use
// and their references, and chains the new units behind the free ones; at
// the limit it gives what there is.
TEST_F(PoolTest, ReserveGrowsOnceAndStopsAtTheLimit)
{
    ASSERT_EQ(h45create(&pool, 4, sizeof(UNIT4TEST), 2), 0);
    int16_t a = h4get(&pool, -1);
    pool[a].value = 41;
    int16_t b = h4get(&pool, a);
    pool[b].value = 42;
    EXPECT_EQ(h4reserve(&pool, 1), 2); // room enough already
    EXPECT_EQ(h4capacity(&pool), 4);
    EXPECT_EQ(h4reserve(&pool, 1000), 1000);
    EXPECT_EQ(h4capacity(&pool), 1002);
    EXPECT_EQ(pool[a].value, 41);
    EXPECT_EQ(pool[b].value, 42);
    EXPECT_EQ(chain(a), (std::vector<int16_t>{a, b}));
    std::set<int16_t> refs;
    for (int i = 0; i < 1000; i++)
        refs.insert(h4get(&pool, -1));
    EXPECT_EQ(refs.size(), 1000u);
    EXPECT_EQ(*refs.begin(), 2);
    EXPECT_EQ(*refs.rbegin(), 1001);
    EXPECT_EQ(h4capacity(&pool), 1002); // no growth on the way
    EXPECT_EQ(h4reserve(&pool, h4max_units), h4max_units - 1002);
    EXPECT_EQ(h4capacity(&pool), h4max_units);
    for (int i = 0; i < h4max_units - 1002; i++)
        h4get(&pool, -1);
    EXPECT_EQ(h4reserve(&pool, 1), 0); // full at the limit: nothing to give
}

TEST_F(PoolTest, AllocZeroFills)
{
    auto* p = static_cast<unsigned char*>(h4alloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    h4free_memory(p);
    void* q = h4alloc_try(16);
    EXPECT_NE(q, nullptr);
    h4free_memory(q);
    h4free_memory(nullptr);
}

TEST_F(PoolTest, InitCreatesWindowPoolOnce)
{
    EXPECT_EQ(w4init(3, 0, 0), 0);
    const int16_t* h =
        reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(v4window) - h4header_size);
    EXPECT_EQ(h[1], 3);
    EXPECT_EQ(h[2], static_cast<int16_t>(sizeof(WINDOW4)));
    EXPECT_EQ(h[3], 5);
    WINDOW4* before = v4window;
    EXPECT_EQ(w4init(50, 0, 0), 0);
    EXPECT_EQ(v4window, before);
    // Three windows fit, the fourth grows the pool by 5.
    w4define(0, 0, 1, 1);
    w4define(0, 0, 1, 1);
    EXPECT_EQ(w4define(0, 0, 1, 1), 3);
    h = reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(v4window) - h4header_size);
    EXPECT_EQ(h[1], 8);
    EXPECT_EQ(v4window_ptr, v4window + 3);
}

} // namespace
