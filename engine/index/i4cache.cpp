// i4cache.cpp: the kept block images of an index file (I4CACHE, i4file.h):
// finding, keeping and updating the image of a block, writing the dirty ones
// out in position order (i4cache_flush) and dropping them (i4cache_drop).
// The images are kept only while nobody else can change the file; the file
// access of i4file.cpp and the block reads of b4block.cpp go through them.
#include "engine/index/i4file.h"

#include <algorithm>
#include <cstring>

namespace i4internal
{

Slot cache_slot(INDEX4* index, int32_t pos)
{
    const uint32_t block = static_cast<uint32_t>(pos) / i4block_size;
    return {index->cache.chunks[(block / i4cache_chunk_blocks) % i4cache_chunks],
            block % i4cache_chunk_blocks};
}

// The slot holding the image of the block at pos; its chunk is none when the
// block is not kept.
Slot kept_slot(INDEX4* index, int32_t pos)
{
    Slot s = cache_slot(index, pos);
    if (s.chunk != nullptr && s.chunk->pos[s.slot] != pos) s.chunk = nullptr;
    return s;
}

uint8_t* cache_find(INDEX4* index, int32_t pos)
{
    const Slot s = kept_slot(index, pos);
    return s.chunk == nullptr ? nullptr : s.chunk->images[s.slot];
}

// Notes that the image of pos became dirty. The list grows as needed; when
// it cannot, the flush finds the dirty images by walking every slot.
void note_dirty(INDEX4* index, int32_t pos)
{
    I4CACHE& cache = index->cache;
    cache.dirty++;
    if (cache.dirty_listed < 0) return; // the list was given up until the next flush
    if (cache.dirty_listed == cache.dirty_room)
    {
        const int32_t room = cache.dirty_room == 0 ? 256 : cache.dirty_room * 2;
        int32_t* list = static_cast<int32_t*>(u4alloc_large(static_cast<size_t>(room) * 4));
        if (list == nullptr)
        {
            cache.dirty_listed = -1;
            return;
        }
        if (cache.dirty_list != nullptr)
            std::memcpy(list, cache.dirty_list, static_cast<size_t>(cache.dirty_listed) * 4);
        u4free(cache.dirty_list);
        cache.dirty_list = list;
        cache.dirty_room = room;
    }
    cache.dirty_list[cache.dirty_listed++] = pos;
}

// Keeps an image of the block at pos (dirty: not written to the file; sound:
// the key length it is known to pass the block check for, 0 none). A dirty image of another block
// in the slot is written first. 1 kept; 0 not kept (no memory: the caller writes through); -1 the
// slot's dirty image could not be written.
int16_t cache_store(INDEX4* index, int32_t pos, const uint8_t* image, bool dirty, uint16_t sound)
{
    const uint32_t block = static_cast<uint32_t>(pos) / i4block_size;
    I4CACHE_CHUNK*& chunk = index->cache.chunks[(block / i4cache_chunk_blocks) % i4cache_chunks];
    const uint32_t slot = block % i4cache_chunk_blocks;
    if (chunk == nullptr)
    {
        chunk = static_cast<I4CACHE_CHUNK*>(u4alloc(sizeof(I4CACHE_CHUNK)));
        if (chunk == nullptr) return 0;
        for (int32_t& p : chunk->pos)
            p = -1;
    }
    if (chunk->dirty[slot] && chunk->pos[slot] != pos)
    {
        if (file4write(&index->file, chunk->pos[slot], chunk->images[slot], i4block_size) < 0)
            return -1;
        chunk->dirty[slot] = 0;
        index->cache.dirty--;
    }
    if (dirty && (!chunk->dirty[slot] || chunk->pos[slot] != pos)) note_dirty(index, pos);
    if (dirty || chunk->pos[slot] != pos) chunk->dirty[slot] = dirty ? 1 : 0;
    chunk->sound[slot] = static_cast<uint8_t>(sound);
    chunk->pos[slot] = pos;
    std::memcpy(chunk->images[slot], image, i4block_size);
    index->cache.active = 1;
    return 1;
}

// The bytes written over [pos, pos + len) reach every kept image they touch.
void cache_write(INDEX4* index, int32_t pos, const uint8_t* bytes, uint16_t len)
{
    if (!index->cache.active) return;
    int32_t block_pos = pos / i4block_size * i4block_size;
    for (; block_pos < pos + len; block_pos += i4block_size)
    {
        const Slot s = kept_slot(index, block_pos);
        if (s.chunk == nullptr) continue;
        const int32_t from = pos > block_pos ? pos : block_pos;
        const int32_t to =
            pos + len < block_pos + i4block_size ? pos + len : block_pos + i4block_size;
        std::memcpy(s.chunk->images[s.slot] + (from - block_pos), bytes + (from - pos),
                    static_cast<size_t>(to - from));
        s.chunk->sound[s.slot] = 0;
    }
}

} // namespace i4internal

using namespace i4internal;

