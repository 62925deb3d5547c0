// base4.h: the engine's foundation records and operations: the engine context
// HUB4 with its settings, the error codes and the three reporting calls that
// each program supplies, the intrusive lists (LINK4, LIST4), the fixed-unit
// memory pools (MEM4) with the allocation helpers beneath them, and the text
// and number conversions. Declared through engine4.h; the code lives in
// engine/base/ (hub4.cpp, error4.cpp, list4.cpp, mem4.cpp, conv4.cpp, time4.cpp);
// the lists are declared in list4.h, the cache in opt4.h.
#pragma once

#include "engine/base/list4.h" // LINK4, LIST4 and the l4 operations
#include "engine/base/opt4.h"  // OPT4, the cache state held in the HUB4

#include <cstddef>
#include <cstdint>

struct HUB4;
struct DATA4; // an open data file; defined by the data layer (data4.h)
struct FILE4; // an open file; defined by the file layer (file4.h)

// ---------------------------------------------------------------------------
// Memory pools: fixed-size zero-filled units taken from chunks. A chunk is one
// allocation: a LINK4 (its node in `chunks`) followed by its units. A free unit
// holds a LINK4 (its node in `pieces`).

struct MEM4
{
    LINK4 link;           // node in pools_used, or in pool_records_free when spare
    LIST4 chunks;         // the chunks allocated for this pool
    LIST4 pieces;         // the free units; the last one is handed out next
    HUB4* hub;            // context charged for the pool's allocations; may be nullptr
    uint16_t unit_start;  // units in the first chunk
    uint16_t unit_size;   // bytes per unit (see mem4create for the rounding)
    uint16_t unit_expand; // units in each later chunk
    int16_t n_repeat;     // users sharing the pool; -1 for a private pool
};

// The pool manager's global state. Pool records are made ten at a time in one
// block that begins with a LINK4 (its node in pool_record_chunks).
extern LIST4 pools_used;         // pools in use
extern LIST4 pool_records_free;  // spare pool records
extern LIST4 pool_record_chunks; // the blocks that hold pool records

// A pool of units of unit_size bytes: unit_start in the first chunk,
// unit_expand in each later one. A shared pool (is_private 0) is the one
// already made for the same size, when there is one. None when memory ran out.
MEM4* mem4create(HUB4* hub, int16_t unit_start, uint16_t unit_size, int16_t unit_expand,
                 int16_t is_private);
// Makes the pool when *pool is none, then takes a unit from it; none on failure.
void* mem4create_alloc(HUB4* hub, MEM4** pool, int16_t unit_start, uint16_t unit_size,
                       int16_t unit_expand, int16_t is_private);
void* mem4alloc(MEM4* pool);             // a zero-filled unit; none when memory ran out
void* mem4alloc2(MEM4* pool, HUB4* hub); // the same; a failure stores -920 in the hub
void mem4free(MEM4* pool, void* unit);   // gives the unit back to its pool
void mem4release(MEM4* pool);            // drops one user of the pool; the last frees it
void mem4reset(); // frees every pool and pool record; the manager starts empty again
void mem4init();  // empties the three global lists without freeing anything

// Allocation helpers: every block comes back zero-filled; at most 65,535 bytes.
void* u4alloc(int32_t size);
void* u4alloc_free(HUB4* hub, int32_t size); // retries once after suspending the cache
void* u4alloc_er(HUB4* hub, int32_t size);   // a failure is reported as -920
// Enlarges *block to new_len bytes, keeping its contents (never shrinks). 0,
// or -920 (reported when a hub is given) with the old block left as it was.
int16_t u4alloc_again(HUB4* hub, char** block, uint16_t* block_len, int32_t new_len);
void u4free(void* block); // frees a block of u4alloc; none does nothing
// As u4alloc, without the 65,535-byte bound: for the cache's tables, which grow
// with opt_memory_max. Freed with u4free. None on failure.
void* u4alloc_large(size_t size);

