// file4temp.cpp: work files with generated names (file4temp) and the
// replacement of one file's contents by another's (file4replace, used when a
// memo file is compacted). Both know the read/write cache only through the
// FILE4 fields and the calls declared in file4.h and base4.h.

#include "engine/base/file4.h"

#include "platform/dosfile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
constexpr int temp_attempts = 100;
constexpr size_t temp_name_size = 13; // "TEMPnnnn.TMP" and its NUL

// The cache fields of a FILE4, kept across the re-creation of a work file.
struct CacheState
{
    LINK4 link;
    int32_t hash_init;
    int32_t len;
    uint8_t opt_type;
    uint8_t buffer_writes;
    int16_t do_buffer;
    uint8_t write_opt;
};

CacheState save_cache(const FILE4* f)
{
    return CacheState{f->link,          f->hash_init, f->len,      f->opt_type,
                      f->buffer_writes, f->do_buffer, f->write_opt};
}

void restore_cache(FILE4* f, const CacheState& s)
{
    f->link = s.link;
    f->hash_init = s.hash_init;
    f->len = s.len;
    f->opt_type = s.opt_type;
    f->buffer_writes = s.buffer_writes;
    f->do_buffer = s.do_buffer;
    f->write_opt = s.write_opt;
}

// Registers a work file with the cache as class 3 with write-behind forced on
// for the call.
void register_work_file(FILE4* file, HUB4* hub)
{
    const int16_t saved = hub->optimize_write;
    hub->optimize_write = 1;
    file4optimize(file, 1, opt4other);
    hub->optimize_write = saved;
}

bool cache_running(const HUB4* hub)
{
    return hub->opt.buffer_count != 0;
}
} // namespace

int16_t file4temp(FILE4* file, HUB4* hub, char* name_buffer, int16_t auto_remove)
{
    const bool cached = auto_remove && cache_running(hub);
    const bool moving = cached && hub->opt.moving_to_disk;
    if (cached && !moving)
    {
        // Nothing on disk until the cache has to write the file out.
        std::memset(file, 0, sizeof *file);
        file->hub = hub;
        file->handle = -1;
        file->is_temp = 1;
        file->is_exclusive = 1;
        file->name = name_buffer;
        register_work_file(file, hub);
        return 0;
    }
    CacheState saved{};
    // A work file moving to the disk stays in the cache's lists (and its
    // blocks point at it) whatever happens here: when no file can be made
    // it must come back as it was, not as the zeros a failed create leaves.
    const FILE4 before = *file;
    if (moving) saved = save_cache(file);

    char local[temp_name_size];
    char* name = name_buffer != nullptr ? name_buffer : local;
    int attempt = 0;
    for (; attempt < temp_attempts; ++attempt)
    {
        // One name per second: the next try waits for the clock to move on.
        dos4wait_next_second();
        std::snprintf(name, temp_name_size, "TEMP%04u.TMP",
                      static_cast<unsigned>(dos4time()) % 10000u);
        const int16_t create_error = hub->create_error;
        const int16_t exclusive = hub->exclusive;
        hub->create_error = 0;
        hub->exclusive = 1;
        const int16_t rc = file4create(file, hub, name, name_buffer == nullptr);
        hub->create_error = create_error;
        hub->exclusive = exclusive;
        if (rc < 0)
        {
            if (moving) *file = before;
            return -1;
        }
        if (rc == 0) break;
    }
    if (attempt == temp_attempts)
    {
        if (moving) *file = before;
        return e4(hub, e4create, "Temporary Working File");
    }

    if (auto_remove)
    {
        file->is_temp = 1;
        if (moving)
            restore_cache(file, saved);
        else if (cache_running(hub))
            register_work_file(file, hub);
    }
    return 0;
}

int16_t file4replace(FILE4* keep, FILE4* other)
{
    HUB4* hub = keep->hub;
    if (e4pending(hub)) return -1;
    if (keep->is_read_only || other->is_read_only)
        return e4(hub, e4parm, "Attempt to replace to a read-only file");

    // A file kept by a journal is copied into, so its old bytes are journaled.
    if (keep->is_exclusive && keep->journal == nullptr)
    {
        // Exchange the files on disk: the old one is closed and removed under
        // the kept name, the new one renamed to it and opened again.
        const char* kept_name = keep->name;
        const uint8_t kept_temp = keep->is_temp;
        const uint8_t kept_owned = keep->name_owned;
        const uint8_t kept_class = keep->opt_type;
        const std::string new_name = other->name != nullptr ? other->name : "";
        // The new file takes the kept file's name as it is spelled on disk.
        char kept_host[dos4path_max + 1];
        if (dos4path(kept_name, kept_host, sizeof kept_host) < 0) return -1;
        if (other->name_owned) u4free(const_cast<char*>(other->name));

        const int16_t handle = keep->handle;
        keep->handle = other->handle;
        other->handle = handle;
        other->name = kept_name;
        other->name_owned = 0;
        other->is_temp = 1;
        keep->is_temp = 0;
        keep->name_owned = 0;

        int16_t rc = 0;
        if (file4close(other) < 0) rc = -1;
        if (file4close(keep) < 0) rc = -1;
        if (rc == 0 && u4rename(new_name.c_str(), kept_host) < 0) rc = -1;
        if (rc == 0 && file4open(keep, hub, kept_name, 0) != 0) rc = -1;
        if (rc < 0)
        {
            if (kept_owned) u4free(const_cast<char*>(kept_name));
            return -1;
        }
        keep->is_temp = kept_temp;
        keep->name_owned = kept_owned;
        if (kept_class != opt4none && file4optimize(keep, hub->optimize, kept_class) < 0) return -1;
        return 0;
    }

    // Copy the contents; the cache stays out of the way meanwhile. The kept
    // file is emptied only once there is a buffer to copy with, and the work
    // file is removed only after a complete copy: when the copy fails, the new
    // contents stay on disk under the work file's name, so nothing is lost.
    const bool was_running = hub->opt_started && cache_running(hub);
    d4opt_suspend(hub);

    int32_t size = hub->opt_buffer_size;
    char* buffer = nullptr;
    while (size >= 2048 && (buffer = static_cast<char*>(u4alloc(size))) == nullptr)
        size -= 2048;
    if (buffer == nullptr)
    {
        size = 100;
        buffer = static_cast<char*>(u4alloc_er(hub, size));
    }

    int16_t rc = buffer == nullptr ? -1 : 0;
    const int32_t len = rc == 0 ? file4len(other) : -1;
    if (len < 0) rc = -1;
    if (rc == 0 && file4len_set(keep, 0) < 0) rc = -1;
    for (int32_t pos = 0; rc == 0 && pos < len;)
    {
        const uint16_t n = static_cast<uint16_t>(len - pos < size ? len - pos : size);
        if (file4read_all(other, pos, buffer, n) != 0 || file4write(keep, pos, buffer, n) != 0)
            rc = -1;
        pos += n;
    }

    other->is_temp = rc == 0 ? 1 : 0;
    file4close(other);
    u4free(buffer);
    if (was_running) d4opt_restart(hub);
    return rc;
}
