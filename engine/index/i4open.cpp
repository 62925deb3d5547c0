// i4open.cpp: one open index file (INDEX4): opening it with its directory and
// tags, closing, the change counter by which programs sharing the file notice
// each other's changes, the index lock, writing what is pending, tags by
// name. The file layout is in i4file.h; the file's bytes, the free list and
// the kept block images are the floor below (i4file.cpp, i4cache.cpp), block
// reads b4block.cpp's.
//
// Lock states of an INDEX4:
//
//   STATE      locked  ENTERED BY               LEFT BY     BLOCKS READ EARLIER
//   shared     0       i4open, i4unlock         i4lock      checked against the change
//                                                           counter and the block checks
//   locked     1       i4lock                   i4unlock    trusted, kept in the cache (kept
//                                                           past i4unlock, trusted again at
//                                                           i4lock while the counter says
//                                                           nobody else wrote)
//   shared     2       i4lock_shared            i4unlock,   as locked: no program changes the
//   lock                                        i4lock      file (others may read it too), and
//                                                           this one writes nothing
//   exclusive  -       i4open of an exclusive   i4close     trusted, kept in the cache
//                      file (counts as locked)
//
// While the index counts as locked, block images read are kept (I4CACHE) and a
// block that fails its check is damage, reported as -310; while it is shared,
// a failed check means that another program is changing the file, and the tag
// waits, drops its blocks and starts again from its root (t4out_of_date).

#include "engine/index/i4open.h"
#include <algorithm>
#include <cstring>

using namespace i4internal;

namespace
{

constexpr int32_t name_max = 257; // characters of a file name

bool compound(const INDEX4* index)
{
    return index->directory->header.options >= i4opt_compound;
}

// Gives a tag's memory back (its blocks must be dropped already).
void tag_release(HUB4* hub, TAG4* tag)
{
    expr4free(tag->expr);
    expr4free(tag->filter);
    tag->expr = nullptr;
    tag->filter = nullptr;
    mem4free(hub->tag_pool, tag);
}

// Takes a zero-filled TAG4 from the HUB4's tag pool.
TAG4* tag_take(HUB4* hub)
{
    TAG4* tag = static_cast<TAG4*>(mem4alloc(hub->tag_pool));
    if (tag == nullptr) e4(hub, e4memory, nullptr);
    return tag;
}

// Writes the changed blocks a tag holds in memory (into the kept images while
// they are kept). 0 or -1.
int16_t flush_blocks(TAG4* tag)
{
    for (LIST4* list : {&tag->saved, &tag->blocks})
        for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(list)); b != nullptr;
             b = static_cast<B4BLOCK*>(l4next(list, b)))
            if (b4flush(b) < 0) return -1;
    return 0;
}

// Puts the locked flag back after i4open's walk of the directory, dropping
// the images kept meanwhile when nothing protects them any more.
void restore_locked(INDEX4* index, int16_t locked)
{
    index->locked = locked;
    if (!i4lock_test(index)) i4cache_drop(index);
}

// Fails i4open: closes what was opened and returns none.
INDEX4* open_failed(INDEX4* index)
{
    i4close_file(index);
    return nullptr;
}

} // namespace
// ---- opening and closing --------------------------------------------------------

