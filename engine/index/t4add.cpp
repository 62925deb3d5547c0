// t4add.cpp: adding and removing one key of a tag: the entry put into its
// leaf, a full block split upwards (a new root when the root splits), the
// branch entries above kept equal to the last key below them, a block that
// loses its last key given to the free list and its neighbours joined. The
// block layouts are in b4block.h; the in-place changes of one block in
// b4change.cpp.
//
// Invariants kept by every change (and checked by t4check):
//   - every branch entry holds the last key and record number of the block
//     it leads to, and entries are in (key, record number) order;
//   - the blocks of one level are linked left and right, in order;
//   - only the root may be empty, and then it is a leaf (attribute 3);
//   - in a file shared with other programs the root stays where the tag
//     header says (a new root takes the old root's position), so that a
//     reader that read the header before the change still finds the tree.
//
// A split writes the new right block at once; the left block and the parent
// stay changed in memory and are written with the path (t4update, i4update).
// After a split or a removed block the tag's path no longer says where the
// key is: the blocks are written back and dropped, and the next operation
// descends again.

#include "engine/index/t4tag.h"
#include <cstring>

using namespace i4internal;

namespace
{

bool error_pending(const TAG4* tag)
{
    return tag->hub->error_code < 0;
}

// The directory's change counter is raised for every change of keys; it goes
// to the file with the next i4update_header.
void raise_counter(INDEX4* index)
{
    index->directory->header.version = index->version_seen + 1;
}

B4BLOCK* parent_of(TAG4* tag, B4BLOCK* block)
{
    return static_cast<B4BLOCK*>(l4prev(&tag->blocks, block));
}

bool is_root(TAG4* tag, B4BLOCK* block)
{
    return l4first(&tag->blocks) == &block->link;
}

// Child position of a branch entry.
int32_t child_at(B4BLOCK* block, int16_t i)
{
    const uint16_t key_len = block->tag->header.key_len;
    const uint8_t* e = block->image + b4branch_start + i * (key_len + 8);
    return static_cast<int32_t>(x4get32_be(e + key_len + 4));
}

// Each branch on the path leads, by its current entry, to the block below it.
bool path_sound(TAG4* tag)
{
    for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(&tag->blocks)); b != nullptr;)
    {
        B4BLOCK* below = static_cast<B4BLOCK*>(l4next(&tag->blocks, b));
        if (below == nullptr) return b4leaf(b) != 0;
        if (b4leaf(b) || b->key_on < 0 || b->key_on >= b4num_keys(b) ||
            child_at(b, b->key_on) != below->file_pos)
            return false;
        b = below;
    }
    return false;
}

// The last entry of block changed to (key, recno): the entries above that
// lead to it follow, as far up as each is the last of its own block.
void follow_last(TAG4* tag, B4BLOCK* block, const uint8_t* key, uint32_t recno)
{
    for (B4BLOCK* parent = parent_of(tag, block); parent != nullptr;
         parent = parent_of(tag, parent))
    {
        b4br_replace(parent, key, recno);
        if (parent->key_on != b4lastpos(parent)) break;
    }
}

// The block's last key and record number, copied.
void last_of(B4BLOCK* block, uint8_t* key, uint32_t* recno)
{
    const int16_t last = b4lastpos(block);
    *recno = static_cast<uint32_t>(b4recno(block, last));
    std::memcpy(key, b4key_key(block, last), block->tag->header.key_len);
}

// Rewrites 4 bytes of the block at pos (a neighbour's left or right link) in
// the file and in every copy this tag holds in memory.
int16_t relink(TAG4* tag, int32_t pos, int32_t offset, int32_t value)
{
    INDEX4* index = tag->index;
    uint8_t bytes[4];
    x4put32(bytes, static_cast<uint32_t>(value));
    if (cache_usable(index))
    {
        // The whole block, so that the change is held back with the blocks
        // of the split and reaches the file after the block it names.
        uint8_t image[i4block_size];
        if (i4read(index, pos, image, i4block_size) != i4block_size)
            return corrupt(index, "neighbour block past the end of the file");
        std::memcpy(image + offset, bytes, 4);
        if (i4write(index, pos, image, i4block_size) < 0) return -1;
    }
    else if (i4write(index, pos + offset, bytes, 4) < 0)
        return -1;
    for (LIST4* list : {&tag->blocks, &tag->saved})
        for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(list)); b != nullptr;
             b = static_cast<B4BLOCK*>(l4next(list, b)))
            if (b->file_pos == pos) std::memcpy(b->image + offset, bytes, 4);
    return 0;
}

