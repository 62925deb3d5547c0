// table4.h: the table layer, the calls programs make on a table with its
// index files: opening and closing a table with its production index,
// moving, writing and appending records with every tag kept true, the locks
// of the data, memo and index files together, the cache calls, ordered
// access through a tag (d4skip, d4seek), packing and reindexing. Included
// through engine/engine4.h; the code is in engine/table/.
//
// The layer sits above the index layer and calls down only. Each call here
// joins the index work with the data layer's own half for the data file and
// its memo file (engine/data/data4.h: d4open_data, d4close_data,
// d4go_record, d4go_end, d4write_record, d4append_record, d4lock_record ...),
// which never writes a pending record and knows nothing of index files. A
// write goes: the pending record's keys first (d4write_keys, over the old
// record's image for the old keys), then the memo texts and the record.
#pragma once

#include <cstdint>

#include "engine/base/jnl4.h"
#include "engine/data/data4.h"
#include "engine/index/index4.h"
#include "engine/index/reindex4.h"

// ---- opening and closing --------------------------------------------------

// Opens a data file and, when its header names one and the context's
// auto_open is on, its production index. Returns the DATA4 or none.
DATA4* d4open(HUB4* hub, const char* name);

// Writes a pending record, refreshes the header date when records were
// written, releases the locks and closes. Returns 0 or the error code that
// stands at the end of the close; -1 without a DATA4.
int16_t d4close(DATA4* data);

// Suspends the cache, closes every data file, then releases the context's
// pools and buffers. Returns the error code at the end; -1 without a HUB4.
int16_t d4init_undo(HUB4* hub);
// Closes every open data file. 0, or -1 when a close failed or an error is pending.
int16_t d4close_all(HUB4* hub);
// The pending record of the table is written (d4update), then the index file
// is closed (i4close_file). Returns 0 or the error code met while closing; -1
// for none.
int16_t i4close(INDEX4* index);

// ---- operations that land whole (d4journal.cpp) ----------------------------
//
// Between d4journal_begin and d4journal_commit every change to the table's
// files (data, memo and open index files) is one operation: a kill, a power
// cut or a full disk at any moment leaves the table as before or as after,
// once the next d4open (or d4journal_begin) has rolled back the journal the
// operation left beside the table (TABLE.JNL, layout in engine/base/jnl4.h).
// One operation at a time per table, between programs too: d4journal_begin
// waits for the journal lock as for any other. Every writer of a table should
// use journals, since rolling back puts back the bytes as they were before,
// over whatever a writer without one changed meanwhile. With the context's
// `journal` setting 1, each writing call below that runs outside an operation
// is an operation of its own; its cost is measured in bench_index_write.
//
//     d4journal_begin(people);
//     ... d4write, d4append, d4delete, d4pack ...
//     if (everything_went_well) d4journal_commit(people); else d4close_rollback(people);
//
// d4close commits an operation that is under way when no error is pending,
// and rolls it back otherwise. A production index created during the
// operation (i4create) is removed by a rollback; another index file made
// under another name is not.

// Starts an operation. 0; 50 when another program's operation holds the table
// (after lock_attempts); -1 or a negative code.
int16_t d4journal_begin(DATA4* data);
// Writes the pending record, the header and the index blocks, commits every
// file and removes the journal. 0, a positive result of the record write, or
// -1 (the operation stays under way: d4close_rollback undoes it).
int16_t d4journal_commit(DATA4* data);
// Closes the table and undoes the operation under way (a plain d4close when
// none is). 0, or the rollback's negative code. An error pending before is
// pending again afterwards.
int16_t d4close_rollback(DATA4* data);
// For the writing calls: 1 when the context's journal setting made an
// operation for this call, 0 when none is needed, -1 when it could not begin.
// `moves_records`: the call rewrites stored records in place (d4pack), where
// a stop half-way tears and doubles records that no reindex mends, so it is
// an operation also with the setting at its default 0.
int16_t d4journal_own(DATA4* data, int16_t moves_records = 0);
// Ends an operation d4journal_own made (own 1), committing it unless the call
// failed (rc negative or an error pending). rc, or the commit's failure.
int16_t d4journal_done(DATA4* data, int16_t own, int16_t rc);

// ---- appending and writing ------------------------------------------------

