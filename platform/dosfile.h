// dosfile.h: the DOS file services the engine and the programs stand on,
// written on POSIX. Every byte the engine moves to or from disk, every lock,
// every directory search and every look at the clock goes through these calls;
// nothing above platform/ talks to the operating system about files.
//
// Conventions shared by every call here:
// - Names are DOS names: '\' separates directories ('/' is accepted too), a
//   drive prefix ("C:") is refused with dos4invalid_name. Existing files and
//   every directory on the path are found whatever the case of their letters
//   (the ASCII letters, and the accented ones code page 437 has in both
//   cases); a new file is created with its last component spelled as given.
// - The file-name boundary. Every name these calls take or give back is
//   DOS-side text: code page 437, as the programs type, keep and show it.
//   The host's names are bytes read as UTF-8. One rule converts between the
//   two, in both directions and for every call (opening, creating, the
//   directory search, names on disk):
//     host -> DOS   each UTF-8 character that code page 437 has, from 20h
//                   up, becomes its byte ("café.c" is 63 61 66 82 2E 63);
//                   any other character (one the code page lacks, a control
//                   character, '\' or ':', which mean something here)
//                   becomes the escape 1Fh followed by its UTF-8 bytes, and a
//                   byte that is not UTF-8 the escape 1Eh followed by it;
//     DOS -> host   each byte becomes its character in UTF-8, each escape
//                   gives back the bytes it holds.
//   So a name typed as "RÉ" is the directory "RÉ", and a host name with
//   characters the code page lacks is found, opened and created under its
//   own name. Screens show each escape as one '?' (cp4name_shown). Programs
//   that take names from the host side, such as a command line, turn them
//   into DOS-side text first (cp4name_from_host). The helpers live in
//   platform/cp437.h.
// - A failure returns the DOS error number negated (-dos4file_not_found ...);
//   0 or more is success (a handle, a count, a position).
// - Handles are 16-bit like DOS handles; -1 never names an open file.
// - Sharing: DOS deny modes are emulated between programs of this machine with
//   flock on the open file: deny-none takes a shared flock, deny-write and
//   deny-all an exclusive one (flock cannot express "readers welcome, writers
//   not", so deny-write keeps readers out as well). A conflict is
//   -dos4sharing_violation; the engine treats it as any failed open.
// - Byte-range locks are open-file-description locks: they belong to the
//   handle, like DOS locks, wait only when asked (dos4lock_wait), and survive the closing of other
//   handles of the same file. Offsets and lengths are unsigned 32-bit as in
//   DOS function 5Ch; a range held by another handle gives
//   -dos4access_denied, a file system without such locks -dos4invalid_function
//   (DOS's answer when file sharing is not installed).
#pragma once

#include <cstddef>
#include <cstdint>

// DOS error numbers (returned negated).
enum : int16_t
{
    dos4invalid_function = 1, // request not supported (locks: no sharing)
    dos4file_not_found = 2,
    dos4path_not_found = 3, // a directory of the path does not exist
    dos4too_many_open = 4,  // no handle left
    dos4access_denied = 5,  // permission, a directory, or a locked range
    dos4invalid_handle = 6,
    dos4no_more_files = 18, // directory search exhausted
    dos4seek_error = 25,
    dos4write_fault = 29,
    dos4read_fault = 30,
    dos4general_failure = 31,   // anything without a closer DOS meaning
    dos4sharing_violation = 32, // the file is open elsewhere in a deny mode
    dos4disk_full = 39,
    dos4file_exists = 80,   // create-new of an existing name
    dos4invalid_name = 123, // drive prefix, empty name, name too long
};

// Open mode: one access value ORed with one sharing value, as in DOS 3Dh.
enum : uint16_t
{
    dos4access_read = 0x00,
    dos4access_write = 0x01,
    dos4access_read_write = 0x02,
    dos4deny_all = 0x10,
    dos4deny_write = 0x20,
    dos4deny_read = 0x30, // treated as deny-all
    dos4deny_none = 0x40,
};

