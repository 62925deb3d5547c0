// i4reindex.cpp: the whole-file index operations of reindex4.h over the build
// of r4build.cpp: rebuilding the tags of an open index (i4rebuild), creating
// an index file from tag definitions (i4create_file), adding a tag
// (i4tag_build) and finishing an interrupted build from its journal
// (i4repair); the table layer's i4reindex, i4create, i4tag_add and
// i4open_repair write a pending record first and call them. Each runs the build's steps in order
// (r4internal.h): collect the keys, write the journal, set the mark, write the file; a failure
// before the mark leaves the old file as it was.
#include "engine/index/r4internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

// The longest name accepted, without its closing zero. Buffers for index_name are therefore
// name_max + 1 bytes, 258.
constexpr int32_t name_max = 257;
constexpr uint8_t tag_options = 0x60; // compact, compound: every tag header of a new file

bool cache_running(const HUB4* hub)
{
    return hub->opt_started && hub->opt.buffer_count != 0;
}

bool compound(const INDEX4* index)
{
    // The option is compared as a value, not tested as a bit: 0x60 and 0xE0 count as compound,
    // 0x20 is a compact single-tag file.
    return index->directory->header.options >= i4opt_compound;
}

// The index file's name: the given name (CDX added when it has none), or the
// data file's name with CDX. False when it does not fit.
bool index_name(DATA4* data, const char* name, char* buffer)
{
    const char* source = name != nullptr ? name : data->file.name;
    if (source == nullptr || std::strlen(source) > name_max)
    {
        e4describe(data->hub, e4open, "File Name:", source != nullptr ? source : "");
        return false;
    }
    std::strcpy(buffer, source);
    // The last argument is 1 only for the data file's name, whose own extension has to give way:
    // PEOPLE.DBF becomes PEOPLE.CDX. A given name keeps the extension it has.
    u4name_ext(buffer, name_max + 1, "CDX", name == nullptr ? 1 : 0);
    return true;
}

// Runs the build's steps. 0, 20, or a negative code.
int16_t run_build(R4BUILD* build)
{
    int16_t rc = r4build_collect(build);
    if (rc == 0) rc = r4build_journal(build);
    if (rc == 0) rc = r4build_mark(build);
    if (rc == 0) rc = r4build_write(build);
    // Once the mark is set the journal has to stay, because i4open_repair reads the tag
    // definitions from it. Before the mark the old file still counts, so the journal is taken
    // back.
    if (rc != 0 && !build->marked) r4build_undo_journal(build);
    return rc;
}

// Puts the data file's record buffer back on the record it held.
void restore_record(DATA4* data, int32_t recno)
{
    if (e4pending(data->hub)) return;
    if (recno >= 1 && recno <= d4reccount(data))
        d4go_record(data, recno);
    else
        data->recno = -1;
}

int16_t free_blocks(INDEX4* index)
{
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        if (t4free_all(tag) < 0) return -1;
    // In a single-tag file the directory is that one tag, which the loop has already freed. Only a
    // compound file has a directory tree of its own to drop.
    if (compound(index) && t4free_all(index->directory) < 0) return -1;
    // Kept images are found by block position. After the rebuild the same positions hold other
    // blocks, so an old image left here would be taken for the new tree.
    i4cache_drop(index);
    return 0;
}

// The build record of an open index with every tag added.
int16_t build_of_index(R4BUILD* build, INDEX4* index)
{
    const bool is_compound = compound(index);
    if (r4build_init(build, index->data, &index->file, index, is_compound ? 1 : 0) != 0) return -1;
    if (is_compound)
    {
        const TAG4* d = index->directory;
        build->dir_options = d->header.options;
        build->dir_signature = d->header.signature;
    }
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        if (r4build_add_tag(build, tag) < 0) return -1;
    build->version = index->file.is_exclusive ? index->version_seen : index->version_seen + 1;
    return 0;
}

