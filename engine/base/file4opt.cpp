// file4opt.cpp: registering files with the read/write cache (file4optimize)
// and their write-behind permission (file4optimize_write, file4set_write_opt).
// Registration is bookkeeping on the FILE4 and the cache's `files` list; it
// takes effect at once while the cache runs (opt.buffer_count not 0) and from
// the next start otherwise. The cache itself is described in opt4.h.

#include "engine/base/file4.h"

namespace
{
// Write-behind goes off for a file: what it held back must be on the disk
// first, and then the disk's length is right again.
int16_t stop_writing_behind(FILE4* file)
{
    if (file->do_buffer)
    {
        const int16_t rc = file4flush(file);
        if (rc != 0) return rc;
    }
    file->buffer_writes = 0;
    if (file->on_disk) file->len = -1; // a work file only in the cache keeps its length
    return 0;
}
} // namespace

int16_t file4optimize(FILE4* file, int16_t mode, int16_t opt_type)
{
    HUB4* hub = file->hub;
    OPT4& opt = hub->opt;
    if (mode == -1) mode = (file->is_exclusive || file->is_read_only) ? 1 : 0;

    if (mode == 1)
    {
        if (file->do_buffer && file->opt_type != opt4none) return 0;
        if (opt.buffer_count != 0)
        {
            file->len = -1;
            if (file->hash_init == -1)
            {
                // Files start in different hash slots, spread by their lengths.
                file->hash_init = opt.next_hash * static_cast<int32_t>(opt.block_size);
                int32_t length = file4len(file);
                if (length < 0) length = 0;
                const int32_t blocks = length / static_cast<int32_t>(opt.block_size);
                opt.next_hash = (blocks + opt.next_hash) % opt.block_count;
            }
            file->do_buffer = 1;
        }
        else
            file->hash_init = -1;
        if (file->opt_type == opt4none) l4add(&opt.files, &file->link);
        file->opt_type = static_cast<uint8_t>(opt_type);
        return file4optimize_write(file, hub->optimize_write);
    }

    if (file->opt_type == opt4none) return 0;
    const int16_t rc = file4optimize_write(file, 0);
    if (rc != 0) return rc;
    if (file4low_flush(file, 1) < 0) return e4(hub, e4opt_flush, nullptr);
    l4remove(&opt.files, &file->link);
    file->opt_type = opt4none;
    file->do_buffer = 0;
    return 0;
}

// A failed flush leaves write-behind as it was: the blocks it could not write
// are still held back.
int16_t file4optimize_write(FILE4* file, int16_t mode)
{
    if (mode == file->write_opt) return 0;
    int16_t rc = 0;
    switch (mode)
    {
    case -1:
        if (file->is_exclusive)
        {
            file->write_opt = 1;
            if (file->do_buffer) file->buffer_writes = 1;
        }
        else
        {
            rc = stop_writing_behind(file);
            if (rc == 0) file->write_opt = 0;
        }
        break;
    case 0:
        rc = stop_writing_behind(file);
        if (rc == 0) file->write_opt = 0;
        break;
    case 1:
        file->write_opt = 1;
        if (file->is_exclusive && file->do_buffer) file->buffer_writes = 1;
        break;
    default:
        break;
    }
    return rc;
}

void file4set_write_opt(FILE4* file, int16_t on)
{
    if (file->write_opt == 1) file->buffer_writes = on ? 1 : 0;
}
