// memo4.h: memo files (FPT, and the DBT of dBASE III tables), the texts of
// memo fields. A memo field (type M, G or B) holds in the record only the
// number of the first block of its entry, as decimal text; the text itself
// lives in the memo file beside the data file, which has the data file's
// name and the extension FPT (DBT) and is made of fixed-size blocks. This header holds the memo
// file's records (MEMO4FILE, the open file; F4MEMO, one memo field's text in memory), the file
// layout, and the operations on entries, on memo field values and the compaction. Included through
// data4.h (DATA4 holds a MEMO4FILE); the code is in engine/data/memo4.cpp (the file),
// memo4field.cpp (field values, reference check) and memo4compress.cpp (compaction).
//
// Memo file header, at offset 0 (every number big-endian, most significant
// byte first; a new file reserves 512 bytes for the header):
//
//   OFFSET  SIZE  MEANING
//   0       4     next free block: where the next new entry is placed
//   4       2     0 (other writers keep the high half of a 32-bit block size
//                 here; a non-zero value is refused as a block size beyond 16 bits)
//   6       2     block size in bytes, 1..32767 (0 is refused as damage)
//   8       504   not used: zero in a new file, kept as found otherwise
//
// Entry, at block b (file offset b x block size):
//
//   OFFSET  SIZE    MEANING
//   0       4       entry type: 1 (text) is written; not examined when reading
//   4       4       length of the text in bytes
//   8       length  the text
//
// An entry occupies ceil((8 + length) / block size) consecutive blocks; the
// file may end right after the last text (the last block need not be whole).
// New entries go at the next free block, which then advances past them; a
// rewritten entry stays in place when the new text needs no more blocks than
// the old one, else it is placed anew and its old blocks are dead until the
// memo file is compacted. A new memo file has next free block 512 / block
// size (integer division) when the block size is at most 512, else 1.
//
// dBASE III memo file (DBT), the memo file of a table of version 0x83: the
// table's name with the extension DBT, blocks of 512 bytes, the header in
// block 0, every number little-endian:
//
//   OFFSET  SIZE    MEANING
//   0       4       next free block (little-endian): where the next new text goes
//   4       508     not used: zero in a new file, kept as found otherwise
//
// Entry, at block b (file offset b x 512): the text itself, no entry header,
// ended by the two bytes 0x1A 0x1A (or by the end of the file). A text runs
// on across as many blocks as it needs; its length is found by looking for
// the end mark. A single 0x1A inside a text is part of it; a text holding
// 0x1A 0x1A, or ending with 0x1A, cannot be stored and is refused. Every new
// or changed text is placed at the next free block, as dBASE III places it:
// an entry is never rewritten in place (its length is not stored, so no
// writer knows how far the next one may start), and the old blocks are dead
// until the memo file is compacted. A new DBT has next free block 1. A text
// is placed and written under the memo lock, so a next free block past the
// end of the file is damage (or a file cut short): the text then goes right
// after the end. A last text without its end mark gets it before a new text
// is placed after it.
//
// Memo reference in the record: the field's text read as an integer is the
// entry's first block; 0, a negative number or blanks mean an empty text. A
// new reference is written right-justified with leading blanks, an emptied
// field becomes all blanks, compaction writes the numbers with leading zeros
// over the whole field.
//
// The memo file's lock is the byte 0x7FFFFFFE of the memo file together with
// byte 0, the byte other xBase programs lock for the same purpose: both are
// taken (0x7FFFFFFE first) while the next free block is read and advanced
// (placing an entry), so that no two programs, of this engine or another,
// place entries at the same block, and through a compaction;
// memo4file_unlock (called by d4unlock) releases both.
//
// States of a memo field (F4MEMO):
//
//   STATE     ENTERED BY                                    LEFT BY
//   unread    d4open, every move of the record buffer       a read (f4memo_ptr, f4memo_len,
//             (d4update_record), d4blank, f4memo_free,      f4memo_read) or an assignment
//             a failed allocation
//   current   a read                                        a move, d4blank, an assignment
//   changed   f4memo_assign, f4memo_assign_n,               the record's write (d4write,
//             f4memo_set_len                                d4append: the text is written
//                                                           first, then the record with the
//                                                           entry's block number)
//
// Texts are held with 32-bit lengths: an entry is read whole whatever its
// size (the memo file's 32-bit positions bound it below 2 GB).
#pragma once

#include <cstdint>

#include "engine/base/base4.h"
#include "engine/base/file4.h"

struct DATA4;
struct FIELD4;

// Layout constants of the memo file.
constexpr uint32_t memo4header_size = 512;     // bytes reserved for the header in a new file
constexpr uint32_t memo4entry_header = 8;      // type and length before an entry's text
constexpr uint32_t memo4type_text = 1;         // entry type of a text
constexpr uint32_t memo4type_binary = 0;       // entry type of a picture or blob (G, W)
constexpr int32_t memo4lock_byte = 0x7FFFFFFE; // the memo file's lock (1 byte) ...
constexpr int32_t memo4lock_byte_other = 0;    // ... held with byte 0 (other programs' lock)
constexpr int16_t memo4block_min = 32;         // block sizes a new memo file may have ...
constexpr int16_t memo4block_max = 16384;      // ... (memo4file_create, d4create)
constexpr uint16_t memo4ref_width = 10;        // width of a memo field in the record
constexpr int16_t memo4dbt_block = 512;        // block size of a DBT (not in its header)
constexpr uint8_t memo4dbt_end = 0x1A;         // a DBT text ends with this byte twice

