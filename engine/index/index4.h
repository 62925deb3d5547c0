// index4.h: compound index files (CDX), the index layer's public face: the
// records INDEX4 (one open index file), TAG4 (one tag: a B-tree of keys with
// its path of blocks) and B4BLOCK (one 512-byte block held in memory), and
// every call on them. Included through engine/engine4.h. The layer is built
// in floors, each with its header, each including only the one below:
//
//   FLOOR         HEADER        CODE                               WHAT
//   checking      t4check.h     t4check.cpp                        trees and keys checked
//   building      reindex4.h,   r4build.cpp, i4reindex.cpp         whole files built from
//                 r4internal.h                                     the data file
//   index files   i4open.h      i4open.cpp                         open, close, directory,
//                                                                  lock, change counter
//   tags          t4tag.h       t4init.cpp, t4seek.cpp, t4add.cpp  navigation, seek, keys
//   blocks        b4block.h     b4block.cpp, b4change.cpp,         reading, changing and
//                               b4build.cpp                        building blocks
//   file          i4file.h      i4file.cpp, i4cache.cpp            records, layout, bytes,
//                                                                  kept block images
//
// The calls that join a data file with its index files (d4open, d4skip,
// d4seek, d4tag_select ...) are the table layer's (engine/table/table4.h).
#pragma once

#include "engine/index/t4check.h"
