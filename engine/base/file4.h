// file4.h: file access for the engine. A FILE4 wraps one handle of the DOS
// file services (platform/dosfile.h) and adds the engine's conventions:
// errors go to the HUB4 given at open, the HUB4 settings decide sharing,
// read-only use, what a missing or existing file means and how often locks
// are retried, and the read/write cache may sit between the FILE4 and the
// disk. FILE4SEQ_READ and FILE4SEQ_WRITE move long runs of bytes through a
// caller's buffer in transfers that end on 1024-byte file positions.
// Declared through engine4.h; the code lives in engine/base/file4*.cpp and
// engine/base/seq4*.cpp.
//
// States of a FILE4:
//   closed          handle -1 (or a FILE4 filled with zeros that was never
//                   opened: hub none)
//   open on disk    handle >= 0, on_disk 1           (file4open, file4create,
//                                                     file4temp)
//   cache only      handle -1, on_disk 0, is_temp 1  (file4temp while the cache
//                                                     runs; becomes "open on
//                                                     disk" at its first disk
//                                                     write, file4write)
// file4close returns every state to "closed", also when closing the handle
// fails.
#pragma once

#include "engine/base/base4.h"

#include <cstdint>

// Cache classes (FILE4 opt_type).
inline constexpr uint8_t opt4none = 0;  // not registered
inline constexpr uint8_t opt4dbf = 1;   // data file
inline constexpr uint8_t opt4index = 2; // index file
inline constexpr uint8_t opt4other = 3; // memo file, cache-only work file

struct JOURNAL4; // jnl4.h

// One open file of the engine: its handle, its name, its place in the cache.
struct FILE4
{
    LINK4 link;            // node in the cache's `files` list (first member: the
                           // FILE4 is its own node)
    int32_t hash_init;     // start of the file's cache hashing in bytes; -1 unassigned
    int32_t len;           // length as the cache knows it; -1 unknown
    uint8_t opt_type;      // cache class (opt4dbf ...); 0 = not registered
    uint8_t buffer_writes; // writes stay in the cache and reach the disk later
    int16_t do_buffer;     // reads and writes go through the cache
    const char* name;      // the name as given at open or create; none when closed
    HUB4* hub;             // receives this file's errors; none when never opened
    int16_t handle;        // DOS handle; -1 when no file is open
    uint8_t is_temp;       // removed from disk when closed
    uint8_t is_exclusive;  // used by this program alone: no locking
    uint8_t is_read_only;  // writes, length changes and replacement refused
    uint8_t name_owned;    // `name` is a private copy, freed at close
    uint8_t write_opt;     // write-behind is permitted (file4optimize_write)
    uint8_t on_disk;       // exists on disk; 0 for a work file only in the cache
    uint8_t unsynced;      // a write or length change of ours went to the disk since
                           // the last commit: a flush commits only then, so closing a
                           // file that was only read costs no fsync
    uint32_t changes;      // counts this program's writes, length changes, locks,
                           // unlocks and refreshes of the file: bytes copied out of it
                           // (a table's read-ahead) stay as current as a cached block
                           // only while the count is the one they were read at
    uint8_t journal_slot;  // this file's number in `journal`
    JOURNAL4* journal;     // the operation's rollback journal (jnl4.h): the old bytes
                           // of every disk write go there first; none outside one
};

// ---- opening and closing ----------------------------------------------------

// keep_name 1: the name is copied into memory of the FILE4's own; 0: the
// caller's pointer is kept and must outlive the file.
// Creates the file (never replacing one while the context's safety is on).
// 0; 60 when refused and create_error is off; -1 with an error pending; else
// the error call's code.
int16_t file4create(FILE4* file, HUB4* hub, const char* name, int16_t keep_name);
// Opens an existing file with the context's sharing mode. 0; 70 when refused
// and open_error is off; -1 with an error pending; else the error call's code.
int16_t file4open(FILE4* file, HUB4* hub, const char* name, int16_t keep_name);
int16_t file4open_test(const FILE4* file); // 1 when a handle is open, else 0
// Flushes and closes (removing a work file made for it); every state goes
// back to "closed". 0, or -1 when the context's error code is negative after.
int16_t file4close(FILE4* file);
// A work file named TEMPnnnn.TMP in the current directory. `name_buffer`, when
// given, receives the name and must hold 13 bytes; it becomes the FILE4's
// name. With `auto_remove` the file is removed when closed.
int16_t file4temp(FILE4* file, HUB4* hub, char* name_buffer, int16_t auto_remove);

