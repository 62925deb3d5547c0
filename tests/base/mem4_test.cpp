// Tests of the allocation helpers and the memory pools: zero-filling, the
// size limit, the order in which units and chunks are handed out, sharing,
// release, reset and the -920 paths.

#include "engine/engine4.h"
#include "engine/report/record4.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A size of 0 gives true because the loop does not run; the zero-byte case of the allocation test
// relies on that.
bool all_zero(const void* block, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(block);
    for (size_t k = 0; k < size; ++k)
        if (p[k] != 0) return false;
    return true;
}

// The pool lists are global, so they are reset both before and after each test, and no test sees
// the pools of another.
struct PoolTest : ::testing::Test
{
    HUB4 hub;
    void SetUp() override
    {
        mem4reset();
        d4init(&hub);
        // Comes after d4init, so the record counts in the tests start from zero whatever
        // initialisation did.
        e4record_clear();
    }
    void TearDown() override
    {
        // Frees what a test leaves behind, for example when a failed ASSERT returns before its
        // mem4release calls.
        mem4reset();
    }
};

TEST(U4alloc, ZeroFilledUpToTheLimit)
{
    struct Case
    {
        int32_t size;
        bool given;
    };
    // 65535, the largest 16-bit value, is the last size given and 65536 the first refused. A
    // request for 0 bytes still yields a block, and negative sizes yield null.
    const Case cases[] = {{0, true},      {1, true},   {65535, true},
                          {65536, false}, {-1, false}, {INT32_MAX, false}};
    for (const Case& c : cases)
    {
        void* block = u4alloc(c.size);
        EXPECT_EQ(block != nullptr, c.given) << c.size;
        if (block != nullptr)
        {
            EXPECT_TRUE(all_zero(block, static_cast<size_t>(c.size)));
        }
        // Also reached with null for the refused sizes, which u4free has to accept.
        u4free(block);
    }
    u4free(nullptr);
}

TEST_F(PoolTest, AllocErReportsOutOfMemoryWithoutText)
{
    // 70000 is over the size limit, so the refusal is certain and does not depend on how much
    // memory the machine has.
    EXPECT_EQ(u4alloc_er(&hub, 70000), nullptr);
    EXPECT_EQ(hub.error_code, -920);
    ASSERT_EQ(e4record_count(), 1);
    EXPECT_EQ(e4record_last()->code, -920);
    EXPECT_EQ(e4record_last()->n_text, 0);
    void* block = u4alloc_er(&hub, 16); // no refusal: allocation ignores the error state
    EXPECT_NE(block, nullptr);
    u4free(block);
}

