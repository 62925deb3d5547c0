// i4file.cpp: reading and writing the bytes of an index file (i4read,
// i4write, i4write_block) through the kept block images (i4cache.cpp) while
// they are kept, taking and giving back blocks of the free list (i4extend,
// i4shrink), and the report of a damaged file. The lowest floor of the index
// layer: it knows the file and its header words, not the blocks' contents.
#include "engine/index/i4file.h"

#include <cstring>

namespace i4internal
{

int16_t corrupt(INDEX4* index, const char* what)
{
    return e4describe(index->hub, e4index, corrupt_text, index->file.name, what);
}

bool cache_usable(INDEX4* index)
{
    return i4lock_test(index) != 0;
}

} // namespace i4internal

using namespace i4internal;

void i4header_read(T4HEADER* header, const uint8_t* bytes)
{
    header->root = static_cast<int32_t>(x4get32(bytes));
    header->free_list = static_cast<int32_t>(x4get32(bytes + 4));
    header->version = x4get32_be(bytes + 8);
    header->key_len = x4get16(bytes + 12);
    header->options = bytes[14];
    header->signature = bytes[15];
}

void i4header_write(uint8_t* bytes, const T4HEADER* header)
{
    x4put32(bytes, static_cast<uint32_t>(header->root));
    x4put32(bytes + 4, static_cast<uint32_t>(header->free_list));
    x4put32_be(bytes + 8, header->version);
    x4put16(bytes + 12, header->key_len);
    bytes[14] = header->options;
    bytes[15] = header->signature;
}

int16_t i4lock_test(INDEX4* index)
{
    return index->file.is_exclusive ? 1 : index->locked;
}

int16_t i4lock_test_write(INDEX4* index)
{
    return index->file.is_exclusive || index->locked == 1 ? 1 : 0;
}

int32_t i4extend(INDEX4* index)
{
    TAG4* directory = index->directory;
    if (directory->header.free_list != 0)
    {
        const int32_t head = directory->header.free_list;
        uint8_t next[4];
        const int32_t got = i4read(index, head, next, 4);
        if (index->hub->error_code < 0) return index->hub->error_code;
        if (got == 4)
        {
            directory->header.free_list = static_cast<int32_t>(x4get32(next));
            return head;
        }
        if (got != 0) return file4read_error(&index->file);
        directory->header.free_list = 0;
    }
    const int32_t pos = index->file_end;
    index->file_end += i4block_size;
    return pos;
}

int16_t i4shrink(INDEX4* index, int32_t pos)
{
    uint8_t link[4];
    x4put32(link, static_cast<uint32_t>(index->directory->header.free_list));
    if (i4write(index, pos, link, 4) < 0) return -1;
    index->directory->header.free_list = pos;
    return 0;
}

namespace
{

// i4write; sound: the bytes are a block, written whole, of a tag of that key
// length (0: anything else; see I4CACHE_CHUNK).
int16_t write_bytes(INDEX4* index, int32_t pos, const void* bytes, uint16_t len, uint16_t sound)
{
    if (index->hub->error_code < 0) return -1;
    if (cache_usable(index))
    {
        if (len == i4block_size && pos > 0 && pos % i4block_size == 0)
        {
            const int16_t kept =
                cache_store(index, pos, static_cast<const uint8_t*>(bytes), true, sound);
            if (kept < 0) return -1;
            if (kept > 0) return 0;
        }
        // Part of one kept block (a link, a free-list entry): the image takes
        // it and goes out with the others.
        const int32_t block_pos = pos / i4block_size * i4block_size;
        if (pos - block_pos + len <= i4block_size && index->cache.active)
        {
            const Slot s = kept_slot(index, block_pos);
            if (s.chunk != nullptr)
            {
                std::memcpy(s.chunk->images[s.slot] + (pos - block_pos), bytes, len);
                s.chunk->sound[s.slot] = 0;
                if (!s.chunk->dirty[s.slot])
                {
                    s.chunk->dirty[s.slot] = 1;
                    note_dirty(index, block_pos);
                }
                return 0;
            }
        }
    }
    const int16_t rc = file4write(&index->file, pos, bytes, len);
    if (rc < 0) return rc;
    cache_write(index, pos, static_cast<const uint8_t*>(bytes), len);
    return 0;
}

} // namespace

int16_t i4write(INDEX4* index, int32_t pos, const void* bytes, uint16_t len)
{
    return write_bytes(index, pos, bytes, len, 0);
}

int16_t i4write_block(INDEX4* index, int32_t pos, const uint8_t* image, uint16_t key_len)
{
    return write_bytes(index, pos, image, i4block_size, key_len);
}

int32_t i4read(INDEX4* index, int32_t pos, void* bytes, uint16_t len)
{
    // A read inside one kept block comes from its image (it may not be in
    // the file yet); anything else from the file, which then holds what was
    // written last (only whole blocks are held back, and a kept image covers
    // its whole block).
    const int32_t block_pos = pos / i4block_size * i4block_size;
    if (!cache_usable(index))
    {
        const uint16_t got = file4read(&index->file, pos, bytes, len);
        if (index->hub->error_code < 0) return -1;
        return got;
    }
    if (index->cache.active && pos - block_pos + len <= i4block_size)
        if (const uint8_t* image = cache_find(index, block_pos))
        {
            std::memcpy(bytes, image + (pos - block_pos), len);
            return len;
        }
    if (index->cache.dirty > 0)
    {
        // A read across kept blocks: the file, then the images laid over it.
        const uint16_t got = file4read(&index->file, pos, bytes, len);
        if (index->hub->error_code < 0) return -1;
        for (int32_t b = block_pos; b < pos + len; b += i4block_size)
            if (const uint8_t* image = cache_find(index, b))
            {
                const int32_t from = pos > b ? pos : b;
                const int32_t to = pos + len < b + i4block_size ? pos + len : b + i4block_size;
                std::memcpy(static_cast<uint8_t*>(bytes) + (from - pos), image + (from - b),
                            static_cast<size_t>(to - from));
            }
        return got;
    }
    const uint16_t got = file4read(&index->file, pos, bytes, len);
    if (index->hub->error_code < 0) return -1;
    return got;
}
