// Tests of the engine context: the defaults of d4init, the stack check, the
// undo and the operations on the (for now empty) list of data files.

#include "engine/engine4.h"
#include "engine/report/record4.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// One row of the defaults table: the member's name for the failure message, a function that reads
// it, and the value d4init must store. Each value is read as int32_t, so members of different
// widths and nested ones such as opt.buffer_count go through one loop.
struct Field
{
    const char* name;
    int32_t (*get)(const HUB4&);
    int32_t expected;
};

// #f turns the member expression into text, so FIELD(opt.buffer_count, 0) gives the name
// "opt.buffer_count" and a lambda returning h.opt.buffer_count. The lambda must capture nothing,
// or it would not convert to the plain function pointer in Field.
#define FIELD(f, v)                                                                                \
    Field                                                                                          \
    {                                                                                              \
#f, [](const HUB4& h) -> int32_t { return h.f; }, v                                        \
    }

TEST(D4init, SetsEveryDefault)
{
    HUB4 hub;
    // A non-zero fill first, so that a member d4init forgets shows up as 0x5A bytes instead of
    // passing by chance as zero.
    std::memset(&hub, 0x5A, sizeof hub);
    e4record_clear();
    d4init(&hub);
    const Field fields[] = {
        FIELD(exclusive, 0),
        FIELD(read_only, 0),
        FIELD(safety, 1),
        FIELD(create_error, 1),
        FIELD(open_error, 1),
        FIELD(flush_writes, 0),
        FIELD(lock_attempts, -1),
        FIELD(read_lock, 0),
        FIELD(auto_open, 1),
        FIELD(field_name_error, 1),
        FIELD(go_error, 1),
        FIELD(tag_name_error, 1),
        FIELD(expr_error, 1),
        FIELD(block_check, 1),
        FIELD(tag_default, 25),
        FIELD(opt_block_size, 1024),
        FIELD(opt_buffer_size, 16384),
        FIELD(opt_memory_max, 327680),
        FIELD(optimize, -1),
        FIELD(optimize_write, -1),
        FIELD(sort_pool_size, 61440),
        FIELD(sort_buffer_size, 4096),
        FIELD(memo_block_size, 64),
        FIELD(expr_memo_len, 1024),
        FIELD(mem_start_data, 5),
        FIELD(mem_expand_data, 5),
        FIELD(mem_start_index, 5),
        FIELD(mem_expand_index, 5),
        FIELD(mem_start_tag, 10),
        FIELD(mem_expand_tag, 10),
        FIELD(mem_start_block, 10),
        FIELD(mem_expand_block, 10),
        FIELD(error_code, 0),
        FIELD(init_marker, 21121),
        FIELD(opt_started, 0),
        FIELD(opt_activity, 0),
        FIELD(opt.buffer_count, 0),
        FIELD(data_list.n_link, 0),
        FIELD(field_buffer_len, 0),
        FIELD(page_no, 0),
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.get(hub), f.expected) << f.name;
    EXPECT_STREQ(hub.date_format, "MM/DD/YY");
    EXPECT_EQ(hub.data_list.last, nullptr);
    EXPECT_EQ(hub.data_pool, nullptr);
    EXPECT_EQ(hub.field_buffer, nullptr);
    // A failed stack check leaves one record, so zero here also shows that the check passed on
    // this thread.
    EXPECT_EQ(e4record_count(), 0);
}