// One memo field's text in memory (one per M, G, B field, in the DATA4 array
// `memos`, in field order). While `capacity` > 0, `contents` points
// memo4entry_header bytes into storage of the memo layer (memo4text_alloc):
// the room before the text takes the entry header, so that an entry is read
// and written with one transfer.
struct F4MEMO
{
    int16_t changed;   // contents assigned and not yet written to the memo file
    int16_t unread;    // 1: contents must be read from the memo file before use
    char* contents;    // the text and a NUL; f4memo_null_char while no storage is held
    uint32_t length;   // length of the text
    uint32_t capacity; // storage held for contents, without the NUL; 0 when none
    FIELD4* field;     // the memo field
    // The entry type the text's next write gives its FPT entry (memo4type_text
    // or memo4type_binary, as a copy keeps another entry's); -1 (d4open): by
    // the field, a general field's picture binary, every other text.
    int16_t entry_type;
};

// The memo file of a data file (the DATA4 field `memo_file`).
struct MEMO4FILE
{
    FILE4 file;         // the memo file; handle -1 while no memo file is open
    int16_t block_size; // block size read from the header; 1..32767 while open
    DATA4* data;        // the data file the memo file belongs to
    int16_t locked;     // this program holds the memo file's lock
    uint8_t dbt;        // 1: a dBASE III memo file (DBT, layout above); 0: an FPT
};

// The shared empty text: `contents` of every memo field that holds no storage.
extern char f4memo_null_char[1];

// ---- the two layouts (FPT, DBT) ------------------------------------------------

// Bytes an entry occupies besides its text: the 8-byte header of an FPT
// entry, the 2-byte end mark of a DBT text.
uint32_t memo4entry_overhead(const MEMO4FILE* memo);
// The next free block in the first 4 bytes of a memo file's header (an
// FPT's big-endian, a DBT's little-endian).
uint32_t memo4next_free(const MEMO4FILE* memo, const uint8_t* header);
// Stores `block` as the next free block in those 4 bytes.
void memo4next_free_put(const MEMO4FILE* memo, uint8_t* header, uint32_t block);

// ---- text storage ------------------------------------------------------------

// Storage for a text of `length` bytes and its NUL, with room for an entry
// header before it. A failure is reported as -920 and gives none.
char* memo4text_alloc(HUB4* hub, uint32_t length);
// Releases storage from memo4text_alloc; none and f4memo_null_char are ignored.
void memo4text_free(char* text);

// ---- the memo file ------------------------------------------------------------

// Opens the memo file `name` for `data` and reads its block size (a DBT,
// memo->dbt set by the caller, has 512 and its next free block checked). Returns 0,
// -1 when the file cannot be opened (the file layer has reported it, or
// stored 70 when open_error is off), or -70 for a header that is cut short
// or names a block size the file cannot have (0, negative, beyond 16 bits).
int16_t memo4file_open(MEMO4FILE* memo, DATA4* data, const char* name);
// Creates a new memo file (header only, 512 bytes) with the block size of
// hub->memo_block_size, which must be 32..16384 (else -930). `name` gets the
// extension FPT; without a name the file is a work file named like the data
// file with the extension TMP, replacing one of that name, and removed when
// closed. With memo->dbt set on entry the file is a DBT instead (blocks of
// 512 whatever memo_block_size says, the extension DBT, next free block 1).
// Returns 0, -1 when the file could not be created, or an error code.
int16_t memo4file_create(MEMO4FILE* memo, HUB4* hub, DATA4* data, const char* name);
// Reads the entry at `block` whole: memo4file_read_part from offset 0 with no
// maximum.
int16_t memo4file_read(MEMO4FILE* memo, int32_t block, char** text, uint32_t* length);
// Reads at most `maximum` bytes of the entry at `block` from `offset` of its
// text. On entry *length is the size of the storage *text holds (storage of
// memo4text_alloc; any *text when 0); when the part is longer the storage is
// replaced. On return *length is the part's length (0 for block <= 0).
// Returns 0, -920, or -70 (a block or a length past the end of the file).
int16_t memo4file_read_part(MEMO4FILE* memo, int32_t block, char** text, uint32_t* length,
                            uint32_t offset, uint32_t maximum);
