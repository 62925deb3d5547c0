// table4.cpp: the in-memory conversion table: its two text blocks, the
// lengths of the texts and the first-byte index that convert_file scans
// (layout in recaster.h). The loader (load.cpp) fills the blocks from the data
// file; tests fill them directly.
#include <cstdlib>
#include <cstring>

#include "recaster/recaster.h"

CONVERT4 convert;

void table4free(CONVERT4* table)
{
    std::free(table->from_table);
    std::free(table->to_table);
    std::free(table->keys);
    std::memset(table, 0, sizeof *table);
}

// Zero-filled memory for a table block; a failure is reported as -920. The
// blocks may exceed the 64 KB of u4alloc: a table is as large as its file.
static void* table_alloc(size_t size)
{
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    if (block == nullptr) e4(&cb, -920, nullptr);
    return block;
}

void table4index(CONVERT4* t)
{
    t->from_max = 0;
    std::memset(t->first_start, 0, sizeof t->first_start);
    std::memset(t->pair_bits, 0, sizeof t->pair_bits);
    std::memset(t->pair_bits[0], 0xFF, sizeof t->pair_bits[0]);
    // A counting sort by first byte that keeps record order inside each group.
    int32_t counts[256] = {};
    for (int32_t i = 0; i < t->count; i++)
        counts[static_cast<uint8_t>(t->from_table[static_cast<size_t>(i) * t->from_stride])]++;
    for (int b = 0; b < 256; b++)
        t->first_start[b + 1] = t->first_start[b] + counts[b];
    int32_t next[256];
    std::memcpy(next, t->first_start, sizeof next);
    for (int32_t i = 0; i < t->count; i++)
    {
        CONVERT4KEY key;
        key.from = t->from_table + static_cast<size_t>(i) * t->from_stride;
        key.to = t->to_table + static_cast<size_t>(i) * t->to_stride;
        key.from_len = static_cast<int32_t>(std::strlen(key.from));
        key.to_len = static_cast<int32_t>(std::strlen(key.to));
        if (key.from_len > t->from_max) t->from_max = key.from_len;
        const uint8_t first = static_cast<uint8_t>(key.from[0]);
        if (key.from_len == 1)
            std::memset(t->pair_bits[first], 0xFF, sizeof t->pair_bits[first]);
        else
        {
            const uint8_t second = static_cast<uint8_t>(key.from[1]);
            t->pair_bits[first][second >> 3] |= static_cast<uint8_t>(1u << (second & 7));
        }
        t->keys[next[first]++] = key;
    }
}

int16_t table4alloc(CONVERT4* t, int32_t count, int32_t from_stride, int32_t to_stride)
{
    std::memset(t, 0, sizeof *t);
    t->count = count;
    t->from_stride = from_stride;
    t->to_stride = to_stride;
    t->from_table = static_cast<char*>(table_alloc(static_cast<size_t>(count) * from_stride));
    t->to_table = static_cast<char*>(table_alloc(static_cast<size_t>(count) * to_stride));
    t->keys =
        static_cast<CONVERT4KEY*>(table_alloc(static_cast<size_t>(count) * sizeof(CONVERT4KEY)));
    if (t->from_table && t->to_table && t->keys) return 0;
    table4free(t);
    return -920;
}