// Writes a block image at pos through a block record of its own.
int16_t write_new(TAG4* tag, int32_t pos, const uint8_t* image)
{
    B4BLOCK* block = b4alloc(tag, pos);
    if (block == nullptr) return -1;
    std::memcpy(block->image, image, i4block_size);
    block->changed = 1;
    const int16_t rc = b4flush(block);
    b4free(block);
    return rc < 0 ? static_cast<int16_t>(-1) : static_cast<int16_t>(0);
}

// Where to divide the entries of a leaf so that both halves fit, as near the
// middle as possible (the right half takes count / 2); -1 when no division fits.
int32_t leaf_division(B4ENTRIES* list, const B4LEAF_FORMAT* fmt, uint8_t pad)
{
    const int32_t n = list->count;
    const int32_t want = n - n / 2;
    for (int32_t d = 0; d < n; d++)
        for (const int32_t m : {want - d, want + d})
        {
            if (m < 1 || m >= n || (d == 0 && m != want - d)) continue;
            if (leaf_bytes(list, 0, m, fmt->info_len, pad) <= b4leaf_area &&
                leaf_bytes(list, m, n, fmt->info_len, pad) <= b4leaf_area)
                return m;
        }
    return -1;
}

// Splits `block` (on the path) whose entries, with the pending change made,
// are `list`: the block keeps the lower part, a new block to its right gets
// the upper part, and the parent gets an entry for each (a new root when the
// block is the root). The parent's change may split it in turn. 0 done; 1 no
// division of a leaf's entries fits (the caller splits without the new key);
// -1 error.
int16_t split_upwards(TAG4* tag, B4BLOCK* block, B4ENTRIES* list)
{
    INDEX4* index = tag->index;
    const uint16_t key_len = tag->header.key_len;
    for (;;)
    {
        const bool leaf = b4leaf(block) != 0;
        B4LEAF_FORMAT fmt{};
        int32_t m;
        if (leaf)
        {
            leaf_format_for(block, list, &fmt);
            m = leaf_division(list, &fmt, tag->pad);
            if (m < 0) return 1;
        }
        else
            m = list->count - list->count / 2;

        const int32_t right_pos = i4extend(index);
        if (right_pos < 0 || error_pending(tag)) return -1;
        const int32_t old_right = b4right(block);
        const bool root = is_root(tag, block);
        // The halves keep the block's bit 4 (set by other writers; not structure).
        const uint16_t attribute =
            static_cast<uint16_t>((leaf ? 2 : 0) | (x4get16(block->image) & 4));
        int32_t left_pos = block->file_pos;
        int32_t root_pos = -1;
        if (root)
        {
            // The new root: in a shared file at the old root's position, the
            // lower half moving to a new block; else at a new block.
            const int32_t moved = i4extend(index);
            if (moved < 0 || error_pending(tag)) return -1;
            if (index->file.is_exclusive)
                root_pos = moved;
            else
            {
                root_pos = block->file_pos;
                left_pos = moved;
            }
        }

        uint8_t right_image[i4block_size];
        uint8_t left_image[i4block_size];
        const int32_t left_left = root ? -1 : b4left(block);
        const int32_t right_right = root ? -1 : old_right;
        int16_t rc;
        if (leaf)
        {
            rc = leaf_write(right_image, &fmt, list, m, list->count, tag->pad, attribute, left_pos,
                            right_right);
            if (rc == 0)
                rc = leaf_write(left_image, &fmt, list, 0, m, tag->pad, attribute, left_left,
                                right_pos);
        }
        else
        {
            rc = branch_write(right_image, list, m, list->count, attribute, left_pos, right_right);
            if (rc == 0) rc = branch_write(left_image, list, 0, m, attribute, left_left, right_pos);
        }
        if (rc != 0) return corrupt(index, "split halves do not fit");
        if (write_new(tag, right_pos, right_image) < 0) return -1;
        if (!root && old_right != -1 && relink(tag, old_right, 4, right_pos) < 0) return -1;

        uint8_t left_key[key4max_len];
        uint8_t right_key[key4max_len];
        const uint32_t left_recno = x4get32(list->at(m - 1));
        const uint32_t right_recno = x4get32(list->at(list->count - 1));
        std::memcpy(left_key, list->at(m - 1) + 8, key_len);
        std::memcpy(right_key, list->at(list->count - 1) + 8, key_len);

        if (root)
        {
            // Lower half first, then the root that leads to both halves.
            if (write_new(tag, left_pos, left_image) < 0) return -1;
            B4ENTRIES top;
            top.key_len = key_len;
            entries_insert(&top, 0, left_key, left_recno, left_pos);
            entries_insert(&top, 1, right_key, right_recno, right_pos);
            if (branch_write(block->image, &top, 0, 2, static_cast<uint16_t>(1 | (attribute & 4)),
                             -1, -1) != 0)
                return corrupt(index, "new root does not fit");
            block->file_pos = root_pos;
            block->changed = 1;
            block->built_on = -1;
            b4leaf_format_read(&block->fmt, block->image);
            if (root_pos != tag->header.root)
            {
                tag->header.root = root_pos;
                tag->root_changed = 1;
            }
            return 0;
        }

        std::memcpy(block->image, left_image, i4block_size);
        b4leaf_format_read(&block->fmt, block->image);
        block->changed = 1;
        block->built_on = -1;

        // The parent's entry that led to the block now leads to the right
        // half; an entry for the lower half goes before it.
        B4BLOCK* parent = parent_of(tag, block);
        const int16_t c = parent->key_on;
        if (b4num_keys(parent) * (key_len + 8) + key_len + 8 <= b4branch_area)
        {
            b4br_replace(parent, right_key, right_recno);
            b4insert_branch(parent, left_key, right_pos, left_recno, 0);
            if (c + 1 == b4lastpos(parent)) follow_last(tag, parent, right_key, right_recno);
            return 0;
        }
        B4ENTRIES up;
        entries_read(parent, &up);
        entries_set(&up, c, right_key, right_recno, right_pos);
        entries_insert(&up, c, left_key, left_recno, block->file_pos);
        *list = std::move(up);
        block = parent;
    }
}

