// h4pool.cpp: the pools of fixed-size units in which windows, menu items and
// data-entry fields live (layout in w4.h), and the library's heap helpers.
// A pool variable points at unit 0 of its block; growing the pool moves the
// block, which is why every operation takes the address of the variable.
#include "winlib/w4.h"

#include <cstdlib>
#include <cstring>

namespace
{

constexpr int16_t h4link_bytes = 4; // next and prev at the start of every unit

// The block starts h4header_size bytes before unit 0.
char*& pool_units(void* pool_var)
{
    return *static_cast<char**>(pool_var);
}

int16_t* header(void* pool_var)
{
    return reinterpret_cast<int16_t*>(pool_units(pool_var) - h4header_size);
}
int16_t& free_head(void* pool_var)
{
    return header(pool_var)[0];
}
int16_t& capacity(void* pool_var)
{
    return header(pool_var)[1];
}
int16_t unit_size(void* pool_var)
{
    return header(pool_var)[2];
}
int16_t growth(void* pool_var)
{
    return header(pool_var)[3];
}

// The two links at the start of unit `ref`.
int16_t* links(void* pool_var, int16_t ref)
{
    return reinterpret_cast<int16_t*>(pool_units(pool_var) +
                                      static_cast<int32_t>(ref) * unit_size(pool_var));
}
int16_t& next_of(void* pool_var, int16_t ref)
{
    return links(pool_var, ref)[0];
}
int16_t& prev_of(void* pool_var, int16_t ref)
{
    return links(pool_var, ref)[1];
}

// Chains units first..last-1 as free, each to its successor; the last one
// points at `last`, the capacity, which marks the end of the free chain.
void chain_free(void* pool_var, int16_t first, int16_t last)
{
    for (int16_t i = first; i < last; ++i)
    {
        next_of(pool_var, i) = static_cast<int16_t>(i + 1);
        prev_of(pool_var, i) = -1;
    }
}

// Block size for `count` units, or 0 when it exceeds the limit (reported).
uint32_t block_size(int32_t count, int32_t size)
{
    if (count > h4max_units)
    {
        u4error(920, "h45create()", nullptr);
        return 0;
    }
    return static_cast<uint32_t>(count) * static_cast<uint32_t>(size) + h4header_size;
}

// Moves the pool into a block of `new_cap` units (more than it has), the new
// ones free. False when the block cannot be had (reported).
bool grow_to(void* pool_var, int32_t new_cap)
{
    int32_t old_cap = capacity(pool_var);
    uint32_t bytes = block_size(new_cap, unit_size(pool_var));
    if (bytes == 0) return false;
    char* block = static_cast<char*>(h4alloc(bytes));
    if (block == nullptr) return false;
    char* old_block = pool_units(pool_var) - h4header_size;
    std::memcpy(block, old_block,
                static_cast<size_t>(old_cap) * unit_size(pool_var) + h4header_size);
    h4free_memory(old_block);
    pool_units(pool_var) = block + h4header_size;
    capacity(pool_var) = static_cast<int16_t>(new_cap);
    // The last free unit pointed at the old capacity: the first new unit.
    chain_free(pool_var, static_cast<int16_t>(old_cap), static_cast<int16_t>(new_cap));
    return true;
}

} // namespace

int16_t h45create(void* pool_var, int16_t count, int16_t size, int16_t grow)
{
    if (count <= 0) count = 1;
    // A unit holds at least its two links.
    if (size < h4link_bytes) size = h4link_bytes;
    if (grow <= 0) grow = 1;
    uint32_t bytes = block_size(count, size);
    if (bytes == 0) return -1;
    char* block = static_cast<char*>(h4alloc(bytes));
    if (block == nullptr) return -1;
    pool_units(pool_var) = block + h4header_size;
    int16_t* h = header(pool_var);
    h[0] = 0;
    h[1] = count;
    h[2] = size;
    h[3] = grow;
    chain_free(pool_var, 0, count);
    return 0;
}