// ---- transfers ----------------------------------------------------------------

// Reads up to len bytes at pos. The bytes read: fewer only at the end of the
// file; 0 on an error (reported).
uint16_t file4read(FILE4* file, int32_t pos, void* buffer, uint16_t len);
// Reads exactly len bytes at pos. 0; -1 with an error pending; else the code
// of the reported read error (a short read is one).
int16_t file4read_all(FILE4* file, int32_t pos, void* buffer, uint16_t len);
// Reports a read error (-70) naming the file; returns the error call's code.
int16_t file4read_error(FILE4* file);
// Writes len bytes at pos (through the cache when it holds the file). 0 or a
// negative code.
int16_t file4write(FILE4* file, int32_t pos, const void* data, uint16_t len);

// ---- length, flushing, locking ------------------------------------------------

int32_t file4len(FILE4* file);                      // the length; negative on failure
int16_t file4len_set(FILE4* file, int32_t new_len); // cuts or extends; 0 or a negative code
// Writes the file's cached blocks out (freeing them with do_free), then
// commits when the context asks for it. 0 or a negative code.
int16_t file4low_flush(FILE4* file, int16_t do_free);
int16_t file4flush(FILE4* file);   // file4low_flush keeping the blocks; 0 or a negative code
int16_t file4refresh(FILE4* file); // drops the cached blocks so the disk is read again
// Locks len bytes at pos, retrying as lock_attempts says. 0; 50 when held
// elsewhere; a negative code. A file opened read-only takes the shared lock
// (file4lock_shared): it keeps out every writer's lock of those bytes.
int16_t file4lock(FILE4* file, int32_t pos, int32_t len);
// Takes the shared (read) lock of len bytes at pos: other programs may hold
// it too, while an exclusive lock of any of the bytes waits for all of them
// to go (and the shared lock for an exclusive one). Results as file4lock.
int16_t file4lock_shared(FILE4* file, int32_t pos, int32_t len);
int16_t file4unlock(FILE4* file, int32_t pos, int32_t len); // 0 or a negative code
// Gives `keep` the contents of `other` (by exchanging the files where it can,
// else by copying) and closes `other`. 0, or -1 / the error code.
int16_t file4replace(FILE4* keep, FILE4* other);

// ---- cache registration (the cache itself: opt4.h) ----------------------------

// mode -1: 1 for an exclusive or read-only file, else 0; 1 registers the file
// under `opt_type` (1..3), 0 unregisters it (writing out what the cache holds).
// 0 or an error code (-630 when the file's blocks could not be written).
int16_t file4optimize(FILE4* file, int16_t mode, int16_t opt_type);
// Permits (1) or forbids (0) write-behind for the file (forbidding flushes
// what was held back); -1: permitted for an exclusive file only. 0 or the
// flush's negative code (write-behind then stays as it was).
int16_t file4optimize_write(FILE4* file, int16_t mode);
// Turns write-behind (buffer_writes) on or off where write_opt permits it.
void file4set_write_opt(FILE4* file, int16_t on);

// The cache operations the file layer calls while a file's do_buffer is set
// (opt4file_read, opt4file_write, opt4file_delete, opt4file_find_list,
// opt4file_flush_list, opt4flush_write_buffer) are declared in opt4.h.

// ---- names ----------------------------------------------------------------------

