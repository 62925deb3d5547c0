// t4seek.cpp: moving through a tag: the path of blocks from the root to the
// current leaf entry (the states are in t4tag.h), descending and going up,
// the first and last keys, skipping across leaves, seeking a key or a key
// with its record number, writing changed blocks back and dropping them.
//
// Recovery. A block read while nobody else can change the file is trusted;
// one that fails its check is damage and is reported (-310). While the file
// is shared, a failed check (an empty block that is not the root, a child
// that disagrees with its parent's entry, a neighbour whose links or keys are
// out of order) means that another program is rewriting the file under us:
// the tag waits for the next second, drops its blocks and starts again from
// the root (t4out_of_date); a skip finds its place again by the key it was
// leaving. A file that keeps failing is damaged after all: after t4retry_max
// recoveries within one operation it is reported, so that no damaged file
// makes a reader wait for ever.

#include "engine/index/t4tag.h"
#include <climits>
#include <cstdio>
#include <cstring>

using namespace i4internal;

namespace
{

// One positioning operation on a tag runs between op_enter and op_leave.
// Only the outermost one starts the count of recoveries, so that the calls
// it makes cannot reset it.
void op_enter(TAG4* tag)
{
    if (tag->op_depth++ == 0) tag->retries = 0;
}

template <class T> T op_leave(TAG4* tag, T result)
{
    tag->op_depth--;
    return result;
}

bool error_pending(const TAG4* tag)
{
    return tag->hub->error_code < 0;
}

// Child position of the current entry of a branch.
int32_t child_of(B4BLOCK* block)
{
    const uint16_t key_len = block->tag->header.key_len;
    const uint8_t* e = block->image + b4branch_start + block->key_on * (key_len + 8);
    return static_cast<int32_t>(x4get32_be(e + key_len + 4));
}

// (key a, record ra) against (key b, record rb): <0, 0, >0, records compared unsigned.
int compare_entries(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, uint16_t len)
{
    const int c = std::memcmp(a, b, len);
    if (c != 0) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// The descent of t4seek: from the root to the leaf, searching each level.
// The leaf search's result (0 or 2), or -1.
int16_t seek_down(TAG4* tag, const uint8_t* key, uint16_t len)
{
    for (;;)
    {
        int16_t rc = t4up_to_root(tag);
        if (rc < 0) return -1;
        while (rc != 2)
        {
            B4BLOCK* block = t4block(tag);
            const int16_t found = b4seek(block, key, len);
            if (b4leaf(block)) return found;
            rc = t4down(tag);
            if (rc < 0) return -1;
        }
        if (t4out_of_date(tag) < 0) return -1;
    }
}

// Descends to the first (last) key in stored order.
int16_t descend_end_op(TAG4* tag, bool last)
{
    for (;;)
    {
        if (error_pending(tag)) return -1;
        int16_t rc = t4up_to_root(tag);
        if (rc < 0) return -1;
        while (rc == 0)
        {
            B4BLOCK* block = t4block(tag);
            if (!b4leaf(block))
            {
                if (last)
                    b4go(block, b4num_keys(block) - 1);
                else
                    b4top(block);
            }
            rc = t4down(tag);
            if (rc < 0) return -1;
        }
        if (rc == 2)
        {
            if (t4out_of_date(tag) < 0) return -1;
            continue;
        }
        B4BLOCK* leaf = t4block(tag);
        b4top(leaf);
        if (last && b4num_keys(leaf) > 0)
        {
            // After the last key the offset of the lowest stored byte is the
            // start of the last key's bytes.
            b4go_eof(leaf);
            leaf->key_on--;
            leaf->cur_trail = x4trail_cnt(leaf, leaf->key_on);
        }
        return 0;
    }
}

int16_t descend_end(TAG4* tag, bool last)
{
    op_enter(tag);
    return op_leave(tag, descend_end_op(tag, last));
}

int32_t skip_op(TAG4* tag, int32_t n);
int16_t seek_op(TAG4* tag, const void* key_in, int16_t len);
int16_t go2_op(TAG4* tag, const uint8_t* key, int32_t recno);

} // namespace

// ---- the path -----------------------------------------------------------------------

int16_t t4down(TAG4* tag)
{
    if (error_pending(tag)) return -1;
    INDEX4* index = tag->index;
    B4BLOCK* parent = t4block(tag);
    int32_t pos;
    if (parent != nullptr)
    {
        if (b4leaf(parent)) return 1;
        const int16_t count = b4num_keys(parent);
        if (parent->key_on >= count) parent->key_on = static_cast<int16_t>(count - 1);
        if (parent->key_on < 0) parent->key_on = 0;
        pos = child_of(parent);
        if (tag->blocks.n_link >= depth_max)
        {
            if (i4lock_test(index)) corrupt(index, "branch blocks lead round in a loop");
            return 2;
        }
    }
    else
    {
        if (tag->header.root <= 0)
        {
            uint8_t root[4];
            if (file4read_all(&index->file, tag->header_pos, root, 4) != 0) return -1;
            tag->header.root = static_cast<int32_t>(x4get32(root));
        }
        pos = tag->header.root;
    }

    B4BLOCK* block = static_cast<B4BLOCK*>(l4pop(&tag->saved));
    const bool fresh = block == nullptr;
    if (fresh)
    {
        block = b4alloc(tag, -1);
        if (block == nullptr) return -1;
    }
    l4add(&tag->blocks, block);
    if (fresh || block->file_pos != pos)
    {
        if (!fresh && b4flush(block) < 0) return -1;
        const int16_t rc = i4read_block(&index->file, pos, parent, block);
        if (rc != 0)
        {
            l4remove(&tag->blocks, block);
            block->file_pos = -1;
            l4add(&tag->saved, block);
            if (rc < 0) return -1;
            tag->failed_pos = pos;
            // A root that is no block at all is read again from the header
            // before the next descent.
            if (parent == nullptr) tag->header.root = -1;
            return 2;
        }
        block->file_pos = pos;
        block->built_on = -1;
        // The path has left the previous one: the rest of it is not reused.
        for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(&tag->saved)); b != nullptr;
             b = static_cast<B4BLOCK*>(l4next(&tag->saved, b)))
        {
            if (b4flush(b) < 0) return -1;
            b->file_pos = -1;
        }
    }
    b4top(block);
    return 0;
}