TEST_F(PoolTest, AllocAgainOnlyEnlarges)
{
    char* block = nullptr;
    uint16_t len = 0;
    ASSERT_EQ(u4alloc_again(&hub, &block, &len, 4), 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(len, 4);
    std::memcpy(block, "abcd", 4);

    char* const before = block;
    EXPECT_EQ(u4alloc_again(&hub, &block, &len, 3), 0); // smaller: unchanged
    EXPECT_EQ(block, before);
    EXPECT_EQ(len, 4);

    // Enlarging may move the block, so earlier pointers into it must not be kept. The 4 old bytes
    // are carried over and the 96 new ones are zero.
    ASSERT_EQ(u4alloc_again(&hub, &block, &len, 100), 0);
    EXPECT_EQ(len, 100);
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
    EXPECT_TRUE(all_zero(block + 4, 96));

    char* const kept = block;
    // One past the limit, and a value that would become 0 in the 16-bit len. The failure must
    // leave block and len alone, so the old buffer stays usable and is still the caller's to free.
    EXPECT_EQ(u4alloc_again(&hub, &block, &len, 65536), -920);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(len, 100);
    EXPECT_EQ(hub.error_code, -920);
    EXPECT_EQ(e4record_count(), 1);
    EXPECT_EQ(u4alloc_again(nullptr, &block, &len, 65536), -920); // no HUB4: no report
    EXPECT_EQ(e4record_count(), 1);
    u4free(block);
}

TEST_F(PoolTest, UnitsComeFromTheEndOfEachChunkAndFreedUnitsFirst)
{
    // Three units of 24 bytes in the first chunk, two in each later one, and 0 for a pool that may
    // be shared. 24 is a multiple of 8, so neighbouring units lie exactly 24 bytes apart.
    MEM4* pool = mem4create(&hub, 3, 24, 2, 0);
    ASSERT_NE(pool, nullptr);
    char* u1 = static_cast<char*>(mem4alloc(pool));
    char* u2 = static_cast<char*>(mem4alloc(pool));
    char* u3 = static_cast<char*>(mem4alloc(pool));
    // The first chunk's units in address order; the last one is handed out first.
    EXPECT_EQ(u2, u1 - 24);
    EXPECT_EQ(u3, u2 - 24);
    // A chunk begins with its own LINK4 and the units follow, so the third unit handed out, the
    // one at the lowest address, lies directly behind that link.
    char* chunk = static_cast<char*>(l4first(&pool->chunks));
    EXPECT_EQ(u3, chunk + sizeof(LINK4));
    EXPECT_EQ(pool->chunks.n_link, 1);

    // Dirties the unit so that the check after its reuse can tell a new zero-fill from memory that
    // was zero all along.
    std::memset(u2, 0x77, 24);
    mem4free(pool, u2);
    EXPECT_EQ(mem4alloc(pool), u2);
    EXPECT_TRUE(all_zero(u2, 24)); // a reused unit is zero-filled again

    char* u4 = static_cast<char*>(mem4alloc(pool)); // a second chunk of unit_expand units
    EXPECT_EQ(pool->chunks.n_link, 2);
    EXPECT_EQ(pool->pieces.n_link, 1);
    // Takes the second unit of the second chunk and leaves pieces empty, so the call after this
    // one has to add a third chunk.
    mem4alloc(pool);
    EXPECT_EQ(pool->pieces.n_link, 0);
    mem4alloc(pool);
    EXPECT_EQ(pool->chunks.n_link, 3);
    EXPECT_NE(u4, nullptr);
    mem4release(pool);
}

TEST_F(PoolTest, UnitsHoldALinkAndAreAligned)
{
    MEM4* pool = mem4create(&hub, 4, 1, 4, 1);
    ASSERT_NE(pool, nullptr);
    // A free unit is kept on the pieces list by a link, so a requested size of 1 has to be raised
    // until a LINK4 fits.
    EXPECT_GE(pool->unit_size, sizeof(LINK4));
    // 21 is no multiple of alignof(double); where that is 8, the unit size has to become at least
    // 24.
    MEM4* odd = mem4create(&hub, 4, 21, 4, 1);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->unit_size % alignof(double), 0u);
    EXPECT_GE(odd->unit_size, 21);
    // Six units go beyond the first chunk of four, so the alignment is checked in a second chunk
    // as well.
    for (int k = 0; k < 6; ++k)
    {
        void* unit = mem4alloc(odd);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(unit) % alignof(double), 0u);
    }
    mem4release(pool);
    mem4release(odd);
}