// Create disposition for dos4create.
enum : uint16_t
{
    dos4create_truncate = 0, // an existing file is emptied and reused
    dos4create_new = 1,      // an existing file (any case) fails: FILE_EXISTS
};

// File attribute bits (DOS 43h, find-first results).
enum : uint8_t
{
    dos4attr_read_only = 0x01, // no write permission for the owner
    dos4attr_directory = 0x10,
};

// Seek origins (DOS 42h).
enum : uint8_t
{
    dos4seek_set = 0,
    dos4seek_cur = 1,
    dos4seek_end = 2
};

// Longest DOS-side name component and path the layer handles, without NUL.
// A host name holds up to 255 bytes; its DOS-side form at most twice as many
// (every byte escaped).
inline constexpr size_t dos4name_max = 510;
inline constexpr size_t dos4path_max = 1023;

// ---- paths ----------------------------------------------------------------

// Turns a DOS name into the host path of the file it names: separators become
// '/', every existing component is looked up case-insensitively (an exact
// match wins over other spellings). A last component that does not exist is
// kept as given; a missing directory gives -dos4path_not_found. `host` gets
// at most `size` bytes including the NUL. Returns 0 or a negated DOS error.
int16_t dos4path(const char* dos_name, char* host, size_t size);

// ---- files ----------------------------------------------------------------

// Opens an existing file. `mode` is access | sharing. Returns the handle.
int16_t dos4open(const char* name, uint16_t mode);
// Creates a file, readable and writable, opened for reading and writing with
// the sharing of `mode` (access bits ignored). With dos4create_new an
// existing name (in any case) fails; otherwise an existing file is truncated,
// but only after its sharing lock was obtained. Returns the handle.
int16_t dos4create(const char* name, uint16_t mode, uint16_t disposition);
int16_t dos4close(int16_t handle);

// Moves the handle's position; returns the new position.
int32_t dos4seek(int16_t handle, int32_t offset, uint8_t origin);
// Read or write at the handle's position, which advances. Return the count
// moved: a read is short only at end of file; a write short only when the
// disk is full (nothing written at all gives -dos4disk_full).
int32_t dos4read(int16_t handle, void* buffer, uint32_t count);
int32_t dos4write(int16_t handle, const void* data, uint32_t count);
// The same at an explicit position, without moving the handle's position: one
// system call where DOS needed a seek and a transfer. A seek fault injected
// for tests fails these calls too (-dos4seek_error), as the seek would have.
int32_t dos4read_at(int16_t handle, uint32_t position, void* buffer, uint32_t count);
int32_t dos4write_at(int16_t handle, uint32_t position, const void* data, uint32_t count);

int16_t dos4commit(int16_t handle);                 // DOS 68h: fsync
int16_t dos4set_size(int16_t handle, uint32_t len); // grow with zeros or cut
int32_t dos4length(int16_t handle);                 // -dos4general_failure past 2 GB

// Byte-range lock and unlock, never waiting. A zero length is a no-op.
// Unlocking a range that is not locked succeeds.
int16_t dos4lock(int16_t handle, uint32_t offset, uint32_t length);
// The lock of dos4lock, waiting for a range held elsewhere at most wait_ms
// milliseconds (negative: no limit; 0: one attempt, as dos4lock). The wait
// is a blocking lock request: the kernel queues the waiters and wakes them
// when the range is let go, so programs waiting for one lock are served
// about in turn, at once, instead of at the pace of a retry loop. Its
// deadline is a timer of the calling thread that signals it with
// dos4lock_wait_signal() (a real-time signal caught, once the first wait
// installs it, by a handler that does nothing, without SA_RESTART, so the
// request returns). A program that gives that signal a meaning of its own
// keeps it: the waits then try again every 2 ms until the deadline.
// -dos4access_denied when the range stayed held.
int16_t dos4lock_wait(int16_t handle, uint32_t offset, uint32_t length, int32_t wait_ms);
int dos4lock_wait_signal(); // the signal number that ends a wait at its deadline
// The shared (read) lock of the same range, waited for as dos4lock_wait's:
// any number of handles hold one at once, while an exclusive lock of a byte
// in it is refused (-dos4access_denied) or waited for, and the other way
// round. It works on a handle opened for reading only. Over a range this
// handle holds exclusively it turns that lock into a shared one; an
// exclusive lock over this handle's shared one turns it exclusive when no
// other handle shares it (else it is refused or waits, keeping the shared).
int16_t dos4lock_shared_wait(int16_t handle, uint32_t offset, uint32_t length, int32_t wait_ms);
int16_t dos4unlock(int16_t handle, uint32_t offset, uint32_t length);

