// sort4.cpp: the sorter (records, entry layout, spool file layout and states
// in sort4.h). Filling puts each entry into a slot of memory and its address
// into the pointer array; when no slot is left the pointers are sorted and the
// entries written in that order as one spool. Reading either hands out the
// sorted pointers (nothing was spooled) or merges the spools: every spool gets
// a buffer cut from the memory units, and a tournament over the spools' current
// entries (a loser tree) names the spool whose entry comes first; advancing
// costs one match per level of the tree, log2 of the spools.
//
// Entries never move in memory while sorting; only their pointers do.

#include "engine/base/sort4.h"

#include "platform/dosfile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* sorting_text = "Sorting";
constexpr uint32_t link_bytes = sizeof(LINK4); // each unit begins with its node in `units`
// A merge gives each spool's buffer at least merge_buffer_min bytes (one read
// per that many bytes of a spool), taking units for it up to merge_memory_max.
constexpr uint32_t merge_buffer_min = 16384;
constexpr uint64_t merge_memory_max = uint64_t{32} << 20;
constexpr uint32_t pointer_bytes = sizeof(char*);
constexpr int temp_attempts = 100;
constexpr size_t temp_name_size = 13; // "TEMPnnnn.TMP" and its NUL

bool error_pending(const SORT4* sort)
{
    return sort->hub == nullptr || e4pending(sort->hub);
}

