// file4.cpp: FILE4 opening, creating, closing, reading, writing, length,
// flushing and locking on top of the DOS file services (platform/dosfile.h).
// Every operation reports through the FILE4's HUB4 and, while that HUB4's
// error code is negative, returns at once without touching the disk (except
// file4close, file4len_set and file4flush, which still release and write out
// what they must). The states of a FILE4 are described in file4.h.

#include "engine/base/file4.h"

#include "engine/base/jnl4.h"

#include "platform/dosfile.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr const char* file_name_label = "File Name:";

bool error_pending(const HUB4* hub)
{
    return hub != nullptr && e4pending(hub);
}

// A FILE4 filled with zeros, its HUB4 set and no handle: the state from which
// opening and creating start and to which closing returns.
void reset(FILE4* file, HUB4* hub)
{
    std::memset(file, 0, sizeof *file);
    file->hub = hub;
    file->handle = -1;
}

// A work file that so far lives only in the cache (file4temp while it runs).
bool cache_only(const FILE4* file)
{
    return file->hub != nullptr && file->handle < 0 && file->on_disk == 0 && file->is_temp;
}

// The name handed to the error calls for this file.
const char* shown_name(const FILE4* file)
{
    return file->name != nullptr ? file->name : "Unknown Name";
}

// Takes a private copy of `name` for the FILE4, through `alloc`.
bool copy_name(FILE4* file, const char* name, void* (*alloc)(HUB4*, int32_t))
{
    const size_t n = std::strlen(name);
    char* copy = static_cast<char*>(alloc(file->hub, static_cast<int32_t>(n + 1)));
    if (copy == nullptr) return false;
    std::memcpy(copy, name, n + 1);
    file->name = copy;
    file->name_owned = 1;
    return true;
}
} // namespace

int16_t file4create(FILE4* file, HUB4* hub, const char* name, int16_t keep_name)
{
    reset(file, hub);
    if (e4pending(hub)) return -1;
    hub->error_code = 0;

    // Deny-write keeps others from writing while we build the file; under
    // safety an existing name (in any case of its letters) is never touched.
    const uint16_t share = hub->exclusive ? dos4deny_write : dos4deny_none;
    const int16_t handle =
        dos4create(name, share, hub->safety ? dos4create_new : dos4create_truncate);
    if (handle < 0)
    {
        if (hub->create_error) return e4describe(hub, e4create, file_name_label, name);
        hub->error_code = r4no_create;
        return r4no_create;
    }
    file->handle = handle;

    if (keep_name)
    {
        if (!copy_name(file, name, u4alloc_er))
        {
            dos4close(handle);
            file->handle = -1;
            return e4memory;
        }
    }
    else
        file->name = name;

    file->is_exclusive = hub->exclusive ? 1 : 0;
    file->on_disk = 1;
    file->unsynced = 1; // a new file is committed at its first flush even if empty
    return 0;
}

int16_t file4open(FILE4* file, HUB4* hub, const char* name, int16_t keep_name)
{
    if (e4pending(hub)) return -1;
    reset(file, hub);
    hub->error_code = 0;

    // The read-only attribute decides before the setting; a missing file falls
    // through to the open, which then fails.
    const int16_t attrib = dos4get_attrib(name);
    const bool read_only =
        (attrib >= 0 && (attrib & dos4attr_read_only) != 0) || hub->read_only == 1;
    const uint16_t access = read_only ? dos4access_read : dos4access_read_write;
    const uint16_t share = hub->exclusive ? dos4deny_all : dos4deny_none;
    const int16_t handle = dos4open(name, access | share);
    if (handle < 0)
    {
        if (hub->open_error) return e4describe(hub, e4open, file_name_label, name);
        hub->error_code = r4no_open;
        return r4no_open;
    }
    file->handle = handle;
    file->is_read_only = read_only ? 1 : 0;

    if (keep_name)
    {
        if (!copy_name(file, name, u4alloc_free))
        {
            dos4close(handle);
            file->handle = -1;
            return e4(hub, e4memory, nullptr);
        }
    }
    else
        file->name = name;

    file->is_exclusive = hub->exclusive ? 1 : 0;
    file->on_disk = 1;
    return 0;
}

// A zero-filled FILE4 that was never opened has handle 0 but no HUB4; it is
// as closed as one whose handle is -1.
int16_t file4open_test(const FILE4* file)
{
    return (file != nullptr && file->hub != nullptr && file->handle >= 0) ? 1 : 0;
}

