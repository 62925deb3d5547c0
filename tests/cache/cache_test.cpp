// The cache's own behaviour: how a start sizes it (and how it fails), what a
// start and a suspension do to the registered files, reads and writes at the
// edges of blocks and files, write-behind and its gathered disk writes,
// shortening, work files that live in the cache, and the eviction order that
// follows the context's activity.
#include "cache_test.h"

#include <filesystem>

namespace
{

using namespace cache_test;

using CacheStart = CacheTest;

// The cache is started with the sizes d4init left in the context, so this test pins the defaults
// and every figure derived from them.
TEST_F(CacheStart, DefaultsGiveEighteenBuffersOfSixteenBlocks)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    const OPT4& opt = hub.opt;
    EXPECT_EQ(hub.opt_started, 1);
    EXPECT_EQ(opt.buffer_count, 18);
    EXPECT_EQ(opt.blocks_per_buffer, 16);
    // 18 buffers of 16 blocks make 288 blocks. The hash table has 512 slots, a power of two above
    // that count, so that 511 works as its mask.
    EXPECT_EQ(opt.block_count, 288);
    EXPECT_EQ(opt.hash_size, 512u);
    EXPECT_EQ(opt.hash_mask, 511u);
    // A block of 1024 bytes is 2 to the 10th, so 10 bits address a byte within it and the other 22
    // of a 32-bit position number the block.
    EXPECT_EQ(opt.block_bits, 10);
    EXPECT_EQ(opt.offset_bits, 22);
    EXPECT_EQ(opt.free_list.n_link, 288);
    EXPECT_EQ(opt.evict_floor, 16);
    EXPECT_EQ(opt.steal_count, 10);
    // This is the activity mask of a fresh start. It has not been applied yet: the order below
    // still has data first, and changes only when d4update_prio acts on the mask.
    EXPECT_EQ(hub.opt_activity, 128);
    EXPECT_EQ(opt.evict_order[0], &opt.data_lru);
    EXPECT_EQ(opt.evict_order[1], &opt.index_lru);
    EXPECT_EQ(opt.evict_order[2], &opt.memo_lru);
    // The blocks are handed out in the order of the buffers.
    EXPECT_EQ(l4first(&opt.free_list), &opt.blocks[0].lru_link);
    // Blocks 16 and 17 are the first two of the second buffer. Block data is contiguous within a
    // buffer, while each buffer is an allocation of its own.
    EXPECT_EQ(opt.blocks[17].data, opt.blocks[16].data + 1024);
    EXPECT_EQ(opt.blocks[16].data, opt.buffers[1]);
    EXPECT_EQ(e4record_count(), 0);
}

struct SizeCase
{
    const char* name;
    uint16_t block;
    uint16_t buffer;
    int32_t memory;
    // Expected result of d4opt_restart. When it is -1 the two fields below are left at 0 and the
    // size is not looked at.
    int16_t rc;
    uint32_t buffer_size; // when started
    int16_t buffers;
};

class CacheSizes : public CacheTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(CacheSizes, StartFitsTheBoundOrFails)
{
    const SizeCase& c = GetParam();
    // The sizes must be in the context before the start, which derives the whole layout from them.
    sizes(c.block, c.buffer, c.memory);
    ASSERT_EQ(d4opt_restart(&hub), c.rc);
    EXPECT_EQ(e4record_count(), 0);
    if (c.rc != 0)
    {
        // A failed start has to give back whatever it took and leave the fields as they are in a
        // stopped cache, or the second start below would build on remains.
        EXPECT_EQ(hub.opt.buffer_count, 0);
        EXPECT_EQ(hub.opt_started, 0);
        EXPECT_EQ(hub.opt.buffers, nullptr);
        // A failed start leaves a cache that can be started later.
        sizes(1024, 16384, 327680);
        // The bound of 327680 holds 20 buffers of 16384 bytes, so a start fits easily once the
        // sizes are valid.
        EXPECT_EQ(d4opt_restart(&hub), 0);
        return;
    }
    EXPECT_EQ(hub.opt.buffer_size, c.buffer_size);
    EXPECT_EQ(hub.opt.buffer_count, c.buffers);
    EXPECT_EQ(hub.opt.block_count, static_cast<int32_t>(c.buffer_size / c.block) * c.buffers);
    // The two work buffers count against the bound as well. In the first case 6 * 13312 = 79872
    // fits in 81920, while one block more per buffer would need 6 * 14336 = 86016.
    EXPECT_LE((c.buffers + 2) * static_cast<int32_t>(c.buffer_size), c.memory);
}

