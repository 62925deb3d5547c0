// recaster.h: the converter's own records and operations. The conversion
// table (CONVERT4, loaded once by read_conversion_file), the lookahead reader
// (IO4), the output (OUT4) and the replacement loop (convert4run) form the
// conversion engine; a run (RUN4, run4files) converts every matching file
// with it on a pool of workers, for the screens' "Start Conversion" and for
// the batch mode; the SETTING4 records, the menu actions and the error
// display are the program's screens. Everything but main() lives in the
// library recaster_core so that tests link it.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>

#include "engine/engine4.h"
#include "winlib/w4.h"
#include "platform/dosfile.h"

// The conversion table. Entry i of each block (from 0) comes from record i + 1
// of the data file, so table order is record order.
//
//   from_table + i * from_stride : FROM text of entry i, NUL-terminated,
//                                  trailing blanks removed, never empty
//   to_table   + i * to_stride   : TO text of entry i, NUL-terminated,
//                                  trailing blanks removed, may be empty
//
// Offsets are computed in size_t, so a block may exceed 64 KB.
//
// The matcher's index, built by table4index, answers "which entry wins here"
// without looking at the entries one by one: its result is the lowest entry
// index whose FROM text occurs at the position, the same as scanning the
// table in record order, at a cost bounded by the length of the longest FROM
// text whatever the number of entries that share a prefix.
//
// - keys[i] holds the texts and lengths of entry i (record order).
// - pair_ok rejects most positions at once: pair_ok[b + 256 * c] is 1 when
//   some FROM starts with byte b followed by byte c, or is the single
//   character b, else 0. It is 1 for b = 0 too, so that the scan stops at the
//   0 byte that ends the input.
// - nodes is a compressed trie (radix tree) over the FROM texts. Node 0 is the
//   root (the empty text); root[b] is the root's child whose label starts with
//   byte b (convert4none: none). The text of a node is the labels on the way
//   down from the root; every FROM text is the text of exactly one node. The
//   children of a node are nodes[child .. child + children), their labels
//   start with distinct bytes, and lead[k] is the first byte of node k's
//   label, so a child is found by searching its siblings' bytes (the first
//   16 of them are also held in the parent). A node that is neither the end
//   of a FROM text nor the root has at least two children, so there are at
//   most 2 * count + 1 nodes (table4alloc makes room for that many).
// - term of a node is the lowest entry whose FROM text is the node's text;
//   sub_min the lowest entry whose FROM text starts with the node's text. The
//   walk down from a position keeps the best entry seen and stops at a child
//   whose sub_min is no better: nothing below it can win.
constexpr int32_t convert4none = INT32_MAX; // no entry, no node

struct CONVERT4KEY
{
    const char* from; // the FROM text (in from_table)
    const char* to;   // the TO text (in to_table)
    int32_t from_len; // its length, at least 1
    int32_t to_len;   // may be 0
};

// One node of the trie, one 64-byte cache line, so that a step of the walk
// touches one line: the label's first bytes and the first bytes of the
// children's labels are held in the node itself.
//
//   OFFSET  SIZE  MEANING
//   0       8     label: the label's bytes, inside some FROM text (none: root)
//   8       4     label_len: bytes in the label, at least 1 (0 for the root)
//   12      4     child: index in nodes of the first child (0: no children)
//   16      4     term: lowest entry whose FROM is this node's text, or NONE
//   20      4     sub_min: lowest entry whose FROM starts with this node's text
//   24      2     children: number of children, at most 256
//   26      22    head: the label's first min(label_len, 22) bytes
//   48      16    kids: first label bytes of the first min(children, 16)
//                 children, in order (the rest of the bytes are 0)
constexpr int convert4head = 22; // label bytes held in a node
constexpr int convert4kids = 16; // children's first bytes held in a node

struct alignas(64) CONVERT4NODE
{
    const char* label;
    int32_t label_len;
    int32_t child;
    int32_t term;
    int32_t sub_min;
    uint16_t children;
    uint8_t head[convert4head];
    uint8_t kids[convert4kids];
};
static_assert(sizeof(CONVERT4NODE) == 64, "a trie node is one cache line");

struct CONVERT4
{
    char* from_table;           // count FROM texts; none while empty
    int32_t from_stride;        // width of the FROM field + 1
    char* to_table;             // count TO texts; none while empty
    int32_t to_stride;          // width of the TO field + 1
    int32_t count;              // number of pairs (record count of the data file)
    int32_t from_max;           // length of the longest FROM text (0 when count is 0)
    CONVERT4KEY* keys;          // count entries, in record order
    CONVERT4NODE* nodes;        // node_count nodes (room for 2 * count + 1)
    uint8_t* lead;              // lead[k]: first byte of the label of node k
    int32_t* order;             // count entry indexes: work space of table4index
    int32_t node_count;         // nodes in use (0 while not indexed)
    int32_t root[256];          // root[b]: the root's child for byte b, or convert4none
    uint8_t pair_ok[256 * 256]; // [b + 256 * c]: 1 when a FROM may start with b, c
};

