// index4.h: compound index files (CDX): the records INDEX4 (one open index
// file), TAG4 (one tag: a B-tree of keys with its path of blocks) and B4BLOCK
// (one 512-byte block held in memory); opening and closing index files, the
// change counter, the index lock, tags by name, the blocks of the trees and
// their compressed leaves, moving through a tag and seeking in it, and the
// table-level calls that join a data file and its index: d4open, d4skip,
// d4seek, d4tag_select. Included through engine/engine4.h; the code is in
// engine/index/ (i4open.cpp, t4init.cpp, b4block.cpp, b4build.cpp,
// b4change.cpp, t4seek.cpp, t4add.cpp, d4keys.cpp, d4index.cpp).
//
// Numbers are little-endian unless said otherwise. An index file is a
// sequence of 512-byte blocks; every position stored in it is a byte position
// and a multiple of 512.
//
//   POSITION          SIZE   MEANING
//   0                 1024   header of the directory: a tag whose keys are the names of
//                            the other tags (options 0x80 or more: no expression texts)
//   tag header pos    1024   header of each tag, wherever the directory says
//   any other block   512    B-tree nodes of the directory and the tags, and free blocks
//
// A file whose header at 0 has options below 0x40 holds one tag only (a compact
// single-tag file): that header is the tag's own and there is no directory.
//
// Tag header (1024 bytes at the tag's header position):
//
//   OFFSET  SIZE  MEANING
//   0       4     root: position of the root block; > 0 in the header at 0
//   4       4     free list (header at 0 only): first free block, 0 none; a free block
//                 holds the position of the next one in its first 4 bytes (0 ends)
//   8       4     version (header at 0 only): change counter, HIGH BYTE FIRST
//   12      2     key length in bytes, 1..240
//   14      1     options: 0x01 unique keys, 0x08 a filter expression follows the key
//                 expression; as a value: >= 0x20 compact index (required at 0),
//                 >= 0x40 compound file (the header at 0 is a directory), >= 0x80 no
//                 expression texts (the directory)
//   15      1     signature, not examined
//   16      486   not examined (other programs keep header and block lengths here)
//   502     2     descending: 0 ascending, anything else descending
//   504     2     reserved, rewritten unchanged
//   506     2     filter expression length
//   508     2     reserved, rewritten unchanged
//   510     2     key expression length
//   512     512   expression pool: the key expression (key length bytes), directly followed
//                 by the filter expression when options has 0x08; the rest is zero
//
// Block (512 bytes):
//
//   OFFSET  SIZE  MEANING
//   0       2     attribute: 0 branch, 1 root branch, 2 leaf, 3 root leaf (leaf: > 1)
//   2       2     key count: entries in the block
//   4       4     left: block to the left on the same level, -1 none
//   8       4     right: block to the right on the same level, -1 none
//   12      500   entries: branch or leaf layout below
//
// Branch entries, from offset 12, each key length + 8 bytes, in ascending order;
// each names the last key of the subtree below it:
//
//   OFFSET        SIZE     MEANING
//   0             key len  the key
//   key len       4        record number of that key, HIGH BYTE FIRST
//   key len + 4   4        position of the block below, HIGH BYTE FIRST
//
// A branch is full when fewer than key length + 8 of its 500 entry bytes are unused.
//
// Leaf (compressed keys):
//
//   OFFSET  SIZE  MEANING
//   12      2     free space: bytes from offset 24 holding neither information nor keys
//                 (488 in an empty leaf; 0 in a block that has never been a leaf)
//   14      4     record number mask: the low record-bits bits set
//   18      1     duplicate count mask
//   19      1     trailing count mask
//   20      1     record bits
//   21      1     duplicate bits
//   22      1     trailing bits
//   23      1     info length: bytes per information entry = (sum of the bits) / 8
//   24      488   information entries upwards from 24, one per key in key order; the
//                 stored key bytes downwards from 512, the first key's bytes highest
//
// Information entry: info length bytes read as one little-endian number; bits
// 0 .. record bits - 1 the record number, then duplicate bits the duplicate
// count (leading bytes shared with the key before; 0 for the first key of a
// leaf), then trailing bits the trailing count (bytes at the end equal to the
// tag's pad byte). A key stores key length - duplicate - trailing bytes; each
// key's bytes end where those of the key before begin.
//
// A tag's path of blocks (TAG4 blocks and saved):
//
//   STATE         blocks                        ENTERED BY                  LEFT BY
//   no position   empty                         i4open, t4free_all          t4top, t4bottom,
//                                                                           t4seek, t4go
//   positioned    root .. current block (leaf)  descending (t4down)         t4up, t4up_to_root,
//                                                                           t4free_all
// Blocks leave the path for `saved` (t4up) with their images; descending again
// reuses a saved block of the same position without reading it. A saved block
// whose file_pos is -1 holds nothing usable.
#pragma once