// Writes the leaf anew with the entries of list (the leaf's own after a
// change that b4change could not make in place: counts or record numbers
// wider than its entries hold, or a removal whose neighbour stores more), in
// the leaf's widths when they hold every entry. 0 done; 1 the entries need
// more than one leaf (the caller splits); -1 error.
int16_t leaf_rewrite(TAG4* tag, B4BLOCK* leaf, B4ENTRIES* list)
{
    B4LEAF_FORMAT fmt;
    leaf_format_for(leaf, list, &fmt);
    if (leaf_bytes(list, 0, list->count, fmt.info_len, tag->pad) > b4leaf_area) return 1;
    if (leaf_write(leaf->image, &fmt, list, 0, list->count, tag->pad, x4get16(leaf->image),
                   b4left(leaf), b4right(leaf)) != 0)
        return corrupt(tag->index, "leaf does not fit its keys");
    leaf->fmt = fmt;
    leaf->changed = 1;
    leaf->built_on = -1;
    b4top(leaf);
    return 0;
}

// Adds (key, recno) at the current leaf position. 0, 1 (split without the
// key: add again), or -1.
int16_t insert_here(TAG4* tag, const uint8_t* key, uint32_t recno)
{
    INDEX4* index = tag->index;
    B4BLOCK* leaf = t4block(tag);
    if (leaf == nullptr || !path_sound(tag))
        return corrupt(index, "tag path does not lead to the leaf of the key");
    raise_counter(index);
    if (b4insert_leaf(leaf, key, recno) == 0)
    {
        if (leaf->key_on == b4lastpos(leaf)) follow_last(tag, leaf, key, recno);
        return 0;
    }
    B4ENTRIES list;
    entries_read(leaf, &list);
    int32_t at = leaf->key_on;
    if (at < 0) at = 0;
    if (at > list.count) at = list.count;
    entries_insert(&list, at, key, recno, 0);
    int16_t rc = leaf_rewrite(tag, leaf, &list);
    if (rc == 0)
    {
        if (at == list.count - 1) follow_last(tag, leaf, key, recno);
        return 0;
    }
    if (rc < 0) return -1;
    rc = split_upwards(tag, leaf, &list);
    if (rc == 1)
    {
        // No division of the keys with the new one fits both halves (long
        // keys that shared their bytes with their neighbours): the keys
        // alone are divided, and the add is made again.
        entries_read(leaf, &list);
        rc = split_upwards(tag, leaf, &list);
        if (rc == 0) rc = 1;
        if (rc < 0) return -1;
    }
    if (rc < 0) return -1;
    if (t4free_all(tag) < 0) return -1;
    return rc;
}