INDEX4* i4open(DATA4* data, const char* name)
{
    HUB4* hub = data->hub;
    if (hub->error_code < 0) return nullptr;
    if (hub->index_pool == nullptr)
        hub->index_pool =
            mem4create(hub, hub->mem_start_index, sizeof(INDEX4), hub->mem_expand_index, 0);
    if (hub->tag_pool == nullptr)
        hub->tag_pool = mem4create(hub, hub->mem_start_tag, sizeof(TAG4), hub->mem_expand_tag, 0);
    if (hub->index_pool == nullptr || hub->tag_pool == nullptr) return nullptr;
    INDEX4* index = static_cast<INDEX4*>(mem4alloc(hub->index_pool));
    if (index == nullptr)
    {
        e4(hub, e4memory, nullptr);
        return nullptr;
    }
    index->data = data;
    index->hub = hub;
    index->file.handle = -1;

    const char* source = name != nullptr ? name : data->file.name;
    if (source == nullptr || std::strlen(source) > name_max)
    {
        e4describe(hub, e4open, "File Name:", source != nullptr ? source : "");
        mem4free(hub->index_pool, index);
        return nullptr;
    }
    char file_name[name_max + 1];
    std::strcpy(file_name, source);
    u4name_ext(file_name, sizeof file_name, "CDX", name == nullptr ? 1 : 0);

    if (file4open(&index->file, hub, file_name, 1) != 0)
    {
        mem4free(hub->index_pool, index);
        return nullptr;
    }
    l4add(&data->indexes, index);
    index->file_end = file4len(&index->file);
    index->written_end = index->file_end;

    index->block_pool =
        mem4create(hub, hub->mem_start_block, sizeof(B4BLOCK), hub->mem_expand_block, 1);
    if (index->block_pool == nullptr) return open_failed(index);
    void* probe = mem4alloc(index->block_pool);
    if (probe == nullptr)
    {
        e4(hub, e4memory, "i4open()");
        return open_failed(index);
    }
    mem4free(index->block_pool, probe);

    index->directory = tag_take(hub);
    if (index->directory == nullptr) return open_failed(index);
    char bare[name_max + 1] = "";
    if (name != nullptr) u4name_piece(bare, sizeof bare, file_name, 0, 0);
    // The header at 0 is read while the index counts as locked, so that a
    // damaged file is reported at once instead of waited for.
    const int16_t was_locked = index->locked;
    index->locked = 1;
    if (t4init(index->directory, index, 0, bare) < 0)
    {
        restore_locked(index, was_locked);
        return open_failed(index);
    }
    TAG4* directory = index->directory;
    if (directory->header.root <= 0 || directory->header.options < i4opt_compact)
    {
        restore_locked(index, was_locked);
        corrupt(index, nullptr);
        return open_failed(index);
    }
    index->version_seen = directory->header.version;

    if (t4top(directory) < 0)
    {
        restore_locked(index, was_locked);
        return open_failed(index);
    }
    if (compound(index))
    {
        while (!t4eof(directory))
        {
            const uint8_t* entry = t4key_data(directory);
            uint32_t header_pos;
            std::memcpy(&header_pos, entry, 4);
            // Each entry names a header of its own: one named twice would
            // give two tags one tree.
            for (TAG4* t = static_cast<TAG4*>(l4first(&index->tags)); t != nullptr;
                 t = static_cast<TAG4*>(l4next(&index->tags, t)))
                if (t->header_pos == static_cast<int32_t>(header_pos))
                {
                    corrupt(index, "two directory entries name one tag header");
                    restore_locked(index, was_locked);
                    return open_failed(index);
                }
            TAG4* tag = tag_take(hub);
            if (tag == nullptr)
            {
                restore_locked(index, was_locked);
                return open_failed(index);
            }
            char tag_name[11];
            const uint16_t n = directory->header.key_len < 10 ? directory->header.key_len : 10;
            std::memcpy(tag_name, entry + 4, n);
            tag_name[n] = 0;
            l4add(&index->tags, tag);
            if (t4init(tag, index, static_cast<int32_t>(header_pos), tag_name) < 0)
            {
                restore_locked(index, was_locked);
                return open_failed(index);
            }
            if (t4skip(directory, 1) != 1) break;
        }
        if (index->tags.n_link == 0 && hub->error_code >= 0)
        {
            // A compound file names at least one tag (a file losing its last
            // tag is removed): a directory without keys is damaged.
            corrupt(index, "the directory names no tag");
            restore_locked(index, was_locked);
            return open_failed(index);
        }
        if (hub->error_code < 0)
        {
            restore_locked(index, was_locked);
            return open_failed(index);
        }
    }
    else
        l4add(&index->tags, directory);

    restore_locked(index, was_locked);
    file4optimize(&index->file, hub->optimize, opt4index);
    return index;
}

INDEX4* d4index(DATA4* data, const char* name)
{
    char wanted[258];
    u4name_piece(wanted, sizeof wanted, name, 1, 0);
    for (INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes)); index != nullptr;
         index = static_cast<INDEX4*>(l4next(&data->indexes, index)))
    {
        char have[258];
        u4name_piece(have, sizeof have, index->file.name, 1, 0);
        if (std::strcmp(have, wanted) == 0) return index;
    }
    return nullptr;
}