#include <cstdint>

#include "engine/base/base4.h"
#include "engine/base/file4.h"
#include "engine/data/data4.h"

struct EXPR4; // a parsed expression (engine/expr)
struct INDEX4;
struct TAG4;
struct B4BLOCK;

// Soft results of the table-level calls (the index family's own, r4found_other,
// r4not_found and r4eof, are in base4.h).
inline constexpr int16_t r4bof = 2;   // d4skip: moved back past the first record
inline constexpr int16_t r4after = 2; // d4seek: not found, on the record of the next key

// Layout constants.
inline constexpr int32_t i4block_size = 512;       // bytes per block
inline constexpr int32_t i4header_size = 1024;     // bytes per tag header
inline constexpr int32_t i4lock_byte = 0x7FFFFFFE; // the index file lock (1 byte)
inline constexpr uint16_t b4leaf_area = 488;       // bytes of a leaf from offset 24
inline constexpr uint16_t b4branch_area = 500;     // bytes of a branch from offset 12
inline constexpr uint16_t b4leaf_start = 24;       // first information entry
inline constexpr uint16_t b4branch_start = 12;     // first branch entry
inline constexpr uint8_t i4opt_unique = 0x01;      // options bit: unique keys
inline constexpr uint8_t i4opt_filter = 0x08;      // options bit: a filter expression
inline constexpr uint8_t i4opt_compact = 0x20;     // options value: compact index at least
inline constexpr uint8_t i4opt_compound = 0x40;    // options value: compound file at least
inline constexpr uint8_t i4opt_no_expr = 0x80;     // options value: no expression texts
inline constexpr int16_t t4retry_max = 3; // recoveries from the root in one operation before
                                          // a block that keeps failing counts as damage

// Tag header bytes 0..15 as read (the version in machine order after i4open).
struct T4HEADER
{
    int32_t root;      // root block; in memory -1: read it from the header before descending
    int32_t free_list; // first free block (header at 0 only), 0 none
    uint32_t version;  // change counter (header at 0 only)
    uint16_t key_len;  // key length in bytes
    uint8_t options;   // option bits and value (see the header table)
    uint8_t signature; // not examined
};

// The layout of a compressed leaf's information entries (leaf bytes 14..23).
struct B4LEAF_FORMAT
{
    uint32_t rec_mask;  // the low rec_bits bits set
    uint8_t dup_mask;   // the low dup_bits bits set
    uint8_t trail_mask; // the low trail_bits bits set
    uint8_t rec_bits;   // width of the record number, 1..32
    uint8_t dup_bits;   // width of the duplicate count, 1..8
    uint8_t trail_bits; // width of the trailing count, 1..8
    uint8_t info_len;   // bytes per information entry, 1..8
};

// One 512-byte block of an index file held in memory, from the index file's
// block pool. Positions inside the image are byte offsets.
struct B4BLOCK
{
    LINK4 link;         // node in its tag's `blocks` (path) or `saved` list
    TAG4* tag;          // the tag the block belongs to
    int16_t changed;    // the image differs from the file
    int32_t file_pos;   // position in the file; -1: the image is not to be trusted
    int16_t key_on;     // current entry; the key count when after the last entry
    uint16_t cur_trail; // leaf: trailing count of the key at key_on
    uint16_t cur_dup;   // leaf: shared bytes of the search key with the key before key_on
                        // while searching; the duplicate count of the key read last
    uint16_t cur_pos;   // leaf: offset of the stored bytes of the key at key_on; after the
                        // last key, the offset of the lowest stored byte
    int16_t built_on;   // entry whose full key is in built_key; -1 none
    uint16_t built_pos; // leaf: offset of the stored bytes of entry built_on
    B4LEAF_FORMAT fmt;  // leaf: the image's bytes 14..23, decoded when the block is read
    uint8_t built_key[4 + key4max_len + 1]; // 32-bit number (machine order), then the
                                            // full key of entry built_on, a spare byte
    uint8_t image[i4block_size + 8];        // the block as on disk; 8 spare bytes after
                                            // it for whole-word reads of entries
};

