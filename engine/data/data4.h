// data4.h: data files (dBASE tables): the records DATA4 and FIELD4, opening and
// closing, moving between records, field values, writing, flushing and the
// lock protocol shared with other programs, creating tables and appending
// records. Included through engine/engine4.h; the code is in engine/data/.
//
// Data file layout (all multi-byte integers little-endian):
//
//   OFFSET        SIZE      MEANING
//   0             1         version; bit 7 (0x80) set: a memo file belongs to the table
//                           (an FPT; 0x83, dBASE III: a DBT, layout in memo4.h);
//                           0x30, 0x31 (autoincrement), 0x32 (varchar): the newer
//                           tables (below)
//   1             3         last update: year - 1900 (newer tables: year modulo 100),
//                           month 1..12, day 1..31; read back 0..79 as 2000..2079
//   4             4         record count, unsigned; negative as signed 32-bit = damaged
//   8             2         header length = offset of record 1; must exceed 32
//   10            2         record length incl. the deletion flag = 1 + sum of field lengths
//   12            16        not examined
//   28            1         production index flag (0 none); also selects the lock layout.
//                           Newer tables: flags, 0x01 structural index, 0x02 memo
//                           file, 0x04 the table belongs to a database container
//   29            1         code page mark (0 unmarked)
//   30            2         not examined
//   32            32 x n    field descriptors (below), in record order
//   32 + 32 x n   1         0x0D ends the descriptor list (may be missing when the
//                           descriptors fill the header exactly)
//   33 + 32 x n  263       newer tables: the backlink (path of the database container,
//                           zeros without one); inside the header length, so kept as
//                           it is by every write
//   header len    width x n records; record k at header length + (k - 1) x width
//   end           1         0x1A after the last record (written by d4create/d4append,
//                           not required when reading)
//
// Field descriptor (32 bytes):
//
//   OFFSET  SIZE  MEANING
//   0       11    name, NUL-padded, at most 10 significant characters
//   11      1     type letter, read case-insensitively
//   12      4     not examined (newer tables: the field's offset in the record)
//   16      1     length (N F L D M G B I Y T W 0), or the low byte of the length (C
//                 and others)
//   17      1     decimals (N F Y, B of newer tables), or the high byte of the length
//                 (C and others); 0 for L D M G B
//   18      1     newer tables: flags, 0x01 system field (hidden), 0x02 nullable,
//                 0x04 binary (no code-page conversion), 0x08 autoincrement
//   19      4     autoincrement: the value the next append takes, little-endian
//   23      1     autoincrement: the step
//   24      8     not examined
//
// A record is the deletion flag (blank live, '*' deleted, anything but a blank
// counts as deleted) and the field contents, fixed width, no separators.
//
// Field types of the newer tables (besides C N F D L, which are text as in
// every table):
//
//   TYPE  BYTES  CONTENTS
//   I     4      signed integer, little-endian
//   Y     8      currency: signed integer x 10000, little-endian
//   B     8      IEEE double, little-endian (the decimals are only for display);
//                in other tables B is a memo field
//   T     8      date-time: Julian day, then milliseconds since midnight, each
//                32 bits little-endian; all zero = the empty date-time
//   V Q   n      varchar / varbinary: the value from the first byte; when its
//                length bit is set the value is shorter and the field's last
//                byte holds its length (bytes after the value are not part of it)
//   M G W 4      memo reference: the block number, little-endian; 0 = no entry
//                (a memo field 10 wide holds decimal text, as in other tables)
//   0     n      _NullFlags, the system field of the NULL and length bits
//
// _NullFlags: bit k is bit (k mod 8) of byte k / 8. The bits are given out
// in field order: each V or Q field takes one (its length bit), then each
// nullable field one (its null bit; a nullable V field takes its length bit
// first). A set null bit means NULL, a value of its own beside the blank
// one; the field's bytes are then those of a blank value.
//
// Lock bytes in the data file, the protocol shared with other programs (every
// lock is 1 byte except the file lock):
//
//   LOCK          index flag 0                               index flag != 0
//   record n      0x40000000 + header length + (n-1) x width  0x7FFFFFFE - n
//   append        0x7FFFFFFE                                 0x7FFFFFFE
//   whole file    0x40000000, length 0x3FFFFFFF (to 0x7FFFFFFE inclusive), both layouts
//
// Lock states of one DATA4:
//
//   STATE           ENTERED BY                           LEFT BY
//   no locks        d4open, any release                  a lock operation
//   records locked  d4lock (one, replacing the others),  d4lock of another record, d4go to a
//                   d4lock_group (several),              record not locked, d4update_record
//                   d4write_data, d4go with read_lock    with release, d4lock_append, releases
//   append locked   d4lock_append                        d4go to a record not locked,
//                                                        d4unlock_data, d4unlock
//   file locked     d4lock_file, d4lock_all              d4unlock_file (d4unlock_data, d4unlock)
//
// While the append or file lock is held (or the file is exclusive) the record
// count read from the header is kept in count_cached; releasing either forgets it.
#pragma once