int16_t i4close_file(INDEX4* index)
{
    if (index == nullptr) return -1;
    HUB4* hub = index->hub;
    const int16_t attempts = hub->lock_attempts;
    hub->lock_attempts = -1;
    int16_t result = e4set(hub, 0);
    auto step = [&](int16_t rc)
    {
        if (hub->error_code < 0)
            result = hub->error_code;
        else if (rc < 0)
            result = rc;
        e4set(hub, 0);
    };

    const bool is_open = file4open_test(&index->file) != 0;
    if (is_open && index->directory != nullptr)
    {
        step(i4update(index));
        step(i4unlock(index));
    }
    const bool single = index->directory != nullptr && !compound(index);
    while (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)))
    {
        l4remove(&index->tags, tag);
        if (tag == index->directory) continue;
        step(t4free_all(tag));
        tag_release(hub, tag);
    }
    if (index->directory != nullptr)
    {
        (void)single;
        step(t4free_all(index->directory));
        tag_release(hub, index->directory);
        index->directory = nullptr;
    }
    if (is_open && hub->error_code >= 0) step(i4cache_flush(index));
    i4cache_drop(index);
    mem4release(index->block_pool);
    index->block_pool = nullptr;
    if (index->data->indexes.selected == &index->link) index->data->indexes.selected = nullptr;
    if (l4seek(&index->data->indexes, index)) l4remove(&index->data->indexes, index);
    if (is_open) step(file4close(&index->file));
    mem4free(hub->index_pool, index);

    hub->lock_attempts = attempts;
    e4set(hub, result);
    return result;
}

// ---- writing what is pending ------------------------------------------------------

int16_t i4update_header(INDEX4* index)
{
    TAG4* directory = index->directory;
    if (directory->header.version == index->version_seen) return 0;
    uint8_t bytes[16];
    i4header_write(bytes, &directory->header);
    if (i4write(index, 0, bytes, sizeof bytes) < 0) return -1;
    index->version_seen = directory->header.version;
    return 0;
}

int16_t i4update(INDEX4* index)
{
    HUB4* hub = index->hub;
    if (hub->error_code < 0) return -1;
    // Nothing is changed under a shared lock, so nothing is written.
    if (!i4lock_test_write(index)) return 0;
    // Blocks and roots first, the change counter last: a program that sees
    // the new counter finds the blocks that go with it.
    // In that order: the blocks (new ones first, see i4cache_flush), then a
    // moved root into its tag header, then the counter, so that what a
    // header leads to is in the file before the header.
    if (flush_blocks(index->directory) < 0) return -1;
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        if (flush_blocks(tag) < 0) return -1;
    if (i4cache_flush(index) < 0) return -1;
    if (t4update(index->directory) < 0) return -1;
    if (compound(index))
    {
        for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
             tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
            if (t4update(tag) < 0) return -1;
    }
    if (i4update_header(index) < 0) return -1;
    return 0;
}

int16_t i4flush(INDEX4* index)
{
    const int16_t rc = i4update(index);
    if (file4flush(&index->file) < 0) return -1;
    return rc;
}

// ---- locking and the change counter -------------------------------------------------

namespace
{
// With the lock byte just taken (`state` 1 exclusive, 2 shared): the file is
// accepted as it is now. 0, or -1 with the byte given back.
int16_t lock_taken(INDEX4* index, int16_t state)
{
    file4refresh(&index->file);
    const int32_t len = file4len(&index->file);
    if (len == 0 || i4version_check(index, 1, 1) == 0)
    {
        index->file_end = len;
        index->written_end = len;
        index->locked = state;
        return 0;
    }
    file4unlock(&index->file, i4lock_byte, 1);
    return -1;
}
} // namespace

int16_t i4lock(INDEX4* index)
{
    HUB4* hub = index->hub;
    if (hub->error_code < 0) return -1;
    if (index->file.is_exclusive || index->locked == 1) return 0;
    if (index->locked == 2)
    {
        // The shared lock turns exclusive at once when no other program
        // shares it, and the file stays as read. Otherwise it is given back
        // before the wait: two programs each waiting under its shared lock
        // for the other's to go would wait for ever.
        const int16_t attempts = hub->lock_attempts;
        hub->lock_attempts = 1;
        int16_t rc = file4lock(&index->file, i4lock_byte, 1);
        hub->lock_attempts = attempts;
        if (rc == 0) index->locked = 1;
        if (rc != r4locked) return rc;
        if (file4unlock(&index->file, i4lock_byte, 1) < 0) return -1;
        index->locked = 0;
    }
    const int16_t rc = file4lock(&index->file, i4lock_byte, 1);
    if (rc != 0) return rc;
    return lock_taken(index, 1);
}

