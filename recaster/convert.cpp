// convert.cpp: the conversion engine. The input file is seen through a
// lookahead window (IO4: io4start, io4fill, io4consume) that reads the input
// handle straight into the window; convert4run copies the input into an
// OUT4 from left to right and, at each position, replaces the first FROM
// text of the table (record order) that occurs there by its TO text.
// Replacements are never scanned again, a 0 byte ends the input, and
// everything else passes through unchanged.
//
// Threads: convert4run, io4fill, io4consume and the OUT4 calls touch only
// their own IO4 and OUT4, the table (read only; it is indexed before any
// conversion starts) and the two handles (dos4read and dos4write on them,
// which the platform allows from several threads at once). They report
// nothing: a failure is kept in the IO4 or the OUT4 as a DOS error, and the
// caller reports it through the engine context on the program's own thread.
// The program's one reader `io` with io4init, io4ptr, io4pop and
// convert_file is that same engine reporting at once, as the single
// conversion of a test or a tool does.
//
// The rule is applied position by position as stated, but not one call per
// byte: within one window, every position that has the full lookahead of
// from_stride bytes behind it is examined in turn, bytes that start no FROM
// text are gathered into runs, and runs and TO texts reach the writer in
// blocks (OUT4). A position that passes the filter on its first two bytes is
// resolved by one walk down the table's trie (see CONVERT4): the walk meets
// every FROM text that occurs there, shortest first, and keeps the lowest
// entry, which is the entry a scan in record order would find first. It
// stops as soon as no entry further down can be lower, so its cost is
// bounded by the length of the longest FROM text, not by the number of
// entries.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recaster/recaster.h"

IO4 io;

// The lookahead a table needs: at least 2 bytes, so that the byte after a
// position can be looked at (a FROM field is at least one character wide).
static int32_t lookahead_of(const CONVERT4* t)
{
    return t->from_stride > 1 ? t->from_stride : 2;
}

int16_t io4start(IO4* r, int16_t handle, const CONVERT4* table)
{
    const int32_t need = io4window_span + lookahead_of(table);
    if (r->window_capacity < need)
    {
        uint8_t* grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(need)));
        if (grown == nullptr) return -1;
        std::free(r->window);
        r->window = grown;
        r->window_capacity = need;
    }
    r->handle = handle;
    r->error = 0;
    r->window_size = need;
    r->avail = 0;
    r->pos = 0;
    return 0;
}

void io4release(IO4* r)
{
    std::free(r->window);
    r->window = nullptr;
    r->window_capacity = 0;
}

uint8_t* io4fill(IO4* r, int needed)
{
    if (needed <= r->avail) return r->window + r->pos;

    // Keep the unconsumed bytes, then top the window up to its full size.
    std::memmove(r->window, r->window + r->pos, static_cast<size_t>(r->avail));
    r->pos = 0;
    if (r->cancel != nullptr && r->cancel->load(std::memory_order_relaxed)) r->error = io4cancelled;
    while (r->error == 0 && r->avail < r->window_size)
    {
        const int32_t want = r->window_size - r->avail;
        const int32_t got = dos4read(r->handle, r->window + r->avail, static_cast<uint32_t>(want));
        if (got < 0)
        {
            r->error = static_cast<int16_t>(got); // the input ends here
            break;
        }
        r->avail += got;
        if (got < want) break; // the end of the file
    }
    if (r->avail < r->window_size)
        std::memset(r->window + r->avail, 0, static_cast<size_t>(r->window_size - r->avail));
    return r->window + r->pos;
}

int io4consume(IO4* r, int count)
{
    r->avail -= count;
    r->pos += count;
    if (r->avail >= 0) return count;
    // Cannot happen while convert4run keeps its rule; it guards the window.
    r->avail = 0;
    r->error = io4underflow;
    return count;
}

void io4init(FILE4* file)
{
    io.file = file;
    if (io4start(&io, file->handle, &convert) < 0)
    {
        e4(&cb, -920, nullptr);
        e4exit_test(&cb);
    }
}