// With 60000 bytes and a buffer size of 5000, the size rounds down to 4096; 14 of those fit, and
// taking off the two work buffers leaves 12. A bound of 30000 fails because it is below 2 * 16384
// = 32768.
INSTANTIATE_TEST_SUITE_P(
    Bounds, CacheSizes,
    ::testing::Values(
        // Room for 3 buffers of 16 KB beside the two work buffers: the buffer
        // shrinks a block at a time until 4 fit (13 blocks of 1 KB).
        SizeCase{"ShrinksUntilFourFit", 1024, 16384, 81920, 0, 13312, 4},
        SizeCase{"TwoBuffersOfTheBoundShrinkToFourOfFive", 1024, 16384, 32768, 0, 5120, 4},
        SizeCase{"BufferSizeRoundsDownToBlocks", 1024, 5000, 60000, 0, 4096, 12},
        SizeCase{"BelowTwoBuffersFails", 1024, 16384, 30000, -1, 0, 0},
        SizeCase{"BlockLargerThanBufferFails", 2048, 1024, 327680, -1, 0, 0},
        SizeCase{"NoBlockFails", 0, 16384, 327680, -1, 0, 0},
        SizeCase{"NoBufferFails", 1024, 0, 327680, -1, 0, 0},
        SizeCase{"BlockNotAPowerOfTwoFails", 1000, 16000, 327680, -1, 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

struct AllocCase
{
    const char* name;
    int32_t skip; // allocations that pass before the fault
    // How many allocations fail once `skip` have passed; -1 makes every later one fail.
    int32_t times;
    int16_t rc;
    uint32_t buffer_size;
    int16_t buffers;
};

class CacheMemory : public CacheTest, public ::testing::WithParamInterface<AllocCase>
{
};

// The start takes four tables, then the two work buffers, then the buffers.
TEST_P(CacheMemory, StartTakesWhatMemoryThereIs)
{
    const AllocCase& c = GetParam();
    // The fault is armed right before the start, so that `skip` counts the start's own allocations
    // and nothing earlier.
    u4alloc_fault_set(c.skip, c.times);
    ASSERT_EQ(d4opt_restart(&hub), c.rc);
    // Disarmed before the checks, so that no later allocation in the test or its teardown is hit.
    u4alloc_fault_clear();
    // Running short of memory at the start is told by the return code alone; no error is recorded
    // even when the start fails.
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(hub.opt.buffer_count, c.buffers);
    EXPECT_EQ(hub.opt_started, c.rc == 0 ? 1 : 0);
    if (c.rc == 0)
    {
        EXPECT_EQ(hub.opt.buffer_size, c.buffer_size);
    }
}

// A skip of 8 covers four tables, two work buffers and two buffers, so the third buffer fails. A
// skip of 6 + 10 lets ten buffers through, which is enough to keep at full size. A skip of 4 hits
// the first work buffer, and 6 with -1 leaves no buffer at any size.
INSTANTIATE_TEST_SUITE_P(
    Faults, CacheMemory,
    ::testing::Values(
        // Two buffers only: fewer than four, so half-size buffers are tried.
        AllocCase{"ThirdBufferMissingHalvesTheBuffers", 8, 1, 0, 8192, 4},
        AllocCase{"LastBuffersMissingKeepWhatWasTaken", 6 + 10, -1, 0, 16384, 10},
        AllocCase{"NoTableFails", 0, 1, -1, 0, 0}, AllocCase{"NoWorkBufferFails", 4, 1, -1, 0, 0},
        AllocCase{"NoBufferFails", 6, -1, -1, 0, 0}),
    [](const ::testing::TestParamInfo<AllocCase>& info) { return std::string(info.param.name); });

TEST_F(CacheStart, RestartOfARunningCacheAndSuspendOfAStoppedOneDoNothing)
{
    // Suspending a stopped cache counts as success, whereas a null context is an error for both
    // calls.
    EXPECT_EQ(d4opt_suspend(&hub), 0);
    EXPECT_EQ(d4opt_suspend(nullptr), -1);
    EXPECT_EQ(d4opt_restart(nullptr), -1);
    ASSERT_EQ(d4opt_start(&hub), 0);
    const OPT4BLOCK* blocks = hub.opt.blocks;
    // A marker: a real start would set the activity to 128. If it is still 1 after the restart,
    // and the block table is at the same address, the call left the running cache alone.
    hub.opt_activity = 1;
    EXPECT_EQ(d4opt_restart(&hub), 0);
    EXPECT_EQ(hub.opt.blocks, blocks);
    EXPECT_EQ(hub.opt_activity, 1);
    ASSERT_EQ(d4opt_suspend(&hub), 0);
    EXPECT_EQ(hub.opt.buffer_count, 0);
    EXPECT_EQ(hub.opt.blocks, nullptr);
    EXPECT_EQ(hub.opt_started, 0);
    // The error is set only after the suspension, so the refusal below comes from the pending
    // error and not from a cache that is already running.
    e4set(&hub, e4memory);
    EXPECT_EQ(d4opt_restart(&hub), -1); // an error pending
}

TEST_F(CacheStart, FilesRegisteredWhileStoppedAreCachedFromTheNextStart)
{
    FILE4 a;
    FILE4 b;
    open(&a, "A.DAT", pattern(5000), true);
    open(&b, "B.DAT", pattern(3000), false, opt4index);
    // Registration while the cache is stopped only records the file: it is on the list, but it is
    // not buffered and has no hash start yet.
    EXPECT_EQ(a.do_buffer, 0);
    EXPECT_EQ(a.hash_init, -1);
    EXPECT_EQ(a.write_opt, 1); // exclusive: write-behind permitted
    EXPECT_EQ(a.buffer_writes, 0);
    EXPECT_EQ(b.write_opt, 0);
    EXPECT_EQ(hub.opt.files.n_link, 2);

    ASSERT_EQ(d4opt_start(&hub), 0);
    EXPECT_EQ(a.do_buffer, 1);
    EXPECT_EQ(a.buffer_writes, 1);
    EXPECT_EQ(b.do_buffer, 1);
    // File B was opened shared, so it is cached for reading but its writes are never held back.
    EXPECT_EQ(b.buffer_writes, 0);
    // Each file starts hashing where the one before it ends: A has 4 whole blocks.
    EXPECT_EQ(a.hash_init, 0);
    EXPECT_EQ(b.hash_init, 4 * 1024);

    ASSERT_EQ(write(&a, 100, "held"), 0);
    // The disk still has the old bytes, which proves the write was held back; without this check
    // the one after the suspension would prove nothing.
    EXPECT_EQ(disk("A.DAT").substr(100, 4), pattern(5000).substr(100, 4));
    ASSERT_EQ(d4opt_suspend(&hub), 0);
    EXPECT_EQ(disk("A.DAT").substr(100, 4), "held");
    EXPECT_EQ(a.do_buffer, 0);
    EXPECT_EQ(a.buffer_writes, 0);
    // The file type and the place on the list survive the suspension. The restart relies on them
    // to take the file up again without a new registration.
    EXPECT_EQ(a.opt_type, opt4dbf);
    EXPECT_EQ(hub.opt.files.n_link, 2);

    ASSERT_EQ(d4opt_restart(&hub), 0);
    EXPECT_EQ(a.do_buffer, 1);
    EXPECT_EQ(a.buffer_writes, 1);
    // Eight bytes from 98 take in two old bytes, the four written before the suspension, and two
    // more old bytes.
    EXPECT_EQ(read(&a, 98, 8), pattern(5000).substr(98, 2) + "held" + pattern(5000).substr(104, 2));
    EXPECT_EQ(file4close(&a), 0);
    EXPECT_EQ(file4close(&b), 0);
    EXPECT_EQ(hub.opt.files.n_link, 0);
}

using CacheFile = CacheTest;

TEST_F(CacheFile, ReadsStopAtTheEndOfTheFile)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    const std::string bytes = pattern(3000);
    open(&f, "F.DAT", bytes, false);
    // 2000 bytes are asked for and 500 are left; file4read returns the shorter count, and the
    // helper trims its string to it.
    EXPECT_EQ(read(&f, 2500, 2000), bytes.substr(2500));
    // 2048 + 952 is exactly 3000, so this read starts on a block edge and ends on the last byte of
    // the file.
    EXPECT_EQ(read(&f, 2048, 952), bytes.substr(2048));
    EXPECT_EQ(read(&f, 3000, 10), "");
    EXPECT_EQ(read(&f, 9000, 10), "");
    // file4read_all treats a short read as an error: only 10 of the 20 bytes exist. The temporary
    // string lives until the call has returned.
    EXPECT_EQ(file4read_all(&f, 2990, std::string(20, ' ').data(), 20), e4read);
    e4set(&hub, 0);
    EXPECT_EQ(file4close(&f), 0);
}

TEST_F(CacheFile, TransfersLargerThanTheCacheAreSplit)
{
    sizes(256, 1024, 6 * 1024); // 4 buffers: 16 blocks, 4 KB
    ASSERT_EQ(d4opt_start(&hub), 0);
    // The transfers below test splitting only if the cache is really this small: 20000 bytes
    // against 16 blocks of 256.
    ASSERT_EQ(hub.opt.block_count, 16);
    FILE4 f;
    const std::string bytes = pattern(20000);
    open(&f, "F.DAT", bytes, false);
    EXPECT_EQ(read(&f, 0, 20000), bytes);
    // Both ends fall inside a block: the read starts at byte 77 of the first block and ends at
    // 19077, which is 133 bytes into block 74.
    EXPECT_EQ(read(&f, 77, 19000), bytes.substr(77, 19000));

    FILE4 g;
    open(&g, "G.DAT", "", true);
    // The write helper narrows the length to 16 bits, so a single write must stay within 65535
    // bytes; 30000 does.
    const std::string other = pattern(30000, 7);
    // Writing at 13 in an empty file leaves a gap that must read back as 13 zeros, in the cache
    // and later on the disk.
    ASSERT_EQ(write(&g, 13, other), 0);
    EXPECT_EQ(file4len(&g), 30013);
    EXPECT_EQ(read(&g, 0, 30013), std::string(13, '\0') + other);
    EXPECT_EQ(file4close(&g), 0);
    EXPECT_EQ(disk("G.DAT"), std::string(13, '\0') + other);
    EXPECT_EQ(file4close(&f), 0);
}

TEST_F(CacheFile, PartWrittenBlockOfASharedFileIsReadFirst)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    std::string bytes = pattern(4096);
    open(&f, "F.DAT", bytes, false);
    // Only ten bytes of the block at 1024 to 2047 are given. The rest has to come from the disk,
    // or the cached block would hold undefined bytes around them.
    ASSERT_EQ(write(&f, 1500, "0123456789"), 0);
    bytes.replace(1500, 10, "0123456789");
    EXPECT_EQ(disk("F.DAT"), bytes); // shared: written through at once
    // The lookup takes the start of the block, not the written position, together with the hash of
    // that same file and position; it gives null when the block is not cached.
    const OPT4BLOCK* block = opt4file_return_block(&f, 1024, opt4file_hash(&f, 1024));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->used, 1024);
    // The write went through to the disk, so the block must not be marked for another one.
    EXPECT_EQ(block->changed, 0);
    EXPECT_EQ(std::string(block->data, 1024), bytes.substr(1024, 1024));
    EXPECT_EQ(file4close(&f), 0);
}