// A tag: one B-tree of the index file (the directory is one too).
struct TAG4
{
    LINK4 link;           // node in the index's `tags` list
    EXPR4* expr;          // the key expression; none for the directory
    EXPR4* filter;        // the filter expression; none without a filter
    int16_t unique_error; // adding a duplicate to a unique tag: -340 error; 20 or 25 leave it
                          // out and return that value (from the HUB4 tag_default)
    INDEX4* index;        // the index file
    int (*cmp)(const uint8_t* block_key, const uint8_t* search_key, uint16_t len);
    void (*text_to_key)(uint8_t* key, const char* text, int16_t len); // by key type
    void (*double_to_key)(uint8_t* key, double value);                // none for C and L
    HUB4* hub;                                                        // engine context
    char alias[11];         // tag name, upper case, trailing blanks removed
    uint8_t filter_written; // header byte 252 is known to be 0
    LIST4 blocks;           // the path: root first, the current block last
    T4HEADER header;        // header bytes 0..15
    uint16_t descending;    // header bytes 502..503: non-zero descending
    uint16_t reserved_504;  // header bytes 504..505, kept
    uint16_t filter_len;    // header bytes 506..507
    uint16_t reserved_508;  // header bytes 508..509, kept
    uint16_t expr_len;      // header bytes 510..511
    int32_t header_pos;     // position of the tag header
    int16_t root_changed;   // the root moved: its position is to be written to the header
    LIST4 saved;            // blocks taken off the path, kept for reuse
    uint8_t pad;            // pad byte of keys: blank for character keys, else 0
    char key_type;          // key type letter: C, N, D or L
    int16_t retries;        // recoveries from the root in the current operation
    int16_t op_depth;       // positioning operations running on the tag (nested calls)
};

// Block images of an index file that nobody else can change (exclusive, or while
// this program holds the lock), kept by position so that a block already read is
// not read again, and so that blocks written are held back: a whole-block write
// changes the kept image only (dirty), and i4update writes the dirty images in
// position order before the directory's change counter goes out. Writes of part
// of a block (links, free-list heads, header words) go to the file at once and
// reach a kept image too. Direct-mapped on the block number; chunks are made on
// first use; a dirty image that must leave its slot is written first.
//
// Images outlive the lock (clean, unused while unlocked): the next i4lock
// trusts them again when the change counter is the one this program left,
// and drops them otherwise.
//
//   IMAGE STATE  ENTERED BY                        LEFT BY
//   none         i4open, i4cache_drop              a block read or written (kept)
//   clean        a read, i4cache_flush             a whole-block write (dirty), another
//                                                  block taking the slot, i4cache_drop
//   dirty        a whole-block write               i4cache_flush (clean); another block
//                                                  taking the slot (written first)
inline constexpr int16_t i4cache_chunk_blocks = 64; // images per chunk (32 KB)
inline constexpr int16_t i4cache_chunks = 1024;     // chunks at most: 65536 blocks, 32 MB
struct I4CACHE_CHUNK
{
    int32_t pos[i4cache_chunk_blocks];   // block held in each slot, -1
    uint8_t dirty[i4cache_chunk_blocks]; // the image is not in the file yet
    uint8_t sound[i4cache_chunk_blocks]; // key length the image is known sound for (it passed
                                         // the block check, or is a block of a tag of that
                                         // key length written whole); 0: checked when read
    uint8_t images[i4cache_chunk_blocks][i4block_size]; // the images
};
struct I4CACHE
{
    I4CACHE_CHUNK* chunks[i4cache_chunks]; // none until a block of that range is kept
    int16_t active;                        // images are kept (the index counts as locked)
    int32_t dirty;                         // dirty images held
    int32_t* dirty_list;  // positions that became dirty since the last flush (some may have
                          // been written since, when their slot was taken); none until needed
    int32_t dirty_listed; // entries in dirty_list
    int32_t dirty_room;   // entries dirty_list can hold
};

