// reindex4.h: building index files whole: rebuilding every tag of an open
// index from its data file (i4rebuild), creating an index file or adding a
// tag from tag definitions (i4create_file, i4tag_build), finishing a rebuild
// that was interrupted (i4repair). Included through engine/engine4.h; the
// code is in engine/index/ (r4build.cpp, i4reindex.cpp). The calls programs
// make (i4reindex, d4reindex, i4create, i4tag_add, i4open_repair, and d4pack:
// deleted records removed, the indexes rebuilt, the memo file compacted) are
// the table layer's (engine/table/table4.h, d4pack.cpp).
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
// A tag added to a file whose directory is one block is built alone instead
// (r4build_write_alone, r4internal.h): its header and tree go past the end of
// the file and are committed before the directory's block is rewritten to
// name it; nothing else is written. What follows is the protocol of the
// builds that write the whole file.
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

#include "engine/index/i4open.h"

// One tag to create (i4create, i4tag_add). A table of them ends with an
// entry whose name is none.
struct TAG4INFO
{
    const char* name;       // 1..10 characters: a letter, then letters, digits or '_'
    const char* expression; // key expression: character (1..240 bytes), numeric, date or logical
    const char* filter;     // logical filter expression (FOR); none or empty: every record
    int16_t unique;         // non-zero: one key per value (the first record keeps it);
                            // t4candidate: a candidate tag, where a second record with a
                            // key the tag holds is refused (e4unique), whatever tag_default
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
// The progress display r4progress_set installs.
using R4PROGRESS_FN = void (*)(void* user, const R4PROGRESS* progress);

// Calls fn (none: nothing is called) from every later build as it goes, about
// every 65,536 records or keys and once at the end of each stage.
void r4progress_set(R4PROGRESS_FN fn, void* user);

// How many cores builds of several tags may keep busy (0, the default: the
// cores this program may run on; 1: the keys sorted and the trees built on
// the calling thread, one tag after the other, each tag's merge on a thread
// beside it). Keys are sorted side by side from 65,536 records on. The file
// written is the same whatever the setting.
void r4build_threads_set(int16_t threads);

// The index layer's halves of i4reindex, i4create, i4tag_add and
// i4open_repair (engine/table/table4.h, which write a pending record of the
// table first and hold its locks as they say): the same work on a table
// whose record buffer holds nothing pending. Results as theirs.
int16_t i4rebuild(INDEX4* index);
INDEX4* i4create_file(DATA4* data, const char* name, const TAG4INFO* tags);
TAG4* i4tag_build(INDEX4* index, const TAG4INFO* tag);
INDEX4* i4repair(DATA4* data, const char* name);