TEST_F(CacheFile, WriteBehindReachesTheDiskAtTheFlush)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    std::string bytes = pattern(10000);
    open(&f, "F.DAT", bytes, true);
    ASSERT_EQ(f.buffer_writes, 1);
    ASSERT_EQ(write(&f, 3000, std::string(3000, 'x')), 0);
    ASSERT_EQ(write(&f, 9990, std::string(20, 'y')), 0); // grows the file
    bytes.replace(3000, 3000, std::string(3000, 'x'));
    // Ten old bytes are replaced by twenty, so the expected string grows to 10010 bytes just as
    // the file does.
    bytes.replace(9990, 10, std::string(20, 'y'));
    EXPECT_EQ(file4len(&f), 10010);
    EXPECT_EQ(read(&f, 0, 10010), bytes);
    // Reads and the length already show the new state while the disk has neither the new bytes nor
    // the new size.
    EXPECT_EQ(disk("F.DAT"), pattern(10000));
    ASSERT_EQ(file4flush(&f), 0);
    EXPECT_EQ(disk("F.DAT"), bytes);
    EXPECT_EQ(file4close(&f), 0);
}

// Eight neighbouring changed blocks go out in one disk write: every write
// after the first would fail.
TEST_F(CacheFile, NeighbouringBlocksLeaveInOneWrite)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    open(&f, "F.DAT", pattern(20000), true);
    const std::string run = pattern(8 * 1024, 3);
    // The run covers blocks 2 to 9 exactly, so no part of a block is involved and the blocks can
    // be gathered into one piece.
    ASSERT_EQ(write(&f, 2048, run), 0);
    // One write is let through and all later ones fail. Zero hits after the flush therefore mean
    // that no second write was tried.
    dos4fault_set(dos4fault_write, 1, dos4access_denied, -1);
    EXPECT_EQ(file4flush(&f), 0);
    EXPECT_EQ(dos4fault_hits(dos4fault_write), 0);
    dos4fault_clear();
    EXPECT_EQ(disk("F.DAT").substr(2048, run.size()), run);

    // Two runs apart from each other take two writes.
    ASSERT_EQ(write(&f, 0, "a"), 0);
    // Position 0 is in block 0 and 15000 in block 14. The unchanged blocks between them keep the
    // two from being gathered, so the second write meets the fault.
    ASSERT_EQ(write(&f, 15000, "b"), 0);
    dos4fault_set(dos4fault_write, 1, dos4access_denied, -1);
    EXPECT_LT(file4flush(&f), 0);
    EXPECT_GT(dos4fault_hits(dos4fault_write), 0);
    dos4fault_clear();
    e4set(&hub, 0);
    EXPECT_EQ(file4close(&f), 0);
}

