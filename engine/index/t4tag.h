// t4tag.h: the tags floor of the index layer: a tag's header and key
// conversions (t4init.cpp), moving through the tag and seeking in it
// (t4seek.cpp), adding and removing keys (t4add.cpp), over the blocks of
// b4block.h. The index-files floor (i4open.h) includes it.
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

#include "engine/expr/expr4.h"
#include "engine/index/b4block.h"

// ---- tags (t4init.cpp) -----------------------------------------------------

// Reads the tag header at header_pos, names the tag, parses its key and filter
// expressions and chooses the key conversions. 0, or a negative code.
int16_t t4init(TAG4* tag, INDEX4* index, int32_t header_pos, const char* name);
// Sets the key conversions and pad byte for a key type letter. The letter, or
// the result of reporting -910 for an unknown type.
int16_t t4init_seek_conv(TAG4* tag, int16_t type);
// 0 for a usable tag; for one whose expressions cannot be evaluated here
// (TAG4::unusable) -310 reported with the tag's name and the reason.
int16_t t4usable(TAG4* tag);
// Compares block key bytes a with search key bytes b over len bytes: len when
// equal, -1 when a sorts after b, else the length of the common prefix.
int t4cdx_cmp(const uint8_t* a, const uint8_t* b, uint16_t len);
void t4no_change_str(uint8_t* key, const char* text, int16_t len); // copies the bytes
void t4str_to_fox(uint8_t* key, const char* text, int16_t len);    // number text -> key
void t4dtstr_to_fox(uint8_t* key, const char* text, int16_t len);  // CCYYMMDD -> key
// A date-time text (date4.h: CCYYMMDD[ HH:MM[:SS[.mmm]]]) -> key.
void t4dttmstr_to_fox(uint8_t* key, const char* text, int16_t len);
void t4str_to_log(uint8_t* key, const char* text, int16_t len); // "T" or "F"
// The double a numeric or date key was made from (the inverse of t4dbl_to_fox).
double t4fox_to_dbl(const uint8_t* key);
// Sets the tag's descending flag; returns it.
int16_t t4descending(TAG4* tag, int16_t flag);
// t4candidate for a candidate tag (unique, a second equal key refused), 1 for
// another unique tag, else 0.
int16_t t4unique(TAG4* tag);
inline constexpr int16_t t4candidate = 2;
// The same, from a tag header's options byte.
int16_t t4unique_options(uint8_t options);
// The key length of the tag.
uint16_t t4key_len(TAG4* tag);

// ---- moving through a tag (t4seek.cpp) -------------------------------------

// The current block, or none. This and t4eof, t4recno are inline: a walk
// asks them at every key.
inline B4BLOCK* t4block(TAG4* tag)
{
    return static_cast<B4BLOCK*>(static_cast<void*>(tag->blocks.last));
}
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
// 1 after the last key or in an empty tag.
inline int16_t t4eof(TAG4* tag)
{
    const B4BLOCK* block = t4block(tag);
    if (block == nullptr) return 1;
    return (b4num_keys(block) > 0 && block->key_on < b4num_keys(block)) ? 0 : 1;
}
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
inline int32_t t4recno(TAG4* tag)
{
    const B4BLOCK* block = t4block(tag);
    if (block == nullptr) return -2;
    if (t4eof(tag)) return -1;
    return b4recno(block, block->key_on);
}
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
// Removes the entry (key, recno), or, when the tag holds recno under another
// key, that entry: 0 removed; 5 the record is not in the tag; -1 error.
int16_t t4remove(TAG4* tag, const uint8_t* key, int32_t recno);
// t4remove of the key of the current record buffer (the filter is not looked at).
int16_t t4remove_calc(TAG4* tag, int32_t recno);
// Removes the entry the tag stands on; a block left without entries goes to
// the free list. 0, or -1 when a write failed.
int16_t t4remove_current(TAG4* tag);
// Takes a block off the tree: the root becomes an empty leaf; any other block
// leaves the path for the free list, its neighbours joined to each other.
void t4remove_branch(TAG4* tag, B4BLOCK* block);

namespace i4internal
{

inline constexpr int16_t depth_max = 64; // levels of a tree at most: a deeper path is a loop

// The number key of a double in key bytes (the expression layer's t4dbl_to_fox).
void dbl_to_key(uint8_t* key, double value);

} // namespace i4internal
