// sort4.h: the sorter. It orders a stream of fixed-size entries (a key, a
// 32-bit record number, a block of extra information) that may be far larger
// than memory: entries are held in memory while they fit; when memory is full
// they are sorted and written as one run (a spool) to a temporary file, and at
// the end every spool is merged. When everything fits no file is made at all.
// Reindexing feeds it one entry per record. Declared through engine4.h; the
// code is in engine/base/sort4.cpp.
//
// An entry, in memory and in the spool file alike (entry_len bytes):
//
//   OFFSET          SIZE       MEANING
//   0               sort_len   key, compared as a whole by `compare`
//   sort_len        4          record number, machine byte order; breaks ties
//                              (signed comparison, smaller first)
//   sort_len + 4    info_len   information, carried along, never compared
//
// Spool file: spool n starts at n x spool_bytes; its entries lie back to back
// in entry order; every spool but the last holds exactly `ready` entries. The
// file is a work file of the current directory, removed when closed.
//
// States of a SORT4:
//
//   STATE        ENTERED BY                    LEFT BY
//   idle         a zeroed SORT4, sort4free     sort4init
//   filling      sort4init, sort4put           sort4get_init (memory is full: spools
//                                              are written as sort4put goes)
//   reading      sort4get_init                 sort4get returning 1, sort4free
//                (memory only: `pointers`
//                set; merging: `spools` set)
//
// Every failure that the sorter returns leaves it idle (freed, spool file
// removed), except while detached (sort4detach), when the failure is kept for
// sort4report and the caller frees; sort4free on an idle SORT4 is harmless.
//
// Memory while filling: the writer buffer (sort_buffer_size bytes), the pointer
// array (sort_pool_size div 4 pointers) and units of sort_pool_size bytes, as
// many as the pointer array can use. While merging the pointer array and the
// writer buffer are given back and the units are cut into one buffer per spool,
// more units taken first while memory permits until each buffer has 16 KB (or
// a unit of its own), up to 32 MB: with the filling's units alone the buffers
// shrink as the spools grow in number and the merge's reads grow with the
// square of the entries. A tournament over the spools' current entries (a
// loser tree) names the next.
#pragma once

#include "engine/base/base4.h"
#include "engine/base/file4.h"

#include <cstddef>
#include <cstdint>

// Key comparison: negative, 0 or positive, as memcmp.
using S4CMP = int (*)(const void* a, const void* b, size_t len);

inline constexpr uint16_t sort4spool_max = 4682;   // spools one sort may merge
inline constexpr uint16_t sort4pointers_min = 256; // smallest pointer array sort4init accepts

// One spool in the merge table.
struct S4SPOOL
{
    char* buffer;     // the spool's merge buffer (a piece of a unit)
    uint16_t pos;     // offset in buffer of the spool's current entry
    uint16_t len;     // valid bytes in buffer
    int32_t file_pos; // file position of the next unread byte; -1 = nothing left on disk
    int16_t spool_no; // number of the spool, 0 = first written
    uint8_t done;     // the spool has no entry left: it comes after every other
    uint64_t head;    // plain comparison: the first 8 key bytes of the current entry as a
                      // number (high byte first), which orders most pairs without the bytes
};