TEST_F(CacheFile, ShorteningDropsCachedBlocksWithoutWritingThem)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    open(&f, "F.DAT", pattern(1000), true);
    // The file now ends at 5000 in the cache, but its last 4000 bytes have not reached the disk.
    ASSERT_EQ(write(&f, 1000, std::string(4000, 'z')), 0);
    ASSERT_EQ(file4len_set(&f, 1500), 0);
    EXPECT_EQ(file4len(&f), 1500);
    // Blocks that lie wholly past 1500 must be gone, or a later flush would write them and
    // lengthen the file again. The block at 1024 stays in use up to the cut.
    EXPECT_EQ(opt4file_return_block(&f, 2048, opt4file_hash(&f, 2048)), nullptr);
    EXPECT_EQ(opt4file_return_block(&f, 3072, opt4file_hash(&f, 3072)), nullptr);
    EXPECT_EQ(read(&f, 0, 5000), pattern(1000) + std::string(500, 'z'));

    // Growing again after the cut gives zeros, never the dropped bytes.
    ASSERT_EQ(write(&f, 3000, "end"), 0);
    const std::string expect =
        pattern(1000) + std::string(500, 'z') + std::string(1500, '\0') + "end";
    EXPECT_EQ(read(&f, 0, 5000), expect);
    ASSERT_EQ(file4flush(&f), 0);
    EXPECT_EQ(disk("F.DAT"), expect);

    // A file whose disk holds more than the new end is cut at once.
    ASSERT_EQ(file4len_set(&f, 10), 0);
    EXPECT_EQ(disk("F.DAT"), pattern(10));
    ASSERT_EQ(file4len_set(&f, 20), 0); // growing waits for the flush
    EXPECT_EQ(read(&f, 0, 100), pattern(10) + std::string(10, '\0'));
    EXPECT_EQ(file4close(&f), 0);
    EXPECT_EQ(disk("F.DAT"), pattern(10) + std::string(10, '\0'));
}