// Allocation faults for tests: after `skip` more successful allocations
// (u4alloc, u4alloc_large), the next `times` fail (negative: every one until
// cleared). u4alloc_fault_clear disarms it.
void u4alloc_fault_set(int32_t skip, int32_t times);
// Disarms the allocation fault of u4alloc_fault_set (tests).
void u4alloc_fault_clear();

// ---------------------------------------------------------------------------
// Error codes. Result convention: 0 success; negative an error that has been
// reported and stored in the HUB4 (the engine then refuses further work on that
// HUB4 until e4set clears it); positive a soft result for the caller.

// One entry of the error table: a code and its message.
struct ERROR4DATA
{
    int16_t error_number;   // 0 ends the table
    const char* error_data; // the message
};

extern const ERROR4DATA e4error_data[]; // every code with its message, ended by code 0

// Every error code of the table, named once; every layer and program uses
// these names. Messages are in e4error_data (error4.cpp).
inline constexpr int16_t e4close = -10;           // "Closing File"
inline constexpr int16_t e4create = -20;          // "Creating File"
inline constexpr int16_t e4len = -30;             // "Determining File Length"
inline constexpr int16_t e4len_set = -40;         // "Setting File Length"
inline constexpr int16_t e4lock = -50;            // "Locking File"
inline constexpr int16_t e4open = -60;            // "Opening File"
inline constexpr int16_t e4read = -70;            // "Reading File"
inline constexpr int16_t e4remove = -80;          // "Removing File"
inline constexpr int16_t e4rename = -90;          // "Renaming File"
inline constexpr int16_t e4seek = -100;           // "Seeking to File Position"
inline constexpr int16_t e4unlock = -110;         // "Unlocking File"
inline constexpr int16_t e4write = -120;          // "Writing to File"
inline constexpr int16_t e4data = -200;           // "File is not a Data File"
inline constexpr int16_t e4field_name = -210;     // "Unrecognized Field Name"
inline constexpr int16_t e4field_type = -220;     // "Unrecognized Field Type"
inline constexpr int16_t e4record_len = -230;     // "Record Length is too Large"
inline constexpr int16_t e4entry = -300;          // "Tag Entry Missing"
inline constexpr int16_t e4index = -310;          // "Not a Correct Index File"
inline constexpr int16_t e4tag_name = -330;       // "Tag Name not Found"
inline constexpr int16_t e4unique = -340;         // "Unique Key Error"
inline constexpr int16_t e4comma_expected = -400; // "Comma or Bracket Expected"
inline constexpr int16_t e4complete = -410;       // "Expression not Complete"
inline constexpr int16_t e4data_name = -420;      // "Data File Name not Located"
inline constexpr int16_t e4length_err = -422;     // "IIF() Needs Parameters of Same Length"
inline constexpr int16_t e4not_constant = -425;   // "SUBSTR() and STR() need Constant Parameters"
inline constexpr int16_t e4num_parms = -430;      // "Number of Parameters is Wrong"
inline constexpr int16_t e4overflow = -440;       // "Overflow while Evaluating Expression"
inline constexpr int16_t e4right_missing = -450;  // "Right Bracket Missing"
inline constexpr int16_t e4type_sub = -460;       // "Sub-expression Type is Wrong"
inline constexpr int16_t e4unrec_function = -470; // "Unrecognized Function"
inline constexpr int16_t e4unrec_operator = -480; // "Unrecognized Operator"
inline constexpr int16_t e4unrec_value = -490;    // "Unrecognized Value"
inline constexpr int16_t e4unterminated = -500;   // "Unterminated String"
inline constexpr int16_t e4opt = -610;            // "Optimization Error"
inline constexpr int16_t e4opt_suspend = -620;    // "Optimization Removal Failure"
inline constexpr int16_t e4opt_flush = -630;      // "Optimization File Flushing Failure"
inline constexpr int16_t e4relate_match = -710;   // "Matching Slave Record Not Located"
inline constexpr int16_t e4relate = -720;         // "Relation Error"
inline constexpr int16_t e4report = -810;         // "Report Error" (-811 .. -823: its kinds)
inline constexpr int16_t e4info = -910;           // "Unexpected Information"
inline constexpr int16_t e4memory = -920;         // "Out of Memory"
inline constexpr int16_t e4parm = -930;           // "Unexpected Parameter"
inline constexpr int16_t e4result = -950;         // "Unexpected Result"
inline constexpr int16_t e4no_index = -1010;      // "... compiled with S4OFF_INDEX"
inline constexpr int16_t e4no_memo = -1020;       // "... compiled with S4OFF_MEMO"
inline constexpr int16_t e4no_rename = -1030;     // "... compiled with S4NO_RENAME"
inline constexpr int16_t e4no_write = -1040;      // "... compiled with S4OFF_WRITE"
inline constexpr int16_t e4no_clipper = -1050;    // "... not compiled with S4CLIPPER"
inline constexpr int16_t e4no_lock_hook = -1060;  // "... not compiled with S4LOCK_HOOK"
inline constexpr int16_t e4no_error_hook = -1070; // "... not compiled with S4ERROR_HOOK"

