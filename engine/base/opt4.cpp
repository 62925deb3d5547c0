// opt4.cpp: the cache's life: starting it (d4opt_restart: sizing the buffers
// to the memory bound, taking every table at once, caching the registered
// files), suspending it (d4opt_suspend: everything written out, the memory
// given back) and the eviction order that follows the context's activity
// (d4update_prio, opt4set_priority). The records, their invariants and the
// state table are in opt4.h; the blocks and transfers in opt4file.cpp.

#include "engine/base/opt4.h"

#include "engine/base/file4.h"

namespace
{
constexpr uint8_t initial_steal_count = 10; // d4update_prio runs once this is passed
constexpr int32_t fewest_buffers = 4;       // a start with fewer buffers tries smaller ones
constexpr int32_t most_blocks = 65535;      // LIST4 counts its nodes in 16 bits

uint8_t floor_log2(uint32_t v)
{
    uint8_t bits = 0;
    while (v > 1)
    {
        v >>= 1;
        bits++;
    }
    return bits;
}

void initial_order(OPT4& opt)
{
    opt.evict_order[0] = &opt.data_lru;
    opt.evict_order[1] = &opt.index_lru;
    opt.evict_order[2] = &opt.memo_lru;
}

// Gives back every piece of cache memory and leaves the cache stopped; the
// registered files and moving_to_disk (a flag of the caller's operation) stay.
void release(HUB4* hub)
{
    OPT4& opt = hub->opt;
    if (opt.buffers != nullptr)
        for (int16_t i = 0; i < opt.buffer_count; i++)
            u4free(opt.buffers[i]);
    u4free(opt.buffers);
    u4free(opt.blocks);
    u4free(opt.hash_lists);
    u4free(opt.flush_order);
    u4free(opt.read_buffer);
    u4free(opt.write_buffer);
    opt.buffers = nullptr;
    opt.blocks = nullptr;
    opt.hash_lists = nullptr;
    opt.flush_order = nullptr;
    opt.read_buffer = nullptr;
    opt.write_buffer = nullptr;
    opt.buffer_count = 0;
    opt.block_count = 0;
    opt.hash_size = 0;
    opt.hash_mask = 0;
    opt.free_list = LIST4{};
    opt.data_lru = LIST4{};
    opt.index_lru = LIST4{};
    opt.memo_lru = LIST4{};
    opt.write_count = 0;
    opt.write_start = 0;
    opt.write_end = 0;
    opt.write_file = nullptr;
    opt.read_filling = 0;
    opt.read_file = nullptr;
    opt.busy = 0;
    hub->opt_started = 0;
}

// Takes the tables and up to `wanted` buffers of the current buffer size.
// Returns the buffers obtained (0 when a table could not be had).
int32_t take_memory(HUB4* hub, int32_t wanted)
{
    OPT4& opt = hub->opt;
    const size_t blocks = static_cast<size_t>(wanted) * opt.blocks_per_buffer;
    opt.buffers = static_cast<char**>(u4alloc_large((wanted + 2) * sizeof(char*)));
    opt.hash_lists = static_cast<LIST4*>(u4alloc_large(opt.hash_size * sizeof(LIST4)));
    opt.blocks = static_cast<OPT4BLOCK*>(u4alloc_large(blocks * sizeof(OPT4BLOCK)));
    opt.flush_order = static_cast<OPT4BLOCK**>(u4alloc_large(blocks * sizeof(OPT4BLOCK*)));
    if (opt.buffers == nullptr || opt.hash_lists == nullptr || opt.blocks == nullptr ||
        opt.flush_order == nullptr)
        return 0;
    opt.write_buffer = static_cast<char*>(u4alloc(static_cast<int32_t>(opt.buffer_size)));
    opt.read_buffer = static_cast<char*>(u4alloc(static_cast<int32_t>(opt.buffer_size)));
    if (opt.write_buffer == nullptr || opt.read_buffer == nullptr) return 0;

    int32_t obtained = 0;
    for (; obtained < wanted; obtained++)
    {
        char* buffer = static_cast<char*>(u4alloc(static_cast<int32_t>(opt.buffer_size)));
        if (buffer == nullptr) break;
        opt.buffers[obtained] = buffer;
        opt.buffer_count = static_cast<int16_t>(obtained + 1);
        for (uint16_t k = 0; k < opt.blocks_per_buffer; k++)
        {
            OPT4BLOCK* block = &opt.blocks[obtained * opt.blocks_per_buffer + k];
            block->data = buffer + k * opt.block_size;
            l4add(&opt.free_list, &block->lru_link);
        }
    }
    return obtained;
}
} // namespace