TEST_F(CacheFile, WorkFileLivesInTheCacheUntilItMustBeWritten)
{
    sizes(256, 1024, 6 * 1024);
    ASSERT_EQ(d4opt_start(&hub), 0);
    const std::filesystem::path here = std::filesystem::current_path();
    // The work file is created in the current directory, so the test moves into the scratch
    // directory to see whether one appears there.
    std::filesystem::current_path(scratch.path);
    FILE4 t;
    char name[13] = {};
    ASSERT_EQ(file4temp(&t, &hub, name, 1), 0);
    EXPECT_EQ(t.on_disk, 0);
    EXPECT_EQ(t.opt_type, opt4other);
    // 2000 bytes need 8 of the 16 blocks, so nothing has to leave the cache and no disk file is
    // needed.
    ASSERT_EQ(write(&t, 0, pattern(2000)), 0);
    EXPECT_EQ(t.on_disk, 0); // still held in the cache
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path));
    EXPECT_EQ(read(&t, 0, 2000), pattern(2000));

    // More than the cache holds: blocks go out, and the file with them.
    ASSERT_EQ(write(&t, 2000, pattern(8000, 1)), 0);
    EXPECT_EQ(t.on_disk, 1);
    EXPECT_EQ(std::string(name).substr(0, 4), "TEMP");
    EXPECT_TRUE(std::filesystem::exists(scratch.path / name));
    EXPECT_EQ(read(&t, 0, 10000), pattern(2000) + pattern(8000, 1));
    EXPECT_EQ(file4close(&t), 0);
    // Closing a work file also removes it from the disk.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path));
    std::filesystem::current_path(here);
}