// The soft results, one spelling each (positive: the caller decides).
inline constexpr int16_t r4success = 0;
inline constexpr int16_t r4found_other = 1;  // index: key present with another record; block full
inline constexpr int16_t r4not_found = 2;    // index: key not found, or position out of date
inline constexpr int16_t r4bof = 2;          // d4skip: moved back past the first record
inline constexpr int16_t r4after = 2;        // d4seek: not found, on the record of the next key
inline constexpr int16_t r4eof = 3;          // end of file (data) or of tag (index)
inline constexpr int16_t r4no_record = 5;    // the record is not in the file (short read)
inline constexpr int16_t r4unique = 20;      // duplicate key left out of a unique tag
inline constexpr int16_t r4unique_cont = 25; // as 20, and the record's other keys go on
inline constexpr int16_t r4locked = 50;      // a lock is held elsewhere
inline constexpr int16_t r4no_create = 60;   // file not created (create_error off)
inline constexpr int16_t r4no_open = 70;     // file not opened (open_error off)

int16_t e4code(const HUB4* hub);            // the stored error code
int16_t e4set(HUB4* hub, int16_t new_code); // returns the previous code
const char* e4text(int16_t code);           // nullptr when not in the table (also for 0)
void e4exit_test(HUB4* hub);                // returns unless the code is negative
// The pending-error test: an error is stored, so no engine operation on the
// HUB4 may touch a file until e4set clears it.
inline bool e4pending(const HUB4* hub); // defined after HUB4
[[noreturn]] void e4exit(HUB4* hub);    // exit status: the code, or 0 without a HUB4

// The reporting calls. The engine calls them by name; each program supplies
// them (engine_report_console, engine_report_record for tests, or its own).
// e4 and e4describe store the code in hub->error_code, tell the user and
// return the code; e4severe tells the user and ends the program.
int16_t e4(HUB4* hub, int16_t code, const char* text); // one describing text, or none
// Up to three describing texts, each may be none.
int16_t e4describe(HUB4* hub, int16_t code, const char* s1, const char* s2 = nullptr,
                   const char* s3 = nullptr);
// Tells the user of an error the program cannot go on from, then ends it.
[[noreturn]] void e4severe(int16_t code, const char* text);

// ---------------------------------------------------------------------------
// The engine context. d4init clears the whole record and sets the defaults
// given in brackets beside the fields; every other field starts as 0.

inline constexpr int16_t hub4init_marker = 21121; // init_marker after d4init
inline constexpr int key4max_len = 240;           // longest index key in bytes

// An index position, kept in the HUB4 while a tag's blocks are dropped.
struct SAVED4KEY
{
    int32_t rec_no;             // record number of the saved position
    uint8_t value[key4max_len]; // the key bytes
};