#include <cstdint>

#include "engine/base/base4.h"
#include "engine/base/date4.h"
#include "engine/base/file4.h"
#include "engine/data/memo4.h" // F4MEMO, MEMO4FILE and the memo operations

struct DATA4;
struct FIELD4;

// Named offsets of the two layouts above.
constexpr uint32_t d4hdr_version = 0;     // 1 byte
constexpr uint32_t d4hdr_update = 1;      // 3 bytes: year - 1900, month, day
constexpr uint32_t d4hdr_count = 4;       // 4 bytes, little-endian
constexpr uint32_t d4hdr_header_len = 8;  // 2 bytes, little-endian
constexpr uint32_t d4hdr_record_len = 10; // 2 bytes, little-endian
constexpr uint32_t d4hdr_index_flag = 28; // 1 byte
constexpr uint32_t d4hdr_code_page = 29;  // 1 byte
constexpr uint32_t d4fld_name = 0;        // 11 bytes
constexpr uint32_t d4fld_type = 11;       // 1 byte
constexpr uint32_t d4fld_length = 16;     // 1 byte (or the low byte, see above)
constexpr uint32_t d4fld_decimals = 17;   // 1 byte (or the high byte)
constexpr uint32_t d4fld_flags = 18;      // 1 byte, newer tables
constexpr uint32_t d4fld_auto_next = 19;  // 4 bytes, little-endian, newer tables
constexpr uint32_t d4fld_auto_step = 23;  // 1 byte, newer tables
constexpr uint32_t d4fld_name_size = 11;  // bytes of the name, NUL padding included

// Header and lock constants.
constexpr uint32_t d4header_fixed_size = 32;       // header bytes before the descriptors
constexpr uint32_t d4descriptor_size = 32;         // bytes per field descriptor
constexpr uint8_t d4descriptor_end = 0x0D;         // ends the descriptor list
constexpr uint8_t d4file_end = 0x1A;               // marker after the last record
constexpr uint8_t d4version_memo = 0x80;           // version bit: a memo file belongs to the table
constexpr uint8_t d4version_dbase3_memo = 0x83;    // dBASE III with a DBT memo file (memo4.h)
constexpr uint8_t d4version_vfp = 0x30;            // the newer tables: 0x30 ...
constexpr uint8_t d4version_vfp_auto = 0x31;       // ... with autoincrement ...
constexpr uint8_t d4version_vfp_var = 0x32;        // ... with varchar / varbinary
constexpr uint8_t d4flag_index = 0x01;             // newer tables' byte 28: structural index
constexpr uint8_t d4flag_memo = 0x02;              // ... a memo file
constexpr uint8_t d4flag_container = 0x04;         // ... belongs to a database container
constexpr uint32_t d4backlink_size = 263;          // newer tables: after the 0x0D
constexpr uint8_t f4flag_system = 0x01;            // descriptor flags: hidden system field
constexpr uint8_t f4flag_nullable = 0x02;          // may hold NULL
constexpr uint8_t f4flag_binary = 0x04;            // no code-page conversion
constexpr uint8_t f4flag_autoinc = 0x08;           // autoincrement
constexpr uint32_t d4record_width_max = 65534;     // longest record whose buffer (width + 1)
                                                   // one allocation holds; d4open and d4create
                                                   // refuse a longer one with -230
