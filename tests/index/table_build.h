// table_build.h: tables with a production index for the tests of writing:
// the index file is built from the table's records as they stand, each key
// by the engine's own expressions (what a rebuild would write), laid out by
// cdx_build, and the table's header marked as having it. Also the listing of
// a tag through an independent reader (libdbd-xbase-perl's XBase::Index).
#pragma once

#include "tests/index/cdx_build.h"

#include <string>
#include <utility>
#include <vector>

namespace table_build
{

struct TagSpec
{
    std::string name;        // at most 10 characters
    std::string expr;        // key expression
    std::string filter;      // filter expression; empty: none
    uint8_t options = 0x60;  // 0x61: unique (the first record of each key is kept)
    uint16_t descending = 0; // header word 502
    int leaf_keys = 0;       // keys per leaf at most (0: as many as fit)
};

// Builds NAME.CDX beside the table (path of its .DBF) with the tags, from the
// table's records, and sets the table's production index flag. Empty on
// success, else what went wrong.
std::string build_index(const std::string& dbf, const std::vector<TagSpec>& tags);

// The tag's entries as XBase::Index reads them from the index file (run with
// /usr/bin/perl), in the tag's order: record number and key, the key of type
// 'C' as its bytes without the trailing pad, of 'N' as %.17g of the number,
// of 'D' as CCYYMMDD ("0" for a blank date). The second member is empty on
// success, else the reader's complaint.
std::pair<std::vector<std::pair<uint32_t, std::string>>, std::string>
perl_listing(const std::string& cdx, const std::string& tag, char type);

} // namespace table_build