TEST_F(PoolTest, SharedPoolsAreSharedByUnitSize)
{
    MEM4* first = mem4create(&hub, 2, 40, 2, 0);
    MEM4* second = mem4create(&hub, 5, 40, 1, 0);
    MEM4* other = mem4create(&hub, 2, 48, 2, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_NE(other, first);
    // Counts the mem4create calls that were given this pool; each of them owes one mem4release.
    EXPECT_EQ(first->n_repeat, 2);
    EXPECT_EQ(first->unit_start, 5); // raised, never lowered
    EXPECT_EQ(first->unit_expand, 2);
    EXPECT_EQ(pools_used.n_link, 2);

    mem4alloc(first);
    // Lowers the count from 2 to 1. The pool and its chunk must stay, because the other user may
    // still hold units from it.
    mem4release(first);
    EXPECT_EQ(first->n_repeat, 1);
    EXPECT_EQ(l4seek(&pools_used, first), 1);
    EXPECT_EQ(first->chunks.n_link, 1);
    // The last release takes the pool out of pools_used and puts its record on the free list. The
    // record's own memory is not given back, so first can still be looked up.
    mem4release(first);
    EXPECT_EQ(l4seek(&pools_used, first), 0);
    EXPECT_EQ(l4seek(&pool_records_free, first), 1);
    mem4release(first); // released already: nothing happens
    EXPECT_EQ(l4seek(&pool_records_free, first), 1);
    mem4release(other);
}

TEST_F(PoolTest, PrivatePoolsAreNeverShared)
{
    MEM4* own = mem4create(&hub, 2, 40, 2, 1);
    ASSERT_NE(own, nullptr);
    // -1 in place of a count marks a private pool: later requests for the same unit size pass it
    // by, and one release is enough.
    EXPECT_EQ(own->n_repeat, -1);
    MEM4* shared = mem4create(&hub, 2, 40, 2, 0);
    EXPECT_NE(shared, own);
    MEM4* own2 = mem4create(&hub, 2, 40, 2, 1);
    EXPECT_NE(own2, own);
    mem4alloc(own);
    mem4release(own);
    EXPECT_EQ(l4seek(&pools_used, own), 0);
    mem4release(shared);
    mem4release(own2);
}

TEST_F(PoolTest, PoolRecordsComeTenAtATime)
{
    MEM4* pools[11];
    for (int k = 0; k < 11; ++k)
        pools[k] = mem4create(&hub, 1, 16, 1, 1);
    // Eleven pools need two chunks of ten records, which leaves 20 - 11 = 9 free. After the
    // releases all 20 are free.
    EXPECT_EQ(pool_record_chunks.n_link, 2);
    EXPECT_EQ(pool_records_free.n_link, 9);
    for (MEM4* p : pools)
        mem4release(p);
    EXPECT_EQ(pool_records_free.n_link, 20);
}

TEST_F(PoolTest, ResetFreesEverything)
{
    MEM4* a = mem4create(&hub, 3, 32, 3, 0);
    MEM4* b = mem4create(&hub, 3, 64, 3, 1);
    mem4alloc(a);
    mem4alloc(b);
    mem4reset(); // the leak checker of the sanitizer build sees anything left
    EXPECT_EQ(pools_used.last, nullptr);
    EXPECT_EQ(pool_records_free.last, nullptr);
    EXPECT_EQ(pool_record_chunks.last, nullptr);
    // a and b point at freed memory by now. Asking for a's unit size, 32, shows whether the old
    // pool is still found: that would give a count of 2.
    MEM4* again = mem4create(&hub, 1, 32, 1, 0);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(again->n_repeat, 1); // a new pool, not the one reset
}

TEST_F(PoolTest, CreateAllocMakesThePoolOnFirstUse)
{
    MEM4* pool = nullptr;
    void* unit = mem4create_alloc(&hub, &pool, 2, 32, 2, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(unit, nullptr);
    MEM4* const made = pool;
    // The pool pointer is set by now, so this call just hands out another unit. The count stays 1,
    // and a single release matches both calls.
    EXPECT_NE(mem4create_alloc(&hub, &pool, 2, 32, 2, 0), nullptr);
    EXPECT_EQ(pool, made);
    EXPECT_EQ(pool->n_repeat, 1);
    mem4release(pool);
}

TEST_F(PoolTest, FailuresStoreOutOfMemoryWithoutReport)
{
    // Two units of 40,000 bytes cannot be one allocation.
    MEM4* big = mem4create(&hub, 2, 40000, 1, 1);
    ASSERT_NE(big, nullptr);
    // Two units of 40,000 bytes are 80,000, over the limit of 65,535. The pool itself could be
    // made, because one unit fits and no chunk is allocated before the first request.
    EXPECT_EQ(mem4alloc(big), nullptr);
    EXPECT_EQ(hub.error_code, 0); // mem4alloc has no HUB4 to charge
    // The same failure with a context to charge: the code is stored in hub, but no record is made.
    EXPECT_EQ(mem4alloc2(big, &hub), nullptr);
    EXPECT_EQ(hub.error_code, -920);
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(big->chunks.n_link, 0);

    // While the error is pending, pools are neither made nor used.
    EXPECT_EQ(mem4create(&hub, 1, 32, 1, 0), nullptr);
    // Without a context there is no pending error to see, so this pool is made. For the same
    // reason mem4alloc succeeds below where mem4alloc2 is refused.
    MEM4* pool = mem4create(nullptr, 1, 32, 1, 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(mem4alloc2(pool, &hub), nullptr);
    EXPECT_NE(mem4alloc(pool), nullptr);

    // A unit that can never fit an allocation is refused at once.
    e4set(&hub, 0);
    // Even a single unit does not fit: 65,530 bytes and the chunk's LINK4 together exceed 65,535.
    EXPECT_EQ(mem4create(&hub, 1, 65530, 1, 0), nullptr);
    EXPECT_EQ(hub.error_code, -920);
    mem4release(big);
    mem4release(pool);
    mem4free(nullptr, nullptr);
    EXPECT_EQ(mem4alloc(nullptr), nullptr);
}

TEST_F(PoolTest, LargestUnitThatFitsIsHandedOut)
{
    // Takes off the chunk's link and up to 7 bytes for rounding the unit size up. With a 16-byte
    // LINK4 this gives 65,512, a multiple of 8, and a chunk of 65,528 bytes; the next multiple,
    // 65,520, would need 65,536.
    MEM4* pool = mem4create(&hub, 1, 65535 - sizeof(LINK4) - 7, 1, 1);
    ASSERT_NE(pool, nullptr);
    void* unit = mem4alloc2(pool, &hub);
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(all_zero(unit, pool->unit_size));
    mem4release(pool);
}
} // namespace
