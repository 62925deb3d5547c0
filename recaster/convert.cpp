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
// text are gathered into runs, and runs and TO texts reach the writer in
// blocks of up to 4 KB (OUT4). A position that passes the filter on its
// first two bytes is resolved by one walk down the table's trie (see
// CONVERT4): the walk meets every FROM text that occurs there, shortest
// first, and keeps the lowest entry, which is the entry a scan in record
// order would find first. It stops as soon as no entry further down can be
// lower, so its cost is bounded by the length of the longest FROM text, not
// by the number of entries.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recaster/recaster.h"

IO4 io;

void io4init(FILE4* file)
{
    const int32_t need = io4window_span + (convert.from_stride > 1 ? convert.from_stride : 2);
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
    if (io.on_refill) io.on_refill();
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

// The output of convert_file on its way to the writer: runs of unchanged
// bytes and TO texts are gathered here and handed over in one call when the
// buffer is full, so that a table whose FROM texts occur every few bytes
// costs no writer call per replacement. A piece that does not fit goes after
// what is gathered, straight from where it is when it is large.
constexpr int32_t out4size = 4096;

struct OUT4
{
    FILE4SEQ_WRITE* writer;
    int32_t used;
    char bytes[out4size];
};

static void out4flush(OUT4* o)
{
    put(o->writer, o->bytes, o->used);
    o->used = 0;
}

static inline void out4put(OUT4* o, const void* data, int32_t n)
{
    if (n <= out4size - o->used)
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
    if (n >= out4size / 2)
        put(o->writer, data, n);
    else
    {
        std::memcpy(o->bytes, data, static_cast<size_t>(n));
        o->used = n;
    }
}

// 1 when some FROM text may start at p (or p holds the 0 byte).
static inline uint8_t may_start(const uint8_t* p)
{
    return convert.pair_ok[p[0] | p[1] << 8];
}

// The first position from `at` on, before `limit`, where a FROM text may
// start, or limit. Four positions are tested at a time while the lookahead of
// the last of them (p[at + 4]) lies before limit + 1.
static inline int32_t skip(const uint8_t* p, int32_t at, int32_t limit)
{
    while (at + 4 <= limit)
    {
        const uint8_t a = may_start(p + at);
        const uint8_t b = may_start(p + at + 1);
        const uint8_t c = may_start(p + at + 2);
        const uint8_t d = may_start(p + at + 3);
        if (a | b | c | d) return at + (a ? 0 : b ? 1 : c ? 2 : 3);
        at += 4;
    }
    while (at < limit && !may_start(p + at))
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

int convert_file(FILE4SEQ_WRITE* writer)
{
    OUT4 gathered;
    gathered.writer = writer;
    gathered.used = 0;
    OUT4* out = &gathered;
    // The lookahead is at least 2 bytes, so that the byte after a position
    // can be looked at: a FROM field is at least one character wide.
    const int32_t needed = convert.from_stride > 1 ? convert.from_stride : 2;
    if (!convert.pair_ok[0])
        table4index(&convert); // a table never indexed: no pairs, the 0 byte still ends the input
    for (;;)
    {
        uint8_t* p = io4ptr(needed);
        if (*p == 0)
        {
            out4flush(out);
            return 0;
        }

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
        for (;;)
        {
            at = skip(p, at, limit);
            if (at >= limit) break;
            if (p[at] == 0)
            {
                out4put(out, p + done, at - done);
                out4flush(out);
                io4pop(at);
                return 0;
            }
            const int32_t entry = walk(&convert, p + at);
            if (entry == convert4none)
            {
                at++;
                continue;
            }
            const CONVERT4KEY* key = &convert.keys[entry];
            out4put(out, p + done, at - done);
            out4put(out, key->to, key->to_len);
            at += key->from_len;
            done = at;
        }
        out4put(out, p + done, at - done);
        io4pop(at);
    }
}