constexpr uint32_t d4ahead_size = 4 * 65024;       // read-ahead buffer: four reads, each of a
                                                   // length file4read takes, more than a record
constexpr int32_t d4lock_record_base = 0x40000000; // record locks without a production index
constexpr int32_t d4lock_append_byte = 0x7FFFFFFE; // append; index layout: record n at this - n
constexpr int32_t d4lock_file_start = 0x40000000;  // whole-file lock range ...
constexpr int32_t d4lock_file_length = 0x3FFFFFFF; // ... up to 0x7FFFFFFE inclusive

// One field of an open data file, in the DATA4's array.
struct FIELD4
{
    char name[11];      // name as stored, at most 10 characters and a NUL
    uint16_t length;    // field length in bytes
    int16_t decimals;   // decimals; 0 for all types but N and F
    int16_t type;       // type letter, upper case
    uint16_t offset;    // position in the record (unsigned: records may be up to 65535 wide)
    DATA4* data;        // the owning data file
    F4MEMO* memo;       // memo state of M, G, W (B in older tables) fields; none otherwise
    uint8_t flags;      // descriptor byte 18 in the newer tables (f4flag_...); 0 otherwise
    int16_t null_bit;   // its null bit in _NullFlags; -1 none (not nullable)
    int16_t length_bit; // V, Q: its length bit in _NullFlags; -1 none (always full width)
};

// One open data file, taken from the HUB4's data pool. link comes first: the
// HUB4's data_list holds DATA4s through it.
struct DATA4
{
    LINK4 link;             // node in hub->data_list
    uint8_t version;        // header byte 0 as read at open
    uint8_t update_ymd[3];  // header bytes 1..3; refreshed to today by d4update_header
    int32_t count_cached;   // trusted record count; -1: read it from the file
    uint16_t header_length; // header bytes 8..9
    char* record;           // current record buffer, record_width + 1 bytes
    char* old_record;       // old-record buffer, record_width + 1 bytes
    uint16_t record_width;  // 1 + sum of the field lengths
    int16_t changed;        // the record buffer holds changes not yet written
    int32_t recno;          // current record number; -1 none
    int32_t old_recno;      // record held in old_record; -1 none
    FILE4 file;             // the data file; its name is the full upper-case name
    char alias[11];         // alias, at most 10 characters and a NUL
    uint8_t old_locked;     // old_record was read while the record was locked
    HUB4* hub;              // owning engine context
    uint8_t index_flag;     // header byte 28
    FIELD4* fields;         // field_count fields in record order
    int16_t field_count;    // number of fields
    F4MEMO* memos;          // memo_count memo states in field order; none when 0
    int16_t memo_count;     // fields of type M, G, B
    int32_t lock_slot;      // built-in one-entry table of locked records
    int32_t* lock_list;     // locked record numbers; points at lock_slot until more room is needed
    int16_t lock_capacity;  // entries lock_list can hold; 1 while it is lock_slot
    int16_t lock_count;     // record locks held
    int16_t file_locked;    // whole-file lock held
    int16_t append_locked;  // append lock held
    int16_t header_changed; // a record was written since the header was last rewritten
    LIST4 indexes;          // the table's open index files, kept by the layers above
    int16_t at_bof;         // beginning of file reached
    int16_t at_eof;         // end of file reached
    MEMO4FILE memo_file;    // memo file; its handle is -1 while none is open
    int32_t count_seen;     // record count last read from the file; 0 after open
    uint8_t table_flags;    // header byte 28 as read (newer tables: d4flag_...)
    uint8_t code_page;      // header byte 29, the code page mark
    uint8_t vfp;            // a newer table (version 0x30, 0x31, 0x32)
    FIELD4* null_flags;     // the _NullFlags field; none
    JOURNAL4* journal;      // the operation under way (d4journal_begin); none outside one
    // Read-ahead of records read in record order while the cache is not
    // started (d4go_record): file bytes from ahead_pos, ahead_len of them,
    // read at the file's change count ahead_changes; ahead_next is the record
    // a step forward would read (0 none). The buffer (d4ahead_size bytes)
    // is allocated at the first step and freed at close.
    char* ahead;
    int32_t ahead_pos;
    uint32_t ahead_len;
    uint32_t ahead_changes;
    int32_t ahead_next;
    // 1 while the buffer stands on recno without its bytes: d4go_record
    // moved there without reading it, and d4record_load reads it when a
    // field, the record, the deletion flag or a write first needs it. A
    // call that fills the whole buffer itself (a blank record, a failed
    // read) sets it to 0.
    uint8_t record_unread;
    // 1: appends keep the autoincrement values the record buffer holds (a
    // copy of a table keeps its records' numbers), the descriptors' next
    // value raised past each; 0 (d4open): each append takes the next value.
    uint8_t autoinc_kept;
};