TEST_F(CacheFile, AppendLockDropsTheHeaderBlockOfASharedTable)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    hub.optimize = 1;
    hub.auto_open = 0;
    const FIELD4INFO fields[] = {{"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
    const std::string name = path("T.DBF");
    DATA4* data = d4create(&hub, name.c_str(), fields);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->file.do_buffer, 1);
    EXPECT_EQ(d4reccount(data), 0);
    // The header block must be seen in the cache first; otherwise its absence after the lock would
    // not show that the lock dropped it.
    ASSERT_NE(opt4file_return_block(&data->file, 0, opt4file_hash(&data->file, 0)), nullptr);
    ASSERT_EQ(d4lock_append(data), 0);
    // Another user may have appended to a shared table, so the header with its record count has to
    // be read from the disk again once the append lock is held.
    EXPECT_EQ(opt4file_return_block(&data->file, 0, opt4file_hash(&data->file, 0)), nullptr);
    EXPECT_EQ(d4close(data), 0);
}

struct PrioCase
{
    const char* name;
    // A mask whose bits combine: 5 is 4 and 1, 12 is 8 and 4.
    uint16_t activity;
    // The class expected in each place of the eviction order; the one in slot 0 stays in the cache
    // longest.
    int slot0, slot1, slot2; // 1 data, 2 index, 3 memo
    uint8_t read_ahead;
    uint8_t steal_count;
};

class CachePriority : public CacheTest, public ::testing::WithParamInterface<PrioCase>
{
  protected:
    // Turns a list's address back into the class number that opt4set_priority takes, or 0 if it is
    // none of the three lists.
    int class_of(const LIST4* list) const
    {
        if (list == &hub.opt.data_lru) return 1;
        if (list == &hub.opt.index_lru) return 2;
        if (list == &hub.opt.memo_lru) return 3;
        return 0;
    }
};

TEST_P(CachePriority, ActivityDecidesWhichClassStaysLongest)
{
    const PrioCase& c = GetParam();
    ASSERT_EQ(d4opt_start(&hub), 0);
    // Memo, memo, data differs from every expected order in all three slots, so a slot that was
    // not set cannot pass by chance.
    opt4set_priority(&hub.opt, 3, 3, 1); // something else to start from
    hub.opt_activity = c.activity;
    d4update_prio(&hub);
    EXPECT_EQ(class_of(hub.opt.evict_order[0]), c.slot0);
    EXPECT_EQ(class_of(hub.opt.evict_order[1]), c.slot1);
    EXPECT_EQ(class_of(hub.opt.evict_order[2]), c.slot2);
    EXPECT_EQ(hub.opt.read_ahead, c.read_ahead);
    EXPECT_EQ(hub.opt.steal_count, c.steal_count);
    // The adjustment uses up the mask and keeps it as last_activity, so that new activity is
    // gathered from zero.
    EXPECT_EQ(hub.opt_activity, 0);
    EXPECT_EQ(hub.opt.last_activity, c.activity);
    EXPECT_EQ(e4record_count(), 0);

    // The same activity again changes nothing.
    opt4set_priority(&hub.opt, 3, 3, 3);
    hub.opt_activity = c.activity;
    d4update_prio(&hub);
    EXPECT_EQ(class_of(hub.opt.evict_order[0]), 3);
}