// ---- files that appear whole -------------------------------------------------

// Creates a file that takes its name only once it is complete. The checks of
// a dos4create_new create are made now (an existing name in any case gives
// -dos4file_exists, a missing directory -dos4path_not_found, no permission
// -dos4access_denied ...), but the bytes written go to a file without a name
// in the same directory, or, on a file system that cannot make one, to a
// hidden work name (".<name>.<pid>.part", removed again at close and at exit).
// Nothing of the name exists until dos4publish; closing the handle before
// that discards the data, and a program that is killed leaves no file under
// the name. Returns the handle, opened for reading and writing.
int16_t dos4create_staged(const char* name, uint16_t mode);
// Commits a staged file's data (as dos4commit) and gives it its name without
// ever replacing a file: -dos4file_exists when a file of that name appeared
// meanwhile (the data stays unnamed and goes at close). Afterwards the handle
// is an ordinary one. 0, or a negated DOS error; -dos4invalid_handle for a
// handle that is not staged.
int16_t dos4publish(int16_t handle);
// The same without committing: the caller has committed the data
// (dos4commit_files) and commits the folder once for many names
// (dos4commit_folder). Until then a power cut may lose the name, but the name
// never stands for a file cut short.
int16_t dos4publish_committed(int16_t handle);

// ---- names on disk ----------------------------------------------------------

int16_t dos4rename(const char* old_name, const char* new_name);
int16_t dos4remove(const char* name);
// Commits the directory that holds `name` (a file just created, renamed or
// removed there), so the change of names lasts a power cut. 0, or a negated
// DOS error for a name whose directory cannot be found.
int16_t dos4commit_names(const char* name);
// Attribute bits of a file or directory, or a negated DOS error.
int16_t dos4get_attrib(const char* name);
// Sets or clears the read-only attribute (dos4attr_read_only in `attrib`).
int16_t dos4set_attrib(const char* name, uint8_t attrib);
// 1 when the name is an existing directory, else 0.
int16_t dos4is_dir(const char* name);
int16_t dos4mkdir(const char* name);

// ---- directory search (DOS 4Eh / 4Fh) -------------------------------------

// One search in progress and its current result. The matches are collected
// at find-first, ordered by name, and handed out one per call; the internal
// list is released when the search is exhausted or by dos4find_close.
struct DOS4FIND
{
    char name[dos4name_max + 1]; // found name, whole (no 8.3 shortening)
    uint8_t attrib;              // dos4attr_* of the found file
    uint32_t size;               // bytes (saturated at 0xFFFFFFFF)
    int32_t time;                // modification time, seconds since 1970
    void* state;                 // internal; none when no search is open
};

// Starts a search: `pattern` is a DOS name whose directory part is looked up
// like any path and whose last component is a wildcard matched
// case-insensitively against ordinary files only (no directories, no devices,
// no names beginning with '.', which stand for DOS hidden files). `*` matches
// any run of characters, `?` exactly one, and "*.*" every name, with or
// without a dot. Returns 0 with the first match in `find`, or
// -dos4no_more_files, -dos4path_not_found, -dos4invalid_name.
int16_t dos4find_first(DOS4FIND* find, const char* pattern);
// The next match: 0, or -dos4no_more_files (and the search is closed).
int16_t dos4find_next(DOS4FIND* find);
// Ends a search early; harmless on a closed or zero-filled DOS4FIND.
void dos4find_close(DOS4FIND* find);
// 1 when `name` matches the DOS wildcard `pattern`, case-insensitively.
int16_t dos4match(const char* pattern, const char* name);

// ---- time -----------------------------------------------------------------