// Opens the tag whose header was written at header_pos and puts it among the
// index's tags in the directory's order (by name). 0 or -1.
int16_t link_tag(INDEX4* index, int32_t header_pos, const char* name, TAG4** added)
{
    HUB4* hub = index->hub;
    TAG4* tag = static_cast<TAG4*>(mem4alloc(hub->tag_pool));
    if (tag == nullptr) return e4(hub, e4memory, nullptr);
    if (t4init(tag, index, header_pos, name) < 0)
    {
        expr4free(tag->expr);
        expr4free(tag->filter);
        mem4free(hub->tag_pool, tag);
        return -1;
    }
    TAG4* after = nullptr;
    for (TAG4* on = static_cast<TAG4*>(l4first(&index->tags)); on != nullptr;
         on = static_cast<TAG4*>(l4next(&index->tags, on)))
        if (std::strcmp(on->alias, tag->alias) > 0)
        {
            after = on;
            break;
        }
    if (after != nullptr)
        l4add_before(&index->tags, after, tag);
    else
        l4add(&index->tags, tag);
    *added = tag;
    return 0;
}

// Rebuilds an open index, with `extra` (none: nothing) as one more tag. The
// result of the build; the new tag, when one was added, in *added.
int16_t rebuild(INDEX4* index, const TAG4INFO* extra, TAG4** added)
{
    HUB4* hub = index->hub;
    DATA4* data = index->data;
    if (!compound(index) && index->tags.n_link > 1)
        return e4describe(hub, e4index, "Corrupt IDX FoxPro index file");
    if (extra != nullptr && !compound(index))
        return e4describe(hub, e4parm, "Creating Tag", extra->name, "A single-tag index file");
    if (free_blocks(index) < 0) return -1;
    const int32_t recno = data->recno;

    R4BUILD build;
    int16_t rc = build_of_index(&build, index);
    if (rc == 0 && extra != nullptr) rc = r4build_add_info(&build, extra, tag_options, 1, 1);
    if (rc == 0) rc = run_build(&build);
    if (rc == 0)
    {
        r4build_update_index(&build);
        if (extra != nullptr)
        {
            char wanted[11];
            u4ncpy(wanted, extra->name, sizeof wanted);
            c4upper(wanted);
            int32_t header_pos = -1;
            for (int16_t i = 0; i < build.count; ++i)
                if (std::strcmp(build.tags[i].name, wanted) == 0)
                    header_pos = build.tags[i].header_pos;
            rc = link_tag(index, header_pos, wanted, added);
        }
    }
    else if (build.marked)
        r4index_forget(index);
    if (r4build_free(&build) < 0 && rc == 0) rc = -1;
    restore_record(data, recno);
    return rc;
}

// The directory of an index whose tags all sit in one block, root and leaf,
// rewritten with the tag `name` at header_pos among them, into image. True
// when the directory is such a block and the new one fits it; *dir_pos its
// position.
bool directory_with(INDEX4* index, const char* name, int32_t header_pos, uint8_t* image,
                    int32_t* dir_pos)
{
    uint8_t bytes[i4block_size];
    if (i4read(index, 0, bytes, 16) != 16) return false;
    const int32_t root = static_cast<int32_t>(x4get32(bytes));
    if (root < i4header_size || root % i4block_size != 0 ||
        i4read(index, root, bytes, i4block_size) != i4block_size)
        return false;
    // Attribute 3 (root and leaf), one key for each open tag.
    // A leaf holds fewer entries than this.
    constexpr int32_t most = i4block_size / 2;
    const int32_t tag_count = index->tags.n_link;
    if (x4get16(bytes) != 3 || x4get16(bytes + 2) != tag_count || tag_count >= most) return false;
    R4DIR_ENTRY entries[most];
    int16_t n = 0;
    bool placed = false;
    for (TAG4* on = static_cast<TAG4*>(l4first(&index->tags)); on != nullptr;
         on = static_cast<TAG4*>(l4next(&index->tags, on)))
    {
        if (!placed && std::strcmp(on->alias, name) > 0)
        {
            entries[n++] = {name, header_pos};
            placed = true;
        }
        entries[n++] = {on->alias, on->header_pos};
    }
    if (!placed) entries[n++] = {name, header_pos};
    if (r4directory_leaf(image, entries, n) != 0) return false;
    *dir_pos = root;
    return true;
}