// The lookahead reader over one input: the program's own `io`, and one per
// worker of a conversion run; io4start resets it for each input file.
//
// Invariants: pos + avail <= window_size; after every refill the bytes from
// pos + avail to the end of the window are 0 bytes. The window holds
// io4window_span bytes more than from_stride, so io4fill(from_stride) always
// fits, a FROM text of any width is never compared beyond the bytes read (the
// 0 fill ends every comparison at the end of the input), and a refill moves
// at most from_stride bytes for every io4window_span bytes converted. The
// input is read straight into the window, io4window_span bytes or more a
// read.
constexpr int32_t io4window_span = 65536; // window bytes beyond the lookahead
constexpr int16_t io4underflow = -1;      // error: more bytes consumed than held
constexpr int16_t io4cancelled = -2;      // error: the reader was told to stop

struct IO4
{
    int16_t handle; // the input, read from its position on
    int16_t error;  // 0; a failed read's negated DOS error; io4underflow; io4cancelled
    FILE4* file;    // the file of io4init, named when a read fails (io only)
    const std::atomic<bool>* cancel; // set: the input ends at the next refill (none: never)
    uint8_t* window;                 // the lookahead window, window_size bytes
    int32_t window_capacity;         // bytes allocated for window (0: none yet)
    int32_t window_size;             // capacity in use: io4window_span + from_stride
    int32_t avail;                   // unconsumed bytes in the window, from pos on
    int32_t pos;                     // index in window of the next unconsumed byte
};

// The output of a conversion on its way to the copy: runs of unchanged bytes
// and TO texts gathered in `bytes` and written in one call when it is full,
// to a sequential writer (convert_file) or straight to a handle.
struct OUT4
{
    FILE4SEQ_WRITE* writer; // convert_file's writer; none: write to handle
    int16_t handle;         // the copy, written from its position on
    int16_t error;          // 0, or the first failed write's negated DOS error
    uint32_t written;       // bytes written to handle so far
    int32_t used;           // bytes gathered
    int32_t size;           // room in bytes
    char* bytes;            // the caller's buffer
};

// One editable setting of the program.
struct SETTING4
{
    const char* prompt;     // title of the edit window
    const char* label;      // menu label as stored, possibly with leading blanks
    char* value;            // value_len characters, blank-padded, then a NUL
    int16_t label_len;      // length of the label without its leading blanks
    int16_t value_len;      // width of the value in characters
    int16_t kind;           // setting4directory, setting4pattern or setting4data_file
    const char* label_text; // first non-blank character of label (set at start-up)
    int16_t menu_window;    // the menu window that holds the setting's item
};

constexpr int16_t setting4directory = 0;
constexpr int16_t setting4pattern = 1;
constexpr int16_t setting4data_file = 2;

extern HUB4 cb;
extern CONVERT4 convert;
extern IO4 io;
extern SETTING4 convert_db;
extern SETTING4 to_directory;
extern SETTING4 file_pattern;

// Conversion engine. The core works on the IO4 and OUT4 it is given and
// reports nothing (convert.cpp says why): io4start points a reader at an
// input handle (-1 when the window cannot be had), io4fill makes `needed`
// bytes visible, io4consume takes `count` of them, io4release frees the
// window; out4start points an OUT4 at a handle and a buffer, out4flush
// writes what it gathered; convert4run converts the whole input and returns
// 0 or the first failure (the reader's or the writer's error).
int16_t io4start(IO4* reader, int16_t handle, const CONVERT4* table);
uint8_t* io4fill(IO4* reader, int needed);
int io4consume(IO4* reader, int count);
void io4release(IO4* reader);
void out4start(OUT4* out, int16_t handle, char* buffer, int32_t size);
int16_t out4flush(OUT4* out);
int16_t convert4run(const CONVERT4* table, IO4* reader, OUT4* out);
// The same on the program's reader `io`, every failure reported at once
// through cb (and the program ended), as a single conversion does it.
void io4init(FILE4* file);
uint8_t* io4ptr(int needed);
int io4pop(int count);
int convert_file(FILE4SEQ_WRITE* out);