int16_t file4close(FILE4* file)
{
    if (file == nullptr) return 0;
    HUB4* hub = file->hub;
    if (!file4open_test(file) && !cache_only(file)) return error_pending(hub) ? -1 : 0;

    if (file->on_disk)
    {
        file4optimize(file, 0, 0);
        // Blocks that could not be written (the failure is reported) must not
        // outlive the FILE4 they point at.
        if (file->opt_type != opt4none) opt4file_forget(file);
        if (dos4close(file->handle) < 0) e4(hub, e4close, shown_name(file));
        file->handle = -1;
        if (file->is_temp && file->name != nullptr) u4remove(file->name);
    }
    else
    {
        file4len_set(file, 0);
        file4optimize(file, 0, 0);
        if (file->opt_type != opt4none) opt4file_forget(file);
    }

    if (file->name_owned) u4free(const_cast<char*>(file->name));
    reset(file, nullptr);
    return error_pending(hub) ? -1 : 0;
}

uint16_t file4read(FILE4* file, int32_t pos, void* buffer, uint16_t len)
{
    if (error_pending(file->hub)) return 0;
    if (file->do_buffer) return opt4file_read(file, pos, buffer, len);

    // A position DOS cannot seek to is the seek that "does not land there".
    if (pos < 0)
    {
        file4read_error(file);
        return 0;
    }
    const int32_t n = dos4read_at(file->handle, static_cast<uint32_t>(pos), buffer, len);
    if (n < 0)
    {
        file4read_error(file);
        return 0;
    }
    return static_cast<uint16_t>(n);
}

int16_t file4read_all(FILE4* file, int32_t pos, void* buffer, uint16_t len)
{
    if (error_pending(file->hub)) return -1;
    const uint16_t n = file4read(file, pos, buffer, len);
    if (error_pending(file->hub)) return file->hub->error_code;
    if (n != len) return file4read_error(file);
    return 0;
}

int16_t file4read_error(FILE4* file)
{
    return e4describe(file->hub, e4read, file_name_label, file->name);
}

int16_t file4write(FILE4* file, int32_t pos, const void* data, uint16_t len)
{
    HUB4* hub = file->hub;
    if (error_pending(hub)) return -1;
    if (file->is_read_only) return e4(hub, e4parm, "Attempt to write to a read-only file");
    file->changes++;

    if (file->do_buffer)
    {
        if (opt4file_write(file, pos, len, data, file->buffer_writes) < len)
        {
            // A failure inside the cache (a block it could not write out or
            // read in) has been reported already.
            if (e4pending(hub)) return hub->error_code;
            return e4(hub, e4write, shown_name(file));
        }
        if (file->write_opt && file->buffer_writes) return 0;
    }

    if (!file->on_disk)
    {
        // A work file held in the cache must exist on disk before the cache
        // writes to it.
        hub->opt.moving_to_disk = 1;
        const int16_t rc = file4temp(file, hub, const_cast<char*>(file->name), 1);
        hub->opt.moving_to_disk = 0;
        if (rc < 0) return rc;
    }

    if (pos < 0) return e4(hub, e4write, shown_name(file));
    if (file->journal != nullptr)
        if (int16_t rc = jnl4before_write(file, pos, len)) return rc > 0 ? 0 : rc; // 1: left out
    file->unsynced = 1;
    const int32_t n = dos4write_at(file->handle, static_cast<uint32_t>(pos), data, len);
    if (n != static_cast<int32_t>(len)) return e4(hub, e4write, shown_name(file));

    // A commit that fails has reported its error: pass it on rather than
    // calling the write a success.
    if (hub->flush_writes)
    {
        const int16_t rc = file4flush(file);
        if (rc < 0) return rc;
    }
    return 0;
}

int32_t file4len(FILE4* file)
{
    if (error_pending(file->hub)) return -1;
    if (cache_only(file) && file->len < 0) return 0;
    if (file->do_buffer && file->len >= 0) return file->len;
    const int32_t len = dos4length(file->handle);
    if (len < 0) return e4(file->hub, e4len, shown_name(file));
    return len;
}

