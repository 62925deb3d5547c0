// b4block.h: the blocks floor of the index layer: one 512-byte block held
// in memory (B4BLOCK, i4file.h) read and checked (b4block.cpp), changed in
// place (b4change.cpp) and built whole from sorted keys (b4build.cpp), over
// the file access of i4file.h. The tags floor (t4tag.h) includes it.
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
#pragma once

#include <vector>

#include "engine/index/i4file.h"

// ---- blocks (b4block.cpp) --------------------------------------------------

// A block record from the index's pool for the tag at pos; none after -920.
B4BLOCK* b4alloc(TAG4* tag, int32_t pos);
// Gives the block back to its tag's pool.
void b4free(B4BLOCK* block);
// Writes the image when changed. 0, or the write's negative code.
int16_t b4flush(B4BLOCK* block);
// 1 for a leaf, 0 for a branch. This and the header words below are read
// inline: a walk asks them at every key. Of the attribute only the root (1)
// and leaf (2) bits shape the tree; other writers also set 4 beside them
// (sound trees), which is accepted and kept.
inline int16_t b4leaf(const B4BLOCK* block)
{
    return (x4get16(block->image) & 3) > 1 ? 1 : 0;
}
// The key count of the image.
inline int16_t b4num_keys(const B4BLOCK* block)
{
    return static_cast<int16_t>(x4get16(block->image + 2));
}
// Left neighbour, -1 none.
inline int32_t b4left(const B4BLOCK* block)
{
    return static_cast<int32_t>(x4get32(block->image + 4));
}
// Right neighbour, -1 none.
inline int32_t b4right(const B4BLOCK* block)
{
    return static_cast<int32_t>(x4get32(block->image + 8));
}
void b4top(B4BLOCK* block);                  // on the first entry
void b4go_eof(B4BLOCK* block);               // after the last entry
int32_t b4go(B4BLOCK* block, int32_t entry); // as b4skip by entry - key_on
// Moves by n entries, not before the first nor after the last; returns the
// entries moved (a forward result short of n: the end was reached).
int32_t b4skip(B4BLOCK* block, int32_t n);
// Key count - 1.
inline int16_t b4lastpos(const B4BLOCK* block)
{
    return static_cast<int16_t>(b4num_keys(block) - 1);
}
// The entry as its 32-bit number (record number in a leaf, block below in a
// branch) followed by the full key; valid until the block changes.
uint8_t* b4key(B4BLOCK* block, int16_t entry);
uint8_t* b4key_key(B4BLOCK* block, int16_t entry);    // the key bytes of b4key
uint32_t b4key_number(B4BLOCK* block, int16_t entry); // the number of b4key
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
// Leaf entry's record number: the low record bits (at most 32) of its
// information entry, within its first four bytes (the image's spare bytes
// after its end keep the read inside the record for a short last entry).
inline uint32_t x4recno(const B4BLOCK* block, int16_t entry)
{
    return x4get32(block->image + b4leaf_start + entry * block->fmt.info_len) & block->fmt.rec_mask;
}
// The entry's record number; -1 when there is no entry there. Inline: a walk
// asks it twice at every key.
inline int32_t b4recno(const B4BLOCK* block, int16_t entry)
{
    if (entry < 0 || entry >= b4num_keys(block)) return -1;
    if (b4leaf(block)) return static_cast<int32_t>(x4recno(block, entry));
    const uint16_t key_len = block->tag->header.key_len;
    return static_cast<int32_t>(
        x4get32_be(block->image + b4branch_start + entry * (key_len + 8) + key_len));
}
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

// ---- reading a block (b4block.cpp) -----------------------------------------

// Reads the block at pos into the block's image and checks it (with its parent's
// current entry when a parent is given): 0 good, 1 failed the check, -1 read
// error. A failed check while the index counts as locked is reported as -310.
int16_t i4read_block(FILE4* file, int32_t pos, B4BLOCK* parent, B4BLOCK* block);

namespace i4internal
{

// Duplicate count of key after prev by the encoder's rule: the bytes they
// share, but none of either key's trailing pad bytes.
uint16_t leaf_dup(const uint8_t* prev, uint16_t prev_trail, const uint8_t* key, uint16_t trail,
                  uint16_t key_len);

// The entries of a block taken out in full, to be changed and written back
// whole (splits, widening). Each entry: record number (4 bytes,
// little-endian), the block below for a branch entry (4 bytes), then
// the key.
struct B4ENTRIES
{
    std::vector<uint8_t> bytes;
    uint16_t key_len = 0;
    int32_t count = 0;
    size_t stride() const
    {
        return static_cast<size_t>(key_len) + 8;
    }
    uint8_t* at(int32_t i);
};
void entries_read(B4BLOCK* block, B4ENTRIES* list);
void entries_insert(B4ENTRIES* list, int32_t at, const uint8_t* key, uint32_t recno, int32_t child);
void entries_set(B4ENTRIES* list, int32_t at, const uint8_t* key, uint32_t recno, int32_t child);
void entries_erase(B4ENTRIES* list, int32_t at);
// The leaf widths that hold every entry: the block's own, or wider.
void leaf_format_for(const B4BLOCK* block, B4ENTRIES* list, B4LEAF_FORMAT* fmt);
// Bytes entries [from, to) take in a leaf (information entries and stored keys).
int32_t leaf_bytes(B4ENTRIES* list, int32_t from, int32_t to, uint8_t info_len, uint8_t pad);
// Writes entries [from, to) as a whole leaf (branch) image with the attribute
// and neighbours. 0, or 1 when they do not fit.
int16_t leaf_write(uint8_t* image, const B4LEAF_FORMAT* fmt, B4ENTRIES* list, int32_t from,
                   int32_t to, uint8_t pad, uint16_t attribute, int32_t left, int32_t right);
int16_t branch_write(uint8_t* image, B4ENTRIES* list, int32_t from, int32_t to, uint16_t attribute,
                     int32_t left, int32_t right);

} // namespace i4internal