// What the defaults mean to the file layer: creating never replaces a file,
// and a failed create or open is reported rather than returned softly.
TEST(D4init, DefaultsMakeCreateSafeAndFailuresReported)
{
    // mkdtemp overwrites the X characters in place, so this has to be a writable array; afterwards
    // it holds the real directory name.
    char dir[] = "/tmp/base4-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string existing = std::string(dir) + "/EXISTS.DAT";
    const std::string missing = std::string(dir) + "/MISSING.DAT";
    HUB4 hub;
    d4init(&hub);
    e4record_clear();
    FILE4 file{};
    // This create must succeed, because the one below is refused only if the name is already on
    // disk.
    ASSERT_EQ(file4create(&file, &hub, existing.c_str(), 1), 0);
    file4close(&file);

    EXPECT_LT(file4create(&file, &hub, existing.c_str(), 1), 0);
    EXPECT_EQ(hub.error_code, -20);
    ASSERT_EQ(e4record_count(), 1);
    EXPECT_EQ(e4record_last()->code, -20);
    file4close(&file);

    // Clears the pending -20 so that the open is judged on its own. The records are kept, which is
    // why the count goes on from 1 to 2.
    e4set(&hub, 0);
    EXPECT_LT(file4open(&file, &hub, missing.c_str(), 1), 0);
    EXPECT_EQ(hub.error_code, -60);
    EXPECT_EQ(e4record_count(), 2);
    file4close(&file);

    // rmdir removes only an empty directory, so the file has to go first.
    std::remove(existing.c_str());
    rmdir(dir);
}

// d4init has no result and must simply return on null, while d4init_undo answers -1, as
// d4close_all does further down.
TEST(D4init, NoHubIsIgnored)
{
    d4init(nullptr);
    EXPECT_EQ(d4init_undo(nullptr), -1);
}

TEST(StackCheck, MainThreadHasRoom)
{
    const int64_t left = u4stack_left();
    EXPECT_GT(left, hub4stack_min);
    HUB4 hub;
    e4record_clear();
    d4init(&hub);
    EXPECT_EQ(hub.error_code, 0);
}

// Runs on a thread of its own with a small stack: spends stack until less than
// `target` bytes are left, then initialises a HUB4 there.
struct LowStack
{
    int64_t target;
    // What u4stack_left gave just before d4init ran. The test checks it against target and prints
    // it when a case fails.
    int64_t left_at_init;
    // Kept in the caller's object, because on the thread's stack it would use up the room being
    // measured and be gone before the test could look at it.
    HUB4 hub;
};

// Calls itself until the measurement is no longer above target, each level costing at least the
// 256 bytes of its array, and calls d4init once, at the deepest level. Without noinline the
// compiler could merge levels and the steps would be less even.
__attribute__((noinline)) void spend_stack_then_init(LowStack* run)
{
    // volatile makes the accesses to the array real, so the compiler cannot drop it and shrink the
    // frame.
    volatile char frame[256];
    frame[0] = 1;
    const int64_t left = u4stack_left();
    if (left > run->target)
    {
        spend_stack_then_init(run);
    }
    else
    {
        run->left_at_init = left;
        d4init(&run->hub);
    }
    frame[1] = frame[0]; // keeps the frame alive across the call
}

// Has the signature pthread_create asks for. The argument stays owned by the creating thread,
// which keeps it alive until the join.
void* low_stack_thread(void* arg)
{
    spend_stack_then_init(static_cast<LowStack*>(arg));
    return nullptr;
}

// Runs the recursion on a new thread and waits for it to end. The ASSERT macros return from the
// function they stand in, so this one must return void, and a failure here does not by itself stop
// the calling test.
void run_on_small_stack(LowStack* run)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 262,144 bytes, more than the largest target of 204,800, so that the recursion has stack to
    // spend in each case.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, low_stack_thread, run), 0);
    // The join comes before any result is read: it makes the thread's writes to *run visible here
    // and ends its use of the object.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(StackCheck, MeasuresTheCallingThread)
{
    struct Case
    {
        int64_t target;
        int16_t error_code;
    };
    // The measurement is taken a few frames above the check, so the targets
    // keep clear of the threshold on both sides.
    const Case cases[] = {{hub4stack_min - 1000, -950}, {hub4stack_min + 3000, 0}, {200 * 1024, 0}};
    for (const Case& c : cases)
    {
        static LowStack run; // off the small stack
        // The static object outlives each round, so it is reset; otherwise a marker or error code
        // from the case before could satisfy the checks.
        run = LowStack{};
        run.target = c.target;
        e4record_clear();
        run_on_small_stack(&run);
        EXPECT_LE(run.left_at_init, c.target);
        EXPECT_EQ(run.hub.error_code, c.error_code) << "stack left " << run.left_at_init;
        EXPECT_EQ(run.hub.init_marker, hub4init_marker); // initialisation goes on
        EXPECT_EQ(run.hub.lock_attempts, -1);
        if (c.error_code != 0)
        {
            ASSERT_EQ(e4record_count(), 1);
            EXPECT_STREQ(e4record_last()->text[0], "Stack length variable _stklen below minimum.");
            EXPECT_EQ(e4record_last()->hub, &run.hub);
        }
        else
        {
            EXPECT_EQ(e4record_count(), 0);
        }
    }
}