// Adds a tag by building it alone past the end of the file and then naming
// it in the directory: one block rewritten in place (and the change counter
// when the file is shared), after the new tag is committed. A stop before
// that block is written leaves the file as it was, with blocks past its end
// that nothing names; after it, the file with the tag. 0, 20 or negative;
// 1 when the directory is not one block with room for the name (the caller
// rebuilds the file instead); nothing is changed then.
int16_t add_alone(INDEX4* index, const TAG4INFO* info, TAG4** added)
{
    HUB4* hub = index->hub;
    DATA4* data = index->data;
    if (!compound(index)) return 1;
    if (i4update(index) < 0 || free_blocks(index) < 0) return -1;
    const int32_t len = file4len(&index->file);
    if (len < 0) return -1;
    const int32_t start = static_cast<int32_t>((std::max(len, index->file_end) + i4block_size - 1) /
                                               i4block_size * i4block_size);
    char name[11];
    u4ncpy(name, info->name != nullptr ? info->name : "", sizeof name);
    c4upper(name);
    uint8_t image[i4block_size];
    int32_t dir_pos = 0;
    if (!directory_with(index, name, start, image, &dir_pos)) return 1;
    const int32_t recno = data->recno;

    R4BUILD build;
    int16_t rc = r4build_init(&build, data, &index->file, index, 1);
    if (rc == 0) rc = r4build_add_info(&build, info, tag_options, 1, 1);
    if (rc == 0) rc = r4build_collect(&build);
    if (rc == 0) rc = r4build_write_alone(&build, start);
    const uint32_t version =
        index->file.is_exclusive ? index->version_seen : index->version_seen + 1;
    bool linked = false;
    if (rc == 0)
    {
        // One block, written whole or not at all; the change counter after it.
        rc = file4write(&index->file, dir_pos, image, i4block_size) < 0 ? -1 : 0;
        linked = rc == 0;
        if (rc == 0 && version != index->version_seen)
        {
            uint8_t bytes[4];
            x4put32_be(bytes, version);
            rc = file4write(&index->file, 8, bytes, sizeof bytes) < 0 ? -1 : 0;
        }
        if (rc == 0) rc = file4flush(&index->file) < 0 ? -1 : 0;
    }
    if (linked)
    {
        index->file_end = build.end;
        index->version_seen = version;
        index->directory->header.version = version;
        i4cache_drop(index);
        if (rc == 0) rc = link_tag(index, start, name, added);
    }
    else
    {
        // Nothing names what was written past the old end: it goes.
        const int16_t saved = e4set(hub, 0);
        file4len_set(&index->file, len);
        e4set(hub, saved);
    }
    if (r4build_free(&build) < 0 && rc == 0) rc = -1;
    restore_record(data, recno);
    return rc;
}

// Runs fn with the cache suspended when it runs.
template <typename F> int16_t without_cache(HUB4* hub, F fn)
{
    hub->opt_activity |= opt4act_build;
    const bool running = cache_running(hub);
    if (running) d4opt_suspend(hub);
    const int16_t rc = fn();
    if (running) d4opt_restart(hub);
    return rc;
}

// Holds the data file still while its records are read: its whole-file lock
// unless the file is exclusive or that lock is held already. 0, a lock
// result, or negative; *took tells whether the lock was taken here.
int16_t hold_data(DATA4* data, bool* took)
{
    *took = false;
    if (data->file.is_exclusive || data->file_locked) return 0;
    const int16_t rc = d4lock_file_data(data);
    if (rc == 0) *took = true;
    return rc;
}