// Description of one field for d4create. A table of them ends with an entry
// whose name is none.
struct FIELD4INFO
{
    const char* name;  // 1..10 characters: a letter, then letters, digits, '_'
    char type;         // C, N, F, D, L or M (either case)
    uint16_t length;   // C 1..254, N and F 1..20; ignored for D (8), L (1) and M (10)
    uint16_t decimals; // N and F: 0, or at most length - 2 and 15; else ignored
};

// ---- opening and closing --------------------------------------------------

// The calls programs make on a table (d4open, d4close, d4go, d4write,
// d4append, the locks ...) are the table layer's (engine/table/table4.h):
// each joins the data file with its index files and calls the data layer's
// own half below, which handles the data file and its memo file alone and
// never writes a pending record.

// Opens a data file (the extension DBF is added when the name has none)
// without its index: the data layer's half of d4open. Returns the new DATA4,
// or none after reporting the failure (-200 for a header that does not add
// up, -230 for a record longer than 65534 bytes).
DATA4* d4open_data(HUB4* hub, const char* name);
// The data layer's half of d4close: refreshes the header date when records
// were written, releases the data and memo file's locks, closes both files
// and gives the DATA4 back. A pending record is not written. Returns 0 or the
// error code that stands at the end of the close; -1 without a DATA4.
int16_t d4close_data(DATA4* data);
// Writes header bytes 0..3 (date_flag: version and today's date) and/or 4..9
// (count_flag: count_cached and the header length). 0, or -1 on failure.
int16_t d4update_header(DATA4* data, int16_t date_flag, int16_t count_flag);
char* d4alias(DATA4* data); // the alias text inside the DATA4
// Upper-cases the given text in place, then stores at most 10 characters.
void d4alias_set(DATA4* data, char* alias);

// ---- the context's list of open data files --------------------------------

// The open data file of that alias (compared in upper case), or none.
DATA4* d4data(HUB4* hub, const char* alias);

// ---- creating and appending -----------------------------------------------

// Creates a new, empty data file (version 0x03, today's date, no records,
// 0x0D after the descriptors, 0x1A end marker) with the fields of the table
// ended by an entry without a name, and opens it. Field names are stored in
// upper case. A table with memo fields (type M, 10 bytes in the record) gets
// the version 0xF5 and a new memo file of the same name with the extension
// FPT (header only), whose block size is the context's memo_block_size
// (default 64; 32 to 16384, else -930). Refused, with nothing created: a
// missing or bad name (-930), a name given twice (-930), an unknown type
// (-220), a length or decimals out of range (-930), a record longer than
// 65534 bytes, or more fields than d4open can hold (65535 / sizeof(FIELD4),
// 1638 here) (-230). An existing file (the data
// file or its memo file) is never replaced while the context's safety is on
// (-20 from the file layer). Returns the open DATA4, or none.
DATA4* d4create(HUB4* hub, const char* name, const FIELD4INFO* fields);
// d4create for a table of the newer form (version 0x30; 0x31 with an
// autoincrement field, 0x32 with a V, Q or W field; code page mark 0x03,
// the 263-byte backlink): the types C N F D L M, and I Y (4 decimals) B T G W,
// V and Q (1..254); memo fields hold 4-byte references (byte 28 flag 0x02
// and an FPT). `flags`, none or one per field: f4flag_nullable,
// f4flag_binary (C, M), f4flag_autoinc (I only: first value 1, step 1). A
// _NullFlags field is added last when a field is nullable or V / Q.
DATA4* d4create_vfp(HUB4* hub, const char* name, const FIELD4INFO* fields, const uint8_t* flags);
// d4create in the form of a table of version `version`, as a copy of that
// table keeps it: 0x30..0x32 d4create_vfp's form with that very version
// (other writers leave 0x30 on tables with varchar fields), 0x83 dBASE III with a DBT memo file
// (blocks of 512; 0x03 when no field is a memo field), any other d4create's. `flags` as for
// d4create_vfp.
DATA4* d4create_version(HUB4* hub, const char* name, const FIELD4INFO* fields, const uint8_t* flags,
                        uint8_t version);