// The 8 bytes at p as one number whose order is that of the bytes compared
// one by one as unsigned values (high byte first).
uint64_t word_of(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

// The plain unsigned byte comparison, a word at a time.
int plain_compare(const char* a, const char* b, uint16_t len)
{
    for (; len >= 8; a += 8, b += 8, len = static_cast<uint16_t>(len - 8))
    {
        const uint64_t x = word_of(a), y = word_of(b);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; len > 0; ++a, ++b, --len)
        if (*a != *b) return static_cast<uint8_t>(*a) < static_cast<uint8_t>(*b) ? -1 : 1;
    return 0;
}

int32_t rec_at(const char* entry, uint16_t sort_len)
{
    int32_t rec;
    std::memcpy(&rec, entry + sort_len, sizeof rec);
    return rec;
}

// Entry order: the key by `compare`, then the record number.
struct EntryOrder
{
    S4CMP compare;
    uint16_t sort_len;

    bool before(const char* a, const char* b) const
    {
        const int c = compare == u4memcmp ? plain_compare(a, b, sort_len) : compare(a, b, sort_len);
        if (c != 0) return c < 0;
        return rec_at(a, sort_len) < rec_at(b, sort_len);
    }
    bool operator()(const char* a, const char* b) const
    {
        return before(a, b);
    }
};

EntryOrder order_of(const SORT4* sort)
{
    return EntryOrder{sort->compare, sort->sort_len};
}

// An entry with the first 8 bytes of its key as a number (zero-filled for
// shorter keys): most comparisons of a sort end in that number, without
// touching the entry.
struct Keyed
{
    uint64_t head;
    char* entry;
};

uint64_t head_of(const char* entry, uint16_t sort_len)
{
    if (sort_len >= 8) return word_of(entry);
    char bytes[8] = {0};
    std::memcpy(bytes, entry, sort_len);
    return word_of(bytes);
}

// Sorts keyed[0, n) by head alone, keeping the order of equal heads: a
// radix sort, a byte of the head at a time from the lowest, through the work
// area `spare` of n entries. Bytes that are the same in every head (the high
// bytes of numbers and dates, most often) cost no pass.
void radix_by_head(Keyed* keyed, Keyed* spare, uint32_t n)
{
    uint32_t counts[8][256] = {};
    for (uint32_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b)
            ++counts[b][(keyed[i].head >> (8 * b)) & 0xFF];
    Keyed* from = keyed;
    Keyed* to = spare;
    for (int b = 0; b < 8; ++b)
    {
        uint32_t* count = counts[b];
        if (count[(from[0].head >> (8 * b)) & 0xFF] == n) continue; // one value: nothing moves
        uint32_t at = 0;
        for (int v = 0; v < 256; ++v)
        {
            const uint32_t c = count[v];
            count[v] = at;
            at += c;
        }
        for (uint32_t i = 0; i < n; ++i)
            to[count[(from[i].head >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keyed) std::memcpy(keyed, from, n * sizeof(Keyed));
}

// Sorts the first `count` pointers into entry order. Entries are distinct
// (record numbers are unique within a sort), so any sort gives the same
// sequence. With the plain comparison the pointers are sorted with the heads
// of their keys beside them, in the work array `keyed`: by head with a radix
// sort, then each run of equal heads by the rest of the key and the record
// number; such a run needs nothing more when the keys are 8 bytes or less and
// the entries came in ascending record order (as a reindex puts them), the
// radix sort having kept that order. Otherwise (another comparison, or no
// work array) the introsort of the standard library sorts the pointers
// alone; it needs stack only in proportion to the logarithm of the count.
void s4quick(SORT4* sort, uint16_t count)
{
    if (sort->compare != u4memcmp || sort->keyed == nullptr)
    {
        std::sort(sort->pointers, sort->pointers + count, order_of(sort));
        return;
    }
    if (count < 2) return;
    Keyed* keyed = static_cast<Keyed*>(sort->keyed);
    const uint16_t len = sort->sort_len;
    bool ascending = true;
    for (uint16_t i = 0; i < count; ++i)
    {
        char* entry = sort->pointers[i];
        keyed[i] = Keyed{head_of(entry, len), entry};
        if (i > 0 && rec_at(entry, len) <= rec_at(keyed[i - 1].entry, len)) ascending = false;
    }
    radix_by_head(keyed, keyed + sort->max_pointers, count);
    if (len > 8 || !ascending)
    {
        const auto rest_then_rec = [len](const Keyed& a, const Keyed& b)
        {
            if (len > 8)
            {
                const int c =
                    plain_compare(a.entry + 8, b.entry + 8, static_cast<uint16_t>(len - 8));
                if (c != 0) return c < 0;
            }
            return rec_at(a.entry, len) < rec_at(b.entry, len);
        };
        for (uint32_t from = 0; from < count;)
        {
            uint32_t to = from + 1;
            while (to < count && keyed[to].head == keyed[from].head)
                ++to;
            if (to - from > 1) std::sort(keyed + from, keyed + to, rest_then_rec);
            from = to;
        }
    }
    for (uint16_t i = 0; i < count; ++i)
        sort->pointers[i] = keyed[i].entry;
}

void give_back_unit(SORT4* sort, void* unit)
{
    l4remove(&sort->units, unit);
    mem4free(sort->unit_pool, unit);
    --sort->unit_count;
}

void give_back_units(SORT4* sort)
{
    while (void* unit = l4last(&sort->units))
        give_back_unit(sort, unit);
}

// One more unit on `units`, or none when the pool has no memory or the
// caller's limit is reached.
char* take_unit(SORT4* sort)
{
    if (sort->unit_limit != 0 && sort->unit_count >= sort->unit_limit) return nullptr;
    char* unit = static_cast<char*>(mem4alloc(sort->unit_pool));
    if (unit == nullptr) return nullptr;
    l4add(&sort->units, unit);
    ++sort->unit_count;
    return unit;
}

// The pool of units that hold `entries` entries each.
MEM4* make_unit_pool(SORT4* sort, uint32_t entries)
{
    return mem4create(sort->hub, 1, static_cast<uint16_t>(entries * sort->entry_len + link_bytes),
                      1, 1);
}

// The largest unit a pool can hand out: a chunk of one unit is one allocation
// of at most 65,535 bytes that begins with its own LINK4, and units are
// multiples of 8 bytes.
uint32_t largest_unit()
{
    return (65535u - link_bytes) / 8u * 8u;
}

// Gives the pointers from `ready` on their slots, one every entry_len bytes
// from `start`, as many as `bytes` holds and never beyond max_pointers.
void sort4init_pointers(SORT4* sort, char* start, uint32_t bytes)
{
    const uint32_t fit = bytes / sort->entry_len;
    for (uint32_t i = 0; i < fit && sort->ready < sort->max_pointers; ++i)
        sort->pointers[sort->ready++] = start + i * sort->entry_len;
}

void sort4init_set(SORT4* sort, HUB4* hub, uint16_t sort_len, uint16_t info_len)
{
    std::memset(sort, 0, sizeof *sort);
    sort->spool_file.handle = -1;
    sort->spool_file.hub = hub; // the writer asks the file for its error state
    sort->hub = hub;
    sort->compare = u4memcmp;
    sort->sort_len = sort_len;
    sort->info_len = info_len;
    sort->info_offset = static_cast<uint16_t>(sort_len + 4);
    sort->entry_len = static_cast<uint16_t>(sort_len + 4 + info_len);
    const uint32_t unit = std::min<uint32_t>(hub->sort_pool_size, largest_unit());
    sort->entries_per_unit =
        static_cast<uint16_t>(unit > link_bytes ? (unit - link_bytes) / sort->entry_len : 0);
    sort->max_pointers = static_cast<uint16_t>(hub->sort_pool_size / 4);
    sort->may_grow = 1;
}

// The first allocations; false when one of them cannot be had.
bool sort4init_alloc(SORT4* sort)
{
    HUB4* hub = sort->hub;
    if (sort->entries_per_unit == 0 || sort->max_pointers == 0) return false;
    sort->write_buffer = static_cast<char*>(u4alloc(hub->sort_buffer_size));
    if (sort->write_buffer == nullptr) return false;
    file4seq_write_init(&sort->spool_writer, &sort->spool_file, 0, sort->write_buffer,
                        hub->sort_buffer_size);

    // The pointer array is not bound to one 64 KB allocation: its pointers are
    // twice the size they were on the 16-bit target.
    while ((sort->pointers = static_cast<char**>(std::calloc(sort->max_pointers, pointer_bytes))) ==
           nullptr)
    {
        sort->max_pointers = static_cast<uint16_t>(sort->max_pointers / 2);
        if (sort->max_pointers < sort4pointers_min) return false;
    }

    // The work array of s4quick (and as much again for its radix sort);
    // without it the pointers are sorted alone.
    sort->keyed = std::calloc(2u * sort->max_pointers, sizeof(Keyed));

    sort->unit_pool = make_unit_pool(sort, sort->entries_per_unit);
    return sort->unit_pool != nullptr;
}

// Creates the spool file: a work file named as file4temp names them
// (TEMPnnnn.TMP), removed when closed. The numbers are tried upwards from the
// current time without waiting for the clock to move between attempts, which
// would cost up to a second for every sort that spools; an existing name is
// never touched. The file stays out of the read/write cache: it is written
// once and read once.
int16_t create_spool_file(SORT4* sort)
{
    HUB4* hub = sort->hub;
    const int16_t create_error = hub->create_error;
    const int16_t exclusive = hub->exclusive;
    const int16_t safety = hub->safety;
    hub->create_error = 0;
    hub->exclusive = 1;
    hub->safety = 1;
    const unsigned first = static_cast<unsigned>(dos4time()) % 10000u;
    int16_t rc = r4no_create;
    for (int attempt = 0; attempt < temp_attempts && rc == r4no_create; ++attempt)
    {
        char name[temp_name_size];
        std::snprintf(name, sizeof name, "TEMP%04u.TMP", (first + attempt) % 10000u);
        rc = file4create(&sort->spool_file, hub, name, 1);
    }
    hub->create_error = create_error;
    hub->exclusive = exclusive;
    hub->safety = safety;
    if (rc < 0) return -1;
    if (rc != 0) return e4(hub, e4create, "Temporary Working File");
    sort->spool_file.is_temp = 1;
    return 0;
}

// Reports the sorter's shortage of memory (or of spools) and frees it.
int16_t fail_memory(SORT4* sort)
{
    HUB4* hub = sort->hub;
    sort4free(sort);
    return e4(hub, e4memory, sorting_text);
}

// A failure while detached: kept for sort4report, nothing freed. -1.
int16_t keep_failure(SORT4* sort, int16_t code)
{
    if (sort->failure == 0) sort->failure = code;
    return -1;
}

// Detached: the spool's entries gathered in the write buffer and written
// straight to the file's handle at the spool's place (every spool before it
// is full). 0, or -1 with the failure kept.
int16_t detached_spool_write(SORT4* sort, uint32_t pos)
{
    const uint32_t room = sort->spool_writer.total;
    uint32_t fill = 0;
    for (uint16_t i = 0; i <= sort->used; ++i)
    {
        if (i == sort->used || fill + sort->entry_len > room)
        {
            if (fill != 0 && dos4write_at(sort->spool_file.handle, pos, sort->write_buffer, fill) !=
                                 static_cast<int32_t>(fill))
                return keep_failure(sort, e4write);
            pos += fill;
            fill = 0;
            if (i == sort->used) break;
        }
        std::memcpy(sort->write_buffer + fill, sort->pointers[i], sort->entry_len);
        fill += sort->entry_len;
    }
    return 0;
}

// Sorts what memory holds and writes it as the next spool.
int16_t s4flush(SORT4* sort)
{
    s4quick(sort, sort->used);
    if (sort->spool_count == 0 && !file4open_test(&sort->spool_file))
    {
        if (sort->detached) return keep_failure(sort, e4create);
        if (create_spool_file(sort) < 0) return -1;
        file4seq_write_init(&sort->spool_writer, &sort->spool_file, 0, sort->write_buffer,
                            sort->hub->sort_buffer_size);
    }
    // File positions are signed 32-bit: a spool that would end beyond them is
    // refused before anything is written.
    const uint64_t start = uint64_t{sort->spool_count} * sort->ready * sort->entry_len;
    const uint64_t end = start + uint64_t{sort->used} * sort->entry_len;
    if (end > 0x7FFFFFFFu || sort->spool_count >= sort4spool_max)
        return sort->detached ? keep_failure(sort, e4memory) : fail_memory(sort);
    if (sort->detached)
    {
        if (detached_spool_write(sort, static_cast<uint32_t>(start)) < 0) return -1;
    }
    else
        for (uint16_t i = 0; i < sort->used; ++i)
            if (file4seq_write(&sort->spool_writer, sort->pointers[i], sort->entry_len) < 0)
                return -1;
    sort->used = 0;
    ++sort->spool_count;
    return 0;
}

// Takes an exhausted spool out of the merge: it now comes after every other.
void s4delete_spool_entry(SORT4* sort, S4SPOOL* spool)
{
    spool->done = 1;
    spool->head = UINT64_MAX;
    --sort->merge_count;
}

// Moves a spool past its current entry, reading its next buffer when this
// one is used up. 0, or a negative code (the sorter is then freed).
int16_t spool_advance(SORT4* sort, S4SPOOL* spool)
{
    spool->pos = static_cast<uint16_t>(spool->pos + sort->entry_len);
    if (spool->pos >= spool->len)
    {
        spool->pos = 0;
        if (spool->file_pos == -1)
        {
            s4delete_spool_entry(sort, spool);
            return 0;
        }
        const int64_t spool_end = int64_t{spool->spool_no + 1} * sort->spool_bytes;
        const int64_t left = spool_end - spool->file_pos;
        const uint16_t ask =
            static_cast<uint16_t>(std::min<int64_t>(sort->spool_buffer_bytes, left));
        uint16_t got = 0;
        if (sort->detached)
        {
            // No report and no HUB4 from this thread: a failure is kept.
            const int32_t n =
                dos4read_at(sort->spool_file.handle, static_cast<uint32_t>(spool->file_pos),
                            spool->buffer, ask);
            if (n < 0)
            {
                sort->failure = e4read;
                return -1;
            }
            got = static_cast<uint16_t>(n);
        }
        else
        {
            got = file4read(&sort->spool_file, spool->file_pos, spool->buffer, ask);
            if (error_pending(sort))
            {
                sort4free(sort);
                return -1;
            }
        }
        if (got == ask && got != 0)
        {
            spool->len = got;
            spool->file_pos += got;
            if (spool->file_pos >= spool_end) spool->file_pos = -1;
        }
        else
        {
            if (got % sort->entry_len != 0)
            {
                if (sort->detached)
                {
                    sort->failure = e4read;
                    return -1;
                }
                HUB4* hub = sort->hub;
                // The name lives in the FILE4 that sort4free clears.
                char name[temp_name_size] = {0};
                if (sort->spool_file.name != nullptr)
                    u4ncpy(name, sort->spool_file.name, sizeof name);
                sort4free(sort);
                return e4(hub, e4read, name);
            }
            if (got == 0)
            {
                s4delete_spool_entry(sort, spool);
                return 0;
            }
            spool->len = got;
            spool->file_pos = -1;
        }
    }
    if (sort->compare == u4memcmp)
        spool->head = head_of(spool->buffer + spool->pos, sort->sort_len);
    return 0;
}

// Whether spool a's current entry comes before spool b's; an exhausted spool
// comes after every other.
bool spool_before(const SORT4* sort, const S4SPOOL* a, const S4SPOOL* b)
{
    if (a->done) return false;
    if (b->done) return true;
    if (sort->compare == u4memcmp && a->head != b->head) return a->head < b->head;
    return order_of(sort).before(a->buffer + a->pos, b->buffer + b->pos);
}

// Whether spool a's current entry comes before spool b's when the heads of
// their keys do not decide it (or there are none).
bool spool_before_slow(const SORT4* sort, const S4SPOOL* a, const S4SPOOL* b)
{
    if (a->done) return false;
    if (b->done) return true;
    return order_of(sort).before(a->buffer + a->pos, b->buffer + b->pos);
}

// Lets the spool `s` play its way up the tree from its leaf: at each node the
// spool whose entry comes later stays there, the other goes on; the one that
// reaches the top is the winner, tree[0]. The matches are decided by the
// heads of the keys where they differ (an exhausted spool's head is the
// highest), chosen without branches, since which side wins is a coin toss
// that no branch predictor foresees.
void replay(SORT4* sort, int32_t s)
{
    int16_t* tree = sort->tree;
    const S4SPOOL* spools = sort->spools;
    const bool plain = sort->compare == u4memcmp;
    for (int32_t n = (sort->spool_count + s) / 2; n >= 1; n /= 2)
    {
        const int32_t other = tree[n];
        const uint64_t ho = spools[other].head, hs = spools[s].head;
        const bool other_wins =
            plain && ho != hs ? ho < hs : spool_before_slow(sort, &spools[other], &spools[s]);
        tree[n] = static_cast<int16_t>(other_wins ? s : other);
        s = other_wins ? other : s;
    }
    tree[0] = static_cast<int16_t>(s);
}

// Builds the tree: every spool plays its way up from its leaf; a node still
// empty (-1) keeps the one arriving, which ends its way there.
void tree_build(SORT4* sort)
{
    int16_t* tree = sort->tree;
    const int32_t k = sort->spool_count;
    for (int32_t n = 0; n < k; ++n)
        tree[n] = -1;
    for (int32_t leaf = 0; leaf < k; ++leaf)
    {
        int32_t s = leaf;
        int32_t n = (k + s) / 2;
        for (; n >= 1; n /= 2)
        {
            if (tree[n] < 0)
            {
                tree[n] = static_cast<int16_t>(s);
                break;
            }
            if (spool_before(sort, &sort->spools[tree[n]], &sort->spools[s]))
            {
                const int32_t winner = tree[n];
                tree[n] = static_cast<int16_t>(s);
                s = winner;
            }
        }
        if (n == 0) tree[0] = static_cast<int16_t>(s);
    }
}

// Advances the merge: the winning spool moves past its current entry and
// plays its way up again. 0, or a negative code (the sorter is then freed).
int16_t s4next_spool_entry(SORT4* sort)
{
    const int16_t winner = sort->tree[0];
    if (spool_advance(sort, &sort->spools[winner]) < 0) return -1;
    replay(sort, winner);
    return 0;
}

// Finishes a sort that never spooled: nothing but the pointers to order.
void sort4get_mem_init(SORT4* sort)
{
    s4quick(sort, sort->used);
    u4free(sort->write_buffer);
    sort->write_buffer = nullptr;
}

// Writes the last spool and prepares the merge. 0, -1 (already freed) or -920
// (not yet reported).
int16_t sort4spools_init(SORT4* sort)
{
    if (s4flush(sort) < 0) return -1;
    if (file4seq_write_flush(&sort->spool_writer) < 0) return -1;
    u4free(sort->write_buffer);
    sort->write_buffer = nullptr;
    std::free(sort->pointers);
    sort->pointers = nullptr;
    std::free(sort->keyed);
    sort->keyed = nullptr;

    // The spool entries and the merge tree. Like the pointer array, they may
    // outgrow one 64 KB allocation.
    while ((sort->spools = static_cast<S4SPOOL*>(
                std::calloc(sort->spool_count, sizeof(S4SPOOL) + sizeof(int16_t)))) == nullptr)
    {
        void* unit = l4last(&sort->units);
        if (unit == nullptr) return e4memory;
        give_back_unit(sort, unit);
    }
    sort->tree = reinterpret_cast<int16_t*>(sort->spools + sort->spool_count);

    uint16_t per_buffer = 0; // entries in each spool's buffer
    for (;;)
    {
        const uint16_t spools_per_unit =
            sort->unit_count == 0
                ? sort->spool_count
                : static_cast<uint16_t>((sort->spool_count + sort->unit_count - 1) /
                                        sort->unit_count);
        per_buffer = static_cast<uint16_t>(sort->entries_per_unit / spools_per_unit);
        if (per_buffer == 0) return e4memory;
        // The units of the filling alone give each spool a buffer that
        // shrinks as the spools grow in number, and the merge's reads would
        // grow with the square of the entries: more units are taken while
        // memory permits, up to a bound.
        if (sort->unit_count != 0 && sort->unit_count < sort->spool_count &&
            uint32_t{per_buffer} * sort->entry_len < merge_buffer_min &&
            uint64_t{sort->unit_count} * sort->entries_per_unit * sort->entry_len <
                merge_memory_max &&
            take_unit(sort) != nullptr)
            continue;
        if (sort->unit_count != 0) break;
        if (take_unit(sort) != nullptr) continue;
        // No unit of the present size comes: try units half as large.
        sort->entries_per_unit = static_cast<uint16_t>(sort->entries_per_unit / 2);
        give_back_units(sort);
        mem4release(sort->unit_pool);
        sort->unit_pool = nullptr;
        if (sort->entries_per_unit == 0) return e4memory;
        sort->unit_pool = make_unit_pool(sort, sort->entries_per_unit);
        if (sort->unit_pool == nullptr) return e4memory;
    }

    sort->spool_buffer_bytes = static_cast<uint16_t>(per_buffer * sort->entry_len);
    sort->spool_bytes = uint32_t{sort->ready} * sort->entry_len;

    char* unit = static_cast<char*>(l4first(&sort->units));
    uint32_t unit_used = 0; // bytes of `unit` after its link given out as buffers
    const uint32_t unit_room = uint32_t{sort->entries_per_unit} * sort->entry_len;
    for (uint16_t n = 0; n < sort->spool_count; ++n)
    {
        if (unit_used + sort->spool_buffer_bytes > unit_room)
        {
            unit = static_cast<char*>(l4next(&sort->units, unit));
            unit_used = 0;
        }
        S4SPOOL& s = sort->spools[n];
        s.buffer = unit + link_bytes + unit_used;
        unit_used += sort->spool_buffer_bytes;
        // Loaded as if moving past an entry before the first: the first
        // buffer is read.
        s.pos = static_cast<uint16_t>(0 - sort->entry_len);
        s.len = 0;
        s.file_pos = static_cast<int32_t>(uint32_t{n} * sort->spool_bytes);
        s.spool_no = static_cast<int16_t>(n);
        ++sort->merge_count;
        if (spool_advance(sort, &s) < 0) return -1;
    }
    tree_build(sort);
    return 0;
}

// The address of the next entry in order: 0 and the address; 1 when none is
// left (the sorter is then freed); -1 on error.
int16_t sort4get_ptr_ptr(SORT4* sort, char** entry)
{
    if (sort->pointers != nullptr)
    {
        if (sort->get_pos < sort->used)
        {
            *entry = sort->pointers[sort->get_pos++];
            return 0;
        }
    }
    else
    {
        // get_pos tells whether an entry was delivered: the winner's current
        // entry is then used up.
        if (sort->get_pos != 0 && sort->merge_count > 0 && s4next_spool_entry(sort) < 0) return -1;
        sort->get_pos = 1;
        if (sort->merge_count > 0)
        {
            const S4SPOOL& winner = sort->spools[sort->tree[0]];
            *entry = winner.buffer + winner.pos;
            return 0;
        }
    }
    if (sort->detached) return 1; // sort4free comes from the caller's own thread
    return sort4free(sort) < 0 ? -1 : 1;
}
} // namespace

int u4memcmp(const void* a, const void* b, size_t len)
{
    return std::memcmp(a, b, len);
}

int16_t sort4init(SORT4* sort, HUB4* hub, int16_t sort_len, int16_t info_len)
{
    if (hub == nullptr || e4pending(hub)) return -1;
    if (sort_len < 0 || info_len < 0 || int32_t{sort_len} + 4 + info_len > 0xFFFF)
    {
        std::memset(sort, 0, sizeof *sort);
        sort->spool_file.handle = -1;
        return e4(hub, e4memory, sorting_text);
    }
    sort4init_set(sort, hub, static_cast<uint16_t>(sort_len), static_cast<uint16_t>(info_len));
    if (!sort4init_alloc(sort)) return fail_memory(sort);
    return 0;
}

namespace
{

// Slots for more entries: a unit more, or, when none comes, the room of the
// pointers not yet used shared with slots for as many further entries as it
// holds, one pointer kept spare.
void grow(SORT4* sort)
{
    if (char* unit = take_unit(sort))
        sort4init_pointers(sort, unit + link_bytes,
                           uint32_t{sort->entries_per_unit} * sort->entry_len);
    else
    {
        const uint32_t room = (uint32_t{sort->max_pointers} - sort->used) * pointer_bytes;
        const uint32_t c =
            room > pointer_bytes ? (room - pointer_bytes) / (sort->entry_len + pointer_bytes) : 0;
        sort->max_pointers = static_cast<uint16_t>(sort->used + c);
        char* tail = reinterpret_cast<char*>(sort->pointers + sort->max_pointers);
        sort4init_pointers(sort, tail, c * sort->entry_len);
        sort->may_grow = 0;
    }
}

} // namespace

int16_t sort4put(SORT4* sort, const void* key, int32_t rec_no, const void* info)
{
    if (sort->detached ? sort->failure != 0 : error_pending(sort)) return -1;
    if (sort->used >= sort->ready && sort->used < sort->max_pointers && sort->may_grow) grow(sort);
    if (sort->used >= sort->ready)
    {
        // No slot at all (memory for not even one entry): nothing to spool.
        if (sort->ready == 0)
            return sort->detached ? keep_failure(sort, e4memory) : fail_memory(sort);
        const int16_t rc = s4flush(sort);
        if (rc < 0)
        {
            if (!sort->detached) sort4free(sort);
            return rc;
        }
    }
    char* slot = sort->pointers[sort->used++];
    std::memcpy(slot, key, sort->sort_len);
    std::memcpy(slot + sort->sort_len, &rec_no, sizeof rec_no);
    if (sort->info_len != 0) std::memcpy(slot + sort->info_offset, info, sort->info_len);
    return 0;
}

int16_t sort4get_init(SORT4* sort)
{
    if (error_pending(sort)) return -1;
    if (sort->spool_count == 0)
    {
        sort4get_mem_init(sort);
        return 0;
    }
    const int16_t rc = sort4spools_init(sort);
    if (rc == e4memory) return fail_memory(sort);
    if (rc < 0) sort4free(sort);
    return rc;
}

void sort4detach(SORT4* sort)
{
    sort->detached = 1;
}

int16_t sort4detach_filling(SORT4* sort, int32_t expected)
{
    if (error_pending(sort)) return -1;
    if (sort->pointers == nullptr) return 1;
    // Every slot the sort may have, taken now: no unit is asked for later.
    while (sort->ready < sort->max_pointers && sort->may_grow)
        grow(sort);
    if (sort->ready == 0) return 1;
    if (expected > sort->ready - sort->used && !file4open_test(&sort->spool_file))
    {
        if (create_spool_file(sort) < 0)
        {
            sort4free(sort);
            return -1;
        }
        file4seq_write_init(&sort->spool_writer, &sort->spool_file, 0, sort->write_buffer,
                            sort->hub->sort_buffer_size);
    }
    sort->detached = 1;
    return 0;
}

void sort4attach(SORT4* sort)
{
    sort->detached = 0;
    // The spools written while detached went past the writer: it goes on
    // after them.
    if (sort->pointers != nullptr && file4open_test(&sort->spool_file))
        file4seq_write_init(
            &sort->spool_writer, &sort->spool_file,
            static_cast<int32_t>(uint32_t{sort->spool_count} * sort->ready * sort->entry_len),
            sort->write_buffer, sort->hub->sort_buffer_size);
}

int16_t sort4report(SORT4* sort)
{
    const int16_t code = sort->failure;
    if (code == 0) return 0;
    sort->failure = 0;
    char name[temp_name_size] = {0};
    if (sort->spool_file.name != nullptr) u4ncpy(name, sort->spool_file.name, sizeof name);
    return e4(sort->hub, code, name);
}

int16_t sort4get(SORT4* sort, int32_t* rec_no, char** key, char** info)
{
    if (sort->detached ? sort->failure != 0 : error_pending(sort)) return -1;
    char* entry = nullptr;
    const int16_t rc = sort4get_ptr_ptr(sort, &entry);
    if (rc != 0) return rc;
    if (rec_no != nullptr) std::memcpy(rec_no, entry + sort->sort_len, sizeof *rec_no);
    if (key != nullptr) *key = entry;
    if (info != nullptr) *info = entry + sort->info_offset;
    return 0;
}

int16_t sort4free(SORT4* sort)
{
    int16_t rc = 0;
    u4free(sort->write_buffer);
    std::free(sort->spools);
    std::free(sort->pointers);
    std::free(sort->keyed);
    if (sort->spool_file.hub != nullptr && file4open_test(&sort->spool_file) &&
        file4close(&sort->spool_file) < 0)
        rc = -1;
    if (sort->unit_pool != nullptr)
    {
        give_back_units(sort);
        mem4release(sort->unit_pool);
    }
    std::memset(sort, 0, sizeof *sort);
    sort->spool_file.handle = -1;
    return rc;
}