// One open index file, from the HUB4's index pool.
struct INDEX4
{
    LINK4 link;            // node in the data file's `indexes` list
    FILE4 file;            // the index file
    DATA4* data;           // the data file it belongs to
    HUB4* hub;             // engine context
    LIST4 tags;            // the tags in directory order; `selected`: the tag that orders the
                           // data file while this index is the data file's selected index
    TAG4* directory;       // the tag of the header at 0: directory, or the one tag
    int32_t file_end;      // where the next new block goes when the free list is empty
    MEM4* block_pool;      // B4BLOCK records of all tags of this file
    int16_t locked;        // this program holds the index file's lock
    uint32_t version_seen; // the directory's version as last accepted or written
    I4CACHE cache;         // images kept while nobody else can change the file
    int32_t written_end;   // end of the blocks in the file as this program last knew it (the
                           // file length at open, at i4lock, after a flush): blocks from here
                           // on are new and go out first (i4cache_flush)
};

// ---- index files (i4open.cpp) ----------------------------------------------

// Opens an index file of the data file: the given name (CDX added when it has no
// extension), or with none the production index (the data file's name with CDX).
// Returns the INDEX4 with its tags, or none after reporting the failure.
INDEX4* i4open(DATA4* data, const char* name);
// Writes what the index holds pending, releases the lock, frees the tags and
// closes the file; a pending record of the table is not written (i4close,
// engine/table, writes it first). Returns 0 or the error code met while
// closing; -1 for none.
int16_t i4close_file(INDEX4* index);
// The open index file of the data file of that name (extension and case
// ignored), or none.
INDEX4* d4index(DATA4* data, const char* name);
// i4update, then commits the file. The result of i4update, or -1.
int16_t i4flush(INDEX4* index);
// Writes the directory header, changed blocks and moved roots of every tag while
// the index is locked or exclusive. 0 or -1.
int16_t i4update(INDEX4* index);
// Writes the directory's header bytes 0..15 when its version changed. 0 or -1.
int16_t i4update_header(INDEX4* index);
// Takes the index lock (the byte at 0x7FFFFFFE) and accepts the file as it is
// now. 0; 50 when the lock is held elsewhere; -1 or a negative code.
int16_t i4lock(INDEX4* index);
// Writes what is pending and releases the index lock. 0 or -1.
int16_t i4unlock(INDEX4* index);
// 1 when the file is exclusive, else the locked flag.
int16_t i4lock_test(INDEX4* index);
// Checks the directory's change counter against version_seen; on a change
// drops the blocks of every tag (the selected tag is put back on its key when
// keep_position is set) and with accept set takes the new counter. 0 or -1.
int16_t i4version_check(INDEX4* index, int16_t keep_position, int16_t accept);
// i4version_check on the tag's index unless the file goes through the cache. 0 or -1.
int16_t t4version_check(TAG4* tag, int16_t keep_position, int16_t accept);
// Position of a block to use: the head of the free list or the end of the file.
int32_t i4extend(INDEX4* index);
// Puts the block at pos on the free list. 0 or -1.
int16_t i4shrink(INDEX4* index, int32_t pos);
// The tag of that name (case ignored, at most 10 characters), or none (-330
// reported when the HUB4 tag_name_error is on).
TAG4* i4tag(INDEX4* index, const char* name);
// 1 when the index is the data file's production index, else 0.
int16_t i4is_production(INDEX4* index);
// Reads the block at pos into the block's image and checks it (with its parent's
// current entry when a parent is given): 0 good, 1 failed the check, -1 read
// error. A failed check while the index counts as locked is reported as -310.
int16_t i4read_block(FILE4* file, int32_t pos, B4BLOCK* parent, B4BLOCK* block);
// Writes bytes of the index file and keeps the kept block images in step: every
// write of index bytes goes through here. A whole block is held back as a dirty
// image while the images are kept (see I4CACHE). 0 or a negative code.
int16_t i4write(INDEX4* index, int32_t pos, const void* bytes, uint16_t len);
// i4write of a block image of a tag with keys of key_len bytes, whole (b4flush):
// the image kept for it needs no check when that tag reads it again, as one
// written by i4write would.
int16_t i4write_block(INDEX4* index, int32_t pos, const uint8_t* image, uint16_t key_len);
// Reads bytes of the index file as this program last wrote them (kept images
// first). The bytes read (short at the end of the file), or -1.
int32_t i4read(INDEX4* index, int32_t pos, void* bytes, uint16_t len);
// Writes the dirty kept images, in position order. 0 or -1.
int16_t i4cache_flush(INDEX4* index);
// Drops the kept block images (see I4CACHE), writing the dirty ones first
// unless an error is pending.
void i4cache_drop(INDEX4* index);