// ---- navigation and reading -----------------------------------------------

// The data layer's half of d4go: puts the buffer on record recno as d4go
// does (the data-file locks released unless the record is locked, with
// read_lock locking it; a locked record's image kept as the old record),
// without writing a pending record first. A record known to be in the file
// (within the count last read) that is not locked by this program in a
// shared file is not read yet (record_unread): d4record_load reads it when it
// is first needed. A step to the next record in record order and a record
// locked in a shared file are read at once. 0; 5; 50; a negative code.
int16_t d4go_record(DATA4* data, int32_t recno);
// Makes the buffer hold the current record when d4go_record stood on it
// without reading it; every reader of the buffer calls it first (the field
// calls, expressions, d4record, d4deleted, the writes, a release of the lock
// that kept other programs from the record). The record is read as d4go_record
// would have read it, with the locks held now (a locked record's image kept
// as the old record). 0 (also when it was read already); -1 with an error
// pending; -70 reported when the record is no longer whole in the file (the
// buffer is then blank and stands on no record).
int16_t d4record_load(DATA4* data);
// The data layer's half of d4go_eof: leaves the record (d4leave_record, its
// locks released) and stands after the last record (recno = count + 1,
// buffer blank). 3; -200 when the count leaves no number for that
// position; -1 when the count cannot be read.
int16_t d4go_end(DATA4* data);
// Leaves the buffer's record without writing it: its memo texts and old
// image are forgotten (with release, its record locks released too); off a
// record, a pending change is dropped. 0, or -1 (an error pending, a release
// that failed).
int16_t d4leave_record(DATA4* data, int16_t release);
// Reads record recno into the buffer without writing or locking. 0; 5 not in the file; -70 or -1.
int16_t d4go_data(DATA4* data, int32_t recno);
// 1 at the beginning of the file, else 0; -1 with an error pending.
int16_t d4bof(DATA4* data);
// 1 at the end of the file, else 0; -1 with an error pending.
int16_t d4eof(DATA4* data);
// Reads record n (n >= 1) into buffer. 0; 5 when the record is not (whole)
// in the file or lies beyond 32-bit file positions; -1 with an error pending.
int16_t d4read(DATA4* data, int32_t recno, char* buffer);
// Reads record recno into old_record (the record as it was before changes). 0 or -1.
int16_t d4read_old(DATA4* data, int32_t recno);
// The record count (the header read again unless it is held); -1 on failure.
int32_t d4reccount(DATA4* data);
// The record count for a step to the next record in record order: the count
// read last while the read-ahead holds that record unchanged (as current as
// a cached header), else d4reccount's.
int32_t d4reccount_next(DATA4* data);
// The current record number (read or not yet); -1 none.
int32_t d4recno(DATA4* data);
// The record buffer (deletion flag first), the current record read into it
// first when it is not yet (d4record_load).
char* d4record(DATA4* data);
// The record width, deletion flag included.
uint32_t d4record_width(DATA4* data);
// The file position of record recno: header length + (recno - 1) x width.
uint32_t d4record_position(DATA4* data, int32_t recno);
// 1 when record n (n >= 1) and `extra` bytes after it lie below 0x7FFFFFFF,
// the end of the positions a 32-bit file offset can reach; else 0. Reads and
// writes of a record outside it would wrap onto another record.
int16_t d4record_in_range(DATA4* data, int32_t recno, uint32_t extra);
// The number of fields.
int16_t d4num_fields(DATA4* data);
// Makes the record buffer a new record's (d4record_blank), live; sets changed.
void d4blank(DATA4* data);
// Marks the record deleted ('*'); sets changed when it was not.
void d4delete(DATA4* data);
// Marks the record live (blank flag); sets changed when it was not.
void d4recall(DATA4* data);
// 1 when the record is marked deleted, else 0.
int16_t d4deleted(DATA4* data);
// The field of that name (case and trailing blanks ignored), or none (-210 reported when
// field_name_error is on).
FIELD4* d4field(DATA4* data, const char* name);
// Position 1..field_count; none for a position outside that range.
FIELD4* d4field_j(DATA4* data, int16_t position);
// The field's position from 1; -1 when not found; 0 without a DATA4.
int16_t d4field_number(DATA4* data, const char* name);