// One sort in progress. The caller owns it; all fields are zero while idle
// (spool_file.handle is -1).
struct SORT4
{
    HUB4* hub;                   // error state and the settings sort_pool_size, sort_buffer_size
    FILE4 spool_file;            // the spool file; handle -1 while none exists
    FILE4SEQ_WRITE spool_writer; // appends spools to spool_file
    char* write_buffer;          // spool_writer's buffer, sort_buffer_size bytes
    S4SPOOL* spools;             // merge table: one entry per spool, by spool number
    int16_t* tree;               // the merge's tournament over the spools (behind `spools` in the
                                 // same allocation): tree[0] the spool whose current entry comes
                                 // first, tree[1 .. spool_count - 1] the losers of the matches
                                 // between the leaves (leaf s at spool_count + s) and the root
    uint16_t merge_count;        // spools still taking part in the merge
    uint16_t spool_count;        // spools written so far
    char** pointers;             // address of each entry slot; none once merging
    void* keyed; // work array of the in-memory sort: 2 x max_pointers entries of 16 bytes; none
                 // once merging, or when it could not be had
    uint16_t get_pos;            // memory only: next pointer handed out; merging: 1 once an
                                 // entry was delivered (its spool moves on at the next get)
    uint16_t used;               // entries held in memory (pointers in use)
    uint16_t ready;              // pointers that have a slot assigned
    uint16_t max_pointers;       // capacity of the pointer array
    LIST4 units;                 // memory units holding slots; each begins with a LINK4
    MEM4* unit_pool;             // private pool the units come from
    uint16_t unit_count;         // units in `units`
    uint16_t entries_per_unit;   // (unit size - sizeof(LINK4)) div entry_len
    uint16_t sort_len;           // key length in bytes
    uint32_t spool_bytes;        // length of every full spool: ready x entry_len
    uint16_t spool_buffer_bytes; // bytes of each spool's merge buffer
    uint16_t info_offset;        // sort_len + 4
    uint16_t info_len;           // information length in bytes
    uint16_t entry_len;          // sort_len + 4 + info_len
    int32_t may_grow;            // more units may still be requested (1 at start)
    S4CMP compare;               // plain unsigned byte comparison unless replaced after sort4init
    uint16_t unit_limit; // most units held at once; 0 = no limit (may be set after sort4init)
    uint8_t detached;    // sort4get runs on another thread (sort4detach): it reports nothing
    int16_t failure;     // detached: the code of a failure met, kept for sort4report; 0 none
};

// Starts a sort of entries with keys of `sort_len` bytes and `info_len` bytes
// of information. 0; -1 with an error pending; -920 when memory cannot be had
// (also when the settings leave no room for one entry).
int16_t sort4init(SORT4* sort, HUB4* hub, int16_t sort_len, int16_t info_len);
// Adds one entry (`info` may be none when info_len is 0). 0; -1 with an error
// pending or when a spool cannot be written; -920 past the last spool.
int16_t sort4put(SORT4* sort, const void* key, int32_t rec_no, const void* info);
// Ends the filling: the entries can now be read in order. 0; -1 on error;
// -920 when the merge cannot get memory.
int16_t sort4get_init(SORT4* sort);
// The next entry: its record number and the addresses of its key and
// information, valid until the next call (either place may be none). 0 with
// an entry; 1 when every entry was delivered (the SORT4 is then freed); -1 on
// error.
int16_t sort4get(SORT4* sort, int32_t* rec_no, char** key, char** info);
// After sort4get_init: lets sort4get run on a thread of its own. It then
// reports nothing, touches no HUB4 and frees nothing: a failure gives -1 and
// is kept for sort4report, the end (1) leaves the sort for sort4free, and
// both of those are called from the thread that owns the HUB4.
void sort4detach(SORT4* sort);
// While filling: lets sort4put run on a thread of its own, with the same
// rules (nothing reported or freed, a failure kept for sort4report). Every
// slot the sort may use is taken now, and, when `expected` more entries
// would not fit them, the spool file is made now; spools are then written
// straight to it. 0 detached; 1 not detached (no slot at all), nothing
// changed; -1 the spool file could not be made (reported, the sort freed).
int16_t sort4detach_filling(SORT4* sort, int32_t expected);
// Ends either kind of detachment, on the thread that owns the HUB4: the sort
// goes on as one never detached (sort4get_init, sort4get, sort4free).
void sort4attach(SORT4* sort);
// Reports a failure kept while detached through the HUB4 and returns its
// code; 0 when there was none.
int16_t sort4report(SORT4* sort);
// Abandons the sort at any point: frees everything, removes the spool file and
// leaves the SORT4 zeroed. 0, or -1 when the spool file cannot be closed.
int16_t sort4free(SORT4* sort);
// The default comparison: unsigned bytes, as memcmp.
int u4memcmp(const void* a, const void* b, size_t len);