int16_t i4lock_shared(INDEX4* index)
{
    if (index->hub->error_code < 0) return -1;
    if (i4lock_test(index)) return 0;
    const int16_t rc = file4lock_shared(&index->file, i4lock_byte, 1);
    if (rc != 0) return rc;
    return lock_taken(index, 2);
}

int16_t i4unlock(INDEX4* index)
{
    if (!index->locked) return 0;
    if (i4update(index) < 0) return -1;
    if (file4unlock(&index->file, i4lock_byte, 1) < 0) return -1;
    index->locked = 0;
    // The kept images stay, written and clean, but unused until the lock is
    // taken again: then they are trusted while the change counter says that
    // nobody else has written since (i4version_check drops them otherwise).
    return 0;
}

int16_t i4version_check(INDEX4* index, int16_t keep_position, int16_t accept)
{
    HUB4* hub = index->hub;
    if (hub->error_code < 0) return -1;
    if (i4lock_test(index)) return 0;
    uint8_t bytes[16];
    if (index->file.do_buffer) hub->opt.moving_to_disk = 1;
    const int16_t rc = file4read_all(&index->file, 0, bytes, sizeof bytes);
    hub->opt.moving_to_disk = 0;
    if (rc != 0) return rc;
    TAG4* directory = index->directory;
    i4header_read(&directory->header, bytes);
    if (directory->header.version == index->version_seen) return 0;
    if (accept)
        index->version_seen = directory->header.version;
    else
        directory->header.version = index->version_seen;

    // Where the selected tag stands, to be found again by its key: the table's
    // ordering tag, when it is one of this file's.
    TAG4* selected = index->data->indexes.selected == &index->link
                         ? reinterpret_cast<TAG4*>(index->tags.selected)
                         : nullptr;
    enum
    {
        nothing,
        at_end,
        at_key
    } noted = nothing;
    if (keep_position && selected != nullptr && t4block(selected) != nullptr)
    {
        if (t4eof(selected))
            noted = at_end;
        else if (b4leaf(t4block(selected)))
        {
            const uint8_t* entry = t4key_data(selected);
            std::memcpy(&hub->saved_key.rec_no, entry, 4);
            std::memcpy(hub->saved_key.value, entry + 4, selected->header.key_len);
            noted = at_key;
        }
    }

    // The trees may have moved: roots are read again before the next descent,
    // and no block image kept from before is trusted.
    i4cache_drop(index);
    int16_t result = 0;
    if (t4free_all(directory) < 0) result = -1;
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
    {
        if (t4free_all(tag) < 0) result = -1;
        if (tag != directory) tag->header.root = -1;
    }
    if (result < 0) return -1;

    if (noted == at_key)
    {
        SAVED4KEY saved = hub->saved_key;
        if (t4go(selected, saved.value, saved.rec_no) < 0) return -1;
    }
    else if (noted == at_end)
    {
        if (t4go_eof(selected) < 0) return -1;
    }
    return 0;
}

int16_t t4version_check(TAG4* tag, int16_t keep_position, int16_t accept)
{
    if (tag->index->file.do_buffer) return 0;
    return i4version_check(tag->index, keep_position, accept);
}

// ---- blocks -----------------------------------------------------------------------

// ---- tags by name -------------------------------------------------------------------

TAG4* i4tag(INDEX4* index, const char* name)
{
    char wanted[11];
    u4ncpy(wanted, name, sizeof wanted);
    c4upper(wanted);
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        if (std::strcmp(tag->alias, wanted) == 0) return tag;
    if (index->hub->tag_name_error) e4(index->hub, e4tag_name, name);
    return nullptr;
}

int16_t i4is_production(INDEX4* index)
{
    DATA4* data = index->data;
    if (data->index_flag == 0) return 0;
    char bare[name_max + 1];
    u4name_piece(bare, sizeof bare, index->file.name, 0, 0);
    return std::strcmp(bare, data->alias) == 0 ? 1 : 0;
}
