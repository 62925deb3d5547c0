// table4.cpp: the in-memory conversion table: its two text blocks, the
// lengths of the texts, and the index that convert_file consults: the filter
// on the first two bytes of a position and the compressed trie over the FROM
// texts (layout and invariants in recaster.h). The loader (load.cpp) fills
// the blocks from the data file; tests fill them directly.
//
// The trie is built from the entries sorted by FROM text (ties in record
// order): the entries below a node are then one run of the sorted order, the
// entries whose text is the node's own come first in it, and the run splits
// into one run per next byte. The longest prefix shared by a run is the one
// its first and last texts share, which gives a child's label at once.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recaster/recaster.h"

CONVERT4 convert;

void table4free(CONVERT4* table)
{
    std::free(table->from_table);
    std::free(table->to_table);
    std::free(table->keys);
    std::free(table->nodes);
    std::free(table->lead);
    std::free(table->order);
    std::memset(table, 0, sizeof *table);
}

// Zero-filled memory for a table block; a failure is reported as -920. The
// blocks may exceed the 64 KB of u4alloc: a table is as large as its file.
static void* table_alloc(size_t count, size_t size)
{
    void* block = std::calloc(count == 0 ? 1 : count, size);
    if (block == nullptr) e4(&cb, -920, nullptr);
    return block;
}

// Zero-filled nodes on cache-line boundaries; a failure is reported as -920.
static CONVERT4NODE* node_alloc(size_t count)
{
    const size_t size = count * sizeof(CONVERT4NODE);
    void* block = std::aligned_alloc(alignof(CONVERT4NODE), size);
    if (block == nullptr)
    {
        e4(&cb, -920, nullptr);
        return nullptr;
    }
    std::memset(block, 0, size);
    return static_cast<CONVERT4NODE*>(block);
}

int16_t table4alloc(CONVERT4* t, int32_t count, int32_t from_stride, int32_t to_stride)
{
    std::memset(t, 0, sizeof *t);
    t->count = count;
    t->from_stride = from_stride;
    t->to_stride = to_stride;
    const size_t n = static_cast<size_t>(count);
    const size_t nodes = 2 * n + 1;
    t->from_table = static_cast<char*>(table_alloc(n, static_cast<size_t>(from_stride)));
    t->to_table = t->from_table ? static_cast<char*>(table_alloc(n, static_cast<size_t>(to_stride)))
                                : nullptr;
    t->keys =
        t->to_table ? static_cast<CONVERT4KEY*>(table_alloc(n, sizeof(CONVERT4KEY))) : nullptr;
    t->nodes = t->keys ? node_alloc(nodes) : nullptr;
    t->lead = t->nodes ? static_cast<uint8_t*>(table_alloc(nodes, 1)) : nullptr;
    t->order = t->lead ? static_cast<int32_t*>(table_alloc(n, sizeof(int32_t))) : nullptr;
    if (t->order) return 0;
    table4free(t);
    return -920;
}

// Sets the node's term and sub_min from its run of the sorted entries and
// splits the rest of the run by the byte that follows the node's text; every
// part becomes a child, laid out one after another from nodes[node_count].
// Nodes are made in breadth-first order, so every node is split after the
// ones before it: until then, a node holds its run in child (first) and
// sub_min (one past the last), and its text is `depth` bytes long.
static void table4split(CONVERT4* t, int32_t k, int32_t depth)
{
    CONVERT4NODE* node = &t->nodes[k];
    int32_t lo = node->child;
    const int32_t end = node->sub_min;
    node->term = convert4none;
    node->sub_min = convert4none;
    for (int32_t i = lo; i < end; i++)
        node->sub_min = std::min(node->sub_min, t->order[i]);
    // Texts that end here sort first, the lowest entry of them first.
    if (lo < end && t->keys[t->order[lo]].from_len == depth)
    {
        node->term = t->order[lo];
        while (lo < end && t->keys[t->order[lo]].from_len == depth)
            lo++;
    }
    node->child = lo < end ? t->node_count : 0;
    node->children = 0;
    std::memset(node->kids, 0, sizeof node->kids);
    while (lo < end)
    {
        const uint8_t* first = reinterpret_cast<const uint8_t*>(t->keys[t->order[lo]].from);
        const uint8_t byte = first[depth];
        int32_t hi = lo + 1;
        while (hi < end && static_cast<uint8_t>(t->keys[t->order[hi]].from[depth]) == byte)
            hi++;
        // The prefix shared by the part: that of its first and last texts.
        const uint8_t* last = reinterpret_cast<const uint8_t*>(t->keys[t->order[hi - 1]].from);
        int32_t shared = depth + 1;
        while (first[shared] != 0 && first[shared] == last[shared])
            shared++;
        const int32_t c = t->node_count++;
        CONVERT4NODE* kid = &t->nodes[c];
        std::memset(kid, 0, sizeof *kid);
        kid->label = reinterpret_cast<const char*>(first + depth);
        kid->label_len = shared - depth;
        std::memcpy(kid->head, kid->label,
                    static_cast<size_t>(std::min(kid->label_len, convert4head)));
        kid->child = lo;
        kid->sub_min = hi;
        t->lead[c] = byte;
        if (k == 0) t->root[byte] = c;
        if (node->children < convert4kids) node->kids[node->children] = byte;
        node->children++;
        lo = hi;
    }
}

void table4index(CONVERT4* t)
{
    t->from_max = 0;
    t->node_count = 0;
    for (int32_t& r : t->root)
        r = convert4none;
    std::memset(t->pair_ok, 0, sizeof t->pair_ok);
    for (int c = 0; c < 256; c++)
        t->pair_ok[256 * c] = 1;
    for (int32_t i = 0; i < t->count; i++)
    {
        CONVERT4KEY& key = t->keys[i];
        key.from = t->from_table + static_cast<size_t>(i) * t->from_stride;
        key.to = t->to_table + static_cast<size_t>(i) * t->to_stride;
        key.from_len = static_cast<int32_t>(std::strlen(key.from));
        key.to_len = static_cast<int32_t>(std::strlen(key.to));
        if (key.from_len > t->from_max) t->from_max = key.from_len;
        const uint8_t first = static_cast<uint8_t>(key.from[0]);
        if (key.from_len == 1)
            for (int c = 0; c < 256; c++)
                t->pair_ok[first + 256 * c] = 1;
        else
            t->pair_ok[first + 256 * static_cast<uint8_t>(key.from[1])] = 1;
        t->order[i] = i;
    }
    if (t->count == 0 || t->nodes == nullptr) return;

    // Bytes compare unsigned, as the input's bytes do; equal texts keep
    // record order.
    std::sort(t->order, t->order + t->count,
              [t](int32_t a, int32_t b)
              {
                  const int c = std::strcmp(t->keys[a].from, t->keys[b].from);
                  return c != 0 ? c < 0 : a < b;
              });

    std::memset(&t->nodes[0], 0, sizeof t->nodes[0]);
    t->nodes[0].child = 0;
    t->nodes[0].sub_min = t->count;
    t->node_count = 1;
    for (int32_t k = 0; k < t->node_count; k++)
    {
        // The node's text ends where its label ends, in the first text of its run.
        const CONVERT4NODE& node = t->nodes[k];
        const int32_t depth =
            k == 0 ? 0
                   : static_cast<int32_t>(node.label - t->keys[t->order[node.child]].from) +
                         node.label_len;
        table4split(t, k, depth);
    }
}
