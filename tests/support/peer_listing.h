// peer_listing.h: the fixtures written by an independent xBase implementation
// (tests/fixtures/peer) and its tab-separated listings of them, read one way
// for every family of tests. Target `test_support` (tests/support/).
//
// A listing has one line per row, cells separated by tabs, no CR. In a cell a
// byte outside 0x20..0x7E is written \xHH (two hex digits) and the backslash
// \\. The shapes read here:
//   NAME_DATA.TXT  a header (#RECNO, DEL, the field names, NAME:TEXT for a
//                  memo field's text), then per record its number, 1 or 0
//                  for the deletion flag and every field's stored bytes;
//   NAME_TAG.TXT   per key in the tag's order the record number, a tab and
//                  the key as shown (an empty key leaves the tab at the end).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{

// The path of a peer fixture file, e.g. peer_fixture("SMALL.DBF").
std::string peer_fixture(const std::string& name);

// Copies a peer table (its memo file too, and its production index when
// with_index) into dir; without the index the table's header byte 28 (the
// production index flag) is cleared in the copy.
void copy_peer_table(const std::filesystem::path& dir, const std::string& table, bool with_index);

// A cell with its escapes undone: \xHH gives that byte, \\ a backslash. A
// backslash starting neither stays as it is.
std::string peer_unescape(const std::string& cell);

// The cells of one line, split at each tab: n tabs give n + 1 cells (an
// empty line one empty cell, a tab at the end an empty last cell).
std::vector<std::string> split_tabs(const std::string& line);

// A data listing: the header's column names and, per record, its cells
// unescaped (cell 0 the record number, 1 the deletion flag, then the fields).
struct peer_data
{
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// Reads the data listing `name` (e.g. "PEOPLE_DATA.TXT"); empty when missing.
peer_data read_peer_data(const std::string& name);

// (record number, key as shown) per line of a tag listing.
using peer_keys = std::vector<std::pair<int32_t, std::string>>;

// Reads the tag listing `name` (e.g. "PEOPLE_NAME.TXT"); empty when missing.
peer_keys read_peer_keys(const std::string& name);

} // namespace test_support
