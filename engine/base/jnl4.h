// jnl4.h: the rollback journal of a table. While one writing operation runs
// (an append, a replace, a pack ...), the bytes it is about to overwrite in
// the table's files (data, memo and index file: up to jnl4files_max FILE4s)
// are copied first into a journal beside them, TABLE.JNL, and committed to
// disk before the first overwrite; with them go the files' lengths at the
// start. When the operation is committed the files are committed and the
// journal removed. A kill, a power cut or a full disk at any moment leaves
// either the journal (and so the files as before, once it is rolled back) or
// the files as after. Other xBase programs neither read nor need the journal.
//
// How a FILE4 meets its journal: jnl4begin sets each file's `journal`; every
// write that reaches the disk (file4write, the sequential writer) and every
// change of length (file4len_set) calls jnl4before_write / jnl4before_size
// first. Bytes past a file's length at the start are never copied: rollback
// cuts the file back to that length. So an append copies only what it
// overwrites (the data file's header, the index blocks it changes).
//
// Journal file (numbers little-endian):
//
//   Header, the first 512 bytes (one sector, so it is written whole or not):
//   OFFSET  SIZE  MEANING
//   0       8     magic "RJNL" 0D 0A 1A 00
//   8       2     format version, 1
//   10      2     page size in bytes (jnl4page, 512)
//   12      4     salt: a number drawn for this journal, inside every checksum,
//                 so records of an older journal never pass as this one's
//   16      4     records counted: the records from 512 on that rollback
//                 applies (the header is rewritten and committed with it
//                 before any page it covers is overwritten)
//   20      4     FNV-1a of the table's bare name (upper case, no path, no
//                 extension): a journal carried beside another table is
//                 recognised
//   24      2     n, the files (1 .. jnl4files_max); file 0 is the data file,
//                 whose name the journal's takes (extension JNL)
//   26      2     0
//   28      16n   per file: 8 bytes extension (upper case, NUL-padded; the
//                 file is the data file's name with it), 4 bytes the length
//                 at the start, 4 bytes flags: bit 0, the operation creates
//                 the file (its length at the start 0): rolling back removes
//                 it; other bits 0
//   508     4     FNV-1a of bytes 0..507
//
//   Record (16 + count bytes), from 512 on, one after another:
//   OFFSET  SIZE  MEANING
//   0       1     file (0 .. n-1)
//   1       3     0
//   4       4     page number: the bytes stood at page x 512
//   8       4     count, 1 .. 512 (less only at the file's starting length)
//   12      4     FNV-1a of the salt (4 bytes), bytes 0..11 and the old bytes
//   16      count the old bytes
//
// A journal whose header or counted records do not check out, or that names
// another table, is never applied: opening reports it and leaves it in place.
// A file the operation creates (a production index made for a table without
// one) is named in the header, committed, before it is created, so that a
// rollback removes it whatever moment the operation stopped at.
// Records past the count are the torn tail of a cut: what they cover was
// never overwritten.
//
// Locks: one writing operation at a time per table. jnl4begin takes the
// journal lock, the byte jnl4lock_byte of the data file (past every lock the
// xBase programs use); rollback of a journal left behind happens under it, so
// a journal whose writer is still running is never taken for one left behind.
//
// States of a JOURNAL4:
//   STATE      ENTERED BY                        LEFT BY
//   idle       zero-filled, jnl4commit,          jnl4begin
//              jnl4rollback
//   open       jnl4begin: lock held, files       the first write or change of
//              flushed and attached, no file     length: "journaling"
//   journaling the journal file exists, its      jnl4commit (files committed,
//              header committed                  journal removed), jnl4rollback
#pragma once

#include "engine/base/file4.h"

#include <cstdint>

inline constexpr int16_t jnl4files_max = 8;          // files one journal keeps
inline constexpr int32_t jnl4page = 512;             // journaled unit, bytes
inline constexpr int32_t jnl4header_size = 512;      // the header's sector
inline constexpr int32_t jnl4lock_byte = 0x7FFFFFFF; // in the data file