// Writes a whole text as the entry of *block: memo4file_write_part with
// offset 0 and the text's length as the total.
int16_t memo4file_write(MEMO4FILE* memo, int32_t* block, const char* text, uint32_t length);
// Writes `length` bytes of an entry of `total` bytes. Offset 0 places the
// entry: in place when the entry at *block needs no fewer blocks, else at the
// next free block under the memo file's lock (*block then changes; 0 for a
// total of 0; a DBT entry always goes to the next free block, its end mark
// after `total` bytes). A later part is written into the placed entry at its
// offset. Returns 0, 50 when the memo lock is held elsewhere, or a negative
// code (-930 for a text a DBT cannot hold, with 0x1A 0x1A inside or 0x1A last).
int16_t memo4file_write_part(MEMO4FILE* memo, int32_t* block, const char* text, uint32_t total,
                             uint32_t offset, uint32_t length);
// Writes an entry header (type 1, `length`) at `block` and the text behind it
// (in a DBT the text and its end mark). Returns 0 or the write's error code.
int16_t memo4file_dump(MEMO4FILE* memo, int32_t block, const char* text, uint32_t length);
// The length of the entry at `block`: 0 for block <= 0, -1 when its header
// cannot be read (nothing is reported). In a DBT the bytes before the end
// mark (or the end of the file).
int32_t memo4len_part(MEMO4FILE* memo, int32_t block);
// The entry type at `block` (1 text, 0 binary: a picture or a blob); -1 for
// block <= 0 or a header that cannot be read (nothing is reported); 1 for
// every entry of a DBT inside the file.
int32_t memo4type_part(MEMO4FILE* memo, int32_t block);
// Takes the memo file's lock, waiting as long as it takes. 0, -1 when no memo
// file is open, or the lock's error code.
int16_t memo4file_lock(MEMO4FILE* memo);
// Releases the memo file's lock when held. 0 or the unlock's error code.
int16_t memo4file_unlock(MEMO4FILE* memo);

// ---- memo field values -----------------------------------------------------------
// For a field that is not a memo field the text operations act on the record
// text: assign is f4assign_n, ptr is f4ptr, len is the field length, ncpy is
// f4ncpy. A pending error makes each return -1 (none, 0) without touching a file.

// Assigns a NUL-terminated text; written with the record. 0 or an error code.
int16_t f4memo_assign(FIELD4* field, const char* text);
// Assigns `length` bytes (any bytes, NULs included). 0 or an error code.
int16_t f4memo_assign_n(FIELD4* field, const char* text, uint32_t length);
// The field's text, NUL-terminated (read from the memo file first when
// needed); none when it cannot be read.
char* f4memo_ptr(FIELD4* field);
// f4memo_ptr for memo fields, f4str for the others.
char* f4memo_str(FIELD4* field);
// Length of the text; 0 when it cannot be read.
uint32_t f4memo_len(FIELD4* field);
// Copies at most size - 1 bytes of the text and a NUL; returns the bytes copied.
uint32_t f4memo_ncpy(FIELD4* field, char* destination, uint32_t size);
// Reads the text of the current record (checking the references first under
// read_lock). 0 or a negative code.
int16_t f4memo_read(FIELD4* field);
// Reads the entry the field names into the field's storage. 0 or a negative code.
int16_t f4memo_read_low(FIELD4* field);
// Makes the text `length` bytes long (its bytes are then the caller's to
// fill) and marks it changed. 0, -920 (the field is then empty and unread), -1.
int16_t f4memo_set_len(FIELD4* field, uint32_t length);
// Releases the text's storage; the field becomes unread.
void f4memo_free(FIELD4* field);
// Forgets the text (length 0, unread), keeping the storage for the next read.
void f4memo_reset(FIELD4* field);
// Writes the text when it changed. 0 or a non-zero code.
int16_t f4memo_update(FIELD4* field);
// Writes the text to the memo file and stores the entry's block number in the
// record buffer (blanks for an empty text). 0 or a non-zero code.
int16_t f4memo_write(FIELD4* field);

// ---- table-level memo operations -----------------------------------------------

// Makes the memo references of the record buffer those of the record on disk,
// read under the record's lock (so that an entry another program moved is
// never rewritten through a stale reference). 0, a lock result, or -1.
int16_t d4validate_memo_ids(DATA4* data);
// Gives a record about to be appended memo entries of its own: each memo
// field's text (read first through the buffer's reference when not read yet,
// which names another record's entry) is written as a new entry and its
// block number stored in the record buffer. Called by d4append. 0 or a
// non-zero code.
int16_t d4memo_append(DATA4* data);
// Compacts the memo file: every live entry is moved down over the dead space
// before it, in block order, and each record's reference follows its entry;
// the file is then cut after the last entry. At every moment each record's
// reference names an entry holding its text, so a process stopped at any
// point (killed, disk full) leaves a table that reads exactly as before, and
// no other file is made. Holds the data file's lock and the memo lock (those
// it took itself are released at the end). 0, a lock result (50), or a
// negative code: -70 for a damaged memo file (an entry past the end of the
// file, before the first block, or overlapping another; nothing is then
// changed), -930 for a table opened read-only. d4memo_compress (engine/table)
// writes a pending record first; this, its data layer's half, takes the data
// file's lock with d4lock_file_data.
int16_t d4memo_compact(DATA4* data);
