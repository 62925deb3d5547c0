// mem4.cpp: the allocation helpers and the memory pools. Every block the
// engine allocates is zero-filled and at most 65,535 bytes. A pool hands out
// fixed-size units from chunks and takes them back on a free list; memory goes
// back to the system only when the pool's last user releases it.
//
// Chunk layout (one allocation):
//   OFFSET        SIZE               MEANING
//   0             sizeof(LINK4)      node in the pool's `chunks`
//   sizeof(LINK4) n * unit_size      n units, put on `pieces` in address order
// Pool records come ten at a time in a block of the same shape: a LINK4 (node
// in pool_record_chunks) followed by ten MEM4.
//
// unit_size is rounded up to a multiple of unit_align and to at least
// sizeof(LINK4): a free unit holds its LINK4, and the records kept in units
// hold pointers and doubles that need their natural alignment.

#include "engine/base/base4.h"

#include <cstdlib>
#include <cstring>

LIST4 pools_used;
LIST4 pool_records_free;
LIST4 pool_record_chunks;

namespace
{
constexpr int32_t alloc_max = 65535; // largest block u4alloc hands out
constexpr uint32_t unit_align = 8;   // alignment of every unit
constexpr int pool_records_per_block = 10;
constexpr int16_t out_of_memory = -920;

// The unit size a request becomes, or 0 when no unit of that size can exist.
uint32_t rounded_unit_size(uint32_t requested)
{
    uint32_t size = requested < sizeof(LINK4) ? sizeof(LINK4) : requested;
    size = (size + unit_align - 1) / unit_align * unit_align;
    return size + sizeof(LINK4) > static_cast<uint32_t>(alloc_max) ? 0 : size;
}

void set_out_of_memory(HUB4* hub)
{
    if (hub != nullptr) hub->error_code = out_of_memory;
}

void free_chunks(MEM4* pool)
{
    while (void* chunk = l4pop(&pool->chunks))
        u4free(chunk);
    pool->pieces = LIST4{};
}

// Ten more pool records on pool_records_free; false when memory is short.
bool add_pool_records(HUB4* hub)
{
    const int32_t size = sizeof(LINK4) + pool_records_per_block * sizeof(MEM4);
    char* block = static_cast<char*>(u4alloc_free(hub, size));
    if (block == nullptr) return false;
    l4add(&pool_record_chunks, block);
    MEM4* records = reinterpret_cast<MEM4*>(block + sizeof(LINK4));
    for (int i = 0; i < pool_records_per_block; ++i)
        l4add(&pool_records_free, &records[i]);
    return true;
}

// The armed allocation fault (u4alloc_fault_set): allocations still to pass,
// then allocations to fail (negative: all).
int32_t fault_skip = 0;
int32_t fault_times = 0;

bool fault_hits()
{
    if (fault_times == 0) return false;
    if (fault_skip > 0)
    {
        --fault_skip;
        return false;
    }
    if (fault_times > 0) --fault_times;
    return true;
}
} // namespace

void u4alloc_fault_set(int32_t skip, int32_t times)
{
    fault_skip = skip;
    fault_times = times;
}

void u4alloc_fault_clear()
{
    fault_skip = 0;
    fault_times = 0;
}

void* u4alloc(int32_t size)
{
    if (size < 0 || size > alloc_max || fault_hits()) return nullptr;
    // calloc(0) may answer nullptr, which would read as a failure.
    return std::calloc(size == 0 ? 1 : static_cast<size_t>(size), 1);
}

void* u4alloc_large(size_t size)
{
    if (fault_hits()) return nullptr;
    return std::calloc(size == 0 ? 1 : size, 1);
}

void* u4alloc_free(HUB4* hub, int32_t size)
{
    void* block = u4alloc(size);
    if (block == nullptr && hub != nullptr && hub->opt_started)
    {
        d4opt_suspend(hub);
        block = u4alloc(size);
        d4opt_restart(hub);
    }
    return block;
}

void* u4alloc_er(HUB4* hub, int32_t size)
{
    void* block = u4alloc_free(hub, size);
    if (block == nullptr && hub != nullptr) e4(hub, out_of_memory, nullptr);
    return block;
}

int16_t u4alloc_again(HUB4* hub, char** block, uint16_t* block_len, int32_t new_len)
{
    if (*block_len >= new_len) return 0;
    char* grown = static_cast<char*>(u4alloc_free(hub, new_len));
    if (grown == nullptr)
    {
        if (hub != nullptr) e4(hub, out_of_memory, nullptr);
        return out_of_memory;
    }
    if (*block != nullptr)
    {
        std::memcpy(grown, *block, *block_len);
        u4free(*block);
    }
    *block = grown;
    *block_len = static_cast<uint16_t>(new_len);
    return 0;
}