// A failure met by the program's own reader is reported at once.
static void io4report()
{
    if (io.error == io4underflow)
    {
        w4display("Error", "Unexpected Result", static_cast<char*>(nullptr));
        w4exit(0);
    }
    if (io.error < 0)
    {
        file4read_error(io.file);
        e4exit_test(&cb);
    }
}

uint8_t* io4ptr(int needed)
{
    uint8_t* p = io4fill(&io, needed);
    io4report();
    return p;
}

int io4pop(int count)
{
    io4consume(&io, count);
    io4report();
    return count;
}

void out4start(OUT4* o, int16_t handle, char* buffer, int32_t size)
{
    o->writer = nullptr;
    o->handle = handle;
    o->error = 0;
    o->written = 0;
    o->used = 0;
    o->size = size;
    o->bytes = buffer;
}

// Hands the gathered bytes (or a large piece straight from where it is) to
// the writer: the sequential writer of convert_file, which reports a failure
// itself, or the handle, whose first failure is kept and ends the writing.
static void out4write(OUT4* o, const char* p, int32_t n)
{
    if (o->writer != nullptr)
    {
        while (n > 0)
        {
            const uint16_t piece = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
            file4seq_write(o->writer, p, piece);
            e4exit_test(&cb);
            p += piece;
            n -= piece;
        }
        return;
    }
    if (o->error != 0 || n == 0) return;
    const int32_t put = dos4write(o->handle, p, static_cast<uint32_t>(n));
    if (put < 0)
        o->error = static_cast<int16_t>(put);
    else if (put < n)
        o->error = -dos4disk_full; // a short write: the disk is full
    else
        o->written += static_cast<uint32_t>(n);
}

int16_t out4flush(OUT4* o)
{
    out4write(o, o->bytes, o->used);
    o->used = 0;
    return o->error;
}

// Runs of unchanged bytes and TO texts are gathered in the OUT4 and handed
// over in one call when it is full, so that a table whose FROM texts occur
// every few bytes costs no writer call per replacement. A piece that does
// not fit goes after what is gathered, straight from where it is when it is
// large.
static inline void out4put(OUT4* o, const void* data, int32_t n)
{
    if (n <= o->size - o->used)
    {
        // Most pieces are a few bytes long, where a loop beats a call.
        char* to = o->bytes + o->used;
        if (n <= 8)
            for (int32_t i = 0; i < n; i++)
                to[i] = static_cast<const char*>(data)[i];
        else
            std::memcpy(to, data, static_cast<size_t>(n));
        o->used += n;
        return;
    }
    out4flush(o);
    if (n >= o->size / 2)
        out4write(o, static_cast<const char*>(data), n);
    else
    {
        std::memcpy(o->bytes, data, static_cast<size_t>(n));
        o->used = n;
    }
}

// 1 when some FROM text may start at p (or p holds the 0 byte).
static inline uint8_t may_start(const CONVERT4* t, const uint8_t* p)
{
    return t->pair_ok[p[0] | p[1] << 8];
}

// The first position from `at` on, before `limit`, where a FROM text may
// start, or limit. Four positions are tested at a time while the lookahead of
// the last of them (p[at + 4]) lies before limit + 1.
static inline int32_t skip(const CONVERT4* t, const uint8_t* p, int32_t at, int32_t limit)
{
    while (at + 4 <= limit)
    {
        const uint8_t a = may_start(t, p + at);
        const uint8_t b = may_start(t, p + at + 1);
        const uint8_t c = may_start(t, p + at + 2);
        const uint8_t d = may_start(t, p + at + 3);
        if (a | b | c | d) return at + (a ? 0 : b ? 1 : c ? 2 : 3);
        at += 4;
    }
    while (at < limit && !may_start(t, p + at))
        at++;
    return at;
}

