// Failures while the cache runs: a held-back block whose disk write fails is
// reported by the flush or close that reaches it and nothing else written is
// lost; a block that must leave the cache and cannot; a suspension or an
// unregistration that cannot write; memory that runs out while the cache
// holds its buffers.
#include "cache_test.h"

#include <filesystem>

namespace
{

using namespace cache_test;

using CacheFault = CacheTest;

// Two runs of held-back blocks far apart, each written by its own disk write.
struct TwoRuns
{
    std::string expect;
    static constexpr int32_t first = 1024;
    static constexpr int32_t second = 12 * 1024;

    void write(FILE4* f)
    {
        expect = pattern(20000);
        const std::string a(3000, 'a');
        const std::string b(2000, 'b');
        ASSERT_EQ(file4write(f, first, a.data(), static_cast<uint16_t>(a.size())), 0);
        ASSERT_EQ(file4write(f, second, b.data(), static_cast<uint16_t>(b.size())), 0);
        expect.replace(first, a.size(), a);
        expect.replace(second, b.size(), b);
    }
};

TEST_F(CacheFault, FailedWriteIsReportedAtTheFlushAndTheRestIsWritten)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    open(&f, "F.DAT", pattern(20000), true);
    TwoRuns runs;
    runs.write(&f);
    dos4fault_set(dos4fault_write, 0, dos4access_denied);
    EXPECT_LT(file4flush(&f), 0);
    ASSERT_GE(e4record_count(), 1);
    EXPECT_EQ(e4record_get(0)->code, e4write);
    EXPECT_EQ(hub.error_code, e4write);
    // The failed run was tried once more after the other one: both are out.
    EXPECT_EQ(disk("F.DAT"), runs.expect);
    e4set(&hub, 0);
    EXPECT_EQ(file4flush(&f), 0);
    EXPECT_EQ(file4close(&f), 0);
    EXPECT_EQ(disk("F.DAT"), runs.expect);
}

TEST_F(CacheFault, FailedWriteIsReportedAtTheCloseAndTheRestIsWritten)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    open(&f, "F.DAT", pattern(20000), true);
    TwoRuns runs;
    runs.write(&f);
    dos4fault_set(dos4fault_write, 0, dos4access_denied);
    EXPECT_EQ(file4close(&f), -1);
    ASSERT_GE(e4record_count(), 1);
    EXPECT_EQ(e4record_get(0)->code, e4write);
    EXPECT_EQ(disk("F.DAT"), runs.expect);
    EXPECT_EQ(hub.opt.files.n_link, 0);
    EXPECT_EQ(hub.opt.free_list.n_link, hub.opt.block_count);
}

// A write that keeps failing loses only what it was to write: the file keeps
// its old bytes there, another file loses nothing, and the closed file leaves
// nothing behind in the cache.
TEST_F(CacheFault, WriteThatKeepsFailingLosesOnlyItsOwnBytes)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    FILE4 g;
    open(&f, "F.DAT", pattern(8000), true);
    open(&g, "G.DAT", pattern(8000, 5), true);
    ASSERT_EQ(write(&f, 100, std::string(50, 'f')), 0);
    ASSERT_EQ(write(&g, 200, std::string(50, 'g')), 0);
    dos4fault_set(dos4fault_write, 0, dos4access_denied, 3);
    EXPECT_EQ(file4close(&f), -1);
    EXPECT_EQ(disk("F.DAT"), pattern(8000));
    dos4fault_clear();
    e4set(&hub, 0);
    EXPECT_EQ(file4close(&g), 0);
    std::string expect = pattern(8000, 5);
    expect.replace(200, 50, std::string(50, 'g'));
    EXPECT_EQ(disk("G.DAT"), expect);
    EXPECT_EQ(hub.opt.free_list.n_link, hub.opt.block_count);
    EXPECT_EQ(hub.opt.write_count, 0);
}

// A changed block that must leave the cache for another's sake and cannot
// stays, changed; the read that needed its place comes up short with the
// error reported, and the data is written by the next flush.
TEST_F(CacheFault, BlockThatCannotLeaveStaysChanged)
{
    sizes(256, 1024, 6 * 1024); // 16 blocks
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    FILE4 g;
    open(&f, "F.DAT", pattern(4096), true);
    open(&g, "G.DAT", pattern(4096, 9), false);
    std::string expect = pattern(4096);
    for (int32_t i = 0; i < 16; i++)
    {
        ASSERT_EQ(write(&f, i * 256 + 10, "x"), 0);
        expect[i * 256 + 10] = 'x';
    }
    ASSERT_EQ(hub.opt.free_list.n_link, 0);
    dos4fault_set(dos4fault_write, 0, dos4access_denied, -1);
    // Four blocks of F fill the gathered run (one buffer) without a disk
    // write; the fifth needs one.
    std::string got(2048, ' ');
    const uint16_t n = file4read(&g, 0, got.data(), 2048);
    EXPECT_EQ(n, 4 * 256);
    EXPECT_EQ(hub.error_code, e4write);
    dos4fault_clear();
    e4set(&hub, 0);
    EXPECT_EQ(read(&g, 0, 256), pattern(4096, 9).substr(0, 256));
    ASSERT_EQ(file4flush(&f), 0);
    EXPECT_EQ(disk("F.DAT"), expect);
    EXPECT_EQ(file4close(&f), 0);
    EXPECT_EQ(file4close(&g), 0);
}