int16_t d4opt_restart(HUB4* hub)
{
    if (hub == nullptr || e4pending(hub)) return -1;
    OPT4& opt = hub->opt;
    if (opt.buffer_count != 0 || hub->opt_started) return 0;

    const uint32_t block_size = hub->opt_block_size;
    const uint32_t buffer_size = hub->opt_buffer_size;
    // Block positions are found by shifting: the block size must be a power of two.
    if (block_size == 0 || buffer_size == 0 || block_size > buffer_size ||
        (block_size & (block_size - 1)) != 0)
        return -1;
    opt.block_size = block_size;
    opt.buffer_size = buffer_size / block_size * block_size;
    opt.next_hash = 0;
    opt.write_count = 0;
    opt.write_start = 0;
    opt.write_end = 0;
    opt.write_file = nullptr;
    opt.free_list = LIST4{};
    opt.data_lru = LIST4{};
    opt.index_lru = LIST4{};
    opt.memo_lru = LIST4{};
    initial_order(opt);
    opt.last_activity = 0;
    opt.read_ahead = 0;
    opt.steal_count = initial_steal_count;
    hub->opt_activity = opt4act_start;

    // Two buffers of the bound are the read-ahead and write buffers; the rest
    // hold blocks, and at least four of them, with smaller buffers if need be.
    const int32_t memory = hub->opt_memory_max;
    int32_t wanted = memory / static_cast<int32_t>(opt.buffer_size) - 2;
    while (wanted >= 0 && wanted < fewest_buffers)
    {
        opt.buffer_size -= block_size;
        if (opt.buffer_size == 0) return -1;
        wanted = memory / static_cast<int32_t>(opt.buffer_size) - 2;
    }
    if (wanted < 0) return -1;

    for (;;)
    {
        hub->opt_started = 1;
        opt.blocks_per_buffer = static_cast<uint16_t>(opt.buffer_size / block_size);
        if (static_cast<int64_t>(wanted) * opt.blocks_per_buffer > most_blocks)
            wanted = most_blocks / opt.blocks_per_buffer;
        if (wanted > INT16_MAX) wanted = INT16_MAX; // buffer_count is 16-bit
        opt.evict_floor = opt.blocks_per_buffer;
        opt.block_bits = floor_log2(block_size);
        opt.offset_bits = static_cast<uint8_t>(32 - opt.block_bits);
        opt.hash_size = 2u << floor_log2(static_cast<uint32_t>(wanted) * opt.blocks_per_buffer);

        const int32_t obtained = take_memory(hub, wanted);
        if (obtained == 0)
        {
            release(hub);
            return -1;
        }
        if (obtained >= fewest_buffers) break;
        release(hub);
        if (wanted > fewest_buffers) wanted = fewest_buffers;
        opt.buffer_size = opt.buffer_size / 2 / block_size * block_size;
        if (opt.buffer_size == 0) return -1;
    }

    opt.block_count = static_cast<int32_t>(opt.blocks_per_buffer) * opt.buffer_count;
    opt.hash_size = 2u << floor_log2(static_cast<uint32_t>(opt.block_count));
    opt.hash_mask = opt.hash_size - 1;

    for (void* on = l4first(&opt.files); on != nullptr; on = l4next(&opt.files, on))
    {
        FILE4* file = static_cast<FILE4*>(on);
        file->len = -1;
        file->do_buffer = 1;
        if (file->is_exclusive) file4set_write_opt(file, 1);
        if (file->hash_init == -1)
        {
            // Files start in different slots, spread by their lengths.
            file->hash_init = opt.next_hash * static_cast<int32_t>(block_size);
            int32_t length = file4len(file);
            if (length < 0) length = 0;
            opt.next_hash =
                (length / static_cast<int32_t>(block_size) + opt.next_hash) % opt.block_count;
        }
    }
    return 0;
}