// ---- field values ---------------------------------------------------------

// The field's first byte in the record buffer.
char* f4ptr(FIELD4* field);
// The field's first byte, for writing: sets the record's changed flag.
char* f4assign_ptr(FIELD4* field);
// The DATA4 the field belongs to.
DATA4* f4data(FIELD4* field);
// The field name.
const char* f4name(FIELD4* field);
// The field length in bytes.
uint16_t f4len(FIELD4* field);
// The decimals (0 but for N and F).
int16_t f4decimals(FIELD4* field);
// The type letter; F is reported as N.
int16_t f4type(FIELD4* field);
// Fills the field with blanks; sets changed.
void f4blank(FIELD4* field);
// f4assign_n with the text's length.
void f4assign(FIELD4* field, const char* text);
// Copies min(count, length) bytes into the field, blanks after them; sets changed.
void f4assign_n(FIELD4* field, const char* text, uint16_t count);
// Copies the field and a NUL into destination (at most size - 1 bytes); returns the bytes copied.
uint16_t f4ncpy(FIELD4* field, char* destination, uint16_t size);
// A NUL-terminated copy of the field in the context's field buffer (valid until the next call).
char* f4str(FIELD4* field);
// The field as a 32-bit integer (a date as its day number).
int32_t f4long(FIELD4* field);
// Writes the value into the field (a date field takes it as a day number); sets changed.
void f4assign_long(FIELD4* field, int32_t value);
// The field as a double (a date as its day number).
double f4double(FIELD4* field);
// Stores f4double of the field in *result; returns 0.
int16_t f4double2(FIELD4* field, double* result);
// Writes the value with the field's decimals ('*' when it does not fit); sets changed.
void f4assign_double(FIELD4* field, double value);

// ---- the newer tables' values (layouts at the top) -------------------------
// The calls above read and write these fields by their type: f4str gives
// the text of a binary value (I "-12", Y "12.5000", B the shortest text that
// reads back as the same double, T "CCYYMMDD HH:MM:SS.mmm" or empty, a 4-byte
// memo reference its block number) and a V or Q value without its length
// byte; f4long and f4double give the number (a T field its day and the day
// fraction of its time in f4double); f4assign_n reads text into I Y B T
// fields and stores a V or Q value with its length; f4blank gives the bytes
// of a blank value. Every write clears the field's null bit.

// The field's numeric value in a record image of its table (f4double's rules).
double f4double_in(const FIELD4* field, const char* record);
// 1 when the field is NULL in the record buffer (or in `record`), else 0.
int16_t f4null(FIELD4* field);
int16_t f4null_in(const FIELD4* field, const char* record);
// 1 when the field can hold NULL (it has a null bit), else 0.
int16_t f4nullable(FIELD4* field);
// Makes the field NULL: its bytes those of a blank value, its null bit set;
// sets changed. 0, or -930 reported for a field that cannot hold NULL.
int16_t f4assign_null(FIELD4* field);
// The value's length: a V or Q field's stored length, else the field length.
uint16_t f4value_len(FIELD4* field);
uint16_t f4value_len_in(const FIELD4* field, const char* record);
// A T field's Julian day (0: the empty date-time) and milliseconds since
// midnight; a D field its day and 0. 0, or -1 (both 0) for other types.
int16_t f4datetime(FIELD4* field, int32_t* day, int32_t* ms);
// Stores a date-time into a T field (day <= 0: the empty one; the
// milliseconds held within the day), the day alone into a D field; sets changed.
void f4assign_datetime(FIELD4* field, int32_t day, int32_t ms);
// 1 when the field holds a binary value (I Y B T, a 4-byte memo reference).
int16_t f4binary(const FIELD4* field);
// The image of a new record: every field blank (text blanks, binary zeros,
// empty varchars) and, in the newer tables, every nullable field NULL.
void d4record_blank(DATA4* data, char* record);
// The full year of the header's last update (bytes 1..3): 0..79 are 2000..2079.
int16_t d4update_year(const DATA4* data);