// Seeks outweigh skips: 12 gives the same result as 8, index first and no read-ahead, while 5
// follows 4.
INSTANTIATE_TEST_SUITE_P(Masks, CachePriority,
                         ::testing::Values(PrioCase{"RecordReads", 1, 1, 2, 3, 0, 0},
                                           PrioCase{"SequentialData", 2, 1, 2, 3, 1, 0},
                                           PrioCase{"TagSkips", 4, 1, 2, 3, 2, 0},
                                           PrioCase{"SkipsAndReads", 5, 1, 2, 3, 2, 0},
                                           PrioCase{"Seeks", 8, 2, 1, 3, 0, 0},
                                           PrioCase{"SeeksAndSkips", 12, 2, 1, 3, 0, 0},
                                           PrioCase{"KeyUpdates", 32, 1, 2, 3, 0, 0},
                                           PrioCase{"Reindexing", 64, 2, 1, 3, 0, 5},
                                           PrioCase{"FreshStart", 128, 2, 1, 3, 0, 5}),
                         [](const ::testing::TestParamInfo<PrioCase>& info)
                         { return std::string(info.param.name); });

TEST_F(CacheStart, PriorityByNumbersAndAnInvalidMask)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    OPT4& opt = hub.opt;
    opt4set_priority(&opt, 3, 1, 2);
    EXPECT_EQ(opt.evict_order[0], &opt.memo_lru);
    EXPECT_EQ(opt.evict_order[1], &opt.data_lru);
    EXPECT_EQ(opt.evict_order[2], &opt.index_lru);
    // 0 and 9 leave slots 0 and 2 alone, and slot 1 takes index. Index now stands in two slots, as
    // duplicates are not refused.
    opt4set_priority(&opt, 0, 2, 9); // other numbers leave their slot
    EXPECT_EQ(opt.evict_order[0], &opt.memo_lru);
    EXPECT_EQ(opt.evict_order[1], &opt.index_lru);
    EXPECT_EQ(opt.evict_order[2], &opt.index_lru);

    // A mask with a bit above those the cases use is reported through the error record.
    hub.opt_activity = 0x101;
    d4update_prio(&hub);
    ASSERT_EQ(e4record_count(), 1);
    EXPECT_EQ(e4record_last()->code, e4info);
    EXPECT_STREQ(e4record_last()->text[0], "Invalid mode");
}

// The first block taken when none is free triggers the adjustment: a fresh
// start protects index blocks, so data blocks go first.
TEST_F(CacheStart, EvictionTakesTheLeastRecentlyUsedBlockOfTheClassThatGivesWay)
{
    sizes(256, 1024, 6 * 1024); // 16 blocks
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 data;
    FILE4 index;
    open(&data, "D.DAT", pattern(4096), false, opt4dbf);
    open(&index, "I.DAT", pattern(4096, 1), false, opt4index);
    // One byte is enough to bring in a whole block. Index is read first, so its blocks are the
    // oldest; by age alone they would be the first to go.
    for (int32_t i = 0; i < 8; i++)
        ASSERT_EQ(read(&index, i * 256, 1), pattern(4096, 1).substr(i * 256, 1));
    for (int32_t i = 0; i < 8; i++)
        ASSERT_EQ(read(&data, i * 256, 1), pattern(4096).substr(i * 256, 1));
    // Eight index and eight data blocks fill all 16, so the next read must take a block from
    // somebody.
    ASSERT_EQ(hub.opt.free_list.n_link, 0);
    ASSERT_EQ(read(&data, 8 * 256, 1), pattern(4096).substr(8 * 256, 1));
    EXPECT_EQ(hub.opt.evict_order[0], &hub.opt.index_lru);
    // Index keeps its eight blocks. Data also stays at eight, since one of its blocks left and the
    // new one came in.
    EXPECT_EQ(hub.opt.index_lru.n_link, 8);
    EXPECT_EQ(hub.opt.data_lru.n_link, 8);
    // Block 0 was the first data block read and so the least recently used; the one at 256, next
    // in age, is still there.
    EXPECT_EQ(opt4file_return_block(&data, 0, opt4file_hash(&data, 0)), nullptr);
    EXPECT_NE(opt4file_return_block(&data, 256, opt4file_hash(&data, 256)), nullptr);
    EXPECT_EQ(file4close(&data), 0);
    EXPECT_EQ(file4close(&index), 0);
    // Closing a file gives its blocks back, so with both closed the free list is complete again.
    EXPECT_EQ(hub.opt.free_list.n_link, 16);
}

} // namespace