int16_t t4up(TAG4* tag)
{
    B4BLOCK* block = static_cast<B4BLOCK*>(l4pop(&tag->blocks));
    if (block == nullptr) return 1;
    l4add(&tag->saved, block);
    return 0;
}

int16_t t4up_to_root(TAG4* tag)
{
    while (t4up(tag) == 0)
    {
    }
    return t4down(tag);
}

// ---- first and last key ---------------------------------------------------------------

int16_t t4rl_top(TAG4* tag)
{
    return descend_end(tag, false);
}

int16_t t4rl_bottom(TAG4* tag)
{
    return descend_end(tag, true);
}

int16_t t4top(TAG4* tag)
{
    if (error_pending(tag)) return -1;
    return tag->descending ? t4rl_bottom(tag) : t4rl_top(tag);
}

int16_t t4bottom(TAG4* tag)
{
    if (error_pending(tag)) return -1;
    return tag->descending ? t4rl_top(tag) : t4rl_bottom(tag);
}

int16_t t4go_eof(TAG4* tag)
{
    // The end is after the last key in stored order, in either direction.
    const int16_t rc = t4rl_bottom(tag);
    if (rc != 0) return rc;
    B4BLOCK* leaf = t4block(tag);
    if (b4num_keys(leaf) > 0) b4go_eof(leaf);
    return 0;
}

uint8_t* t4key_data(TAG4* tag)
{
    B4BLOCK* block = t4block(tag);
    if (block == nullptr) return nullptr;
    return b4key(block, block->key_on);
}

uint8_t* t4key(TAG4* tag)
{
    if (t4eof(tag)) return nullptr;
    return t4key_data(tag) + 4;
}

// ---- skipping -----------------------------------------------------------------------

int32_t t4skip(TAG4* tag, int32_t n)
{
    if (error_pending(tag)) return -n;
    tag->hub->opt_activity |= opt4act_tag_skip;
    op_enter(tag);
    return op_leave(tag, skip_op(tag, n));
}

