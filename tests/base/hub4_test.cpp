// Tests of the engine context: the defaults of d4init, the stack check, the
// undo and the operations on the (for now empty) list of data files.

#include "engine/engine4.h"
#include "engine/report/record4.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

namespace
{
struct Field
{
    const char* name;
    int32_t (*get)(const HUB4&);
    int32_t expected;
};

#define FIELD(f, v) Field{#f, [](const HUB4& h) -> int32_t { return h.f; }, v}

TEST(D4init, SetsEveryDefault)
{
    HUB4 hub;
    std::memset(&hub, 0x5A, sizeof hub);
    e4record_clear();
    d4init(&hub);
    const Field fields[] = {
        FIELD(exclusive, 0),         FIELD(read_only, 0),         FIELD(safety, 1),
        FIELD(create_error, 1),      FIELD(open_error, 1),        FIELD(flush_writes, 0),
        FIELD(lock_attempts, -1),    FIELD(read_lock, 0),         FIELD(auto_open, 1),
        FIELD(field_name_error, 1),  FIELD(go_error, 1),          FIELD(tag_name_error, 1),
        FIELD(expr_error, 1),        FIELD(block_check, 1),       FIELD(tag_default, 25),
        FIELD(opt_block_size, 1024), FIELD(opt_buffer_size, 16384),
        FIELD(opt_memory_max, 327680), FIELD(optimize, -1),       FIELD(optimize_write, -1),
        FIELD(sort_pool_size, 61440), FIELD(sort_buffer_size, 4096),
        FIELD(memo_block_size, 512), FIELD(expr_memo_len, 1024),
        FIELD(mem_start_data, 5),    FIELD(mem_expand_data, 5),   FIELD(mem_start_index, 5),
        FIELD(mem_expand_index, 5),  FIELD(mem_start_tag, 10),    FIELD(mem_expand_tag, 10),
        FIELD(mem_start_block, 10),  FIELD(mem_expand_block, 10),
        FIELD(error_code, 0),        FIELD(init_marker, 21121),   FIELD(opt_started, 0),
        FIELD(opt_activity, 0),      FIELD(opt.buffer_count, 0),  FIELD(data_list.n_link, 0),
        FIELD(field_buffer_len, 0),  FIELD(page_no, 0),
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.get(hub), f.expected) << f.name;
    EXPECT_STREQ(hub.date_format, "MM/DD/YY");
    EXPECT_EQ(hub.data_list.last, nullptr);
    EXPECT_EQ(hub.data_pool, nullptr);
    EXPECT_EQ(hub.field_buffer, nullptr);
    EXPECT_EQ(e4record_count(), 0);
}

TEST(D4init, NoHubIsIgnored)
{
    d4init(nullptr);
    EXPECT_EQ(d4init_undo(nullptr), -1);
}

TEST(StackCheck, MainThreadHasRoom)
{
    const int64_t left = u4stack_left();
    EXPECT_GT(left, hub4stack_min);
}
} // namespace
