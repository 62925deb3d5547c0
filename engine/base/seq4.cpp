// seq4.cpp: the sequential reader and writer. Each pairs a FILE4 with the
// caller's buffer and moves data between buffer and disk in large transfers
// that end on 1024-byte file positions: the first buffer cycle is shortened
// by the start position modulo 1024, every later one is the whole buffer.
// Buffered transfers talk to the DOS handle directly, past the read/write
// cache, which is why starting either record first writes out and drops what
// the cache holds for the file.
//
// Buffer sizes of 1 to 1023 bytes round down to nothing; rather than a reader
// that delivers nothing and a writer that never moves on, they are treated as
// unbuffered.

#include "engine/base/file4.h"
#include "engine/base/jnl4.h"

#include "platform/dosfile.h"

#include <cstring>

namespace
{
constexpr uint32_t align = 1024;
constexpr uint32_t largest_total = 0xFFFF / align * align; // 64512: fits the 16-bit fields

bool error_pending(const FILE4* file)
{
    return e4pending(file->hub);
}

uint16_t total_for(uint32_t size)
{
    if (size < align) return 0;
    if (size > largest_total) size = largest_total;
    return static_cast<uint16_t>(size / align * align);
}

// Writes out and drops what the cache holds for the file, so that direct
// transfers see and leave consistent data. A file the cache does not hold has
// nothing to write out; it gets no commit either, since a commit makes data
// durable, not visible (on Linux an fsync of a long file costs a disk flush
// for nothing). While an error is pending nothing is touched.
void flush_cache(FILE4* file)
{
    if (!error_pending(file) && file->do_buffer) file4low_flush(file, 1);
}

// Bytes from `pos` to the next 1024-byte boundary, at most `total`.
uint16_t cycle(int32_t pos, uint16_t total)
{
    return static_cast<uint16_t>(total - static_cast<uint32_t>(pos) % align);
}
} // namespace

void file4seq_read_init(FILE4SEQ_READ* seq, FILE4* file, int32_t start, void* buffer, uint32_t size)
{
    std::memset(seq, 0, sizeof *seq);
    flush_cache(file);
    const uint16_t total = buffer != nullptr ? total_for(size) : 0;
    if (total != 0)
    {
        seq->total = total;
        seq->next_read = cycle(start, total);
        seq->buffer = static_cast<char*>(buffer);
    }
    seq->pos = start;
    seq->file = file;
}

uint16_t file4seq_read(FILE4SEQ_READ* seq, void* dest, uint16_t len)
{
    FILE4* file = seq->file;
    if (error_pending(file)) return 0;
    if (seq->buffer == nullptr)
    {
        const uint16_t n = file4read(file, seq->pos, dest, len);
        seq->pos += n;
        return n;
    }

    if (len == 0) return 0;
    char* out = static_cast<char*>(dest);
    uint16_t delivered = 0;
    for (;;)
    {
        if (seq->avail == 0)
        {
            // A request that covers the whole next transfer takes it straight
            // into the destination: the same disk read, one copy less.
            const bool direct = len >= seq->next_read;
            char* into = direct ? out : seq->buffer;
            const int32_t n = seq->pos < 0
                                  ? -dos4seek_error
                                  : dos4read_at(file->handle, static_cast<uint32_t>(seq->pos), into,
                                                seq->next_read);
            if (n < 0)
            {
                file4read_error(file);
                return 0;
            }
            const bool short_read = n < seq->next_read;
            seq->pos += n;
            seq->next_read = seq->total;
            if (direct)
            {
                seq->working = seq->avail = 0;
                out += n;
                delivered = static_cast<uint16_t>(delivered + n);
                len = static_cast<uint16_t>(len - n);
                if (short_read || len == 0) // end of file, or all delivered
                    return delivered;
                continue;
            }
            seq->working = seq->avail = static_cast<uint16_t>(n);
        }
        const char* from = seq->buffer + (seq->working - seq->avail);
        if (seq->avail >= len)
        {
            std::memcpy(out, from, len);
            seq->avail = static_cast<uint16_t>(seq->avail - len);
            return static_cast<uint16_t>(delivered + len);
        }
        if (seq->avail == 0) // end of file
            return delivered;
        std::memcpy(out, from, seq->avail);
        out += seq->avail;
        delivered = static_cast<uint16_t>(delivered + seq->avail);
        len = static_cast<uint16_t>(len - seq->avail);
        seq->avail = 0;
    }
}