// ---- tags (t4init.cpp) -----------------------------------------------------

// Reads the tag header at header_pos, names the tag, parses its key and filter
// expressions and chooses the key conversions. 0, or a negative code.
int16_t t4init(TAG4* tag, INDEX4* index, int32_t header_pos, const char* name);
// Sets the key conversions and pad byte for a key type letter. The letter, or
// the result of reporting -910 for an unknown type.
int16_t t4init_seek_conv(TAG4* tag, int16_t type);
// Compares block key bytes a with search key bytes b over len bytes: len when
// equal, -1 when a sorts after b, else the length of the common prefix.
int t4cdx_cmp(const uint8_t* a, const uint8_t* b, uint16_t len);
void t4no_change_str(uint8_t* key, const char* text, int16_t len); // copies the bytes
void t4str_to_fox(uint8_t* key, const char* text, int16_t len);    // number text -> key
void t4dtstr_to_fox(uint8_t* key, const char* text, int16_t len);  // CCYYMMDD -> key
void t4str_to_log(uint8_t* key, const char* text, int16_t len);    // "T" or "F"
// The double a numeric or date key was made from (the inverse of t4dbl_to_fox).
double t4fox_to_dbl(const uint8_t* key);
// Sets the tag's descending flag; returns it.
int16_t t4descending(TAG4* tag, int16_t flag);
// 1 for a unique tag, else 0.
int16_t t4unique(TAG4* tag);
// The key length of the tag.
uint16_t t4key_len(TAG4* tag);

// ---- blocks (b4block.cpp) --------------------------------------------------

// A block record from the index's pool for the tag at pos; none after -920.
B4BLOCK* b4alloc(TAG4* tag, int32_t pos);
// Gives the block back to its tag's pool.
void b4free(B4BLOCK* block);
// Writes the image when changed. 0, or the write's negative code.
int16_t b4flush(B4BLOCK* block);
int16_t b4leaf(const B4BLOCK* block);        // 1 for a leaf, 0 for a branch
int16_t b4num_keys(const B4BLOCK* block);    // the key count of the image
int32_t b4left(const B4BLOCK* block);        // left neighbour, -1 none
int32_t b4right(const B4BLOCK* block);       // right neighbour, -1 none
void b4top(B4BLOCK* block);                  // on the first entry
void b4go_eof(B4BLOCK* block);               // after the last entry
int32_t b4go(B4BLOCK* block, int32_t entry); // as b4skip by entry - key_on
// Moves by n entries, not before the first nor after the last; returns the
// entries moved (a forward result short of n: the end was reached).
int32_t b4skip(B4BLOCK* block, int32_t n);
int16_t b4lastpos(const B4BLOCK* block); // key count - 1
// The entry as its 32-bit number (record number in a leaf, block below in a
// branch) followed by the full key; valid until the block changes.
uint8_t* b4key(B4BLOCK* block, int16_t entry);
uint8_t* b4key_key(B4BLOCK* block, int16_t entry);    // the key bytes of b4key
uint32_t b4key_number(B4BLOCK* block, int16_t entry); // the number of b4key
int32_t b4recno(B4BLOCK* block, int16_t entry);       // the entry's record number
// Searches the block for the first entry whose first len bytes are >= key:
// 0 found equal, 2 not found (on the first greater entry; a branch on its last).
int16_t b4seek(B4BLOCK* block, const uint8_t* key, uint16_t len);
int16_t b4leaf_seek(B4BLOCK* block, const uint8_t* key, uint16_t len);
// b4seek, then among equal keys on to the subtree that holds record recno
// (given high byte first). 0 found, 2 not found.
int16_t b4r_brseek(B4BLOCK* block, const uint8_t* key, uint16_t len, const uint8_t* recno_hi);
// Number of trailing bytes of the len bytes equal to pad.
uint16_t b4calc_blanks(const uint8_t* bytes, uint16_t len, uint8_t pad);
// Number of leading bytes in which a and b agree, at most len.
uint16_t b4calc_dups(const uint8_t* a, const uint8_t* b, uint16_t len);
uint32_t x4recno(const B4BLOCK* block, int16_t entry);     // leaf entry's record number
uint16_t x4dup_cnt(const B4BLOCK* block, int16_t entry);   // leaf entry's duplicate count
uint16_t x4trail_cnt(const B4BLOCK* block, int16_t entry); // leaf entry's trailing count
// Packs a leaf information entry into 8 bytes of work (the first info length count).
void x4put_info(const B4LEAF_FORMAT* fmt, uint8_t* work, uint32_t recno, uint16_t trail,
                uint16_t dup);