// Conversion table. read_conversion_file loads the table named by convert_db
// into convert at start-up (a failure ends the program). table4load loads the
// named data file into *table and returns 0, or a negative code after the error
// has been shown (the caller's table is then untouched); table4free releases a
// table loaded by it.
int16_t read_conversion_file();
int16_t table4load(CONVERT4* table, const char* name);
void table4free(CONVERT4* table);
// The pieces of table4load: table4alloc makes the zero-filled blocks for count
// entries (0, or -920 after the report); once the texts are in place,
// table4index measures them and builds the index (keys, trie and filter);
// it allocates nothing, so it cannot fail.
int16_t table4alloc(CONVERT4* table, int32_t count, int32_t from_stride, int32_t to_stride);
void table4index(CONVERT4* table);

// Conversion run: the files of a pattern converted into a destination, by
// the screens' "Start Conversion" (start_conversion) and by the batch mode
// (recaster_command_line). run4prepare takes the pattern and the destination as
// typed (blank-padded or not), makes the destination's missing folders
// (-1 after the report of -950) and fills the run's names; run4files then
// converts every matching file on `jobs` workers and commits the copies in
// batches (pool.cpp). Refusals are shown (the screens' error and advice
// windows, or a line) and the run goes on, or stops at a Ctrl-C; other
// failures end the program with the error code, leaving no partial copy.
struct RUN4
{
    std::string pattern;     // DOS side, as the directory search takes it
    std::string input_dir;   // the pattern's directory part with its separator, or empty
    std::string destination; // the destination, ending in a separator
    int16_t lines = 0;       // 1: the batch mode's lines on standard output; 0: the screens
    int16_t quiet = 0;       // lines: none for a converted file
    int16_t jobs = 0;        // workers; 0: run4jobs, or one per processor
    int16_t status = -1;     // screens: the status window and its two columns
    int16_t name_col = 0;
    int16_t number_col = 0;
    int32_t converted = 0;        // copies given their names
    int32_t refused = 0;          // copies refused at their creation
    int32_t refused_existing = 0; // of those, because a file of the name exists
    int16_t interrupted = 0;      // the run was stopped by Ctrl-C
};

extern int16_t run4jobs;        // workers of every run (--jobs); 0: run4default_jobs
extern int32_t run4batch_files; // copies committed together, at most [256]
// For tests: how many more threads of a run the system lets start (each
// start takes one; at 0 a start fails as when the system refuses it); -1
// [the default]: no limit.
extern int32_t run4thread_starts;
// One worker per processor this program may run on, at most 8.
int16_t run4default_jobs();
int16_t start_conversion(int16_t parm);
int16_t run4prepare(RUN4* run, const char* pattern, const char* destination);
int16_t run4files(RUN4* run);
// What the user sees of a run (run.cpp): the file awaited and its number;
// a refused copy (the DOS error), 1 when the user stops the run there; a
// copy named; a look for Ctrl-C (1: stop) and at the screen; the window
// underflow, which ends the program with status 0.
void run4show(RUN4* run, const char* name, int32_t number);
int16_t run4refuse(RUN4* run, const char* name, const char* out_path, int16_t dos_error);
void run4done(RUN4* run, const char* name, const char* out_path);
int16_t run4poll(RUN4* run);
[[noreturn]] void run4unexpected(RUN4* run);
// Set by the batch mode's SIGINT handler: the run stops as after Ctrl-C.
extern volatile std::sig_atomic_t run4interrupt;

// The command line (batch.cpp): --help, --version, a usage error or a whole
// batch-mode run give the exit status; -1 means the screens are to run
// (with run4jobs set from --jobs). In the batch mode errors are reported in
// lines on standard error (report4lines), not in windows.
int recaster_command_line(int argc, char** argv);
extern int16_t report4lines;
// A report whose three texts say what failed and why: as e4describe, but
// without the error table's message for the code (the destination's -950,
// where "Unexpected Result" would say nothing of what happened).
int16_t report4what_failed(HUB4* hub, int16_t code, const char* s1, const char* s2, const char* s3);

// Screens.
void setting_label(SETTING4* setting, int16_t menu_window);
int16_t edit_setting(int16_t item);
int16_t show_help(int16_t parm);
int16_t show_file_list(int16_t item);
void setting_fix_directory(SETTING4* setting);

// Names of files found by the directory search are shown in a 12-column slot
// on screen, counted in characters as shown (an escape of the file-name rule
// is one '?', platform/dosfile.h); a longer one is cut to 11 characters and
// the mark '~'.
constexpr int name4shown_max = 12; // characters; the slot holds one more for the NUL
void name4shown(char* out, const char* name);

// The whole program: start-up, menu loop, shut-down. Does not return.
[[noreturn]] void recaster_run();