void i4cache_drop(INDEX4* index)
{
    // Images not yet written go to the file first while that can be done,
    // so that no change is dropped with them.
    if (index->cache.dirty > 0 && index->hub->error_code >= 0) i4cache_flush(index);
    for (I4CACHE_CHUNK*& chunk : index->cache.chunks)
    {
        u4free(chunk);
        chunk = nullptr;
    }
    index->cache.active = 0;
    index->cache.dirty = 0;
    u4free(index->cache.dirty_list);
    index->cache.dirty_list = nullptr;
    index->cache.dirty_listed = 0;
    index->cache.dirty_room = 0;
}

namespace
{

// Fills order (room for n) with the positions of the dirty images, each once:
// those listed since the last flush that are still dirty, or, when the list
// was given up, every dirty slot. The number filled.
size_t dirty_positions(INDEX4* index, int32_t* order, size_t n)
{
    I4CACHE& cache = index->cache;
    size_t k = 0;
    if (cache.dirty_listed < 0)
    {
        for (I4CACHE_CHUNK* chunk : cache.chunks)
            if (chunk != nullptr)
                for (int16_t i = 0; i < i4cache_chunk_blocks; i++)
                    if (chunk->dirty[i] && k < n) order[k++] = chunk->pos[i];
        return k;
    }
    for (int32_t i = 0; i < cache.dirty_listed && k < n; i++)
    {
        const int32_t pos = cache.dirty_list[i];
        const Slot s = cache_slot(index, pos);
        if (s.chunk == nullptr || s.chunk->pos[s.slot] != pos || s.chunk->dirty[s.slot] != 1)
            continue;
        s.chunk->dirty[s.slot] = 2; // listed
        order[k++] = pos;
    }
    for (size_t i = 0; i < k; i++)
    {
        const Slot s = cache_slot(index, order[i]);
        s.chunk->dirty[s.slot] = 1;
    }
    return k;
}

void mark_clean(INDEX4* index, int32_t pos)
{
    const Slot s = cache_slot(index, pos);
    s.chunk->dirty[s.slot] = 0;
    index->cache.dirty--;
}

// Writes the images at the k positions of order, in that order; runs of
// neighbouring blocks go out in one write each (one block at a time without
// memory for a run). 0, or -1 at the first write that failed.
int16_t write_in_runs(INDEX4* index, const int32_t* order, size_t k)
{
    constexpr int32_t run_max = 64; // blocks per write
    uint8_t* run = static_cast<uint8_t*>(u4alloc_large(run_max * i4block_size));
    int16_t result = 0;
    for (size_t i = 0; i < k;)
    {
        size_t j = i + 1;
        while (run != nullptr && j < k && order[j] == order[j - 1] + i4block_size &&
               j - i < static_cast<size_t>(run_max))
            j++;
        int16_t rc;
        if (j - i == 1)
            rc = file4write(&index->file, order[i], cache_find(index, order[i]), i4block_size);
        else
        {
            for (size_t m = i; m < j; m++)
                std::memcpy(run + (m - i) * i4block_size, cache_find(index, order[m]),
                            i4block_size);
            rc = file4write(&index->file, order[i], run,
                            static_cast<uint16_t>((j - i) * i4block_size));
        }
        if (rc < 0)
        {
            result = -1;
            break;
        }
        for (size_t m = i; m < j; m++)
            mark_clean(index, order[m]);
        i = j;
    }
    u4free(run);
    return result;
}

// Without memory for the order: one block at a time, as they lie. 0 or -1.
int16_t write_in_place(INDEX4* index)
{
    for (I4CACHE_CHUNK* chunk : index->cache.chunks)
        for (int16_t i = 0; chunk != nullptr && i < i4cache_chunk_blocks; i++)
            if (chunk->dirty[i])
            {
                if (file4write(&index->file, chunk->pos[i], chunk->images[i], i4block_size) < 0)
                    return -1;
                chunk->dirty[i] = 0;
                index->cache.dirty--;
            }
    return 0;
}

} // namespace

int16_t i4cache_flush(INDEX4* index)
{
    I4CACHE& cache = index->cache;
    if (cache.dirty == 0) return 0;
    const size_t n = static_cast<size_t>(cache.dirty);
    int32_t* order = static_cast<int32_t*>(u4alloc_large(n * sizeof(int32_t)));
    int16_t result;
    if (order == nullptr)
        result = write_in_place(index);
    else
    {
        // Blocks beyond the end of the file first (those a split has just
        // taken), then the others, each part in position order: a block that
        // leads to a new one is written after it.
        const size_t k = dirty_positions(index, order, n);
        const int32_t file_len = index->written_end;
        std::sort(order, order + k);
        std::stable_partition(order, order + k, [&](int32_t pos) { return pos >= file_len; });
        result = write_in_runs(index, order, k);
        u4free(order);
    }
    if (result == 0)
    {
        cache.dirty_listed = 0;
        cache.dirty = 0;
        if (index->file_end > index->written_end) index->written_end = index->file_end;
    }
    return result;
}