// Checks that an image can be walked safely for keys of key_len bytes: counts,
// bit widths and stored lengths inside the block. 0 sound, else a short text
// naming what is damaged.
const char* b4check_image(const uint8_t* image, uint16_t key_len);
// Whether a leaf's decoded format can be used: widths within an entry of at most
// 8 bytes, masks that match them (an empty leaf's format is not checked on read).
bool b4format_sound(const B4LEAF_FORMAT* fmt);
// Reads the leaf format of an image (bytes 14..23).
void b4leaf_format_read(B4LEAF_FORMAT* fmt, const uint8_t* image);
// Writes the leaf format into an image (bytes 14..23).
void b4leaf_format_write(uint8_t* image, const B4LEAF_FORMAT* fmt);

// ---- changing blocks (b4change.cpp) ----------------------------------------
//
// Each works on the block in memory at its key_on (placed there by a search)
// and marks it changed; nothing is written.

// Sets up a block as an empty leaf with the widths of a new leaf for the data
// file's record count (the attribute and neighbours are left as they are).
void b4leaf_init(B4BLOCK* block);
// Puts (key, number) in at key_on: a leaf takes key and record number (number),
// a branch key, block below (number) and record number as b4insert_branch.
// 0, or 1 when the block is full.
int16_t b4insert(B4BLOCK* block, const uint8_t* key, uint32_t number, uint32_t recno, int16_t flag);
// Puts the key with its record number into a leaf at key_on, widening the
// record number field when it needs more bits; the block then stands on the
// key. The block is placed by a search (b4leaf_seek, t4go: cur_pos at the
// entry, cur_dup the bytes the key shares with the one before), or on key_on
// alone with cur_pos out of place, when the key before is built. 0, or 1 when
// it does not fit (also when its counts need wider fields).
int16_t b4insert_leaf(B4BLOCK* block, const uint8_t* key, uint32_t recno);
// Inserts a branch entry (key, recno) at key_on leading to pos when flag is set
// or it is the last entry; otherwise it leads where the entry after it led,
// and that one to pos (the split of a child). 0, or 1 when the block is full.
int16_t b4insert_branch(B4BLOCK* block, const uint8_t* key, int32_t pos, uint32_t recno,
                        int16_t flag);
// Overwrites the key and record number of the branch entry at key_on.
void b4br_replace(B4BLOCK* block, const uint8_t* key, uint32_t recno);
// Removes the entry at key_on (leaf or branch). 0, or 1 when a leaf has no
// room for the key after it, which may store more bytes once its neighbour
// is gone (the block is then unchanged).
int16_t b4remove(B4BLOCK* block);
int16_t b4remove_leaf(B4BLOCK* block); // the leaf case of b4remove
// Widens a leaf's information entries by one byte, the record number taking
// the 8 bits (at most 32). 0, or 1 without room for it.
int16_t b4reindex(B4BLOCK* block);

// ---- building blocks (b4build.cpp) -----------------------------------------
//
// The encoder of leaves and branches, used by whatever writes whole blocks from
// sorted keys (key maintenance, rebuilding, tests). Keys are added in
// ascending order (equal keys by ascending record number).

