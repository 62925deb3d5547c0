// convert.cpp: the conversion engine. The input file is seen through a
// lookahead window (io4init, io4ptr, io4pop) that sits on a sequential reader;
// convert_file copies the input to a sequential writer from left to right and,
// at each position, replaces the first FROM text of the table (record order)
// that occurs there by its TO text. Replacements are never scanned again, a 0
// byte ends the input, and everything else passes through unchanged.
//
// The rule is applied position by position as stated, but not one call per
// byte: within one window, every position that has the full lookahead of
// from_stride bytes behind it is examined in turn, bytes that start no FROM
// text are gathered into runs, and each run and each TO text is written with
// one call. Only the group of entries whose FROM starts with the byte at the
// position is compared (see CONVERT4), in record order.
#include <cstdlib>
#include <cstring>

#include "recaster/recaster.h"

IO4 io;

void io4init(FILE4* file)
{
    const int32_t need = IO4_WINDOW_SPAN + (convert.from_stride > 1 ? convert.from_stride : 2);
    if (io.window_capacity < need)
    {
        uint8_t* grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(need)));
        if (grown == nullptr)
        {
            e4(&cb, -920, nullptr);
            e4exit_test(&cb);
            return;
        }
        std::free(io.window);
        io.window = grown;
        io.window_capacity = need;
    }
    file4seq_read_init(&io.seq, file, 0, io.buffer, sizeof io.buffer);
    io.window_size = need;
    io.avail = 0;
    io.pos = 0;
}

uint8_t* io4ptr(int needed)
{
    if (needed <= io.avail) return io.window + io.pos;

    // Keep the unconsumed bytes, then top the window up to its full size.
    std::memmove(io.window, io.window + io.pos, static_cast<size_t>(io.avail));
    io.pos = 0;
    for (;;)
    {
        // Counts per call are 16-bit: a wide window takes several calls.
        int32_t want = io.window_size - io.avail;
        if (want > 0xFFFF) want = 0xFFFF;
        if (want <= 0) break;
        uint16_t got = file4seq_read(&io.seq, io.window + io.avail, static_cast<uint16_t>(want));
        io.avail += got;
        if (got < want) break;
    }
    if (io.avail < io.window_size)
        std::memset(io.window + io.avail, 0, static_cast<size_t>(io.window_size - io.avail));
    e4exit_test(&cb);
    return io.window + io.pos;
}

int io4pop(int count)
{
    io.avail -= count;
    io.pos += count;
    if (io.avail >= 0) return count;
    // Cannot happen while convert_file keeps its rule; it guards the window.
    w4display("Error", "Unexpected Result", static_cast<char*>(nullptr));
    w4exit(0);
}

// Writes n bytes and ends the program if the write failed.
static void put(FILE4SEQ_WRITE* out, const void* data, int32_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0)
    {
        uint16_t piece = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
        file4seq_write(out, p, piece);
        e4exit_test(&cb);
        p += piece;
        n -= piece;
    }
}

// 1 when some FROM text may start at p (or p holds the 0 byte).
static inline bool may_start(const uint8_t* p)
{
    return convert.pair_bits[p[0]][p[1] >> 3] & (1u << (p[1] & 7));
}

// The first entry in record order whose FROM text occurs at p, or none. p
// has at least from_stride readable bytes (data, then the 0 fill), more than
// any FROM text is long, and the fill differs from every FROM character.
static const CONVERT4KEY* match_at(const uint8_t* p)
{
    const CONVERT4KEY* key = convert.keys + convert.first_start[p[0]];
    const CONVERT4KEY* end = convert.keys + convert.first_start[p[0] + 1];
    for (; key < end; key++)
    {
        if (key->from_len == 1) return key;
        if (static_cast<uint8_t>(key->from[1]) == p[1] &&
            std::memcmp(p + 2, key->from + 2, static_cast<size_t>(key->from_len - 2)) == 0)
            return key;
    }
    return nullptr;
}

int convert_file(FILE4SEQ_WRITE* out)
{
    // The lookahead is at least 2 bytes, so that the byte after a position
    // can be looked at: a FROM field is at least one character wide.
    const int32_t needed = convert.from_stride > 1 ? convert.from_stride : 2;
    if (!(convert.pair_bits[0][0] & 1))
        table4index(&convert); // a table never indexed: no pairs, the 0 byte still ends the input
    for (;;)
    {
        uint8_t* p = io4ptr(needed);
        if (*p == 0) return 0;

        // Positions before limit have the full lookahead in the window; the
        // first position always has it (io4ptr). The valid bytes end at
        // pos + avail; when that is short of the window's end the last refill
        // met the end of the file, the rest is 0 fill, and every position up
        // to the end of the input can be examined now.
        int32_t limit = io.avail - needed + 1;
        if (io.pos + io.avail < io.window_size)
        {
            limit = io.window_size - io.pos - needed + 1;
            if (limit > io.avail) limit = io.avail;
        }
        if (limit < 1) limit = 1;
        int32_t at = 0;   // next position to examine
        int32_t done = 0; // bytes before this are written
        while (at < limit)
        {
            if (!may_start(p + at))
            {
                at++;
                continue;
            }
            if (p[at] == 0)
            {
                put(out, p + done, at - done);
                io4pop(at);
                return 0;
            }
            const CONVERT4KEY* key = match_at(p + at);
            if (key == nullptr)
            {
                at++;
                continue;
            }
            put(out, p + done, at - done);
            put(out, key->to, key->to_len);
            at += key->from_len;
            done = at;
        }
        put(out, p + done, at - done);
        io4pop(at);
    }
}
