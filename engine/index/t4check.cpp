// t4check.cpp: checking an index file without trusting it: every tag's tree
// read level by level from its root (each block's bounds, its attribute and
// sibling links, keys in order within and across blocks, every branch entry
// equal to the last key of the block it leads to, no block used twice), the
// free list (inside the file, no block of a tree or header, no circle), and
// a tag's keys against the records of its data file (exactly one key for
// every record that passes the filter, equal to the key expression's value).
// Blocks are read as this program wrote them last (i4read); nothing is
// changed. What is wrong is counted and the first finding put in words.

#include "engine/index/t4check.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace i4internal;

namespace
{

void note(T4CHECK* result, const char* format, ...)
{
    // The count rises for every finding, but only the one that takes it from 0 to 1 is formatted,
    // so the result must start zeroed for the first text to be kept.
    if (result->problems++ > 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(result->first, sizeof result->first, format, args);
    va_end(args);
}

// Blocks of the file seen so far (trees, headers, free list).
struct Seen
{
    // One byte per block of the file, indexed by position / i4block_size and shared by the
    // headers, all trees and the free list. That sharing is what exposes a block claimed by two
    // owners.
    std::vector<uint8_t> blocks;
    int32_t file_len = 0;
    bool inside(int32_t pos) const
    {
        // Position 0 is refused because a header lies there, and the last term demands that the
        // whole block lies within the file. Callers test this before mark(), which indexes the
        // vector without a check of its own.
        return pos > 0 && pos % i4block_size == 0 && pos <= file_len - i4block_size;
    }
    // Marks the block; false when it was marked already.
    bool mark(int32_t pos)
    {
        const size_t i = static_cast<size_t>(pos / i4block_size);
        if (blocks[i]) return false;
        blocks[i] = 1;
        return true;
    }
};

// (key a, record ra) against (key b, record rb).
int compare(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, uint16_t len)
{
    // Record numbers are compared as unsigned and break ties between equal keys, so ("A", 5) comes
    // before ("A", 9). Only an identical pair gives 0.
    const int c = std::memcmp(a, b, len);
    if (c != 0) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// A key shown in a message: printable bytes as they are, others as \xHH.
const char* shown(const uint8_t* key, uint16_t len, char* text, size_t size)
{
    // Trailing blanks and zero bytes are dropped from the text only; comparisons elsewhere use the
    // full key length. The result is the caller's buffer, so a message showing two keys needs two
    // buffers.
    size_t n = 0;
    while (len > 0 && (key[len - 1] == ' ' || key[len - 1] == 0))
        len--;
    // An escape takes 4 characters and the terminator 1, hence the 5. With a buffer of 80 the last
    // round starts at n = 74 at the latest and ends at 78, which leaves room for the final zero.
    for (uint16_t i = 0; i < len && n + 5 < size; i++)
        if (key[i] >= 0x20 && key[i] < 0x7F)
            text[n++] = static_cast<char>(key[i]);
        else
            n += static_cast<size_t>(std::snprintf(text + n, size - n, "\\x%02X", key[i]));
    text[n] = 0;
    return text;
}

// Walks one tree level by level. False when the walk had to stop.
bool check_tree(TAG4* tag, int32_t root, Seen& seen, T4CHECK* result)
{
    INDEX4* index = tag->index;
    const uint16_t key_len = tag->header.key_len;
    const bool unique = t4unique(tag) != 0;
    B4BLOCK* block = b4alloc(tag, -1);
    if (block == nullptr) return false;

    struct Child
    {
        int32_t pos;
        uint8_t key[key4max_len];
        uint32_t recno;
        bool from_parent;
    };
    std::vector<Child> level(1);
    level[0].pos = root;
    level[0].from_parent = false;
    bool walked = true;
    bool leaves = false;
    for (int16_t depth = 1; !level.empty() && walked; depth++)
    {
        if (depth > depth_max)
        {
            note(result, "branch blocks lead round in a loop");
            walked = false;
            break;
        }
        std::vector<Child> next;
        uint8_t prev_key[key4max_len];
        uint32_t prev_recno = 0;
        bool have_prev = false;
        int16_t level_leaf = -1;
        for (size_t i = 0; i < level.size() && walked; i++)
        {
            const int32_t pos = level[i].pos;
            if (!seen.inside(pos))
            {
                note(result, "block position %ld is not a block of the file",
                     static_cast<long>(pos));
                walked = false;
                break;
            }
            if (!seen.mark(pos))
            {
                note(result, "block %ld is used twice", static_cast<long>(pos));
                walked = false;
                break;
            }
            result->blocks++;
            if (i4read(index, pos, block->image, i4block_size) != i4block_size)
            {
                walked = false;
                break;
            }
            block->file_pos = pos;
            block->built_on = -1;
            const char* damage = b4check_image(block->image, key_len);
            if (damage != nullptr)
            {
                note(result, "block %ld: %s", static_cast<long>(pos), damage);
                walked = false;
                break;
            }
            b4leaf_format_read(&block->fmt, block->image);
            const uint16_t attribute = x4get16(block->image) & 3; // bit 4 is not structure
            const bool is_root = depth == 1;
            if (is_root != (attribute == 1 || attribute == 3))
                note(result, "block %ld: attribute %u %s", static_cast<long>(pos), attribute,
                     is_root ? "for the root" : "marks a root below the root");
            const int16_t leaf = b4leaf(block);
            if (level_leaf < 0) level_leaf = leaf;
            if (leaf != level_leaf)
            {
                note(result, "block %ld: leaves and branches on one level", static_cast<long>(pos));
                walked = false;
                break;
            }
            const int16_t count = b4num_keys(block);
            if (count == 0 && !is_root)
                note(result, "block %ld: empty block below the root", static_cast<long>(pos));
            const int32_t want_left = i == 0 ? -1 : level[i - 1].pos;
            const int32_t want_right = i + 1 == level.size() ? -1 : level[i + 1].pos;
            if (b4left(block) != want_left)
                note(result, "block %ld: left link %ld, the block to its left is %ld",
                     static_cast<long>(pos), static_cast<long>(b4left(block)),
                     static_cast<long>(want_left));
            if (b4right(block) != want_right)
                note(result, "block %ld: right link %ld, the block to its right is %ld",
                     static_cast<long>(pos), static_cast<long>(b4right(block)),
                     static_cast<long>(want_right));
            for (int16_t j = 0; j < count; j++)
            {
                const uint8_t* key = b4key_key(block, j);
                const uint32_t recno = static_cast<uint32_t>(b4recno(block, j));
                if (have_prev)
                {
                    const int c = compare(prev_key, prev_recno, key, recno, key_len);
                    if (c >= 0 || (leaf && unique && std::memcmp(prev_key, key, key_len) == 0))
                    {
                        char text[80];
                        note(result, "block %ld: key \"%s\" (record %lu) out of order",
                             static_cast<long>(pos), shown(key, key_len, text, sizeof text),
                             static_cast<unsigned long>(recno));
                    }
                }
                std::memcpy(prev_key, key, key_len);
                prev_recno = recno;
                have_prev = true;
                if (!leaf)
                {
                    Child c{};
                    c.pos = static_cast<int32_t>(b4key_number(block, j));
                    std::memcpy(c.key, key, key_len);
                    c.recno = recno;
                    c.from_parent = true;
                    next.push_back(c);
                }
            }
            if (leaf) result->keys += count;
            if (level[i].from_parent && count > 0)
            {
                const int16_t last = static_cast<int16_t>(count - 1);
                if (compare(b4key_key(block, last), static_cast<uint32_t>(b4recno(block, last)),
                            level[i].key, level[i].recno, key_len) != 0)
                    note(result,
                         "block %ld: its last key differs from its entry in the branch above",
                         static_cast<long>(pos));
            }
        }
        if (walked) result->levels = depth;
        if (level_leaf == 1) leaves = true;
        level = std::move(next);
    }
    if (walked && !leaves) note(result, "the tree has no leaves");
    b4free(block);
    return walked;
}

// The blocks of a tag header (1024 bytes) are no tree's and no free block's.
void mark_header(Seen& seen, int32_t header_pos)
{
    // Blocks are marked without asking whether they were marked before, and those outside the file
    // are passed over. Headers are marked before any tree is walked, so a tree that runs into one
    // is reported as using a block twice.
    for (int32_t p = header_pos; p < header_pos + i4header_size; p += i4block_size)
        if (p >= 0 && p <= seen.file_len - i4block_size)
            seen.blocks[static_cast<size_t>(p / i4block_size)] = 1;
}

int32_t root_of(TAG4* tag)
{
    // The root is taken from the header through i4read, not from the tag's record in memory. A
    // short read gives -1, which check_tree then reports as no block of the file.
    uint8_t bytes[4];
    if (i4read(tag->index, tag->header_pos, bytes, 4) != 4) return -1;
    return static_cast<int32_t>(x4get32(bytes));
}

} // namespace

namespace
{

// Header words 502..510 as every writer leaves them: the order (0, or 1
// descending), the expression's length with its NUL at 504 and 510, the
// filter's (1 without one) at 506, 0 at 508; the directory's are 0 1 1 0 1.
// Other programs refuse a file whose words say otherwise.
void check_words(const TAG4* tag, bool directory, T4CHECK* r)
{
    const uint16_t filter = tag->filter_len;
    const bool sound = directory ? tag->descending == 0 && tag->reserved_504 == 1 && filter == 1 &&
                                       tag->reserved_508 == 0 && tag->expr_len == 1
                                 : tag->descending <= 1 && tag->reserved_504 == tag->expr_len &&
                                       tag->reserved_508 == 0 &&
                                       ((tag->header.options & i4opt_filter) != 0 || filter == 1);
    if (!sound)
        note(r, "header words 502..510 damaged: %u %u %u %u %u", tag->descending, tag->reserved_504,
             filter, tag->reserved_508, tag->expr_len);
}

} // namespace

int16_t i4check(INDEX4* index, T4CHECK* results, int16_t max)
{
    HUB4* hub = index->hub;
    if (e4pending(hub)) return -1;
    // What is pending in memory goes to the file first, so that the file is
    // what is checked.
    if (i4update(index) < 0) return -1;
    Seen seen;
    seen.file_len = file4len(&index->file);
    if (seen.file_len < 0) return -1;
    seen.blocks.assign(static_cast<size_t>(seen.file_len / i4block_size) + 1, 0);
    const bool compound = index->directory->header.options >= i4opt_compound;

    mark_header(seen, 0);
    int16_t n = 0;
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
        if (tag != index->directory) mark_header(seen, tag->header_pos);

    // The directory's own tree first (its problems count with the free list's).
    T4CHECK directory{};
    if (compound)
    {
        const int32_t root = root_of(index->directory);
        if (e4pending(hub)) return -1;
        check_tree(index->directory, root, seen, &directory);
        check_words(index->directory, true, &directory);
    }
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
    {
        T4CHECK scratch{};
        T4CHECK* r = n < max ? &results[n] : &scratch;
        *r = T4CHECK{};
        const int32_t root = root_of(tag);
        if (e4pending(hub)) return -1;
        check_tree(tag, root, seen, r);
        if (e4pending(hub)) return -1;
        if (tag != index->directory) check_words(tag, false, r);
        n++;
    }

    // The free list, as the directory header in memory has it (i4update wrote it).
    T4CHECK scratch{};
    T4CHECK* free_result = n < max ? &results[n] : &scratch;
    *free_result = T4CHECK{};
    if (directory.problems > 0)
    {
        free_result->problems = directory.problems;
        std::snprintf(free_result->first, sizeof free_result->first, "directory: %.180s",
                      directory.first);
    }
    int32_t pos = index->directory->header.free_list;
    while (pos != 0)
    {
        if (!seen.inside(pos))
        {
            note(free_result, "free block %ld is not a block of the file", static_cast<long>(pos));
            break;
        }
        if (!seen.mark(pos))
        {
            note(free_result, "free block %ld is also in a tree, a header or earlier on the list",
                 static_cast<long>(pos));
            break;
        }
        free_result->blocks++;
        uint8_t link[4];
        if (i4read(index, pos, link, 4) != 4) return -1;
        pos = static_cast<int32_t>(x4get32(link));
    }
    n++;
    return e4pending(hub) ? static_cast<int16_t>(-1) : n;
}

int16_t t4check_keys(TAG4* tag, T4CHECK* result)
{
    HUB4* hub = tag->hub;
    DATA4* data = tag->index->data;
    if (e4pending(hub)) return -1;
    // A tag whose expression cannot be evaluated here cannot be compared
    // with the records: that is what the check says of it.
    if (tag->unusable[0] != 0)
    {
        note(result, "%s", tag->unusable);
        return 0;
    }
    const uint16_t key_len = tag->header.key_len;
    const size_t stride = static_cast<size_t>(key_len) + 4;

    // Every entry of the tag, then sorted by record number.
    std::vector<uint8_t> entries;
    if (t4rl_top(tag) < 0) return -1;
    int32_t held = 0;
    while (!t4eof(tag))
    {
        const uint8_t* e = t4key_data(tag);
        entries.insert(entries.end(), e, e + stride);
        held++;
        if (t4skip(tag, 1) != 1) break;
    }
    if (e4pending(hub)) return -1;
    std::vector<int32_t> order(static_cast<size_t>(held));
    for (int32_t i = 0; i < held; i++)
        order[static_cast<size_t>(i)] = i;
    auto recno_at = [&](int32_t i)
    {
        int32_t r;
        std::memcpy(&r, entries.data() + static_cast<size_t>(i) * stride, 4);
        return r;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return recno_at(a) < recno_at(b); });
    // For a unique tag, the keys held (sorted) to tell a value left out
    // because another record holds it from one missing altogether.
    const bool unique = t4unique(tag) != 0;
    std::vector<int32_t> by_key;
    if (unique) by_key.assign(order.begin(), order.end());
    auto key_at = [&](int32_t i) { return entries.data() + static_cast<size_t>(i) * stride + 4; };
    std::sort(by_key.begin(), by_key.end(),
              [&](int32_t a, int32_t b) { return std::memcmp(key_at(a), key_at(b), key_len) < 0; });

    const int32_t count = d4reccount(data);
    if (count < 0) return -1;
    // Each record is read into a buffer of its own and its key worked out
    // over that image: the table's record buffer stays as it is.
    char* scratch = static_cast<char*>(u4alloc_er(hub, data->record_width + 1));
    if (scratch == nullptr) return -1;
    size_t k = 0;
    char text[80];
    char text2[80];
    int16_t rc = 0;
    for (int32_t recno = 1; recno <= count; recno++)
    {
        if (d4read(data, recno, scratch) != 0)
        {
            rc = -1;
            break;
        }
        bool passes = true;
        if (tag->filter != nullptr)
        {
            const int16_t t = expr4true_record(tag->filter, scratch);
            if (t < 0)
            {
                rc = -1;
                break;
            }
            passes = t != 0;
        }
        char* evaluated = nullptr;
        if (expr4key_record(tag->expr, scratch, &evaluated) < 0)
        {
            rc = -1;
            break;
        }
        const uint8_t* key = reinterpret_cast<const uint8_t*>(evaluated);
        while (k < order.size() && recno_at(order[k]) < recno)
        {
            note(result, "key \"%s\" for record %ld, which is not in the file",
                 shown(key_at(order[k]), key_len, text, sizeof text),
                 static_cast<long>(recno_at(order[k])));
            k++;
        }
        int32_t found = 0;
        const uint8_t* held_key = nullptr;
        while (k < order.size() && recno_at(order[k]) == recno)
        {
            held_key = key_at(order[k]);
            found++;
            k++;
        }
        if (found > 1)
            note(result, "record %ld has %ld keys", static_cast<long>(recno),
                 static_cast<long>(found));
        if (found > 0 && !passes)
            note(result, "record %ld has a key but does not pass the filter",
                 static_cast<long>(recno));
        else if (found > 0 && std::memcmp(held_key, key, key_len) != 0)
            note(result, "record %ld: the tag holds \"%s\", its key is \"%s\"",
                 static_cast<long>(recno), shown(held_key, key_len, text, sizeof text),
                 shown(key, key_len, text2, sizeof text2));
        else if (found == 0 && passes)
        {
            const bool elsewhere =
                unique && std::binary_search(by_key.begin(), by_key.end(), -1,
                                             [&](int32_t a, int32_t b)
                                             {
                                                 const uint8_t* ka = a < 0 ? key : key_at(a);
                                                 const uint8_t* kb = b < 0 ? key : key_at(b);
                                                 return std::memcmp(ka, kb, key_len) < 0;
                                             });
            if (elsewhere)
                result->shared++;
            else if (unique)
                result->missing++;
            else
                note(result, "record %ld has no key \"%s\"", static_cast<long>(recno),
                     shown(key, key_len, text, sizeof text));
        }
    }
    u4free(scratch);
    if (rc < 0) return -1;
    for (; k < order.size(); k++)
        note(result, "key \"%s\" for record %ld, beyond the %ld records",
             shown(key_at(order[k]), key_len, text, sizeof text),
             static_cast<long>(recno_at(order[k])), static_cast<long>(count));
    return e4pending(hub) ? static_cast<int16_t>(-1) : static_cast<int16_t>(0);
}
