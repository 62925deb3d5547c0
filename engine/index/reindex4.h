// reindex4.h: building index files whole: rebuilding every tag of an open
// index from its data file (i4reindex, d4reindex), creating an index file or
// adding a tag from tag definitions (i4create, i4tag_add), finishing a
// rebuild that was interrupted (i4open_repair), and packing a table (d4pack:
// deleted records removed, the indexes rebuilt, the memo file compacted).
// Included through engine/engine4.h; the code is in engine/index/
// (r4build.cpp, i4reindex.cpp, d4pack.cpp).
//
// Every build reads the data file once, whatever the number of tags: each
// tag's keys go to a sort of its own (the sorter, sort4.h), and only when
// every sort is complete is the index file written: the tag headers from
// position 0 (the directory's at 0, the n-th tag's at n x 1024 in name order),
// then the directory's tree, then each tag's tree bottom up, leaves first,
// every block written once through one sequential writer with its left and
// right links set. The file ends after the last block; its free list is
// empty.
//
// A build never leaves an index file that answers wrongly without saying so.
// Before the first byte of the old index is overwritten, the definitions of
// every tag are written to a journal past the end of everything the build
// will write, and the header at 0 gets the rebuild mark (below), whose root 0
// makes every reader refuse the file (i4open reports -310). The mark goes only
// once every tree is written and committed. So:
//   - a failure before the mark (the data file cannot be read, a sort cannot
//     spool, the journal cannot be written: a full disk) leaves the old index
//     as it was;
//   - a failure or a stop after it (killed, disk full while writing trees)
//     leaves a file that opening reports damaged (-310), and i4open_repair
//     rebuilds it from the journal.
//
// Rebuild mark, bytes 0..31 of the header at 0 while a build runs:
//
//   OFFSET  SIZE  MEANING
//   0       4     root: 0 (no reader accepts the file)
//   4       12    free list, version, key length, options, signature as usual
//   16      8     "CDXREBLD"
//   24      4     position of the journal
//   28      4     length of the journal in bytes
//
// Journal (all numbers little-endian):
//
//   OFFSET  SIZE  MEANING
//   0       8     "CDXJRNL1"
//   8       2     number of tags n
//   10      1     1: compound file (a directory and n tags); 0: one tag, its header at 0
//   11      1     options byte of the header at 0
//   12      4     length of the journal, these 16 bytes and the checksum included
//   16      ...   n tag records, in directory order:
//                   10  name, blank-padded
//                   1   options
//                   1   signature
//                   2   descending word (header bytes 502..503)
//                   2   length e of the key expression text, then its e bytes
//                   2   length f of the filter text (0 none), then its f bytes
//   len - 4 4     FNV-1a hash of every byte before it
#pragma once

#include <cstdint>

#include "engine/index/index4.h"

// One tag to create (i4create, i4tag_add). A table of them ends with an
// entry whose name is none.
struct TAG4INFO
{
    const char* name;       // 1..10 characters: a letter, then letters, digits or '_'
    const char* expression; // key expression: character (1..240 bytes), numeric, date or logical
    const char* filter;     // logical filter expression (FOR); none or empty: every record
    int16_t unique;         // non-zero: one key per value (the first record keeps it)
    int16_t descending;     // non-zero: the tag is read in descending order
};

// What a build has done so far, for a progress display.
struct R4PROGRESS
{
    int32_t records_read; // records of the data file read
    int32_t record_count; // records in the data file
    int32_t keys_sorted;  // keys taken out of the sorts and written
    int32_t keys_total;   // keys put into the sorts
    int32_t blocks;       // index blocks written
};
using R4PROGRESS_FN = void (*)(void* user, const R4PROGRESS* progress);

// Calls fn (none: nothing is called) from every later build as it goes, about
// every 65,536 records or keys and once at the end of each stage.
void r4progress_set(R4PROGRESS_FN fn, void* user);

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
// program holds it). Returns the open INDEX4, or none.
INDEX4* i4create(DATA4* data, const char* name, const TAG4INFO* tags);
// Adds one tag to an open index file, rebuilding the file with it (the other
// tags keep their TAG4 records; the table and its indexes stay locked). The
// new tag, or none: -930 for a bad definition or a name already in the file
// (the index is then unchanged), the HUB4 error code 50 when the locks are
// held elsewhere.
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