void u4free(void* block)
{
    std::free(block);
}

MEM4* mem4create(HUB4* hub, int16_t unit_start, uint16_t unit_size, int16_t unit_expand,
                 int16_t is_private)
{
    if (hub != nullptr && e4pending(hub)) return nullptr;
    const uint32_t size = rounded_unit_size(unit_size);
    if (size == 0)
    {
        set_out_of_memory(hub);
        return nullptr;
    }
    const uint16_t start = unit_start < 1 ? 1 : static_cast<uint16_t>(unit_start);
    const uint16_t expand = unit_expand < 1 ? 1 : static_cast<uint16_t>(unit_expand);

    if (!is_private)
    {
        for (void* on = l4first(&pools_used); on != nullptr; on = l4next(&pools_used, on))
        {
            MEM4* pool = static_cast<MEM4*>(on);
            if (pool->n_repeat > 0 && pool->unit_size == size)
            {
                if (start > pool->unit_start) pool->unit_start = start;
                if (expand > pool->unit_expand) pool->unit_expand = expand;
                ++pool->n_repeat;
                return pool;
            }
        }
    }

    if (pool_records_free.last == nullptr && !add_pool_records(hub))
    {
        set_out_of_memory(hub);
        return nullptr;
    }
    MEM4* pool = static_cast<MEM4*>(l4pop(&pool_records_free));
    std::memset(pool, 0, sizeof *pool);
    l4add(&pools_used, pool);
    pool->unit_start = start;
    pool->unit_size = static_cast<uint16_t>(size);
    pool->unit_expand = expand;
    pool->hub = hub;
    pool->n_repeat = is_private ? -1 : 1;
    return pool;
}

void* mem4create_alloc(HUB4* hub, MEM4** pool, int16_t unit_start, uint16_t unit_size,
                       int16_t unit_expand, int16_t is_private)
{
    if (*pool == nullptr)
    {
        *pool = mem4create(hub, unit_start, unit_size, unit_expand, is_private);
        if (*pool == nullptr) return nullptr;
    }
    return mem4alloc2(*pool, hub);
}

void* mem4alloc(MEM4* pool)
{
    return mem4alloc2(pool, nullptr);
}

void* mem4alloc2(MEM4* pool, HUB4* hub)
{
    if (hub != nullptr && e4pending(hub)) return nullptr;
    if (pool == nullptr) return nullptr;
    if (pool->pieces.last == nullptr)
    {
        const uint32_t n = pool->chunks.last == nullptr ? pool->unit_start : pool->unit_expand;
        const uint64_t bytes = sizeof(LINK4) + uint64_t{n} * pool->unit_size;
        char* chunk = nullptr;
        if (bytes <= static_cast<uint64_t>(alloc_max))
            chunk = static_cast<char*>(u4alloc_free(pool->hub, static_cast<int32_t>(bytes)));
        if (chunk == nullptr)
        {
            set_out_of_memory(hub);
            return nullptr;
        }
        l4add(&pool->chunks, chunk);
        for (uint32_t i = 0; i < n; ++i)
            l4add(&pool->pieces, chunk + sizeof(LINK4) + i * pool->unit_size);
    }
    void* unit = l4pop(&pool->pieces);
    std::memset(unit, 0, pool->unit_size);
    return unit;
}

void mem4free(MEM4* pool, void* unit)
{
    if (pool == nullptr || unit == nullptr) return;
    l4add(&pool->pieces, unit);
}

// A released record has n_repeat 0, so releasing it again changes nothing.
void mem4release(MEM4* pool)
{
    if (pool == nullptr || pool->n_repeat == 0) return;
    if (--pool->n_repeat > 0) return;
    pool->n_repeat = 0;
    free_chunks(pool);
    l4remove(&pools_used, pool);
    l4add(&pool_records_free, pool);
}

void mem4reset()
{
    for (void* on = l4first(&pools_used); on != nullptr; on = l4next(&pools_used, on))
        free_chunks(static_cast<MEM4*>(on));
    while (void* block = l4pop(&pool_record_chunks))
        u4free(block);
    mem4init();
}

void mem4init()
{
    pools_used = LIST4{};
    pool_records_free = LIST4{};
    pool_record_chunks = LIST4{};
}