int16_t file4len_set(FILE4* file, int32_t new_len)
{
    HUB4* hub = file->hub;
    if (hub->error_code > 0 && hub->error_code < 200) return -1;
    if (file->is_read_only)
        return e4(hub, e4parm, "Attempt to change file length of a read-only file");
    file->changes++;

    if (file->do_buffer && new_len >= 0)
    {
        // Whatever the cache holds from the new end on goes, whether or not
        // it knows the old length (a file of unknown length may still have
        // blocks cached up to the disk's end).
        opt4file_delete(file, new_len, INT32_MAX);
        if (file->write_opt && file->buffer_writes)
        {
            file->len = new_len;
            // Growing waits for the next flush. Bytes the disk holds beyond
            // the new end go now: held back, they would come back as stale
            // contents once the file grows again.
            if (!file->on_disk || dos4length(file->handle) <= new_len) return 0;
        }
    }
    if (cache_only(file)) return 0; // nothing on disk to resize
    if (file->journal != nullptr && new_len >= 0)
        if (int16_t rc = jnl4before_size(file, new_len)) return rc > 0 ? 0 : -1; // 1: left out

    file->unsynced = 1;
    if (new_len < 0 || dos4set_size(file->handle, static_cast<uint32_t>(new_len)) < 0)
    {
        e4describe(hub, e4len_set, file_name_label, file->name);
        return -1;
    }
    return 0;
}

int16_t file4low_flush(FILE4* file, int16_t do_free)
{
    HUB4* hub = file->hub;
    if (file->do_buffer == 1)
    {
        int16_t rc = opt4file_flush_list(file, opt4file_find_list(file), do_free);
        if (hub->opt.write_file == file && opt4flush_write_buffer(&hub->opt) != 0) rc = -1;
        if (rc == 0 && file->len >= 0)
        {
            // Compare what the disk holds with what the cache says, bypassing it.
            file->do_buffer = 0;
            if (file->on_disk && dos4length(file->handle) != file->len)
                file4len_set(file, file->len);
            file->do_buffer = 1;
        }
        if (rc != 0) return rc;
    }

    if (file->handle < 0 || !file->on_disk || !file->unsynced) return 0;
    if (dos4commit(file->handle) < 0) return e4(hub, e4opt_flush, nullptr);
    file->unsynced = 0;
    return 0;
}

int16_t file4flush(FILE4* file)
{
    HUB4* hub = file->hub;
    const int16_t saved = e4set(hub, 0);
    const int16_t rc = file4low_flush(file, 0);
    if (saved != 0) e4set(hub, saved);
    return rc;
}

int16_t file4refresh(FILE4* file)
{
    file->changes++;
    if (!file->do_buffer || file->is_exclusive || file->is_read_only) return 0;
    const int16_t rc = file4low_flush(file, 1);
    file->len = -1;
    return rc;
}

namespace
{
// file4lock and file4lock_shared: `shared` takes the shared (read) lock of
// the range, which any number of programs hold at once and which keeps
// every exclusive lock of it out.
int16_t lock_range(FILE4* file, int32_t pos, int32_t len, bool shared)
{
    if (file->is_exclusive) return 0;
    HUB4* hub = file->hub;
    if (error_pending(hub)) return -1;
    file->changes++;

    // A lock held elsewhere is waited for in the kernel's queue of waiters,
    // as long as the context's settings allow.
    const uint32_t at = static_cast<uint32_t>(pos);
    const uint32_t n = static_cast<uint32_t>(len);
    const int32_t wait = u4lock_wait(hub);
    const int16_t rc = shared ? dos4lock_shared_wait(file->handle, at, n, wait)
                              : dos4lock_wait(file->handle, at, n, wait);
    if (rc == 0 || rc == -dos4invalid_function) // no file sharing: nothing to lock
        return 0;
    if (rc != -dos4access_denied) return e4(hub, e4lock, shown_name(file));
    return r4locked;
}
} // namespace

int16_t file4lock(FILE4* file, int32_t pos, int32_t len)
{
    // A handle opened for reading only cannot hold an exclusive lock: its
    // lock is the shared one, which keeps writers out just as well.
    return lock_range(file, pos, len, file->is_read_only != 0);
}

int16_t file4lock_shared(FILE4* file, int32_t pos, int32_t len)
{
    return lock_range(file, pos, len, true);
}

int16_t file4unlock(FILE4* file, int32_t pos, int32_t len)
{
    if (file->is_exclusive) return 0;
    HUB4* hub = file->hub;
    if (error_pending(hub)) return -1;
    file->changes++;
    file4set_write_opt(file, 0);
    const int16_t rc =
        dos4unlock(file->handle, static_cast<uint32_t>(pos), static_cast<uint32_t>(len));
    if (rc < 0 && rc != -dos4invalid_function) return e4(hub, e4unlock, shown_name(file));
    return 0;
}