// The journal of one writing operation on a table (above).
struct JOURNAL4
{
    HUB4* hub;                        // receives the journal's errors; none when idle
    FILE4 file;                       // the journal file; closed until the first change
    char name[u4name_work_size];      // TABLE.JNL beside the data file
    FILE4* files[jnl4files_max];      // the files kept, data file first; none for a
                                      // file the operation creates (jnl4created)
    char ext[jnl4files_max][8];       // their extensions, as the header names them
    uint8_t created[jnl4files_max];   // 1: the operation creates the file
    int32_t start_len[jnl4files_max]; // their lengths at jnl4begin
    uint8_t* copied[jnl4files_max];   // one bit per page below start_len: in the journal
    int32_t run_next[jnl4files_max];  // page after the last run copied (-1 none)
    int32_t run[jnl4files_max];       // pages copied ahead at the next run that follows on
    int32_t far[jnl4files_max];       // commits that writes far from the last run cost
    int16_t count;                    // files kept
    uint8_t active;                   // between jnl4begin and jnl4commit / jnl4rollback
    uint8_t locked;                   // the journal lock is held
    uint8_t started;                  // the header has been committed once
    uint8_t dropping;                 // being rolled back: writes to the files are left out
    uint32_t salt;                    // this journal's salt
    uint32_t name_hash;               // the table's bare name, hashed
    uint32_t records;                 // records written
    uint32_t counted;                 // records counted in the committed header
    int32_t end;                      // journal length in use (where the next record goes)
};

// TABLE.JNL for the data file `data_name` into `out` (u4name_work_size bytes).
void jnl4name(char* out, const char* data_name);

// Starts an operation over `files` (data file first; each open and writable,
// at most jnl4files_max). Takes the journal lock (waiting as lock_attempts
// and lock_pause say), rolls back a journal left behind, writes out what the
// cache holds of the files and notes their lengths. 0; 50 (r4locked) when
// another program's operation holds the lock; a negative code.
int16_t jnl4begin(JOURNAL4* journal, HUB4* hub, FILE4* const* files, int16_t count);
// Ends the operation: writes out and commits every file, removes the journal,
// releases the lock. 0 or a negative code (then the journal stays on disk and
// the next open rolls the operation back).
int16_t jnl4commit(JOURNAL4* journal);
// Undoes the operation: drops what the cache holds of the files, puts back
// every page and length from the journal, commits, removes the journal and
// releases the lock. Works while an error is pending (the reason to roll
// back). What the callers kept in memory of the files (record counts, index
// blocks) is theirs to forget. 0 or a negative code.
int16_t jnl4rollback(JOURNAL4* journal);
// Names in the journal the file `name` that the operation is about to create
// (the data file's name with another extension, not there yet), so that a
// rollback removes it; the header is committed before this returns. 0; 1 when
// the journal cannot keep it (another name, an existing file, no slot left:
// the caller goes on as without a journal); a negative code.
int16_t jnl4created(JOURNAL4* journal, const char* name);
// Lets go of an operation whose files were closed meanwhile (the journal lock
// went with the data file's handle): closes the journal file and leaves it on
// disk for jnl4recover, touching none of the files. Always 0.
int16_t jnl4abandon(JOURNAL4* journal);

// Rolls back a journal left beside the data file `data_name` by an operation
// that did not end, under the journal lock: 1 when one was rolled back, 0
// when there is none (or its writer still runs, holding the lock), a negative
// code when it cannot be applied (damaged, another table's, files that cannot
// be opened for writing: reported, the journal left in place).
int16_t jnl4recover(HUB4* hub, const char* data_name);
// Whether a journal stands beside the data file: 1 yes, 0 no.
int16_t jnl4exists(const char* data_name);

// The file layer's calls before bytes reach the disk. 0; 1 when the write is
// left out (the operation is being rolled back, `dropping`: whatever it would
// write is put back or cut off anyway); a negative code (the journal could
// not be written: the write must not happen).
int16_t jnl4before_write(FILE4* file, int32_t pos, uint32_t len);
int16_t jnl4before_size(FILE4* file, int32_t new_len);