namespace
{

int32_t skip_op(TAG4* tag, int32_t n)
{
    HUB4* hub = tag->hub;
    INDEX4* index = tag->index;
    const uint16_t key_len = tag->header.key_len;
    if (t4block(tag) == nullptr && t4top(tag) < 0) return -n;

    int32_t remaining = n;
    for (;;)
    {
        if (error_pending(tag)) return -n;
        B4BLOCK* block = t4block(tag);
        remaining -= b4skip(block, remaining);
        if (remaining == 0) return n;
        const bool forward = remaining > 0;
        const int32_t neighbour = forward ? b4right(block) : b4left(block);
        if (neighbour == -1)
        {
            const uint16_t cur_dup = block->cur_dup;
            if ((forward ? t4rl_bottom(tag) : t4rl_top(tag)) < 0) return -n;
            t4block(tag)->cur_dup = cur_dup;
            return n - remaining;
        }
        if (b4flush(block) < 0) return -n;

        // The entry being left, to check the neighbour against and to find
        // the place again if the neighbour cannot be used.
        const int16_t count = b4num_keys(block);
        SAVED4KEY leaving{};
        const bool have_leaving = count > 0;
        if (have_leaving)
        {
            const uint8_t* entry = b4key(block, forward ? static_cast<int16_t>(count - 1) : 0);
            std::memcpy(&leaving.rec_no, entry, 4);
            std::memcpy(leaving.value, entry + 4, key_len);
            hub->saved_key = leaving;
        }
        const int32_t from = block->file_pos;

        int16_t rc = i4read_block(&index->file, neighbour, nullptr, block);
        if (rc < 0) return -n;
        if (rc == 0)
        {
            // The neighbour must be a leaf that links back and whose keys
            // continue the order; anything else is a change under way or a
            // damaged file (and a loop of links could never end).
            const int16_t nb_count = b4num_keys(block);
            bool sound =
                b4leaf(block) && nb_count > 0 && (forward ? b4left(block) : b4right(block)) == from;
            if (sound && have_leaving)
            {
                const int16_t at = forward ? 0 : static_cast<int16_t>(nb_count - 1);
                const uint8_t* entry = b4key(block, at);
                uint32_t recno;
                std::memcpy(&recno, entry, 4);
                const int c = compare_entries(entry + 4, recno, leaving.value,
                                              static_cast<uint32_t>(leaving.rec_no), key_len);
                sound = forward ? c > 0 : c < 0;
            }
            if (!sound)
            {
                block->file_pos = -1;
                block->built_on = -1;
                rc = 1;
                if (i4lock_test(index)) corrupt(index, "leaf links out of order");
            }
        }
        if (rc == 1)
        {
            tag->failed_pos = neighbour;
            if (t4out_of_date(tag) < 0) return -n;
            if (!have_leaving)
            {
                if (t4top(tag) < 0) return -n;
                continue;
            }
            const int16_t found = t4go(tag, leaving.value, leaving.rec_no);
            if (found < 0 || error_pending(tag)) return -n;
            // The entry left has gone meanwhile: its successor is one step on.
            if (found != 0 && forward) remaining--;
            if (remaining == 0) return n;
            continue;
        }
        block->file_pos = neighbour;
        block->built_on = -1;
        b4top(block);
        if (forward)
            remaining--;
        else
            remaining += b4num_keys(block);
    }
}

} // namespace

int32_t t4dskip(TAG4* tag, int32_t n)
{
    return tag->descending ? -t4skip(tag, -n) : t4skip(tag, n);
}

int32_t t4count(TAG4* tag)
{
    if (t4rl_top(tag) < 0) return -1;
    if (t4eof(tag)) return 0;
    const int32_t moved = t4skip(tag, INT32_MAX);
    if (error_pending(tag)) return -1;
    return moved + 1;
}

// ---- seeking ---------------------------------------------------------------------------

int16_t t4seek(TAG4* tag, const void* key_in, int16_t len)
{
    if (error_pending(tag)) return -1;
    if (t4usable(tag) != 0) return -1; // its key form is not known
    tag->hub->opt_activity |= opt4act_seek;
    op_enter(tag);
    return op_leave(tag, seek_op(tag, key_in, len));
}