int16_t unique_refused(TAG4* tag)
{
    return e4describe(tag->hub, e4unique, tag->index->file.name, tag->alias,
                      t4unique(tag) == t4candidate ? "(candidate tag) holds that key already"
                                                   : "holds that key already");
}

} // namespace

// ---- adding ---------------------------------------------------------------------------

int16_t t4add(TAG4* tag, const uint8_t* key, int32_t recno)
{
    if (error_pending(tag)) return -1;
    INDEX4* index = tag->index;
    int16_t rc = t4go(tag, key, recno);
    if (rc < 0 || error_pending(tag)) return -1;
    if (rc == 0)
    {
        // The entry is there already: a second copy would give the record
        // two keys.
        if (tag->unique_error == e4unique) return unique_refused(tag);
        return 0;
    }
    if (t4unique(tag) && rc == r4found_other)
    {
        if (tag->unique_error == e4unique) return unique_refused(tag);
        if (tag->unique_error == r4unique || tag->unique_error == r4unique_cont)
            return tag->unique_error;
        // Any other setting adds the key: the position where it belongs,
        // which the unique search does not give.
        const uint8_t options = tag->header.options;
        tag->header.options = static_cast<uint8_t>(options & ~i4opt_unique);
        rc = t4go(tag, key, recno);
        tag->header.options = options;
        if (rc < 0 || error_pending(tag)) return -1;
    }
    if (tag->filter != nullptr && !tag->filter_written)
    {
        const uint8_t zero = 0;
        if (i4write(index, tag->header_pos + 252, &zero, 1) < 0) return -1;
        tag->filter_written = 1;
    }
    return insert_here(tag, key, static_cast<uint32_t>(recno));
}

int16_t t4add_calc(TAG4* tag, int32_t recno)
{
    if (error_pending(tag)) return -1;
    if (tag->filter != nullptr)
    {
        const int16_t passes = expr4true(tag->filter);
        if (passes < 0) return -1;
        if (passes == 0) return 0;
    }
    uint8_t* result = nullptr;
    if (t4expr_key(tag, &result) < 0) return -1;
    uint8_t key[key4max_len];
    std::memcpy(key, result, tag->header.key_len);
    int16_t rc;
    do
        rc = t4add(tag, key, recno);
    while (rc == 1);
    return rc;
}

// ---- removing -------------------------------------------------------------------------

