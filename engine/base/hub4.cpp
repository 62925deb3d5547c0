// hub4.cpp: the engine context: d4init and its defaults, the stack check,
// hub4alloc and the release of the context's pools. The operations on the
// list of open data files (d4init_undo, d4close_all, d4data) belong to the
// data layer (engine/data/d4hub.cpp), which knows the records on it.

#include "engine/base/base4.h"

#include <pthread.h>

#include <cstring>

namespace
{
constexpr const char* stack_text = "Stack length variable _stklen below minimum.";

void release_pool(MEM4** pool)
{
    mem4release(*pool);
    *pool = nullptr;
}

void free_buffer(char** buffer, uint16_t* len)
{
    u4free(*buffer);
    *buffer = nullptr;
    *len = 0;
}
} // namespace

// The calling thread's stack grows down from its top towards the address that
// pthread_getattr_np reports as its start (for the main thread glibc derives
// it from the stack mapping and RLIMIT_STACK). The frame address is used, not
// the address of a local, because instrumented builds may keep locals apart
// from the real stack.
int64_t u4stack_left()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return -1;
    void* low = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || low == nullptr) return -1;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<uintptr_t>(low);
    if (here < bottom || here - bottom > size) return -1;
    return static_cast<int64_t>(here - bottom);
}

void d4init(HUB4* hub)
{
    if (hub == nullptr) return;
    std::memset(hub, 0, sizeof *hub);

    const int64_t left = u4stack_left();
    if (left >= 0 && left < hub4stack_min) e4(hub, -950, stack_text);

    hub->init_marker = hub4init_marker;
    hub->opt_block_size = 1024;
    hub->sort_pool_size = 61440;
    hub->sort_buffer_size = 4096;
    hub->opt_buffer_size = 16384;
    hub->memo_block_size = 64; // FoxPro's own default, what its users expect
    hub->expr_memo_len = 1024;
    hub->tag_default = 25;
    u4ncpy(hub->date_format, "MM/DD/YY", sizeof hub->date_format);
    hub->expr_error = 1;
    hub->field_name_error = 1;
    hub->go_error = 1;
    hub->open_error = 1;
    hub->create_error = 1;
    hub->safety = 1;
    hub->auto_open = 1;
    hub->tag_name_error = 1;
    hub->block_check = 1;
    hub->lock_attempts = -1;
    hub->lock_pause = -1;
    hub->optimize = -1;
    hub->optimize_write = -1;
    hub->mem_start_data = 5;
    hub->mem_expand_data = 5;
    hub->mem_start_index = 5;
    hub->mem_expand_index = 5;
    hub->mem_start_tag = 10;
    hub->mem_expand_tag = 10;
    hub->mem_start_block = 10;
    hub->mem_expand_block = 10;
    hub->opt_memory_max = 5 * 65536L;
}

HUB4* hub4alloc(int16_t do_init)
{
    HUB4* hub = static_cast<HUB4*>(u4alloc(sizeof(HUB4)));
    if (hub != nullptr && do_init == 1) d4init(hub);
    return hub;
}

// Calculations and totals are pools of the context as much as the record
// pools are, so they go too; their lists can only name released units and
// are emptied with them.
void hub4release(HUB4* hub)
{
    release_pool(&hub->data_pool);
    release_pool(&hub->index_pool);
    release_pool(&hub->tag_pool);
    release_pool(&hub->calc_pool);
    release_pool(&hub->total_pool);
    hub->calc_list = LIST4{};
    hub->total_list = LIST4{};
    free_buffer(&hub->field_buffer, &hub->field_buffer_len);
    free_buffer(&hub->expr_buffer, &hub->expr_buffer_len);
    free_buffer(&hub->key_buffer, &hub->key_buffer_len);
}

int16_t u4switch()
{
    return 129;
}