// Appends the record buffer as a new record after the last one: takes the
// append lock (keeping it when it was already held, releasing it otherwise),
// writes each memo text of the buffer as a new entry of the new record's own
// (d4memo_append), then the record and the 0x1A end marker, then the new
// record count into the header. The buffer then stands on the new record;
// changes made to the record it held before go to the new record only. Returns 0, 50 when the
// append lock is held elsewhere, -200 when the record count reads damaged (or
// the new record would lie beyond 32-bit file positions), or another negative
// code (-1 without a DATA4 or with an error pending).
int16_t d4append(DATA4* data);

// Writes the buffer as record recno: memo texts, keys of every tag, then the record. 0; a
// positive result of a memo or key step (20, 25, 50); -1 or an error code.
int16_t d4write(DATA4* data, int32_t recno);

// Writes the current record when it changed (releasing its lock when asked). 0, the result of
// d4write, or -1.
int16_t d4update_record(DATA4* data, int16_t release);
// d4update_record releasing the locks the write took. 0, its result, or -1.
int16_t d4update(DATA4* data);
// Writes a changed record and flushes the index and memo files. 0, the write's result, or -1.
int16_t d4flush(DATA4* data);
// Writes a changed record and flushes the data file. The result of the write.
int16_t d4flush_data(DATA4* data);
// d4flush of every open data file. 0, or the last non-zero result.
int16_t d4flush_files(HUB4* hub);

// Locks record recno (releasing the other record locks). 0, 50 held elsewhere, a negative code.
int16_t d4lock(DATA4* data, int32_t recno);

// Locks the count records listed in recnos, all or none (the other locks are released first). 0,
// 50, -920, or a negative code.
int16_t d4lock_group(DATA4* data, const int32_t* recnos, int16_t count);

// Locks the whole data file. 0, 50, or a negative code.
int16_t d4lock_file(DATA4* data);
// Locks every open index file of the table. 0, 50, or -1. On a table opened
// read-only the lock is the shared one of d4lock_index_read.
int16_t d4lock_index(DATA4* data);
// Takes the index lock of every open index file shared (a read lock), for a
// walk in a tag's order that no other program's write breaks (see "ordered
// access" below). Programs holding it shared do not wait for each other; a
// writer's key change waits until the last has given it back. 0 (also when
// the index files are locked or exclusive already), 50 when a writer holds
// one (after lock_attempts), or -1. d4unlock_index gives it back.
int16_t d4lock_index_read(DATA4* data);
// Locks the data file, its index files and memo file. 0, 50, or a negative code.
int16_t d4lock_all(DATA4* data);

// 1 when the table's index files are locked so that this program may change
// them (exclusive, or d4lock_index on a table opened for writing), else 0;
// -1 without a DATA4.
int16_t d4lock_test_index(DATA4* data);
// 1 when no other program can change the table's index files (exclusive, or
// locked by d4lock_index or d4lock_index_read), else 0; -1 without a DATA4.
int16_t d4lock_test_index_read(DATA4* data);

// Writes a changed record, then releases every lock of the table. 0, a positive result of the
// write, or -1.
int16_t d4unlock(DATA4* data);

// Releases the locks of the table's index files. 0 or -1.
int16_t d4unlock_index(DATA4* data);
// d4unlock of every open data file of the context. 0 or -1.
int16_t d4unlock_files(HUB4* hub);

// Writes a pending record (d4update), then compacts the memo file
// (d4memo_compact, engine/data/memo4.h, whose results it gives).
int16_t d4memo_compress(DATA4* data);

// ---- the keys of a record (d4keys.cpp) -------------------------------------

// Brings every tag of the data file in line with record n as it stands in the
// record buffer, compared with the record on disk: old keys removed, new ones
// added (filters followed), under the record lock and, when something changes,
// the index lock. A unique tag that refuses the new key (20, or -340 reported)
// gets every tag back as it was. 0 (also with nothing to change), 50 a lock held
// elsewhere, 20, -340, or -1.
int16_t d4write_keys(DATA4* data, int32_t recno);

// ---- navigation -----------------------------------------------------------

// Reads record recno into the buffer (writing a changed record first; with read_lock, locking
// it). 0; 5 not in the file; 50 lock held elsewhere; a negative code.
int16_t d4go(DATA4* data, int32_t recno);

