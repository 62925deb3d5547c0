// cdx_build.h: builds whole index files (CDX images) from sorted keys with the
// engine's block encoder (b4build_*), laid out as other programs lay them out:
// the directory header at 0 and its root leaf at 1024, each tag's 1024-byte
// header, then each tag's tree written bottom up, leaves first, each level's
// blocks linked left and right. Used by the index tests, the index benchmark
// and the fuzz target's seeds (target `cdx_build`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cdx_build
{

struct Entry
{
    std::string key; // exactly the tag's key length
    uint32_t recno;
};

struct Tag
{
    std::string name;        // at most 10 characters
    std::string expr;        // key expression text; empty with options >= 0x80
    std::string filter;      // filter expression text; empty: none
    uint16_t key_len = 10;   // key length
    uint8_t options = 0x60;  // header options (0x01 unique, 0x08 filter added when one is given)
    uint16_t descending = 0; // header word 502
    uint8_t pad = ' ';       // pad byte of the keys
    std::vector<Entry> keys; // ascending (key, then record number)
    int leaf_keys = 0;       // keys per leaf at most (0: as many as fit)
    int branch_entries = 0;  // entries per branch at most (0: as many as fit)
    uint32_t max_recno = 0;  // record numbers the leaf format must hold (0: the largest key's)
};

// Where a tag's pieces went.
struct Layout
{
    int32_t header_pos = 0;
    int32_t root = 0;
    int levels = 0;                // 1: the root is a leaf
    std::vector<int32_t> leaves;   // positions of the leaves, left to right
    std::vector<int32_t> branches; // positions of the branch blocks, bottom level first
};

// The image of a compound index file holding the tags (the directory lists
// them in name order). layouts, when given, receives one Layout per tag in
// the order given, then one for the directory.
std::string build(const std::vector<Tag>& tags, std::vector<Layout>* layouts = nullptr);

// A key of the given length: the text, then pad bytes.
std::string padded(const std::string& text, uint16_t key_len, char pad = ' ');

// The 8 key bytes of a number (as numeric and date tags hold them).
std::string number_key(double value);

// Byte helpers for tests that change images.
void put16(std::string& image, size_t at, uint16_t value);
void put32(std::string& image, size_t at, uint32_t value);
uint16_t get16(const std::string& image, size_t at);
uint32_t get32(const std::string& image, size_t at);

} // namespace cdx_build
