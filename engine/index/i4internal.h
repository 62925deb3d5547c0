// i4internal.h: what the files of the index layer share and nobody else
// needs: error codes, the operations table the data layer calls through, and
// the report of a damaged index file.
#pragma once

#include "engine/engine4.h"

namespace i4internal
{

inline constexpr const char* corrupt_text = "Corrupt index file";
inline constexpr int16_t depth_max = 64; // levels of a tree at most: a deeper path is a loop

// The index layer's entries of the data layer's DATA4INDEX (d4index.cpp).
extern const DATA4INDEX index_ops;

// Reports -310 "Not a Correct Index File" for a damaged index file, naming
// the file and what is damaged; returns the code.
int16_t corrupt(INDEX4* index, const char* what);

// The number key of a double in key bytes (the expression layer's t4dbl_to_fox).
void dbl_to_key(uint8_t* key, double value);

// The tree of a tag is used with its blocks as read: set while nobody else can
// change the file, so that the kept images (I4CACHE) are trusted.
bool cache_usable(INDEX4* index);

} // namespace i4internal