// Writes a pending record, releases the record locks and stands after the
// last record (recno = count + 1). 3; -200 when the count leaves no number
// for that position; -1 when the count cannot be read.
int16_t d4go_eof(DATA4* data);

// The first record in the selected tag's order, or record order. 0; 3 no record (eof set); 5; 50;
// a negative code.
int16_t d4top(DATA4* data);
// The last record in the selected tag's order, or record order; results as d4top.
int16_t d4bottom(DATA4* data);

// ---- tags of a data file (d4index.cpp) -------------------------------------

// The tag of that name in any index file of the data file, or none (-330
// reported when the HUB4 tag_name_error is on; none given: none, no report).
TAG4* d4tag(DATA4* data, const char* name);
// The selected tag, else the first tag of the first index file, else none.
TAG4* d4tag_default(DATA4* data);
TAG4* d4tag_next(DATA4* data, TAG4* tag); // following tag over all index files (none: first)
TAG4* d4tag_prev(DATA4* data, TAG4* tag); // preceding tag (none: the last)
// Makes the tag the one that orders the data file; none: record order.
void d4tag_select(DATA4* data, TAG4* tag);
TAG4* d4tag_selected(DATA4* data); // the ordering tag, or none (record order)
// Drops the blocks of every tag: 0, or -1 when one failed.
int16_t d4free_blocks(DATA4* data);

// ---- ordered access to a table (d4index.cpp) -------------------------------
//
// With a tag selected (d4tag_select), d4top, d4bottom, d4skip and d4seek move
// through the table in the tag's order; without one, d4top, d4bottom and
// d4skip use record order. For example, the records of PEOPLE in name order,
// then the first record of a name:
//
//     DATA4* people = d4open(&hub, "PEOPLE");            // opens PEOPLE.CDX too
//     d4tag_select(people, d4tag(people, "NAME"));
//     for (int16_t rc = d4top(people); rc == 0; rc = d4skip(people, 1))
//         printf("%s\n", f4str(d4field(people, "NAME")));
//     if (d4seek(people, "SMITH") == 0) ...              // on the first SMITH
//
// d4skip returns 0 on a record, 2 (r4bof) after a move back past the first
// record (the table stands on the first record with d4bof 1), 3 (r4eof) after
// a move past the last (the table stands at the end, d4eof 1); -1 on error.
//
// A move stands on the record without reading it (d4go_record): the record
// is read when a field, d4record, d4deleted, an expression, a write or a
// release of the lock that kept other programs from it first needs it, so
// a walk that looks only at d4recno or the keys reads no record at all.
// Without the index lock a step of one key reads the leaf it goes to, not
// the index's change counter: the keys of a leaf are as current as its read,
// and a leaf that another program's change has moved is noticed by its links
// and its keys (the place is then found again by the key).
//
// While other programs write a shared table, a walk in a tag's order is whole
// only under the index lock, taken before d4top and held to the last d4skip:
//
//     d4lock_index_read(people);          // 0, or 50 when a writer holds it
//     for (int16_t rc = d4top(people); rc == 0; rc = d4skip(people, 1)) ...
//     d4unlock_index(people);
//
// Every key change is made under the exclusive index lock, and the record
// of a changed key is written before that lock goes; so while a program
// holds the lock (shared or not) no key of any tag moves, and the walk
// meets every record that has a key in the tag exactly once, in key order.
// Each record is read when the walk reaches it: the fields its keys are made
// of agree with the key it is listed under, while other fields may have been
// changed meanwhile by a writer holding only that record's lock. Appends to
// the table wait for the lock, so the walk ends at the records there were
// when it began. Writers wait for the lock as for any other (lock_attempts;
// dbftool's --wait), so a walk holds them off for as long as it takes: keep
// the work done under it short. A walk that writes holds d4lock_all instead
// (a record lock taken by d4lock, a write, or d4go with the context's
// read_lock on gives up the index locks; a write under the shared lock makes
// it exclusive). Without the lock, the
// walk moves on from the key of the record it stands on as that record reads
// now: a record whose key another program moves meanwhile may be met twice
// or not at all. d4seek under the lock lands on a record whose key agrees.

