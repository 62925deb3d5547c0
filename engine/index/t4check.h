// t4check.h: the checking floor of the index layer: walking an index file's
// trees and free list, and a tag's keys against the data file's records
// (t4check.cpp), over the index files of i4open.h.
#pragma once

#include "engine/index/i4open.h"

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
