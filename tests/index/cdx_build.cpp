// cdx_build.cpp: index file images from sorted keys (see cdx_build.h). The
// blocks come from the engine's encoder; the headers are written here byte by
// byte as index4.h lays them out.
#include "tests/index/cdx_build.h"

#include "engine/engine4.h"

#include <algorithm>
#include <cstring>

namespace cdx_build
{

// Assembles a complete index image in one growing byte string, front to back. build reserves the
// directory header and the directory leaf, then for each tag takes a header and has write_tree
// append the blocks; write_header follows because it needs the root position. The directory leaf
// is filled last, when the header positions are known. Pieces refer to each other by position,
// since growing the string can move its bytes.
void put16(std::string& image, size_t at, uint16_t value)
{
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& image, size_t at, uint32_t value)
{
    // Low byte first: 1024 (0x400) is stored as 00 04 00 00.
    for (int i = 0; i < 4; i++)
        image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint16_t get16(const std::string& image, size_t at)
{
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended where char is
    // signed.
    return static_cast<uint16_t>(static_cast<uint8_t>(image[at]) |
                                 (static_cast<uint8_t>(image[at + 1]) << 8));
}

uint32_t get32(const std::string& image, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<uint8_t>(image[at + i]);
    return v;
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string padded(const std::string& text, uint16_t key_len, char pad)
{
    // Longer text is cut and shorter text filled: "AB" with length 4 and a blank pad gives AB and
    // two blanks.
    std::string key = text.substr(0, key_len);
    key.resize(key_len, pad);
    return key;
}

// Arranges the bits so that comparing the bytes as unsigned gives numeric order: -1.0 (BF F0 00
// ...) becomes 40 0F FF ..., 0 becomes 80 00 ... and 1.0 (3F F0 00 ...) becomes BF F0 00 ....
std::string number_key(double value)
{
    // Turns -0.0 into +0.0. With its sign bit set, -0.0 would still pass the test for >= 0.0
    // below, and adding 0x80 would wrap its first byte to 0, sorting it before the negative
    // numbers.
    if (value == 0.0) value = 0.0;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string key(8, '\0');
    for (int i = 0; i < 8; i++)
        key[i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
    if (value >= 0.0)
        key[0] = static_cast<char>(static_cast<uint8_t>(key[0]) + 0x80);
    else
        for (char& c : key)
            c = static_cast<char>(~c);
    return key;
}

namespace
{

// A file image growing by 512-byte blocks.
struct Image
{
    std::string bytes;
    int32_t take()
    {
        const int32_t pos = static_cast<int32_t>(bytes.size());
        bytes.resize(bytes.size() + i4block_size, '\0');
        return pos;
    }
    int32_t take_header()
    {
        const int32_t pos = static_cast<int32_t>(bytes.size());
        bytes.resize(bytes.size() + i4header_size, '\0');
        return pos;
    }
    // The pointer holds only until the next take or take_header, which may reallocate the string.
    uint8_t* at(int32_t pos)
    {
        return reinterpret_cast<uint8_t*>(&bytes[static_cast<size_t>(pos)]);
    }
};

// What a finished block passes to the level above: its highest entry and its position, which
// become one branch entry.
struct Child
{
    std::string last_key;
    uint32_t last_recno;
    int32_t pos;
};

// Runs once a whole level exists, because a block's right neighbour has no position before then.
// -1 marks a missing neighbour, and a block alone on its level is the root and gets bit 1.
void link_level(Image& image, const std::vector<Child>& level, uint16_t attribute)
{
    for (size_t i = 0; i < level.size(); i++)
    {
        const int32_t left = i == 0 ? -1 : level[i - 1].pos;
        const int32_t right = i + 1 == level.size() ? -1 : level[i + 1].pos;
        const uint16_t root = level.size() == 1 ? 1 : 0;
        b4build_finish(image.at(level[i].pos), static_cast<uint16_t>(attribute | root), left,
                       right);
    }
}

// Writes the tree of the tag; returns its root.
int32_t write_tree(Image& image, const Tag& tag, Layout& layout)
{
    // The leaves share one format, so it must be wide enough for the largest record number;
    // tag.max_recno can only widen it.
    uint32_t max_recno = tag.max_recno;
    for (const Entry& e : tag.keys)
        max_recno = std::max(max_recno, e.recno);
    B4LEAF_FORMAT fmt;
    b4format_common(&fmt, tag.key_len, max_recno);

    std::vector<Child> level;
    B4LEAF_BUILD leaf{};
    int32_t pos = image.take();
    b4build_leaf_start(&leaf, image.at(pos), &fmt, tag.key_len, tag.pad);
    for (size_t i = 0; i < tag.keys.size(); i++)
    {
        const Entry& e = tag.keys[i];
        const uint8_t* key = reinterpret_cast<const uint8_t*>(e.key.data());
        const bool full = tag.leaf_keys > 0 && leaf.count >= tag.leaf_keys;
        // A result of 1 means the key did not fit. Either way the key is not in the old leaf, so
        // entry i - 1 closes that leaf and the key opens the next one. The first key must fit an
        // empty leaf, as it has no predecessor.
        if (full || b4build_leaf_add(&leaf, key, e.recno) == 1)
        {
            level.push_back({tag.keys[i - 1].key, tag.keys[i - 1].recno, pos});
            pos = image.take();
            b4build_leaf_start(&leaf, image.at(pos), &fmt, tag.key_len, tag.pad);
            b4build_leaf_add(&leaf, key, e.recno);
        }
    }
    // The loop never closes the last leaf. A tag without keys still gets one empty leaf as its
    // root.
    level.push_back({tag.keys.empty() ? std::string() : tag.keys.back().key,
                     tag.keys.empty() ? 0u : tag.keys.back().recno, pos});
    link_level(image, level, 2);
    for (const Child& c : level)
        layout.leaves.push_back(c.pos);
    layout.levels = 1;

    // Each pass builds the level above until one block is left: 75 leaves at 3 entries per branch
    // give 25, 9, 3 and 1 branches, so 5 levels. A branch must take at least two entries, or the
    // levels would not shrink.
    while (level.size() > 1)
    {
        std::vector<Child> upper;
        B4BRANCH_BUILD branch{};
        int32_t bpos = image.take();
        b4build_branch_start(&branch, image.at(bpos), tag.key_len);
        Child last{};
        for (const Child& c : level)
        {
            const uint8_t* key = reinterpret_cast<const uint8_t*>(c.last_key.data());
            const bool full = tag.branch_entries > 0 && branch.count >= tag.branch_entries;
            if (full || b4build_branch_add(&branch, key, c.last_recno, c.pos) == 1)
            {
                upper.push_back({last.last_key, last.last_recno, bpos});
                bpos = image.take();
                b4build_branch_start(&branch, image.at(bpos), tag.key_len);
                b4build_branch_add(&branch, key, c.last_recno, c.pos);
            }
            // Kept so that a branch closed on the next round is recorded under the last child it
            // really holds.
            last = c;
        }
        upper.push_back({last.last_key, last.last_recno, bpos});
        link_level(image, upper, 0);
        for (const Child& c : upper)
            layout.branches.push_back(c.pos);
        level = upper;
        layout.levels++;
    }
    return level.front().pos;
}

void write_header(Image& image, int32_t at, const Tag& tag, int32_t root)
{
    std::string& b = image.bytes;
    put32(b, at, static_cast<uint32_t>(root));
    put16(b, at + 12, tag.key_len);
    uint8_t options = tag.options;
    if (!tag.filter.empty()) options |= i4opt_filter;
    b[at + 14] = static_cast<char>(options);
    b[at + 15] = 1;
    put16(b, at + 16, 1024);
    put16(b, at + 18, 512);
    // The texts are kept with their NULs, as other programs write them.
    const uint16_t expr_len = tag.expr.empty() ? 1 : static_cast<uint16_t>(tag.expr.size() + 1);
    // Lengths count the NUL, so an empty text has length 1. With "NAME" as expression the filter
    // starts 5 bytes after it. Both texts with their NULs must fit the header's last 512 bytes.
    const uint16_t filter_len =
        tag.filter.empty() ? 1 : static_cast<uint16_t>(tag.filter.size() + 1);
    put16(b, at + 502, tag.descending);
    put16(b, at + 504, expr_len);
    put16(b, at + 506, filter_len);
    put16(b, at + 508, 0);
    put16(b, at + 510, expr_len);
    std::memcpy(&b[at + 512], tag.expr.c_str(), tag.expr.size());
    if (!tag.filter.empty())
        std::memcpy(&b[at + 512 + expr_len], tag.filter.c_str(), tag.filter.size());
}

} // namespace

std::string build(const std::vector<Tag>& tags, std::vector<Layout>* layouts)
{
    Image image;
    image.take_header(); // the directory header at 0
    const int32_t directory_root = image.take();
    // One more than the tags: the last element describes the directory.
    std::vector<Layout> out(tags.size() + 1);

    // Sorts indexes rather than tags, so the trees and layouts keep the caller's order while the
    // directory leaf gets its keys ascending.
    std::vector<size_t> order(tags.size());
    for (size_t i = 0; i < tags.size(); i++)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b)
              { return padded(upper(tags[a].name), 10) < padded(upper(tags[b].name), 10); });

    for (size_t i = 0; i < tags.size(); i++)
    {
        out[i].header_pos = image.take_header();
        out[i].root = write_tree(image, tags[i], out[i]);
        write_header(image, out[i].header_pos, tags[i], out[i].root);
    }

    // The directory: one leaf of the tag names (blank-padded to 10) with their
    // header positions; its widths hold those positions.
    Tag directory;
    directory.name = "";
    directory.key_len = 10;
    directory.options = 0xE0;
    for (size_t i : order)
        directory.keys.push_back(
            {padded(upper(tags[i].name), 10), static_cast<uint32_t>(out[i].header_pos)});
    B4LEAF_FORMAT fmt;
    uint32_t max_pos = 0;
    for (const Entry& e : directory.keys)
        max_pos = std::max(max_pos, e.recno);
    b4format_common(&fmt, 10, max_pos);
    B4LEAF_BUILD leaf{};
    b4build_leaf_start(&leaf, image.at(directory_root), &fmt, 10, ' ');
    for (const Entry& e : directory.keys)
        b4build_leaf_add(&leaf, reinterpret_cast<const uint8_t*>(e.key.data()), e.recno);
    // 3 is the leaf attribute 2 plus the root bit, as link_level would give a single leaf.
    b4build_finish(image.at(directory_root), 3, -1, -1);
    out.back().header_pos = 0;
    out.back().root = directory_root;
    out.back().levels = 1;
    out.back().leaves.push_back(directory_root);
    write_header(image, 0, directory, directory_root);
    put16(image.bytes, 502, 0);
    put16(image.bytes, 504, 1);
    put16(image.bytes, 506, 1);
    put16(image.bytes, 510, 1);

    if (layouts != nullptr) *layouts = out;
    return image.bytes;
}

} // namespace cdx_build