// Moves n records from the current one in the selected tag's order (record
// order without a tag); without a current record it starts from d4top.
// 0, r4bof, r4eof, or a negative code.
int16_t d4skip(DATA4* data, int32_t n);
// Seeks a key in the selected tag and stands on its record: text for character
// tags (compared over its length), a number text for numeric tags, CCYYMMDD for
// date tags, CCYYMMDD HH:MM:SS.mmm for date-time tags (a date alone finds the
// first key of that day: found when the tag has one), T or F for logical
// tags. 0 found; 2 (r4after) on the record of the next key; 3 (r4eof) no key
// follows (at the end); -1 or a negative code (also without a selected tag).
int16_t d4seek(DATA4* data, const char* key);
// As d4seek with a text of len bytes (which may hold NUL bytes).
int16_t d4seek_n(DATA4* data, const char* key, int16_t len);
// As d4seek with a number (numeric and date tags; a date as its day number, a
// date-time as date4datetime gives it).
int16_t d4seek_double(DATA4* data, double value);

// ---- the read and write cache (engine/base/opt4.h) ------------------------

// Starts the cache (d4opt_restart) and, when it runs, drops the index blocks
// every open table holds so that they come through the cache. 0, or -1 when
// the cache could not be started (nothing reported).
int16_t d4opt_start(HUB4* hub);
// Registers (mode 1), unregisters (0) or lets the exclusive or read-only state
// decide (-1) the data file, its index files and its memo file with the cache.
// 0, or -1 for another mode or when a file gave a negative result.
int16_t d4optimize(DATA4* data, int16_t mode);
// Write-behind for the data, memo and index files: 1 permitted, 0 off (what
// was held back is written), -1 for exclusive files only. 0 or -1 as above.
int16_t d4optimize_write(DATA4* data, int16_t mode);

// ---- building index files, packing (reindex4.h, d4pack.cpp) ----------------

// Each writes the table's pending record (d4update) before the index layer's
// half of reindex4.h does the work.
// Rebuilds every tag of the index from the data file (locking the index
// first; the lock is kept). The tags keep their TAG4 records and stand
// nowhere afterwards. 0; 50 when the lock is held elsewhere; 20 when a unique
// tag whose unique_error is 20 met a duplicate; -1 or a negative code.
int16_t i4reindex(INDEX4* index);
// Locks the table and its indexes (d4lock_all) and rebuilds each index file,
// with the cache suspended meanwhile. 0, a positive lock or unique result, or
// -1.
int16_t d4reindex(DATA4* data);
// Creates an index file with the given tags, builds it and opens it. With no
// name it is the production index (the table's name with CDX), and the data
// file's header gets the production-index flag (byte 28 = 1), which needs the
// table opened exclusively. An existing file is never replaced while the
// context's safety is on. Refused with -930 and nothing made: a bad or
// repeated tag name, a key longer than 240 bytes or of another type than C,
// N, D or L, a filter that is not logical. The data file is held by its file
// lock while its records are read (the HUB4 error code is 50 when another
// program holds it). With the context's journal setting 1 it is an operation
// of its own. Returns the open INDEX4, or none.
INDEX4* i4create(DATA4* data, const char* name, const TAG4INFO* tags);
// Adds one tag to an open index file (the table and its indexes stay
// locked): the new tag is built alone past the end of the file and then named
// in the directory, one block rewritten in place, so that the other tags'
// headers and trees are not touched and a stop at any moment leaves the file
// as it was or with the tag; a directory that does not fit one block (dozens
// of tags) has the file rebuilt with the tag instead. The other tags keep
// their TAG4 records. The new tag, or none: -930 for a bad definition or a
// name already in the file, 20 or -340 for a duplicate in a unique tag (the
// index is then unchanged), the HUB4 error code 50 when the locks are held
// elsewhere.
TAG4* i4tag_add(INDEX4* index, const TAG4INFO* tag);
// Opens an index file as i4open does; a file that carries the rebuild mark is
// first rebuilt from its journal (its tags, their expressions and filters)
// and then opened. The INDEX4, or none (-310 when the mark is there but the
// journal cannot be read: the tags must then be created again).
INDEX4* i4open_repair(DATA4* data, const char* name);
// Removes the deleted records of the table (the others move up, in order),
// rebuilds every open index file, and compacts the memo file. Locks the table
// and its indexes (d4lock_all) first and keeps the locks; the current record
// is then record 1 (or none in an empty table). 0, a positive lock or unique result, or a negative
// code (-930 for a table opened read-only).
int16_t d4pack(DATA4* data);