int16_t h4get(void* pool_var, int16_t after)
{
    if (free_head(pool_var) >= capacity(pool_var) &&
        !grow_to(pool_var, capacity(pool_var) + growth(pool_var)))
        return -1;
    int16_t ref = free_head(pool_var);
    free_head(pool_var) = next_of(pool_var, ref);
    std::memset(links(pool_var, ref), 0, static_cast<size_t>(unit_size(pool_var)));
    next_of(pool_var, ref) = -1;
    prev_of(pool_var, ref) = -1;
    if (after >= 0) h4add(pool_var, after, ref, 0);
    return ref;
}

int16_t h4add(void* pool_var, int16_t a, int16_t b, int16_t before)
{
    if (a == b || b < 0) return b;
    if (a < 0)
    {
        next_of(pool_var, b) = -1;
        prev_of(pool_var, b) = -1;
    }
    else if (before)
    {
        int16_t p = prev_of(pool_var, a);
        next_of(pool_var, b) = a;
        prev_of(pool_var, b) = p;
        if (p >= 0) next_of(pool_var, p) = b;
        prev_of(pool_var, a) = b;
    }
    else
    {
        int16_t n = next_of(pool_var, a);
        prev_of(pool_var, b) = a;
        next_of(pool_var, b) = n;
        if (n >= 0) prev_of(pool_var, n) = b;
        next_of(pool_var, a) = b;
    }
    return b;
}

int16_t h4remove(void* pool_var, int16_t a)
{
    if (a < 0) return -1;
    int16_t p = prev_of(pool_var, a);
    int16_t n = next_of(pool_var, a);
    if (p >= 0) next_of(pool_var, p) = n;
    if (n >= 0) prev_of(pool_var, n) = p;
    next_of(pool_var, a) = -1;
    prev_of(pool_var, a) = -1;
    return p >= 0 ? p : n;
}

int16_t h4free(void* pool_var, int16_t a)
{
    if (a < 0 || a >= capacity(pool_var))
    {
        u4error(950, "H4FREE", nullptr);
        return -2;
    }
    int16_t neighbour = h4remove(pool_var, a);
    next_of(pool_var, a) = free_head(pool_var);
    free_head(pool_var) = a;
    return neighbour;
}

int16_t h4free_chain(void* pool_var, int16_t a)
{
    while (a >= 0)
        a = h4free(pool_var, a);
    return 0;
}

void* h4alloc(uint32_t size)
{
    void* p = std::calloc(1, size ? size : 1);
    if (p == nullptr) u4error(900, "h4alloc()", nullptr);
    return p;
}

void* h4alloc_try(uint32_t size)
{
    return std::malloc(size ? size : 1);
}

void h4free_memory(void* ptr)
{
    std::free(ptr);
}

void h4release(void* pool_var)
{
    char*& units = *static_cast<char**>(pool_var);
    if (units != nullptr) h4free_memory(units - h4header_size);
    units = nullptr;
}

int16_t h4capacity(const void* pool_var)
{
    const char* units = *static_cast<char* const*>(pool_var);
    if (units == nullptr) return 0;
    return reinterpret_cast<const int16_t*>(units - h4header_size)[1];
}

int32_t h4reserve(void* pool_var, int32_t units)
{
    int32_t free_units = 0;
    for (int16_t ref = free_head(pool_var); ref < capacity(pool_var); ref = next_of(pool_var, ref))
        ++free_units;
    if (free_units >= units) return free_units;
    int32_t new_cap = capacity(pool_var) + (units - free_units);
    if (new_cap > h4max_units) new_cap = h4max_units;
    if (new_cap > capacity(pool_var))
    {
        free_units += new_cap - capacity(pool_var);
        if (!grow_to(pool_var, new_cap)) return -1;
    }
    return free_units;
}
