// i4internal.h: what the files of the index layer share and nobody else
// needs: error codes and the report of a damaged index file, the kept block
// images, the entries of a block taken out whole.
#pragma once

#include "engine/base/bytes4.h"
#include "engine/expr/expr4.h"
#include "engine/index/index4.h"

#include <vector>

namespace i4internal
{

inline constexpr const char* corrupt_text = "Corrupt index file";
inline constexpr int16_t depth_max = 64; // levels of a tree at most: a deeper path is a loop

// Reports -310 "Not a Correct Index File" for a damaged index file, naming
// the file and what is damaged; returns the code.
int16_t corrupt(INDEX4* index, const char* what);

// The number key of a double in key bytes (the expression layer's t4dbl_to_fox).
void dbl_to_key(uint8_t* key, double value);

// The tree of a tag is used with its blocks as read: set while nobody else can
// change the file, so that the kept images (I4CACHE) are trusted.
bool cache_usable(INDEX4* index);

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