// ---- writing, flushing, locking -------------------------------------------

// The data layer's half of d4write, after the keys: each changed memo text,
// then the record (d4write_data). 0; a positive result (25 from a memo step,
// 50); -1 or an error code.
int16_t d4write_record(DATA4* data, int32_t recno);
// The data layer's half of d4append, after the keys and memo texts: writes
// the buffer as record recno (count + 1) with the 0x1A end marker, then the
// new count into the header, and puts the buffer on the new record. The
// caller holds the append lock. The descriptors of autoincrement fields then
// hold the value after the one the record took (its value + the step). 0 or
// a negative code.
int16_t d4append_record(DATA4* data, int32_t recno);
// Cuts whole records past the header's count (an append stopped between its
// record and its count), leaving the end marker after the last record. The
// caller holds the file lock. 1 cut, 0 nothing to cut, -1 an error.
int16_t d4cut_past_count(DATA4* data);
// Before an append's keys, under the append lock: each autoincrement field of
// the buffer takes its descriptor's next value. 0, or -1 when it cannot be read.
int16_t d4append_autoinc(DATA4* data);
// An autoincrement field's descriptor values: the value the next append
// takes and the step. 0, or -1 (reported) for a field that is not
// autoincrement or a header that cannot be read.
int16_t d4autoinc(DATA4* data, FIELD4* field, int32_t* next, uint8_t* step);
// Sets them (a step of 0 is stored as 1). 0 or -1, as d4autoinc.
int16_t d4autoinc_set(DATA4* data, FIELD4* field, int32_t next, uint8_t step);
// Flushes the data file and, when it is open, the memo file (the data
// layer's half of d4flush_data). 0.
int16_t d4flush_files_data(DATA4* data);
// The data layer's half of d4lock: locks record recno, releasing the other
// record locks. 0, 50 held elsewhere, a negative code.
int16_t d4lock_record(DATA4* data, int32_t recno);
// The data layer's half of d4lock_group: locks the count records listed,
// all or none, releasing the record locks held before. 0, 50, -920, or a
// negative code.
int16_t d4lock_records(DATA4* data, const int32_t* recnos, int16_t count);
// The data layer's half of d4lock_file: releases the data and memo file's
// locks and locks the whole data file. 0, 50, or a negative code.
int16_t d4lock_file_data(DATA4* data);
// Writes the buffer as record recno to the data file alone, locking it when needed. 0, 50, or a
// negative code.
int16_t d4write_data(DATA4* data, int32_t recno);
// The changed flag: negative asks, 0 clears, positive sets. Returns the previous value.
int16_t d4changed(DATA4* data, int16_t flag);
// Takes the append lock (the record count then stays held). 0, 50, or a negative code.
int16_t d4lock_append(DATA4* data);
// 1 when record recno is locked by this program (or the file is), 0 when not; -1 without a DATA4.
int16_t d4lock_test(DATA4* data, int32_t recno);
// 1 when the append lock (or the file lock) is held, else 0; -1 without a DATA4.
int16_t d4lock_test_append(DATA4* data);
// 1 when the whole file is locked (or exclusive), else 0; -1 without a DATA4.
int16_t d4lock_test_file(DATA4* data);
// Releases the data file's locks (records, append, file). 0 or -1.
int16_t d4unlock_data(DATA4* data);
// Releases the whole-file lock. 0 or -1.
int16_t d4unlock_file(DATA4* data);
// Releases the append lock. 0 or -1.
int16_t d4unlock_append(DATA4* data);
// Releases every record lock. 0 or -1.
int16_t d4unlock_records(DATA4* data);

// ---- the read and write cache (engine/base/opt4.h) ------------------------

// The data layer's halves of d4optimize and d4optimize_write: the data file
// and its memo file. 0, or -1 for another mode or when a file gave a
// negative result.
int16_t d4optimize_data(DATA4* data, int16_t mode);
int16_t d4optimize_write_data(DATA4* data, int16_t mode);