// Leaf widths as files written by other programs have them: duplicate and
// trailing bits the bits of key_len, a 3-byte entry whose remaining bits hold
// the record number, widened by a byte at a time until max_recno fits.
void b4format_common(B4LEAF_FORMAT* fmt, uint16_t key_len, uint32_t max_recno);
// Widths of a new leaf started for a data file of record_count records.
void b4format_new_leaf(B4LEAF_FORMAT* fmt, uint16_t key_len, uint32_t record_count);
// Widths of the leaves of a rebuilt tag for a data file of record_count records.
void b4format_rebuild(B4LEAF_FORMAT* fmt, uint16_t key_len, uint32_t record_count);

// A leaf being filled.
struct B4LEAF_BUILD
{
    uint8_t* image;            // 512 bytes (the caller's), filled as keys are added
    B4LEAF_FORMAT fmt;         // entry layout
    uint16_t key_len;          // key length
    uint8_t pad;               // pad byte
    int16_t count;             // keys added
    uint16_t key_pos;          // offset of the lowest stored key byte
    uint16_t free_space;       // bytes between the entries and the stored keys
    uint8_t last[key4max_len]; // the key added last
};
// Starts an empty leaf (attribute 2, no neighbours) in image.
void b4build_leaf_start(B4LEAF_BUILD* build, uint8_t* image, const B4LEAF_FORMAT* fmt,
                        uint16_t key_len, uint8_t pad);
// Appends a key: 0 added; 1 the leaf has no room (nothing changed); -1 the record
// number does not fit the format's record bits.
int16_t b4build_leaf_add(B4LEAF_BUILD* build, const uint8_t* key, uint32_t recno);
// A branch being filled.
struct B4BRANCH_BUILD
{
    uint8_t* image;   // 512 bytes (the caller's)
    uint16_t key_len; // key length
    int16_t count;    // entries added
};
// Starts an empty branch (attribute 0, no neighbours) in image.
void b4build_branch_start(B4BRANCH_BUILD* build, uint8_t* image, uint16_t key_len);
// Appends an entry (the last key and record number of the child block at
// child_pos): 0 added; 1 the branch is full.
int16_t b4build_branch_add(B4BRANCH_BUILD* build, const uint8_t* key, uint32_t recno,
                           int32_t child_pos);
// Sets a built block's attribute (0..3) and its neighbours.
void b4build_finish(uint8_t* image, uint16_t attribute, int32_t left, int32_t right);

// ---- moving through a tag (t4seek.cpp) -------------------------------------

B4BLOCK* t4block(TAG4* tag); // the current block, or none
// Descends one level: 0 done; 1 the current block is a leaf; 2 the block read
// failed its check; -1 error.
int16_t t4down(TAG4* tag);
int16_t t4up(TAG4* tag);         // 0 moved up; 1 there was no block
int16_t t4up_to_root(TAG4* tag); // empties the path and reads the root: as t4down
int16_t t4top(TAG4* tag);        // first key in the tag's order: 0 or -1
int16_t t4bottom(TAG4* tag);     // last key in the tag's order: 0 or -1
int16_t t4rl_top(TAG4* tag);     // first key in stored order: 0 or -1
int16_t t4rl_bottom(TAG4* tag);  // last key in stored order: 0 or -1
int16_t t4go_eof(TAG4* tag);     // after the last key in stored order
int16_t t4eof(TAG4* tag);        // 1 after the last key or in an empty tag
// Moves n keys in stored order; the keys moved (signed), -n on error.
int32_t t4skip(TAG4* tag, int32_t n);
// Moves n keys in the tag's order; the keys moved (signed).
int32_t t4dskip(TAG4* tag, int32_t n);
// Seeks the first key equal to key in len bytes (len cut to the key length), in
// the tag's order: 0 found, 2 on the next key, 3 end of tag, -1 error.
int16_t t4seek(TAG4* tag, const void* key, int16_t len);
// Seeks the entry of key and record recno in stored order: 0 on it; 1 key
// present without that record (where the entry belongs); 2 key not present; -1.
int16_t t4go(TAG4* tag, const uint8_t* key, int32_t recno);
int16_t t4go2(TAG4* tag, const uint8_t* key, int32_t recno); // t4go with descending as set
// Record number of the current key; -1 after the last key; -2 without a position.
int32_t t4recno(TAG4* tag);
// The current entry: record number (32 bits, machine order) and the full key.
uint8_t* t4key_data(TAG4* tag);
// The key bytes of the current entry, or none without a current key.
uint8_t* t4key(TAG4* tag);
// Evaluates the key expression for the data file's current record; the key
// length with *result set to the key, or -1.
int16_t t4expr_key(TAG4* tag, uint8_t** result);
// Writes the changed blocks of the tag and a moved root. 0 or -1.
int16_t t4update(TAG4* tag);
int16_t t4free_saved(TAG4* tag); // t4update, then gives the saved blocks back: 0 or -1
int16_t t4free_all(TAG4* tag);   // drops the whole path and the saved blocks: 0 or -1
// Another program changed the file (or it is damaged): waits for the next second,
// refreshes the file and drops the tag's blocks. The result of t4free_all.
int16_t t4out_of_date(TAG4* tag);
// Counts the keys of the tag by walking its leaves; -1 on error. The tag is left
// on its last key in stored order.
int32_t t4count(TAG4* tag);