// safety tells the two forms apart: 1 after d4init, 0 in a block that was only zero-filled. The
// caller owns either block and returns it with u4free.
TEST(Hub4alloc, InitialisesOnRequest)
{
    HUB4* hub = hub4alloc(1);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->init_marker, hub4init_marker);
    EXPECT_EQ(hub->safety, 1);
    u4free(hub);
    hub = hub4alloc(0);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->init_marker, 0);
    EXPECT_EQ(hub->safety, 0);
    u4free(hub);
}

TEST(D4init_undo, ReleasesPoolsAndBuffersAndKeepsSettings)
{
    // pools_used is shared by the whole process, so a pool left by an earlier test would spoil the
    // n_link check below.
    mem4reset();
    HUB4 hub;
    d4init(&hub);
    hub.lock_attempts = 3;
    ASSERT_EQ(u4alloc_again(&hub, &hub.field_buffer, &hub.field_buffer_len, 10), 0);
    ASSERT_EQ(u4alloc_again(&hub, &hub.expr_buffer, &hub.expr_buffer_len, 20), 0);
    ASSERT_EQ(u4alloc_again(&hub, &hub.key_buffer, &hub.key_buffer_len, 30), 0);
    // Shared pools are matched by unit size. The sizes 200, 300 and 100 differ, so three separate
    // pools exist before the undo.
    ASSERT_NE(mem4create_alloc(&hub, &hub.data_pool, 5, 200, 5, 0), nullptr);
    ASSERT_NE(mem4create_alloc(&hub, &hub.tag_pool, 10, 300, 10, 0), nullptr);
    ASSERT_NE(mem4create_alloc(&hub, &hub.calc_pool, 5, 100, 5, 0), nullptr);
    // Leaves an error pending on purpose: the undo has to hand back this code and still release
    // everything.
    e4set(&hub, -60);

    EXPECT_EQ(d4init_undo(&hub), -60);
    EXPECT_EQ(hub.data_pool, nullptr);
    EXPECT_EQ(hub.tag_pool, nullptr);
    EXPECT_EQ(hub.calc_pool, nullptr);
    EXPECT_EQ(hub.field_buffer, nullptr);
    EXPECT_EQ(hub.field_buffer_len, 0);
    EXPECT_EQ(hub.key_buffer_len, 0);
    EXPECT_EQ(pools_used.n_link, 0);
    // The default is -1, so 3 shows that the undo did not put the defaults back.
    EXPECT_EQ(hub.lock_attempts, 3);

    e4set(&hub, 0);
    EXPECT_EQ(d4init_undo(&hub), 0); // the second call finds nothing to release
    mem4reset();
}

TEST(D4close_all, NoDataFiles)
{
    HUB4 hub;
    d4init(&hub);
    EXPECT_EQ(d4close_all(&hub), 0);
    // With an error pending the answer is -1 even though there is nothing to close.
    e4set(&hub, -70);
    EXPECT_EQ(d4close_all(&hub), -1);
    EXPECT_EQ(d4close_all(nullptr), -1);
}

TEST(D4data, NothingOpen)
{
    HUB4 hub;
    d4init(&hub);
    EXPECT_EQ(d4data(&hub, "CUSTOMER"), nullptr);
    EXPECT_EQ(d4data(&hub, nullptr), nullptr);
    EXPECT_EQ(d4data(nullptr, "CUSTOMER"), nullptr);
}

TEST(U4switch, DescribesTheBuild)
{
    EXPECT_EQ(u4switch(), 129);
}
} // namespace