int16_t t4remove(TAG4* tag, const uint8_t* key, int32_t recno)
{
    if (error_pending(tag)) return -1;
    const int16_t rc = t4go(tag, key, recno);
    if (rc < 0 || error_pending(tag)) return -1;
    if (rc == 0) return t4remove_current(tag);
    // The tag holds the record under another key than the one computed here:
    // its writer made keys by other rules (another case table for UPPER, say)
    // or the tag is stale. Leaving that entry would give the record two places
    // once its new key goes in, so the record's entry is found by its number.
    // A walk of the tag, but only for a record whose key was not where it
    // belongs.
    if (t4rl_top(tag) < 0) return -1;
    while (!t4eof(tag))
    {
        if (t4recno(tag) == recno) return t4remove_current(tag);
        if (t4skip(tag, 1) != 1) break;
    }
    return error_pending(tag) ? -1 : r4no_record;
}

int16_t t4remove_calc(TAG4* tag, int32_t recno)
{
    if (error_pending(tag)) return -1;
    uint8_t* result = nullptr;
    if (t4expr_key(tag, &result) < 0) return -1;
    uint8_t key[key4max_len];
    std::memcpy(key, result, tag->header.key_len);
    return t4remove(tag, key, recno);
}

int16_t t4remove_current(TAG4* tag)
{
    if (error_pending(tag)) return -1;
    INDEX4* index = tag->index;
    B4BLOCK* block = t4block(tag);
    if (block == nullptr || t4eof(tag)) return 0;
    if (!path_sound(tag)) return corrupt(index, "tag path does not lead to the leaf of the key");
    raise_counter(index);
    bool dropped = false;
    for (;;)
    {
        const int16_t count = b4num_keys(block);
        if (count > 1)
        {
            const bool was_last = block->key_on == count - 1;
            if (b4remove(block) != 0)
            {
                // No room in place (a leaf of another program's packing):
                // the leaf is written anew without the key, or split when
                // this encoding of the rest needs more than one block.
                B4ENTRIES list;
                entries_read(block, &list);
                entries_erase(&list, block->key_on);
                const int16_t rc = leaf_rewrite(tag, block, &list);
                if (rc < 0) return -1;
                if (rc == 1)
                {
                    const int16_t split = split_upwards(tag, block, &list);
                    if (split < 0) return -1;
                    if (split == 1) return corrupt(index, "leaf does not fit its keys");
                    dropped = true;
                }
                break;
            }
            if (was_last)
            {
                uint8_t key[key4max_len];
                uint32_t recno;
                last_of(block, key, &recno);
                follow_last(tag, block, key, recno);
            }
            break;
        }
        if (is_root(tag, block))
        {
            t4remove_branch(tag, block);
            break;
        }
        // The block's only entry goes: the block goes, and with it the
        // parent's entry that led to it.
        B4BLOCK* parent = parent_of(tag, block);
        t4remove_branch(tag, block);
        if (error_pending(tag)) return -1;
        dropped = true;
        block = parent;
    }
    if (error_pending(tag)) return -1;
    if (dropped && t4free_all(tag) < 0) return -1;
    return 0;
}

void t4remove_branch(TAG4* tag, B4BLOCK* block)
{
    if (error_pending(tag)) return;
    INDEX4* index = tag->index;
    if (is_root(tag, block))
    {
        // The tag is empty again: its root is an empty leaf.
        if (b4leaf(block))
        {
            std::memset(block->image + b4leaf_start, 0, b4leaf_area);
            x4put16(block->image + 12, b4leaf_area);
        }
        else
            b4leaf_init(block);
        x4put16(block->image + 2, 0);
        b4build_finish(block->image, 3, -1, -1);
        block->key_on = 0;
        block->built_on = -1;
        block->cur_pos = i4block_size;
        block->changed = 1;
        return;
    }
    const int32_t pos = block->file_pos;
    const int32_t left = b4left(block);
    const int32_t right = b4right(block);
    l4remove(&tag->blocks, block);
    block->changed = 0;
    b4free(block);
    if (i4shrink(index, pos) < 0) return;
    if (left != -1 && relink(tag, left, 8, right) < 0) return;
    if (right != -1) relink(tag, right, 4, left);
}