TEST_F(CacheFault, SuspendThatCannotWriteReportsAndStopsAnyway)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    open(&f, "F.DAT", pattern(3000), true);
    ASSERT_EQ(write(&f, 0, "lost"), 0);
    dos4fault_set(dos4fault_write, 0, dos4access_denied, -1);
    EXPECT_EQ(d4opt_suspend(&hub), e4opt_suspend);
    EXPECT_EQ(e4record_last()->code, e4opt_suspend);
    EXPECT_EQ(e4record_last()->n_text, 0);
    EXPECT_EQ(hub.opt.buffer_count, 0);
    EXPECT_EQ(hub.opt_started, 0);
    EXPECT_EQ(f.do_buffer, 0);
    EXPECT_EQ(f.opt_type, opt4dbf); // still registered
    dos4fault_clear();
    e4set(&hub, 0);
    EXPECT_EQ(read(&f, 0, 4), pattern(4)); // straight from the disk now
    EXPECT_EQ(file4close(&f), 0);
}

TEST_F(CacheFault, UnregisteringThatCannotCommitReportsAndKeepsTheFile)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    open(&f, "F.DAT", pattern(3000), false);
    ASSERT_EQ(write(&f, 10, "changed"), 0); // a file only read has nothing to commit
    dos4fault_set(dos4fault_commit, 0, dos4access_denied);
    EXPECT_EQ(file4optimize(&f, 0, 0), e4opt_flush);
    EXPECT_EQ(e4record_last()->code, e4opt_flush);
    EXPECT_EQ(f.opt_type, opt4dbf);
    EXPECT_EQ(hub.opt.files.n_link, 1);
    e4set(&hub, 0);
    EXPECT_EQ(file4optimize(&f, 0, 0), 0);
    EXPECT_EQ(f.opt_type, opt4none);
    EXPECT_EQ(f.do_buffer, 0);
    EXPECT_EQ(file4close(&f), 0);
}

// An allocation that fails while the cache holds its memory suspends the
// cache (writing out what it held back), succeeds on the second try and
// restarts the cache; when the restart finds no room the work goes on
// without the cache.
TEST_F(CacheFault, MemoryRunningOutSuspendsTheCacheAndWorkGoesOn)
{
    ASSERT_EQ(d4opt_start(&hub), 0);
    FILE4 f;
    open(&f, "F.DAT", pattern(5000), true);
    ASSERT_EQ(write(&f, 10, "behind"), 0);
    ASSERT_EQ(disk("F.DAT").substr(10, 6), pattern(5000).substr(10, 6));

    u4alloc_fault_set(0, 1);
    FILE4 g;
    ASSERT_TRUE(test_support::write_file(path("G.DAT"), pattern(100)));
    const std::string g_name = path("G.DAT");
    ASSERT_EQ(file4open(&g, &hub, g_name.c_str(), 1), 0); // copies its name
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(disk("F.DAT").substr(10, 6), "behind"); // the suspension wrote it
    EXPECT_GT(hub.opt.buffer_count, 0);               // running again
    EXPECT_EQ(f.do_buffer, 1);
    EXPECT_EQ(f.buffer_writes, 1);
    EXPECT_EQ(read(&f, 8, 10), pattern(5000).substr(8, 2) + "behind" + pattern(5000).substr(16, 2));

    // The same, with no room left for the cache afterwards.
    ASSERT_EQ(write(&f, 20, "again"), 0);
    hub.opt_memory_max = 1000;
    u4alloc_fault_set(0, 1);
    void* block = u4alloc_free(&hub, 5000);
    EXPECT_NE(block, nullptr);
    u4free(block);
    EXPECT_EQ(hub.opt.buffer_count, 0);
    EXPECT_EQ(hub.opt_started, 0);
    EXPECT_EQ(disk("F.DAT").substr(20, 5), "again");
    ASSERT_EQ(write(&f, 30, "direct"), 0);
    EXPECT_EQ(disk("F.DAT").substr(30, 6), "direct");
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(file4close(&g), 0);
    EXPECT_EQ(file4close(&f), 0);
}

// A work file that lives in the cache and has no name buffer copies its
// generated name when it first goes to the disk, from beneath the cache's
// own write. An allocation that fails there must not pull the cache's memory
// away (the second try then gets it); one that fails twice fails the write,
// and the file stays the cache's, as it was.
TEST_F(CacheFault, AllocationBeneathTheCacheLeavesItsMemoryAlone)
{
    sizes(256, 1024, 6 * 1024); // 16 blocks
    ASSERT_EQ(d4opt_start(&hub), 0);
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path);
    for (const int32_t failures : {1, 2})
    {
        SCOPED_TRACE(failures);
        FILE4 t;
        ASSERT_EQ(file4temp(&t, &hub, nullptr, 1), 0);
        ASSERT_EQ(write(&t, 0, pattern(4096)), 0); // fills the cache
        ASSERT_EQ(t.on_disk, 0);
        u4alloc_fault_set(0, failures);
        // Four blocks leave into the gathered run, the fifth needs it written.
        const int16_t rc = write(&t, 4096, pattern(2048, 1));
        u4alloc_fault_clear();
        EXPECT_GT(hub.opt.buffer_count, 0);
        if (failures == 1)
        {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(t.on_disk, 1);
            EXPECT_EQ(read(&t, 0, 6144), pattern(4096) + pattern(2048, 1));
        }
        else
        {
            EXPECT_LT(rc, 0);
            EXPECT_EQ(hub.error_code, e4memory);
            EXPECT_EQ(t.on_disk, 0);
            EXPECT_EQ(t.opt_type, opt4other);
            e4set(&hub, 0);
        }
        EXPECT_EQ(file4close(&t), 0);
        EXPECT_EQ(hub.opt.files.n_link, 0);
        EXPECT_EQ(hub.opt.free_list.n_link, hub.opt.block_count);
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
            std::filesystem::remove(entry.path()); // what a failed create left
    }
    std::filesystem::current_path(here);
}

} // namespace