// The engine context (above): its settings, the error code, the open data
// files and the pools and work buffers they share.
struct HUB4
{
    // Settings that steer files and errors.
    int16_t exclusive;        // open and create files for exclusive use [0]
    int16_t read_only;        // 1 opens files for reading only [0]
    int16_t safety;           // creating never replaces an existing file [1]
    int16_t create_error;     // a failed create is error -20 (else result 60) [1]
    int16_t open_error;       // a failed open is error -60 (else result 70) [1]
    int16_t flush_writes;     // commit a file after every direct write [0]
    int16_t lock_attempts;    // bounds the wait for a lock held elsewhere: one attempt
                              // and lock_attempts - 1 pauses of lock_pause (0 counts as 1:
                              // no wait); negative: no limit [-1]. The wait is a blocking
                              // lock request in the kernel's queue (dos4lock_wait), so
                              // waiting programs are served about in turn
    int32_t lock_pause;       // microseconds each attempt after the first adds to that
                              // bound; negative: a second; 0: nothing [-1]
    int16_t read_lock;        // lock a record before reading it [0]
    int16_t auto_open;        // opening a data file opens its production index [1]
    int16_t field_name_error; // an unknown field name is error -210 [1]
    int16_t go_error;         // reading a missing record is error -70 (else result 5) [1]
    int16_t tag_name_error;   // an unknown tag name is error -330 [1]
    int16_t expr_error;       // expression parse errors are reported [1]
    int16_t block_check;      // index blocks read are checked against their parent [1]
    char date_format[20];     // date picture of the expression functions ["MM/DD/YY"]
    int16_t tag_default;      // copied into every tag when its index is opened [25]
    int16_t journal;          // 1: each writing call on a table is one operation under a
                              // rollback journal (jnl4.h, d4journal_begin); 0: only
                              // d4pack, which moves records in place; -1: none [0]

    // Settings that size memory and buffers.
    uint16_t opt_block_size;   // bytes per cache block [1024]
    uint16_t opt_buffer_size;  // bytes per cache buffer; first copy-buffer size [16384]
    int32_t opt_memory_max;    // upper bound of the cache's memory [327680]
    int16_t optimize;          // caching mode given to the cache at open [-1]
    int16_t optimize_write;    // write-behind mode given to the cache [-1]
    uint16_t sort_pool_size;   // bytes per unit of the sorter's pool [61440]
    uint16_t sort_buffer_size; // sorter spool and reindex writer buffer [4096]
    int16_t memo_block_size;   // block size of new memo files, 32..16384 [64]
    int16_t expr_memo_len;     // length of a memo value inside an expression [1024]
    int16_t mem_start_data, mem_expand_data;   // DATA4 pool chunk sizes [5, 5]
    int16_t mem_start_index, mem_expand_index; // index-file pool chunk sizes [5, 5]
    int16_t mem_start_tag, mem_expand_tag;     // tag pool chunk sizes [10, 10]
    int16_t mem_start_block, mem_expand_block; // index block pool chunk sizes [10, 10]

    // State.
    LIST4 data_list;     // the open data files (DATA4, linked through their first
                         // member, a LINK4), in the order opened
    MEM4* data_pool;     // pools of DATA4, index-file and tag records; made on first use
    MEM4* index_pool;    // index-file records (INDEX4)
    MEM4* tag_pool;      // tag records (TAG4)
    int16_t error_code;  // 0 none; negative: reported, work refused; positive: soft result
    int16_t init_marker; // hub4init_marker after d4init; nothing reads it

    char* field_buffer;        // work buffer for field contents as text
    uint16_t field_buffer_len; // its size in bytes
    char* expr_buffer;         // work buffer of expression evaluation
    uint16_t expr_buffer_len;  // its size in bytes
    char* key_buffer;          // work buffer of key conversion
    uint16_t key_buffer_len;   // its size in bytes

    OPT4 opt;              // the read/write cache; runs only once started
    int16_t opt_started;   // the cache's memory is taken
    uint16_t opt_activity; // mask of recent kinds of access