int16_t d4opt_suspend(HUB4* hub)
{
    if (hub == nullptr) return -1;
    OPT4& opt = hub->opt;
    if (opt.buffer_count == 0)
    {
        if (hub->opt_started) release(hub);
        return 0;
    }
    // Called from beneath one of the cache's own transfers (a work file made
    // on the disk copies its name): the cache's memory is in use.
    if (opt.busy != 0) return 0;

    // Everything held back goes to the disk, also while an error is pending:
    // the blocks are about to be given up.
    const int16_t saved = e4set(hub, 0);
    bool failed = false;
    for (void* on = l4first(&opt.files); on != nullptr; on = l4next(&opt.files, on))
    {
        FILE4* file = static_cast<FILE4*>(on);
        if (file->do_buffer && file4low_flush(file, 1) < 0) failed = true;
        file->do_buffer = 0;
        file4set_write_opt(file, 0);
    }
    if (opt.write_count != 0 && opt4flush_write_buffer(&opt) != 0) failed = true;
    release(hub);
    if (failed) return e4(hub, e4opt_suspend, nullptr);
    if (saved != 0) e4set(hub, saved);
    return 0;
}

void d4update_prio(HUB4* hub)
{
    OPT4& opt = hub->opt;
    if (e4pending(hub) || hub->opt_activity == opt.last_activity) return;
    const uint16_t activity = hub->opt_activity;
    opt.last_activity = static_cast<uint8_t>(activity & 0xFF);
    hub->opt_activity = 0;
    opt.steal_count = 0;
    opt.evict_order[2] = &opt.memo_lru;
    opt.read_ahead =
        static_cast<uint8_t>((activity & (opt4act_sequential | opt4act_tag_skip)) >> 1);

    // Record reads and tag skips alone: data blocks stay longest (and skips
    // read index files ahead).
    if ((activity & ~opt4act_reading) == 0)
    {
        opt.evict_order[1] = &opt.index_lru;
        opt.evict_order[0] = &opt.data_lru;
        return;
    }
    // Seeks, reindexing, a fresh start: index blocks stay longest.
    opt.read_ahead = 0;
    opt.evict_order[1] = &opt.data_lru;
    opt.evict_order[0] = &opt.index_lru;
    if ((activity & ~opt4act_ordering) == 0) return;
    // Key updates: data blocks stay longest.
    if ((activity & ~opt4act_updating) == 0)
    {
        opt.evict_order[1] = &opt.index_lru;
        opt.evict_order[0] = &opt.data_lru;
        return;
    }
    if ((activity & ~opt4act_valid) == 0)
    {
        opt.steal_count = 5;
        return;
    }
    e4(hub, e4info, "Invalid mode");
}

LIST4* opt4class_list(OPT4* opt, int16_t opt_type)
{
    switch (opt_type)
    {
    case opt4dbf:
        return &opt->data_lru;
    case opt4index:
        return &opt->index_lru;
    case opt4other:
        return &opt->memo_lru;
    default:
        return nullptr;
    }
}

void opt4set_priority(OPT4* opt, int16_t a, int16_t b, int16_t c)
{
    const int16_t wanted[3] = {a, b, c};
    for (int slot = 0; slot < 3; slot++)
        if (LIST4* list = opt4class_list(opt, wanted[slot])) opt->evict_order[slot] = list;
}