// Reads a journal (layout in reindex4.h) into the tags of a build. 0, or the
// result of reporting it unreadable.
int16_t read_journal(R4BUILD* build, FILE4* file, const uint8_t* mark)
{
    HUB4* hub = build->hub;
    const int32_t pos = static_cast<int32_t>(x4get32(mark + 24));
    const int32_t len = static_cast<int32_t>(x4get32(mark + 28));
    const int32_t file_len = file4len(file);
    if (file_len < 0) return -1;
    auto unreadable = [&]()
    {
        return e4describe(hub, e4index, i4internal::corrupt_text, file->name,
                          "rebuild journal unreadable");
    };
    if (pos < i4block_size || len < 20 || len > r4journal_max || pos > file_len - len)
        return unreadable();
    uint8_t* j = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(len), 1));
    if (j == nullptr) return e4(hub, e4memory, nullptr);
    int16_t rc = 0;
    for (int32_t done = 0; rc == 0 && done < len; done += 32768)
        rc = file4read_all(file, pos + done, j + done,
                           static_cast<uint16_t>(len - done < 32768 ? len - done : 32768));
    if (rc != 0)
    {
        std::free(j);
        return -1;
    }
    bool good =
        std::memcmp(j, r4journal_magic, 8) == 0 && x4get32(j + 12) == static_cast<uint32_t>(len);
    good = good && x4fnv1a(j, static_cast<uint64_t>(len - 4)) == x4get32(j + len - 4);
    const uint16_t count = good ? x4get16(j + 8) : 0;
    if (good)
    {
        build->compound = j[10] ? 1 : 0;
        build->dir_options = j[11];
        good = count > 0 && (build->compound || count == 1);
    }
    int32_t at = 16;
    for (uint16_t i = 0; good && i < count; ++i)
    {
        if (at + 16 > len - 4)
        {
            good = false;
            break;
        }
        char name[11];
        std::memcpy(name, j + at, 10);
        name[10] = 0;
        for (int k = 9; k >= 0 && name[k] == ' '; --k)
            name[k] = 0;
        const uint8_t options = j[at + 10];
        const uint8_t signature = j[at + 11];
        const uint16_t descending = x4get16(j + at + 12);
        at += 14;
        char expr[256] = {0}, filter[256] = {0};
        const uint16_t e = x4get16(j + at);
        if (e == 0 || e > 255 || at + 2 + e + 2 > len - 4)
        {
            good = false;
            break;
        }
        std::memcpy(expr, j + at + 2, e);
        at += 2 + e;
        const uint16_t f = x4get16(j + at);
        if (f > 255 || at + 2 + f > len - 4)
        {
            good = false;
            break;
        }
        std::memcpy(filter, j + at + 2, f);
        at += 2 + f;
        const TAG4INFO info{name, expr, filter, static_cast<int16_t>(options & i4opt_unique),
                            static_cast<int16_t>(descending)};
        const uint8_t base = static_cast<uint8_t>(options & ~(i4opt_unique | i4opt_filter));
        if (r4build_add_info(build, &info, base, signature, 0) < 0)
        {
            std::free(j);
            return -1;
        }
        // The word as it was, not only whether it is set.
        for (int16_t t = 0; t < build->count; ++t)
            if (std::strcmp(build->tags[t].name, name) == 0) build->tags[t].descending = descending;
    }
    std::free(j);
    if (!good) return unreadable();
    return 0;
}

} // namespace

int16_t i4rebuild(INDEX4* index)
{
    if (index == nullptr) return -1;
    HUB4* hub = index->hub;
    if (e4pending(hub)) return -1;
    return without_cache(hub,
                         [&]() -> int16_t
                         {
                             const int16_t rc = i4lock(index);
                             if (rc != 0) return rc;
                             return rebuild(index, nullptr, nullptr);
                         });
}