// ---- adding and removing keys (t4add.cpp) -----------------------------------
//
// Keys are changed only while the index counts as locked (d4lock_index, or an
// exclusive file): d4write_keys and d4append take the lock when needed. Every
// change raises the directory's change counter, which reaches the file with
// the blocks when the index is updated (i4update, i4unlock).

// Adds the entry (key, recno), splitting full blocks upwards. 0 added (also
// when the entry is there already, unless the tag's unique_error is -340);
// 1 a block was split without placing the key: add again; 20 or 25 the tag is
// unique and holds the key for another record (nothing added); -340 the same,
// reported; -1 error.
int16_t t4add(TAG4* tag, const uint8_t* key, int32_t recno);
// t4add of the key of the data file's current record buffer, repeated while it
// answers 1; 0 also when the record does not pass the tag's filter.
int16_t t4add_calc(TAG4* tag, int32_t recno);
// Removes the entry (key, recno): 0 removed; 5 it is not in the tag; -1 error.
int16_t t4remove(TAG4* tag, const uint8_t* key, int32_t recno);
// t4remove of the key of the current record buffer (the filter is not looked at).
int16_t t4remove_calc(TAG4* tag, int32_t recno);
// Removes the entry the tag stands on; a block left without entries goes to
// the free list. 0, or -1 when a write failed.
int16_t t4remove_current(TAG4* tag);
// Takes a block off the tree: the root becomes an empty leaf; any other block
// leaves the path for the free list, its neighbours joined to each other.
void t4remove_branch(TAG4* tag, B4BLOCK* block);

// ---- checking an index file (t4check.cpp) ----------------------------------

// What a check found in one tag (or in the free list).
struct T4CHECK
{
    int32_t keys;     // entries in the tag's leaves
    int16_t levels;   // levels of the tree walked (1: the root is a leaf)
    int32_t blocks;   // blocks of the tree (the free list: blocks on it)
    int32_t problems; // things found wrong; 0: sound
    int32_t shared;   // unique tag: passing records whose key another record holds
    int32_t missing;  // unique tag: passing records whose key no record holds (the tag
                      // lost it when its holder changed; a rebuild restores it)
    char first[200];  // the first problem, in words
};
// Checks the index file's structure as written (what is pending is written
// first): the tree of every tag (block bounds, attributes, sibling links, keys
// in order, branch entries equal to the last keys below them, no block used
// twice) into results[0..], one per tag in the order of `tags` (at most max),
// then the free list (and the directory's tree) into the next one. The number
// of results filled, or -1 when reading failed.
int16_t i4check(INDEX4* index, T4CHECK* results, int16_t max);
// Checks the tag's keys against the data file's records: exactly one key for
// each record that passes the filter (for a unique tag: at most one, counting
// the values left out), equal to the key expression's value, none for other
// records and none beyond the record count. Adds to result; 0, or -1.
int16_t t4check_keys(TAG4* tag, T4CHECK* result);