// Both '\' and '/' separate directories here, as in the platform layer.
// u4name_ext: trailing blanks off; '.' and `ext` (its leading '.' skipped)
// written when the name has no extension or `replace` is set; upper-cased.
// When the result would not fit in `size` bytes (NUL included) the name is
// left without the new extension.
char* u4name_ext(char* name, int16_t size, const char* ext, int16_t replace);
// The name guard of every open and create of a table's files: copies `name`
// into `work` (u4name_work_size bytes) and adds `ext` when it has none. A name
// longer than u4name_max characters is refused with e4describe(code, "File
// Name:", name) rather than cut, since the cut name could be another,
// existing file. Returns 0 or the code.
inline constexpr size_t u4name_max = 257;
inline constexpr size_t u4name_work_size = u4name_max + 1 + 4;
int16_t u4name_work(HUB4* hub, char* work, const char* name, const char* ext, int16_t code);
// A piece of `name`, upper-cased, cut to `size` - 1 characters and
// NUL-terminated: the bare name; with `with_path` from the start; with
// `with_ext` up to the end.
void u4name_piece(char* result, int16_t size, const char* name, int16_t with_path,
                  int16_t with_ext);
int16_t u4name_char(unsigned char c);                         // letters, digits and '_'
int16_t u4remove(const char* name);                           // 0 or -1
int16_t u4rename(const char* old_name, const char* new_name); // 0 or -1; never replaces

// ---- sequential reader and writer ---------------------------------------------

// Buffer sizes: 0 means unbuffered; 1024 or more uses the largest multiple of
// 1024 that fits in 16 bits (at most 64512 bytes); 1 to 1023 is treated as
// unbuffered, so such a reader or writer still moves every byte, one
// file4read / file4write per call.
struct FILE4SEQ_READ
{
    FILE4* file;        // the file read
    int32_t pos;        // position of the next disk read (behind the buffered bytes)
    char* buffer;       // the caller's buffer; none = unbuffered
    uint16_t next_read; // bytes asked of the next disk read
    uint16_t total;     // buffer size used, a multiple of 1024
    uint16_t working;   // bytes the last disk read delivered
    uint16_t avail;     // of those not yet handed out; next at buffer[working - avail]
};

// A sequential writer: a file written from a position on through the
// caller's buffer.
struct FILE4SEQ_WRITE
{
    FILE4* file;      // the file written
    int32_t pos;      // position of the buffer's first byte
    char* buffer;     // the caller's buffer; none = unbuffered
    uint16_t total;   // buffer size used, a multiple of 1024
    uint16_t working; // bytes the buffer takes in this cycle (to the next 1024 boundary)
    uint16_t avail;   // free bytes left; next at buffer[working - avail]
};

// Starts reading the file from `start` through the caller's buffer of `size`
// bytes (used in multiples of 1024; below 1024 reads go straight to the file).
void file4seq_read_init(FILE4SEQ_READ* seq, FILE4* file, int32_t start, void* buffer,
                        uint32_t size);
// The next len bytes or fewer at the end of the file; returns the bytes given
// (0 also on an error, reported).
uint16_t file4seq_read(FILE4SEQ_READ* seq, void* dest, uint16_t len);
// The next exactly len bytes. 0, or the code of the reported read error.
int16_t file4seq_read_all(FILE4SEQ_READ* seq, void* dest, uint16_t len);
// Starts writing the file at `start` through the caller's buffer of `size`
// bytes, flushed on 1024-byte boundaries.
void file4seq_write_init(FILE4SEQ_WRITE* seq, FILE4* file, int32_t start, void* buffer,
                         uint32_t size);
int16_t file4seq_write(FILE4SEQ_WRITE* seq, const void* data, uint16_t len); // 0 or a negative code
int16_t file4seq_write_flush(FILE4SEQ_WRITE* seq); // writes what is buffered; 0 or a negative code
// Writes `count` copies of ch. 0 or a negative code.
int16_t file4seq_write_repeat(FILE4SEQ_WRITE* seq, int32_t count, char ch);
