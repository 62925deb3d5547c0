// i4file.h: the lowest floor of the index layer: the records of an open
// index file (INDEX4, TAG4, B4BLOCK and the kept block images I4CACHE), the
// file's layout, and the access to its bytes: reading and writing through the
// kept images (i4file.cpp, i4cache.cpp), the free list, the report of a
// damaged file. The floors above include it: blocks (b4block.h), tags
// (t4tag.h), index files (i4open.h), building (r4internal.h) and checking
// (t4check.h); engine/index/index4.h gathers them for the other layers.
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
//   14      1     options: 0x01 unique keys, 0x04 with 0x01 a candidate tag (unique, and
//                 a second equal key is refused, never left out: the mark of such
//                 tags here; no file of another program at hand showed one), 0x08 a
//                 filter expression follows the key expression; as a value: >= 0x20 compact index
//                 (required at 0),
//                 >= 0x40 compound file (the header at 0 is a directory), >= 0x80 no
//                 expression texts (the directory)
//   15      1     signature, not examined
//   16      478   not examined (other programs keep header and block lengths here)
//   494     8     collation: zero (or blanks) or the name MACHINE for keys in plain byte
//                 order, as this engine writes them; other programs put another
//                 collation's name here (GENERAL ...), and a code page and an ignore-case
//                 flag (499): a tag with any other bytes here is walked as stored, and
//                 refused for seeks and key changes (its keys are in another order)
//   502     2     descending: 0 ascending, anything else descending
//   504     2     reserved, rewritten unchanged
//   506     2     filter expression length
//   508     2     reserved, rewritten unchanged
//   510     2     key expression length
//   512     512   expression pool: the key expression (key length bytes), directly followed
//                 by the filter expression when options has 0x08; the rest is zero
//
#pragma once

#include <cstdint>

#include "engine/base/base4.h"
#include "engine/base/bytes4.h"
#include "engine/base/file4.h"
#include "engine/data/data4.h"

struct EXPR4; // a parsed expression (engine/expr)
struct INDEX4;
struct TAG4;
struct B4BLOCK;

// Layout constants.
inline constexpr int32_t i4block_size = 512;       // bytes per block
inline constexpr int32_t i4header_size = 1024;     // bytes per tag header
inline constexpr int32_t i4lock_byte = 0x7FFFFFFE; // the index file lock (1 byte)
inline constexpr uint16_t b4leaf_area = 488;       // bytes of a leaf from offset 24
inline constexpr uint16_t b4branch_area = 500;     // bytes of a branch from offset 12
inline constexpr uint16_t b4leaf_start = 24;       // first information entry
inline constexpr uint16_t b4branch_start = 12;     // first branch entry
inline constexpr uint8_t i4opt_unique = 0x01;      // options bit: unique keys
inline constexpr uint8_t i4opt_candidate = 0x04;   // options bit beside 0x01: candidate tag
inline constexpr uint8_t i4opt_filter = 0x08;      // options bit: a filter expression
inline constexpr uint8_t i4opt_compact = 0x20;     // options value: compact index at least
inline constexpr uint8_t i4opt_compound = 0x40;    // options value: compound file at least
inline constexpr uint8_t i4opt_no_expr = 0x80;     // options value: no expression texts
inline constexpr int32_t i4collation_pos = 494;    // tag header: the collation (8 bytes)
inline constexpr size_t i4collation_len = 8;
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
    // Compares a key of a block with a key sought over len bytes (memcmp's sign).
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
    char key_type;          // key type letter: C, N, D, T (date-time) or L
    int16_t retries;        // recoveries from the root in the current operation
    int32_t failed_pos;     // block whose check failed last (0: none; 0 is never a tree block)
    int16_t op_depth;       // positioning operations running on the tag (nested calls)
    // Why the tag cannot be used (its key or filter expression cannot be
    // evaluated here, e.g. a function this engine lacks); empty when it can.
    // Such a tag is walked in its stored order; a seek, a key change, a
    // rebuild or a key check is refused naming it and the reason (t4usable),
    // so that it is never given a wrong key. The other tags stay usable.
    char unusable[160];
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
// The images of i4cache_chunk_blocks consecutive blocks.
struct I4CACHE_CHUNK
{
    int32_t pos[i4cache_chunk_blocks];   // block held in each slot, -1
    uint8_t dirty[i4cache_chunk_blocks]; // the image is not in the file yet
    uint8_t sound[i4cache_chunk_blocks]; // key length the image is known sound for (it passed
                                         // the block check, or is a block of a tag of that
                                         // key length written whole); 0: checked when read
    uint8_t images[i4cache_chunk_blocks][i4block_size]; // the images
};
// The kept images of one index file, in chunks by block position.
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
    int16_t locked;        // this program holds the index file's lock: 1 exclusive, 2 shared
    uint32_t version_seen; // the directory's version as last accepted or written
    I4CACHE cache;         // images kept while nobody else can change the file
    int32_t written_end;   // end of the blocks in the file as this program last knew it (the
                           // file length at open, at i4lock, after a flush): blocks from here
                           // on are new and go out first (i4cache_flush)
};

// ---- the bytes of an index file (i4file.cpp, i4cache.cpp) ------------------

// Tag header bytes 0..15 (layout above) read into a T4HEADER and written
// from one.
void i4header_read(T4HEADER* header, const uint8_t* bytes);
void i4header_write(uint8_t* bytes, const T4HEADER* header);
// Non-zero when no other program can change the file: it is exclusive (1),
// or the locked flag (1 exclusive lock, 2 shared).
int16_t i4lock_test(INDEX4* index);
// 1 when this program may change the file: exclusive, or its lock is held
// exclusively (not shared). Else 0.
int16_t i4lock_test_write(INDEX4* index);
// Position of a block to use: the head of the free list or the end of the file.
int32_t i4extend(INDEX4* index);
// Puts the block at pos on the free list. 0 or -1.
int16_t i4shrink(INDEX4* index, int32_t pos);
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

namespace i4internal
{

inline constexpr const char* corrupt_text = "Corrupt index file";

// Reports -310 "Not a Correct Index File" for a damaged index file, naming
// the file and what is damaged; returns the code.
int16_t corrupt(INDEX4* index, const char* what);

// The tree of a tag is used with its blocks as read: set while nobody else can
// change the file, so that the kept images (I4CACHE) are trusted.
bool cache_usable(INDEX4* index);

// The slot of a block's image in the kept images: its chunk (none when the
// chunk is not made, or, from kept_slot, when the slot holds another block)
// and the slot in it.
struct Slot
{
    I4CACHE_CHUNK* chunk;
    uint32_t slot;
};
Slot cache_slot(INDEX4* index, int32_t pos);
Slot kept_slot(INDEX4* index, int32_t pos);
// The kept image of the block at pos, or none.
uint8_t* cache_find(INDEX4* index, int32_t pos);
// Notes that the image of pos became dirty.
void note_dirty(INDEX4* index, int32_t pos);
// Keeps an image of the block at pos (dirty: not written to the file; sound:
// the key length it is known to pass the block check for, 0 none). 1 kept; 0
// not kept (no memory: the caller writes through); -1 the slot's dirty image
// of another block could not be written.
int16_t cache_store(INDEX4* index, int32_t pos, const uint8_t* image, bool dirty, uint16_t sound);
// The bytes written over [pos, pos + len) reach every kept image they touch.
void cache_write(INDEX4* index, int32_t pos, const uint8_t* bytes, uint16_t len);

} // namespace i4internal