// Finds the child of `node` whose label starts with `byte`, or returns
// convert4none. The first bytes of the first convert4kids children are in
// the node; a node with more children (rare but for the first levels) has
// its children's bytes searched in lead.
static inline int32_t child_of(const CONVERT4* t, const CONVERT4NODE* node, uint8_t byte)
{
    const int32_t n = node->children;
    if (n <= convert4kids)
    {
#if defined(__SSE2__)
        const __m128i kids = _mm_load_si128(reinterpret_cast<const __m128i*>(node->kids));
        const __m128i same = _mm_cmpeq_epi8(kids, _mm_set1_epi8(static_cast<char>(byte)));
        const uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(same)) & ((1u << n) - 1);
        return hits ? node->child + __builtin_ctz(hits) : convert4none;
#else
        for (int32_t i = 0; i < n; i++)
            if (node->kids[i] == byte) return node->child + i;
        return convert4none;
#endif
    }
    const uint8_t* lead = t->lead + node->child;
    const void* hit = std::memchr(lead, byte, static_cast<size_t>(n));
    return hit ? node->child + static_cast<int32_t>(static_cast<const uint8_t*>(hit) - lead)
               : convert4none;
}

// 1 when the input at p continues with the node's label after its first
// byte (the one the node was found by). The label ends within from_max bytes
// of the position, and the 0 bytes that end the input differ from every
// label byte.
static inline bool label_matches(const CONVERT4NODE* node, const uint8_t* p)
{
    const int32_t n = node->label_len;
    const int32_t held = n < convert4head ? n : convert4head;
    for (int32_t i = 1; i < held; i++)
        if (p[i] != node->head[i]) return false;
    return n <= convert4head || std::memcmp(p + convert4head, node->label + convert4head,
                                            static_cast<size_t>(n - convert4head)) == 0;
}

// The walk: from the root down the nodes whose texts the input at p starts
// with, keeping the lowest entry that ends on the way. A child whose sub_min
// is no lower than the best so far holds nothing that could win.
static inline int32_t walk(const CONVERT4* t, const uint8_t* p)
{
    int32_t k = t->root[p[0]];
    int32_t best = convert4none;
    int32_t depth = 0;
    while (k != convert4none)
    {
        const CONVERT4NODE* node = &t->nodes[k];
        if (best != convert4none && node->sub_min >= best) break;
        if (!label_matches(node, p + depth)) break;
        depth += node->label_len;
        if (node->term < best) best = node->term;
        if (node->children == 0) break;
        k = child_of(t, node, p[depth]);
    }
    return best;
}

int16_t convert4run(const CONVERT4* table, IO4* r, OUT4* out)
{
    const int32_t needed = lookahead_of(table);
    for (;;)
    {
        uint8_t* p = io4fill(r, needed);
        if (*p == 0 || r->error != 0 || out->error != 0) break;

        // Positions before limit have the full lookahead in the window; the
        // first position always has it (io4fill). The valid bytes end at
        // pos + avail; when that is short of the window's end the last refill
        // met the end of the file, the rest is 0 fill, and every position up
        // to the end of the input can be examined now.
        int32_t limit = r->avail - needed + 1;
        if (r->pos + r->avail < r->window_size)
        {
            limit = r->window_size - r->pos - needed + 1;
            if (limit > r->avail) limit = r->avail;
        }
        if (limit < 1) limit = 1;
        int32_t at = 0;   // next position to examine
        int32_t done = 0; // bytes before this are written
        for (;;)
        {
            at = skip(table, p, at, limit);
            if (at >= limit) break;
            if (p[at] == 0)
            {
                out4put(out, p + done, at - done);
                io4consume(r, at);
                return out4flush(out) != 0 ? out->error : r->error;
            }
            const int32_t entry = walk(table, p + at);
            if (entry == convert4none)
            {
                at++;
                continue;
            }
            const CONVERT4KEY* key = &table->keys[entry];
            out4put(out, p + done, at - done);
            out4put(out, key->to, key->to_len);
            at += key->from_len;
            done = at;
        }
        out4put(out, p + done, at - done);
        io4consume(r, at);
    }
    if (out4flush(out) != 0) return out->error;
    return r->error;
}

int convert_file(FILE4SEQ_WRITE* writer)
{
    // A table never indexed (no pairs): the 0 byte must still end the input.
    if (!convert.pair_ok[0]) table4index(&convert);
    char buffer[4096];
    OUT4 out;
    out4start(&out, -1, buffer, sizeof buffer);
    out.writer = writer;
    convert4run(&convert, &io, &out);
    io4report();
    return 0;
}