namespace
{

int16_t seek_op(TAG4* tag, const void* key_in, int16_t len)
{
    const uint16_t key_len = tag->header.key_len;
    if (len > static_cast<int16_t>(key_len)) len = static_cast<int16_t>(key_len);
    if (len < 0) len = 0;
    const uint8_t* key = static_cast<const uint8_t*>(key_in);
    uint8_t search[key4max_len];
    if (len > 0) std::memcpy(search, key, static_cast<size_t>(len));
    const uint16_t n = static_cast<uint16_t>(len);

    // A descending tag seeks the key raised by one (its last byte that is not
    // 0xFF raised, the 0xFF bytes after it carried to 0x00), and steps back:
    // the largest key not above the search key.
    bool raised = false;
    if (tag->descending)
    {
        int32_t i = n - 1;
        while (i >= 0 && search[i] == 0xFF)
            i--;
        if (i >= 0)
        {
            search[i]++;
            std::memset(search + i + 1, 0, static_cast<size_t>(n - i - 1));
            raised = true;
        }
    }

    int16_t rc = seek_down(tag, search, n);
    if (rc < 0) return -1;
    if (!tag->descending)
    {
        B4BLOCK* leaf = t4block(tag);
        if (rc != 0 && b4num_keys(leaf) > 0 && leaf->key_on >= b4num_keys(leaf) &&
            b4right(leaf) != -1)
        {
            // The branch above led to a leaf that ends below the key: the
            // next key is the first of the following leaf.
            if (t4skip(tag, 1) != 1 || error_pending(tag)) return error_pending(tag) ? -1 : rc;
            if (n == 0 || std::memcmp(t4key(tag), key, n) == 0) rc = 0;
        }
        return rc;
    }

    if (!raised)
    {
        // Every byte 0xFF (or no bytes): no key is above it, so the tag's
        // first key in its own order is the answer.
        if (t4top(tag) < 0) return -1;
        if (t4eof(tag)) return r4eof;
        return rc == 0 ? 0 : r4not_found;
    }
    B4BLOCK* leaf = t4block(tag);
    if (b4num_keys(leaf) == 0)
    {
        b4go_eof(leaf);
        return r4eof;
    }
    const bool at_first = leaf->key_on == 0;
    const int32_t moved = t4skip(tag, -1);
    if (error_pending(tag)) return -1;
    if (moved == 0)
    {
        b4go_eof(t4block(tag));
        return r4eof;
    }
    if (at_first)
    {
        // Rebuild the whole path down to the entry now current.
        SAVED4KEY here{};
        const uint8_t* entry = t4key_data(tag);
        std::memcpy(&here.rec_no, entry, 4);
        std::memcpy(here.value, entry + 4, key_len);
        if (t4go(tag, here.value, here.rec_no) < 0) return -1;
    }
    // A damaged tree can leave the path past its keys on the way back.
    const uint8_t* found = t4key(tag);
    if (found == nullptr) return r4eof;
    return (n == 0 || std::memcmp(found, key, n) == 0) ? 0 : r4not_found;
}

} // namespace

int16_t t4go(TAG4* tag, const uint8_t* key, int32_t recno)
{
    const uint16_t descending = tag->descending;
    tag->descending = 0;
    const int16_t rc = t4go2(tag, key, recno);
    tag->descending = descending;
    return rc;
}

int16_t t4go2(TAG4* tag, const uint8_t* key, int32_t recno)
{
    if (error_pending(tag)) return -1;
    op_enter(tag);
    return op_leave(tag, go2_op(tag, key, recno));
}