INDEX4* i4create_file(DATA4* data, const char* name, const TAG4INFO* tags)
{
    if (data == nullptr) return nullptr;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return nullptr;
    char file_name[name_max + 1];
    if (!index_name(data, name, file_name)) return nullptr;
    int16_t count = 0;
    while (tags != nullptr && tags[count].name != nullptr)
        ++count;
    if (count == 0)
    {
        e4describe(hub, e4parm, "Creating Index", file_name, "No tags given");
        return nullptr;
    }
    const bool production = name == nullptr;
    if (data->file.is_read_only)
    {
        e4(hub, e4parm, "Attempt to write to a read-only file");
        return nullptr;
    }
    if (production && data->index_flag == 0 && !data->file.is_exclusive)
    {
        // The flag changes the bytes every program locks records at.
        e4describe(hub, e4parm, "Creating Index", file_name,
                   "A production index needs the table opened exclusively");
        return nullptr;
    }
    if (d4index(data, file_name) != nullptr)
    {
        e4describe(hub, e4parm, "Creating Index", file_name, "Index file already open");
        return nullptr;
    }

    FILE4 file{};
    file.handle = -1;
    R4BUILD build;
    if (r4build_init(&build, data, &file, nullptr, 1) != 0)
    {
        r4build_free(&build);
        return nullptr;
    }
    int16_t rc = 0;
    for (int16_t i = 0; rc == 0 && i < count; ++i)
        rc = r4build_add_info(&build, &tags[i], tag_options, 1, 1);
    if (rc != 0)
    {
        r4build_free(&build);
        return nullptr;
    }
    const int32_t recno = data->recno;
    // Made for this program alone while it is built; opened as the context
    // says afterwards.
    const int16_t exclusive = hub->exclusive;
    hub->exclusive = 1;
    rc = file4create(&file, hub, file_name, 1);
    hub->exclusive = exclusive;
    if (rc != 0)
    {
        r4build_free(&build);
        return nullptr;
    }
    bool took = false;
    rc = hold_data(data, &took);
    if (rc == 0) rc = without_cache(hub, [&]() { return run_build(&build); });
    if (took) d4unlock_file(data);
    const int16_t saved = e4set(hub, 0);
    file4close(&file);
    if (rc != 0) u4remove(file_name);
    e4set(hub, saved);
    r4build_free(&build);
    if (rc != 0)
    {
        if (rc > 0 && !e4pending(hub)) hub->error_code = rc;
        return nullptr;
    }
    if (production && data->index_flag == 0)
    {
        // The newer tables keep their other flags (memo file, container) beside it.
        const uint8_t flag = data->vfp ? static_cast<uint8_t>(data->table_flags | d4flag_index) : 1;
        if (file4write(&data->file, d4hdr_index_flag, &flag, 1) < 0) return nullptr;
        data->table_flags = flag;
        data->index_flag = 1;
    }
    restore_record(data, recno);
    return i4open(data, name);
}

TAG4* i4tag_build(INDEX4* index, const TAG4INFO* info)
{
    if (index == nullptr || info == nullptr) return nullptr;
    HUB4* hub = index->hub;
    if (e4pending(hub)) return nullptr;
    TAG4* added = nullptr;
    const int16_t rc = without_cache(hub,
                                     [&]() -> int16_t
                                     {
                                         const int16_t alone = add_alone(index, info, &added);
                                         return alone == 1 ? rebuild(index, info, &added) : alone;
                                     });
    if (rc > 0 && !e4pending(hub)) hub->error_code = rc;
    return rc == 0 ? added : nullptr;
}

INDEX4* i4repair(DATA4* data, const char* name)
{
    if (data == nullptr) return nullptr;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return nullptr;
    char file_name[name_max + 1];
    if (!index_name(data, name, file_name)) return nullptr;
    FILE4 file{};
    file.handle = -1;
    if (file4open(&file, hub, file_name, 1) != 0) return nullptr;
    uint8_t mark[32] = {0};
    const uint16_t got = file4read(&file, 0, mark, sizeof mark);
    const bool marked = !e4pending(hub) && got == sizeof mark && x4get32(mark) == 0 &&
                        std::memcmp(mark + 16, r4mark_magic, 8) == 0;
    if (!marked)
    {
        file4close(&file);
        return e4pending(hub) ? nullptr : i4open(data, name);
    }

    R4BUILD build;
    int16_t rc = r4build_init(&build, data, &file, nullptr, 1);
    if (rc == 0) rc = read_journal(&build, &file, mark);
    build.version = x4get32_be(mark + 8) + 1;
    bool locked = false, took = false;
    if (rc == 0 && !file.is_exclusive)
    {
        rc = file4lock(&file, i4lock_byte, 1);
        locked = rc == 0;
    }
    if (rc == 0) rc = hold_data(data, &took);
    const int32_t recno = data->recno;
    if (rc == 0) rc = without_cache(hub, [&]() { return run_build(&build); });
    if (took) d4unlock_file(data);
    const int16_t saved = e4set(hub, 0);
    if (locked) file4unlock(&file, i4lock_byte, 1);
    file4close(&file);
    e4set(hub, saved);
    r4build_free(&build);
    if (rc != 0)
    {
        if (rc > 0 && !e4pending(hub)) hub->error_code = rc;
        return nullptr;
    }
    restore_record(data, recno);
    return i4open(data, name);
}