int16_t file4seq_read_all(FILE4SEQ_READ* seq, void* dest, uint16_t len)
{
    const uint16_t n = file4seq_read(seq, dest, len);
    if (error_pending(seq->file)) return -1;
    if (n != len) return file4read_error(seq->file);
    return 0;
}

void file4seq_write_init(FILE4SEQ_WRITE* seq, FILE4* file, int32_t start, void* buffer,
                         uint32_t size)
{
    std::memset(seq, 0, sizeof *seq);
    flush_cache(file);
    seq->file = file;
    const uint16_t total = buffer != nullptr ? total_for(size) : 0;
    if (total != 0)
    {
        seq->total = total;
        seq->buffer = static_cast<char*>(buffer);
        seq->working = seq->avail = cycle(start, total);
    }
    seq->pos = start;
}

namespace
{
// One disk transfer of the writer: `n` bytes from `from` at `pos`; then the
// next cycle, which runs to a 1024-byte boundary again (also after a flush in
// the middle of a cycle).
int16_t send(FILE4SEQ_WRITE* seq, const char* from, uint16_t n)
{
    FILE4* file = seq->file;
    if (file->do_buffer && file->buffer_writes)
    {
        if (file4write(file, seq->pos, from, n) < 0) return e4(file->hub, e4write, file->name);
    }
    else
    {
        int16_t left_out = 0; // 1: the operation is being rolled back
        if (file->journal != nullptr && seq->pos >= 0)
            if ((left_out = jnl4before_write(file, seq->pos, n)) < 0) return left_out;
        file->unsynced = 1;
        file->changes++;
        const int32_t done =
            seq->pos < 0 ? -dos4seek_error
            : left_out   ? n
                         : dos4write_at(file->handle, static_cast<uint32_t>(seq->pos), from, n);
        if (done != n) return e4(file->hub, e4write, file->name);
    }
    seq->pos += n;
    seq->working = seq->avail = cycle(seq->pos, seq->total);
    return 0;
}
} // namespace

int16_t file4seq_write(FILE4SEQ_WRITE* seq, const void* data, uint16_t len)
{
    FILE4* file = seq->file;
    if (error_pending(file)) return -1;
    if (seq->buffer == nullptr)
    {
        const int16_t rc = file4write(file, seq->pos, data, len);
        seq->pos += len;
        return rc;
    }

    if (len == 0) return 0;
    const char* in = static_cast<const char*>(data);
    for (;;)
    {
        if (seq->avail == 0 && file4seq_write_flush(seq) < 0) return -1;
        if (seq->avail == seq->working && len >= seq->working)
        {
            // The buffer is empty and the data fill a whole cycle: write them
            // from where they are, the same transfer the buffer would make.
            const uint16_t n = seq->working;
            if (send(seq, in, n) < 0) return -1;
            in += n;
            len = static_cast<uint16_t>(len - n);
            if (len == 0) return 0;
            continue;
        }
        char* to = seq->buffer + (seq->working - seq->avail);
        if (seq->avail >= len)
        {
            std::memcpy(to, in, len);
            seq->avail = static_cast<uint16_t>(seq->avail - len);
            return 0;
        }
        std::memcpy(to, in, seq->avail);
        in += seq->avail;
        len = static_cast<uint16_t>(len - seq->avail);
        seq->avail = 0;
    }
}

int16_t file4seq_write_flush(FILE4SEQ_WRITE* seq)
{
    FILE4* file = seq->file;
    if (error_pending(file)) return -1;
    if (seq->buffer == nullptr) return 0;
    const uint16_t n = static_cast<uint16_t>(seq->working - seq->avail);
    if (n == 0) return 0; // nothing gathered: the cycle, and its alignment, stay as they are
    return send(seq, seq->buffer, n);
}

int16_t file4seq_write_repeat(FILE4SEQ_WRITE* seq, int32_t count, char ch)
{
    constexpr uint16_t block = 512;
    char fill[block];
    std::memset(fill, ch, sizeof fill);
    if (count < 0) count = 0;
    while (count > block)
    {
        if (file4seq_write(seq, fill, block) < 0) return -1;
        count -= block;
    }
    return file4seq_write(seq, fill, static_cast<uint16_t>(count));
}