namespace
{

int16_t go2_op(TAG4* tag, const uint8_t* key, int32_t recno)
{
    const uint16_t key_len = tag->header.key_len;
    const uint32_t wanted = static_cast<uint32_t>(recno);
    uint8_t recno_hi[4];
    x4put32_be(recno_hi, wanted);
    uint8_t target[key4max_len];
    std::memcpy(target, key, key_len);

    for (;;)
    {
        int16_t rc = t4up_to_root(tag);
        if (rc < 0) return -1;
        while (rc != 2)
        {
            B4BLOCK* block = t4block(tag);
            if (!b4leaf(block))
            {
                const int16_t found = b4r_brseek(block, target, key_len, recno_hi);
                if (found == 0 && t4unique(tag) &&
                    static_cast<uint32_t>(b4recno(block, block->key_on)) != wanted)
                    return r4found_other;
                rc = t4down(tag);
                if (rc < 0) return -1;
                continue;
            }
            if (b4seek(block, target, key_len) != 0) return r4not_found;
            bool stepped = false;
            int32_t on_leaf = block->file_pos;
            for (;;)
            {
                block = t4block(tag);
                // The entry found is the key; within a leaf an entry equal to
                // the one before stores no bytes and no fewer trailing pad
                // bytes; the first entry of the next leaf is compared whole.
                const int16_t j = block->key_on;
                bool same;
                if (!stepped)
                    same = true;
                else if (block->file_pos == on_leaf && j > 0)
                {
                    const uint16_t trail = x4trail_cnt(block, j);
                    same = x4dup_cnt(block, j) + trail == key_len &&
                           x4trail_cnt(block, static_cast<int16_t>(j - 1)) >= trail;
                }
                else
                    same = std::memcmp(b4key_key(block, j), target, key_len) == 0;
                on_leaf = block->file_pos;
                const uint32_t at = static_cast<uint32_t>(b4recno(block, block->key_on));
                if (same && at == wanted) return 0;
                if (!same || at > wanted) break;
                stepped = true;
                // The next entry of the same leaf is a step within the block;
                // only leaving the leaf needs the tag's skip (and its path).
                if (!tag->descending && block->key_on + 1 < b4num_keys(block))
                {
                    b4skip(block, 1);
                    continue;
                }
                const int32_t moved = t4skip(tag, 1);
                if (error_pending(tag)) return -1;
                if (moved == 0)
                {
                    b4go_eof(t4block(tag));
                    return r4found_other;
                }
            }
            // The duplicate count the entry (key, recno) gets where it belongs.
            if (block->key_on == 0)
                block->cur_dup = 0;
            else if (stepped)
                block->cur_dup =
                    static_cast<uint16_t>(key_len - b4calc_blanks(target, key_len, tag->pad));
            else
                block->cur_dup = x4dup_cnt(block, block->key_on);
            return r4found_other;
        }
        if (t4out_of_date(tag) < 0) return -1;
    }
}

} // namespace

// ---- writing back and dropping blocks ------------------------------------------------------

int16_t t4update(TAG4* tag)
{
    if (error_pending(tag)) return -1;
    for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(&tag->saved)); b != nullptr;
         b = static_cast<B4BLOCK*>(l4next(&tag->saved, b)))
        if (b4flush(b) < 0) return -1;
    for (B4BLOCK* b = static_cast<B4BLOCK*>(l4first(&tag->blocks)); b != nullptr;
         b = static_cast<B4BLOCK*>(l4next(&tag->blocks, b)))
        if (b4flush(b) < 0) return -1;
    if (tag->root_changed)
    {
        uint8_t root[4];
        x4put32(root, static_cast<uint32_t>(tag->header.root));
        if (i4write(tag->index, tag->header_pos, root, 4) < 0) return -1;
        tag->root_changed = 0;
    }
    return 0;
}

int16_t t4free_saved(TAG4* tag)
{
    int16_t rc = t4update(tag);
    // The blocks go back to the pool also when writing failed (the failure
    // is reported and returned), so that nothing is left behind.
    while (B4BLOCK* b = static_cast<B4BLOCK*>(l4pop(&tag->saved)))
    {
        if (b->changed && !error_pending(tag) && b4flush(b) < 0) rc = -1;
        b4free(b);
    }
    return rc < 0 ? -1 : 0;
}

int16_t t4free_all(TAG4* tag)
{
    while (t4up(tag) == 0)
    {
    }
    return t4free_saved(tag);
}

int16_t t4out_of_date(TAG4* tag)
{
    INDEX4* index = tag->index;
    if (!error_pending(tag))
    {
        if (i4lock_test(index))
            corrupt(index, tag->alias);
        else if (++tag->retries > t4retry_max)
        {
            // Named, so that the damage can be found: the tag and the block.
            char what[80];
            if (tag->failed_pos > 0)
                std::snprintf(what, sizeof what, "tag %s: block %ld keeps failing its checks",
                              tag->alias, static_cast<long>(tag->failed_pos));
            else
                std::snprintf(what, sizeof what, "tag %s: blocks keep failing their checks",
                              tag->alias);
            corrupt(index, what);
        }
    }
    if (error_pending(tag))
    {
        t4free_all(tag);
        return -1;
    }
    // Give the other program time to finish what it writes, then start again
    // from the root as the header now gives it.
    u4delay_sec();
    file4refresh(&index->file);
    tag->header.root = -1;
    return t4free_all(tag);
}

int16_t t4expr_key(TAG4* tag, uint8_t** result)
{
    if (t4usable(tag) != 0) return -1;
    char* key = nullptr;
    const int16_t len = expr4key(tag->expr, &key);
    *result = reinterpret_cast<uint8_t*>(key);
    return len;
}