    SAVED4KEY saved_key;          // an index position kept while blocks are dropped
    int32_t page_no;              // value of the expression function PAGENO()
    int32_t journals_rolled_back; // journals left behind by a dead operation that
                                  // d4open rolled back (the program may say so)

    MEM4* calc_pool;  // named calculations of expressions
    LIST4 calc_list;  // the named calculations (EXPR4CALC)
    MEM4* total_pool; // running totals named calculations refer to
    LIST4 total_list; // the running totals (TOTAL4)
};

inline bool e4pending(const HUB4* hub)
{
    return hub->error_code < 0;
}

// Fills the context with its defaults (a stack too small is reported, -950).
void d4init(HUB4* hub);
HUB4* hub4alloc(int16_t do_init); // a zero-filled HUB4, initialised when do_init is 1
// Releases the context's pools and work buffers (the records in them are
// gone); the second half of d4init_undo (data layer), which first closes
// every data file.
void hub4release(HUB4* hub);
int16_t u4switch(); // 129: bits 0 and 7 describe the build

// The stack check of d4init: bytes left between the current stack pointer and
// the limit of the calling thread's stack; -1 when it cannot be measured.
int64_t u4stack_left();
inline constexpr int64_t hub4stack_min = 5000; // fewer bytes left: d4init reports -950

// ---------------------------------------------------------------------------
// Text and number conversions on caller buffers of given lengths. They write
// exactly the number of characters asked for (no NUL unless stated).

// The number at the start of the len characters (leading blanks skipped,
// sign, digits, fraction and exponent); 0 for a text without one.
double c4atod(const char* text, int16_t len);
void c4atod2(const char* text, int16_t len, double* result); // c4atod into *result
int16_t c4atoi(const char* text, int16_t len);               // the integer read as c4atod reads
int32_t c4atol(const char* text, int16_t len);               // the same, 32-bit
// The value right-aligned in width characters; a negative width fills with
// zeros; '*' everywhere when it does not fit.
void c4ltoa45(int32_t value, char* buffer, int16_t width);
// The value in width characters with that many decimals, rounded half away
// from zero; '*' everywhere when it does not fit.
void c4dtoa45(double value, char* buffer, int16_t width, int16_t decimals);
// Rearranges source (laid out as source_picture) into result laid out as
// result_picture: 19931231, CCYYMMDD and MM/DD/YY give 12/31/93.
void c4encode(char* result, const char* source, const char* result_picture,
              const char* source_picture);
// Ends the text within its buffer of size bytes and removes trailing blanks.
void c4trim_n(char* text, int16_t size);
// Copies text into out (at most size - 1 bytes and a NUL) with every control
// byte (below 0x20, and 0x7F) written as \xHH, so that outside text (a
// damaged key expression, a field) shown on a terminal cannot move its cursor
// or change its colours. Returns out.
char* c4show_controls(char* out, uint32_t size, const char* text);
char* c4upper(char* text);           // ASCII letters to upper case in place; returns text
char* c4lower(char* text);           // ASCII letters to lower case in place; returns text
int16_t c4calc_type(uint32_t value); // how often value halves down to 1 (1 gives 0, 1024 10)
// Copies at most size - 1 characters and a NUL; returns the characters copied.
int16_t u4ncpy(char* to, const char* from, uint16_t size);
int16_t u4ptr_equal(const void* a, const void* b); // 1 when equal, else 0
void u4yymmdd(uint8_t* yymmdd);                    // today: years since 1900, month 1-12, day
int32_t u4delay_sec();                             // waits for the next whole second; returns it
// The longest one lock call waits for a lock held elsewhere, in milliseconds
// (negative: no limit; 0: one attempt), as the context's lock_attempts and
// lock_pause say: every attempt after the first is worth one pause.
int32_t u4lock_wait(const HUB4* hub);
int64_t u4clock_ms(); // milliseconds of a monotonic clock (for deadlines)
