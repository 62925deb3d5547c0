// sort4.cpp: the sorter (records, entry layout, spool file layout and states
// in sort4.h). Filling puts each entry into a slot of memory and its address
// into the pointer array; when no slot is left the pointers are sorted and the
// entries written in that order as one spool. Reading either hands out the
// sorted pointers (nothing was spooled) or merges the spools: every spool gets
// a buffer cut from the memory units, and the merge table is kept sorted by
// each spool's current entry, so the next entry is always that of table entry
// 0 and advancing costs one binary search over the spools.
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

// Sorts the first `count` pointers into entry order. Entries are distinct
// (record numbers are unique within a sort), so any sort gives the same
// sequence; the introsort of the standard library needs stack only in
// proportion to the logarithm of the count. With the plain comparison the
// pointers are sorted with the heads of their keys beside them, in the work
// array `keyed`, so that the sort runs through one array instead of jumping
// to every entry.
void s4quick(SORT4* sort, uint16_t count)
{
    if (sort->compare != u4memcmp || sort->keyed == nullptr)
    {
        std::sort(sort->pointers, sort->pointers + count, order_of(sort));
        return;
    }
    Keyed* keyed = static_cast<Keyed*>(sort->keyed);
    const uint16_t len = sort->sort_len;
    for (uint16_t i = 0; i < count; ++i)
        keyed[i] = Keyed{head_of(sort->pointers[i], len), sort->pointers[i]};
    std::sort(keyed, keyed + count,
              [len](const Keyed& a, const Keyed& b)
              {
                  if (a.head != b.head) return a.head < b.head;
                  if (len > 8)
                  {
                      const int c =
                          plain_compare(a.entry + 8, b.entry + 8, static_cast<uint16_t>(len - 8));
                      if (c != 0) return c < 0;
                  }
                  return rec_at(a.entry, len) < rec_at(b.entry, len);
              });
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

    // The work array of s4quick; without it the pointers are sorted alone.
    sort->keyed = std::calloc(sort->max_pointers, sizeof(Keyed));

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

// Sorts what memory holds and writes it as the next spool.
int16_t s4flush(SORT4* sort)
{
    s4quick(sort, sort->used);
    if (sort->spool_count == 0)
    {
        if (create_spool_file(sort) < 0) return -1;
        file4seq_write_init(&sort->spool_writer, &sort->spool_file, 0, sort->write_buffer,
                            sort->hub->sort_buffer_size);
    }
    // File positions are signed 32-bit: a spool that would end beyond them is
    // refused before anything is written.
    const uint64_t end = uint64_t{sort->spool_count} * sort->ready * sort->entry_len +
                         uint64_t{sort->used} * sort->entry_len;
    if (end > 0x7FFFFFFFu) return fail_memory(sort);
    for (uint16_t i = 0; i < sort->used; ++i)
        if (file4seq_write(&sort->spool_writer, sort->pointers[i], sort->entry_len) < 0) return -1;
    sort->used = 0;
    if (sort->spool_count < sort4spool_max)
    {
        ++sort->spool_count;
        return 0;
    }
    return fail_memory(sort);
}

// Drops the spool at the top of the merge table.
void s4delete_spool_entry(SORT4* sort)
{
    --sort->merge_count;
    std::memmove(sort->spools, sort->spools + 1, sort->merge_count * sizeof(S4SPOOL*));
}

// Advances the spool at the top of the merge table past its current entry and
// moves it to its sorted place.
int16_t s4next_spool_entry(SORT4* sort)
{
    S4SPOOL* top = sort->spools[0];
    top->pos = static_cast<uint16_t>(top->pos + sort->entry_len);
    if (top->pos >= top->len)
    {
        top->pos = 0;
        if (top->file_pos == -1)
        {
            s4delete_spool_entry(sort);
            return 0;
        }
        const int64_t spool_end = int64_t{top->spool_no + 1} * sort->spool_bytes;
        const int64_t left = spool_end - top->file_pos;
        const uint16_t ask =
            static_cast<uint16_t>(std::min<int64_t>(sort->spool_buffer_bytes, left));
        const uint16_t got = file4read(&sort->spool_file, top->file_pos, top->buffer, ask);
        if (error_pending(sort))
        {
            sort4free(sort);
            return -1;
        }
        if (got == ask && got != 0)
        {
            top->len = got;
            top->file_pos += got;
            if (top->file_pos >= spool_end) top->file_pos = -1;
        }
        else
        {
            if (got % sort->entry_len != 0)
            {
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
                s4delete_spool_entry(sort);
                return 0;
            }
            top->len = got;
            top->file_pos = -1;
        }
    }

    // The first entry from 1 on whose current entry does not come before the
    // top's; the top goes just in front of it. With the plain comparison the
    // heads of the keys decide most steps.
    const char* current = top->buffer + top->pos;
    const bool plain = sort->compare == u4memcmp;
    if (plain) top->head = head_of(current, sort->sort_len);
    const EntryOrder order = order_of(sort);
    uint16_t lo = 1, hi = sort->merge_count;
    while (lo < hi)
    {
        const uint16_t mid = static_cast<uint16_t>(lo + (hi - lo) / 2);
        const S4SPOOL* s = sort->spools[mid];
        const bool before = plain && s->head != top->head
                                ? s->head < top->head
                                : order.before(s->buffer + s->pos, current);
        if (before)
            lo = static_cast<uint16_t>(mid + 1);
        else
            hi = mid;
    }
    if (lo > 1)
    {
        std::memmove(sort->spools, sort->spools + 1, (lo - 1) * sizeof(S4SPOOL*));
        sort->spools[lo - 1] = top;
    }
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

    // The merge table (pointers, kept sorted) and behind it the spool
    // entries themselves. Like the pointer array, it may outgrow one 64 KB
    // allocation.
    while ((sort->spools = static_cast<S4SPOOL**>(
                std::calloc(sort->spool_count, sizeof(S4SPOOL*) + sizeof(S4SPOOL)))) == nullptr)
    {
        void* unit = l4last(&sort->units);
        if (unit == nullptr) return e4memory;
        give_back_unit(sort, unit);
    }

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
    S4SPOOL* records = reinterpret_cast<S4SPOOL*>(sort->spools + sort->spool_count);
    const uint32_t unit_room = uint32_t{sort->entries_per_unit} * sort->entry_len;
    for (uint16_t n = 0; n < sort->spool_count; ++n)
    {
        if (unit_used + sort->spool_buffer_bytes > unit_room)
        {
            unit = static_cast<char*>(l4next(&sort->units, unit));
            unit_used = 0;
        }
        std::memmove(sort->spools + 1, sort->spools, sort->merge_count * sizeof(S4SPOOL*));
        S4SPOOL& s = records[n];
        sort->spools[0] = &s;
        s.buffer = unit + link_bytes + unit_used;
        unit_used += sort->spool_buffer_bytes;
        s.pos = 0;
        s.len = 0;
        s.file_pos = static_cast<int32_t>(uint32_t{n} * sort->spool_bytes);
        s.spool_no = static_cast<int16_t>(n);
        ++sort->merge_count;
        // The last spool stays on top with an empty buffer: the first
        // sort4get loads it as it advances "past" its current entry.
        if (n + 1 < sort->spool_count && s4next_spool_entry(sort) < 0) return -1;
    }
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
        while (sort->merge_count > 0)
        {
            if (s4next_spool_entry(sort) < 0) return -1;
            if (sort->merge_count > 0)
            {
                *entry = sort->spools[0]->buffer + sort->spools[0]->pos;
                return 0;
            }
        }
    }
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

int16_t sort4put(SORT4* sort, const void* key, int32_t rec_no, const void* info)
{
    if (error_pending(sort)) return -1;
    if (sort->used >= sort->ready && sort->used < sort->max_pointers && sort->may_grow)
    {
        if (char* unit = take_unit(sort))
            sort4init_pointers(sort, unit + link_bytes,
                               uint32_t{sort->entries_per_unit} * sort->entry_len);
        else
        {
            // No more units: the pointers not yet used share their room with
            // slots for as many further entries as it holds, one pointer kept
            // spare.
            const uint32_t room = (uint32_t{sort->max_pointers} - sort->used) * pointer_bytes;
            const uint32_t c = room > pointer_bytes
                                   ? (room - pointer_bytes) / (sort->entry_len + pointer_bytes)
                                   : 0;
            sort->max_pointers = static_cast<uint16_t>(sort->used + c);
            char* tail = reinterpret_cast<char*>(sort->pointers + sort->max_pointers);
            sort4init_pointers(sort, tail, c * sort->entry_len);
            sort->may_grow = 0;
        }
    }
    if (sort->used >= sort->ready)
    {
        // No slot at all (memory for not even one entry): nothing to spool.
        if (sort->ready == 0) return fail_memory(sort);
        const int16_t rc = s4flush(sort);
        if (rc < 0)
        {
            sort4free(sort);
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

int16_t sort4get(SORT4* sort, int32_t* rec_no, char** key, char** info)
{
    if (error_pending(sort)) return -1;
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