struct DOS4DATE
{
    int16_t year;    // e.g. 2026
    uint8_t month;   // 1..12
    uint8_t day;     // 1..31
    uint8_t hour;    // 0..23
    uint8_t minute;  // 0..59
    uint8_t second;  // 0..59
    uint8_t weekday; // 0 = Sunday
};

int32_t dos4time();                                // calendar time in seconds
void dos4local_date(int32_t time, DOS4DATE* date); // local broken-down time
void dos4wait_next_second();                       // returns once dos4time() moved on

// ---- fault injection for tests --------------------------------------------

// Which family of calls a fault hits.
enum : uint8_t
{
    dos4fault_read,    // dos4read, dos4read_at
    dos4fault_write,   // dos4write, dos4write_at
    dos4fault_seek,    // dos4seek and the positioning of read_at / write_at
    dos4fault_lock,    // dos4lock, dos4unlock
    dos4fault_create,  // dos4create, dos4create_staged
    dos4fault_open,    // dos4open
    dos4fault_close,   // dos4close (the handle is closed all the same)
    dos4fault_commit,  // dos4commit, the commit of dos4publish, each file of dos4commit_files
    dos4fault_size,    // dos4set_size
    dos4fault_length,  // dos4length
    dos4fault_unnamed, // dos4create_staged makes no unnamed file, as on a file
                       // system without them, and takes a work name instead
    dos4fault_watch,   // a folder whose names are looked up gets no change watch, as
                       // where the system grants none (see dosfile.cpp)
    dos4fault_stamp,   // a folder's stamp (modification and change times) looks
                       // unchanged to the name lookup, as where the file system's
                       // clock ticks slower than the changes come
    dos4fault_count
};

// Arms a fault: the calls of `kind` let `skip` calls pass, then the next one
// fails with -`error` (a DOS error number, e.g. dos4access_denied) without
// reaching the system, and the fault disarms itself. `times` > 1 fails that
// many calls in a row; a negative `times` fails every later call until
// cleared.
void dos4fault_set(uint8_t kind, int32_t skip, int16_t error, int32_t times = 1);
void dos4fault_clear();               // disarms every fault
int32_t dos4fault_hits(uint8_t kind); // faults of `kind` delivered since cleared

// A power cut, for crash tests (platform/dospower.cpp). Armed, the services
// let `skip` writes and changes of size pass (dos4write, dos4write_at,
// dos4set_size), remembering what each replaced until its file is committed
// (dos4commit, dos4publish). At the next one the power goes: every change not
// committed is undone, the write in progress lands only its whole 512-byte
// sectors before its last sector boundary (a torn write), and the program
// ends at once with status dos4power_cut_status, running no exit handlers.
// Run it in a child process. Names (create, rename, remove) count as durable
// when made. While armed, dos4commit only notes the commit (no fsync).
inline constexpr int dos4power_cut_status = 86;
void dos4power_cut_set(int32_t skip);
void dos4power_cut_clear();   // disarms and forgets what was remembered
int32_t dos4power_cut_left(); // writes still let through; -1 when not armed

// ---- copies committed in batches ---------------------------------------------

// Threads: dos4open, dos4create_staged, dos4publish, dos4publish_committed,
// dos4commit_names, dos4close, dos4read, dos4write, dos4commit_start and
// dos4commit_files may run on several threads at once, each on handles of
// its own (the name lookup, the list of staged files and the fault table
// below are locked for them); every other call here belongs to one thread
// at a time, and so does the power-cut simulation below.
// A batch of staged files is committed with dos4commit_files, named with
// dos4publish_committed one by one, and its folder committed once with
// dos4commit_names.
//
// Starts writing a file's data to disk without waiting for it (a hint, so
// that a later commit has less to wait for; nothing can fail).
void dos4commit_start(int16_t handle);
// Commits the data of `count` open files at once: one data sync per file,
// issued together from several threads, so that the file system commits
// them in a few journal commits rather than one each. results[i] gets 0 or
// the negated DOS error of handles[i] (a commit fault hits one file).
// Returns 0, or the first failure.
int16_t dos4commit_files(const int16_t* handles, int16_t* results, int32_t count);
