// r4build.cpp: one whole-file build of an index file (R4BUILD, steps in
// r4internal.h; the file layout, the rebuild mark and the journal in
// reindex4.h). The keys of every tag are collected in one pass over the data
// file, each into a sort of its own; then the file is written from position
// 0 through one sequential writer: the header area, the directory's tree and
// each tag's tree, bottom up. A tree is built level by level as its keys
// arrive: a leaf is filled with the block encoder (b4build_leaf_add) until a
// key does not fit; it is then written and its last key goes up as an entry
// of the branch one level up, which is written in turn when full. Each level
// remembers the position of its last block: a block is written with its
// right link naming the block just after it, and when another level's block
// came in between, that link is corrected in place (in the writer's buffer
// while the block is still there), so every level ends up linked left to
// right, -1 at both ends.
#include "engine/index/r4internal.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int16_t max_levels = 32; // branches hold 2 entries at least: 2^32 leaves
constexpr uint16_t dir_key_len = 10;
constexpr uint16_t expr_text_max = 255;
constexpr int32_t progress_step = 65536;

R4PROGRESS_FN progress_fn = nullptr;
void* progress_user = nullptr;

int32_t round_block(int64_t pos)
{
    return static_cast<int32_t>((pos + i4block_size - 1) / i4block_size * i4block_size);
}

int32_t header_area(const R4BUILD* build)
{
    return build->compound ? i4header_size * (build->count + 1) : i4header_size;
}

bool name_ok(const char* name)
{
    const size_t n = std::strlen(name);
    if (n == 0 || n > 10) return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
    for (size_t i = 1; i < n; ++i)
        if (!u4name_char(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

int16_t refuse(R4BUILD* build, const char* name, const char* why)
{
    return e4describe(build->hub, e4parm, "Creating Tag", name, why);
}

// The key length, pad byte and type of a tag from its key expression.
int16_t key_layout(R4BUILD* build, R4TAG* t, int16_t check)
{
    const int16_t type = static_cast<int16_t>(expr4type(t->expr));
    switch (type)
    {
    case 'C':
        t->type = 'C';
        t->pad = ' ';
        break;
    case 'N':
    case 'n':
    case 't': // date-time: an 8-byte number key
        t->type = 'N';
        t->pad = 0;
        break;
    case 'D':
    case 'd':
        t->type = 'D';
        t->pad = 0;
        break;
    case 'L':
        t->type = 'L';
        t->pad = 0;
        break;
    default:
        if (check) return refuse(build, t->name, "Key expression of a type no tag can hold");
        return e4(build->hub, e4info, "Invalid key type in index file");
    }
    const int16_t len = expr4key_len(t->expr);
    if (len < 0) return -1;
    if (len == 0 || (check && len > key4max_len))
        return refuse(build, t->name, "Key length not between 1 and 240 bytes");
    t->key_len = static_cast<uint16_t>(len > key4max_len ? key4max_len : len);
    return 0;
}

R4TAG* new_tag(R4BUILD* build)
{
    if (build->count == build->capacity)
    {
        const int16_t capacity =
            static_cast<int16_t>(build->capacity == 0 ? 8 : build->capacity * 2);
        R4TAG* grown = static_cast<R4TAG*>(std::calloc(capacity, sizeof(R4TAG)));
        if (grown == nullptr)
        {
            e4(build->hub, e4memory, nullptr);
            return nullptr;
        }
        if (build->tags != nullptr) std::memcpy(grown, build->tags, build->count * sizeof(R4TAG));
        std::free(build->tags);
        build->tags = grown;
        build->capacity = capacity;
    }
    R4TAG* t = &build->tags[build->count];
    std::memset(t, 0, sizeof *t);
    t->sort.spool_file.handle = -1;
    return t;
}

// Puts the tags in name order, the directory's order.
void sort_tags(R4BUILD* build)
{
    std::sort(build->tags, build->tags + build->count,
              [](const R4TAG& a, const R4TAG& b) { return std::strcmp(a.name, b.name) < 0; });
}

// ---- the header area ----------------------------------------------------------

// Header bytes 0..15.
void put_header16(uint8_t* h, int32_t root, uint32_t version, uint16_t key_len, uint8_t options,
                  uint8_t signature)
{
    x4put32(h, static_cast<uint32_t>(root));
    x4put32(h + 4, 0);
    x4put32_be(h + 8, version);
    x4put16(h + 12, key_len);
    h[14] = options;
    h[15] = signature;
}

// A tag header's texts and words: key expression and filter each followed by
// a NUL, their lengths counting the NUL (as other programs write them: word
// 504 is the filter's offset in the pool, 506 its length, 1 without a filter).
void put_tag_texts(uint8_t* h, const R4TAG* t)
{
    const uint16_t e = static_cast<uint16_t>(std::strlen(t->expr_text) + 1);
    const uint16_t f = static_cast<uint16_t>(std::strlen(t->filter_text) + 1);
    x4put16(h + 502, t->descending);
    x4put16(h + 504, e);
    x4put16(h + 506, f);
    x4put16(h + 508, 0);
    x4put16(h + 510, e);
    std::memcpy(h + 512, t->expr_text, e);
    std::memcpy(h + 512 + e, t->filter_text, f);
}

void put_mark(uint8_t* h, const R4BUILD* build)
{
    x4put32(h, 0);
    std::memcpy(h + 16, r4mark_magic, 8);
    x4put32(h + 24, static_cast<uint32_t>(build->journal_pos));
    x4put32(h + 28, static_cast<uint32_t>(build->journal_len));
}

// ---- the tree writer ----------------------------------------------------------

struct LEVEL
{
    uint8_t image[i4block_size];
    B4LEAF_BUILD leaf;             // level 0
    B4BRANCH_BUILD branch;         // levels above
    int32_t prev_pos;              // the level's last block written; -1 none
    uint8_t last_key[key4max_len]; // last key of the block being filled
    uint32_t last_rec;             // and its record number
};

// A tree being written: to the index file through the build's writer, or,
// for a tag built on a thread of its own, into memory (`mem`), its blocks at
// positions counted from 0 that are moved to their place when the tree is
// written out (relocate); a failure there is kept in `failure` with its text,
// not reported, since only the thread that owns the HUB4 reports.
struct TREE
{
    R4BUILD* build;
    uint16_t key_len;
    B4LEAF_FORMAT fmt;
    uint8_t pad;
    int16_t top;      // highest level in use
    uint8_t* mem;     // none: the blocks go to the file
    int64_t mem_room; // bytes mem holds
    int32_t mem_pos;  // position of the next block in mem
    int16_t failure;  // in memory: the code of the failure met, 0 none
    const char* why;  // and its text
    LEVEL levels[max_levels];
};

// A failure of the tree writer: reported, or kept when the tree is in memory.
int16_t tree_fail(TREE* tree, int16_t code, const char* why)
{
    if (tree->mem == nullptr)
        return e4describe(tree->build->hub, code, why, tree->build->file->name);
    if (tree->failure == 0)
    {
        tree->failure = code;
        tree->why = why;
    }
    return -1;
}

// Sets the right link of the block at block_pos, in the writer's buffer while
// the block is still there, else on disk.
int16_t patch_right(R4BUILD* build, int32_t block_pos, int32_t right)
{
    uint8_t bytes[4];
    x4put32(bytes, static_cast<uint32_t>(right));
    const int32_t at = block_pos + 8;
    FILE4SEQ_WRITE* w = &build->writer;
    if (w->buffer != nullptr && at >= w->pos)
    {
        std::memcpy(w->buffer + (at - w->pos), bytes, sizeof bytes);
        return 0;
    }
    return file4write(build->file, at, bytes, sizeof bytes) < 0 ? -1 : 0;
}

// Writes the block being filled at level L. Returns its position, or -1.
int32_t emit(TREE* tree, int16_t level, bool last, bool root)
{
    R4BUILD* build = tree->build;
    LEVEL* lv = &tree->levels[level];
    const bool in_memory = tree->mem != nullptr;
    int32_t& next = in_memory ? tree->mem_pos : build->next_pos;
    if (in_memory && next > tree->mem_room - i4block_size)
        return tree_fail(tree, e4index, "Index tree larger than its bound");
    const int32_t pos = next;
    next += i4block_size;
    const uint16_t attribute = static_cast<uint16_t>((level == 0 ? 2 : 0) | (root ? 1 : 0));
    b4build_finish(lv->image, attribute, lv->prev_pos, last ? -1 : pos + i4block_size);
    if (lv->prev_pos >= 0 && lv->prev_pos + i4block_size != pos)
    {
        if (in_memory)
            x4put32(tree->mem + lv->prev_pos + 8, static_cast<uint32_t>(pos));
        else if (patch_right(build, lv->prev_pos, pos) < 0)
            return -1;
    }
    if (in_memory)
        std::memcpy(tree->mem + pos, lv->image, i4block_size);
    else
    {
        if (file4seq_write(&build->writer, lv->image, i4block_size) < 0) return -1;
        ++build->progress.blocks;
    }
    lv->prev_pos = pos;
    return pos;
}

// The blocks of a tree written in memory from position 0, moved to `offset`:
// every link and every branch's child positions.
void relocate(uint8_t* mem, int32_t bytes, int32_t offset, uint16_t key_len)
{
    for (int32_t at = 0; at < bytes; at += i4block_size)
    {
        uint8_t* b = mem + at;
        for (const int link : {4, 8})
        {
            const uint32_t to = x4get32(b + link);
            if (to != 0xFFFFFFFFu) x4put32(b + link, to + static_cast<uint32_t>(offset));
        }
        if ((x4get16(b) & 2) != 0) continue; // a leaf: no children
        const uint16_t count = x4get16(b + 2);
        for (uint16_t e = 0; e < count; ++e)
        {
            uint8_t* child = b + b4branch_start + e * (key_len + 8u) + key_len + 4;
            x4put32_be(child, x4get32_be(child) + static_cast<uint32_t>(offset));
        }
    }
}

void start_level(TREE* tree, int16_t level)
{
    LEVEL* lv = &tree->levels[level];
    if (level == 0)
        b4build_leaf_start(&lv->leaf, lv->image, &tree->fmt, tree->key_len, tree->pad);
    else
        b4build_branch_start(&lv->branch, lv->image, tree->key_len);
}

// Adds the entry of a block written at level - 1 to the branch at level.
int16_t add_branch(TREE* tree, int16_t level, const uint8_t* key, uint32_t rec, int32_t child)
{
    if (level >= max_levels) return tree_fail(tree, e4index, "Index tree too deep");
    LEVEL* lv = &tree->levels[level];
    if (level > tree->top)
    {
        tree->top = level;
        lv->prev_pos = -1;
        start_level(tree, level);
    }
    if (b4build_branch_add(&lv->branch, key, rec, child) == 1)
    {
        const int32_t pos = emit(tree, level, false, false);
        if (pos < 0) return -1;
        if (add_branch(tree, static_cast<int16_t>(level + 1), lv->last_key, lv->last_rec, pos) < 0)
            return -1;
        start_level(tree, level);
        b4build_branch_add(&lv->branch, key, rec, child);
    }
    std::memcpy(lv->last_key, key, tree->key_len);
    lv->last_rec = rec;
    return 0;
}

void tree_start(TREE* tree, R4BUILD* build, uint16_t key_len, uint8_t pad, uint32_t max_rec)
{
    tree->build = build;
    tree->key_len = key_len;
    tree->pad = pad;
    tree->top = 0;
    b4format_rebuild(&tree->fmt, key_len, max_rec);
    tree->levels[0].prev_pos = -1;
    start_level(tree, 0);
}

int16_t tree_add(TREE* tree, const uint8_t* key, uint32_t rec)
{
    LEVEL* lv = &tree->levels[0];
    int16_t rc = b4build_leaf_add(&lv->leaf, key, rec);
    if (rc == 1)
    {
        const int32_t pos = emit(tree, 0, false, false);
        if (pos < 0) return -1;
        if (add_branch(tree, 1, lv->last_key, lv->last_rec, pos) < 0) return -1;
        start_level(tree, 0);
        rc = b4build_leaf_add(&lv->leaf, key, rec);
    }
    if (rc != 0) return tree_fail(tree, e4index, "Record number too large for the leaf");
    std::memcpy(lv->last_key, key, tree->key_len);
    lv->last_rec = rec;
    return 0;
}

// Writes what remains, bottom up; the root's position, or -1.
int32_t tree_finish(TREE* tree)
{
    for (int16_t level = 0;; ++level)
    {
        const bool root = level == tree->top;
        const int32_t pos = emit(tree, level, true, root);
        if (pos < 0) return -1;
        if (root) return pos;
        LEVEL* lv = &tree->levels[level];
        if (add_branch(tree, static_cast<int16_t>(level + 1), lv->last_key, lv->last_rec, pos) < 0)
            return -1;
    }
}

// ---- writing the tags ---------------------------------------------------------

int16_t write_directory(R4BUILD* build, TREE* tree)
{
    int32_t max_pos = build->count > 0 ? build->tags[build->count - 1].header_pos : 0;
    tree_start(tree, build, dir_key_len, ' ',
               static_cast<uint32_t>(std::max(build->record_count, max_pos)));
    uint8_t key[dir_key_len];
    for (int16_t i = 0; i < build->count; ++i)
    {
        std::memset(key, ' ', sizeof key);
        std::memcpy(key, build->tags[i].name, std::strlen(build->tags[i].name));
        if (tree_add(tree, key, static_cast<uint32_t>(build->tags[i].header_pos)) < 0) return -1;
    }
    build->dir_root = tree_finish(tree);
    return build->dir_root < 0 ? -1 : 0;
}

// ---- the merges, each on a thread of its own --------------------------------
//
// Taking the keys out of a sort (the merge of its spools) costs about as much
// as building the tree from them, and the trees are written one after the
// other while their sorts are independent: so each tag's sort is merged on a
// thread of its own (sort4detach: it reports nothing and touches no HUB4
// there), into a channel of a few batches of (record number, key) entries
// that the builder empties in order. A merge that fails keeps its failure for
// the builder, which reports it (sort4report); a builder that stops cancels
// every merge. Without a thread, a tag's keys are taken straight out of its
// sort.

constexpr int channel_batches = 4;              // batches a merge may hold ready
constexpr uint32_t channel_batch_bytes = 32768; // bytes of one batch

struct CHANNEL
{
    pthread_mutex_t mutex;
    pthread_cond_t changed; // a batch was published or taken, or the end came
    R4TAG* tag;
    uint8_t* batches[channel_batches]; // entries: record number (4 bytes), then the key
    uint32_t fill[channel_batches];    // entries in each batch
    uint32_t per_batch;                // entries a batch holds
    int head, count;                   // next batch to take; batches ready
    int16_t end;                       // 0 merging; 1 all delivered; -1 the merge failed
    uint8_t cancel;                    // the builder stopped: the merge ends
    uint8_t threaded;                  // a thread merges into this channel
    pthread_t thread;
    // The builder's side: the batch being emptied.
    const uint8_t* taking;
    uint32_t taken, taking_fill;
};

void* merge_main(void* arg)
{
    CHANNEL* c = static_cast<CHANNEL*>(arg);
    R4TAG* t = c->tag;
    const uint32_t entry = 4u + t->key_len;
    int16_t end = 1;
    int slot = 0;
    for (bool more = true; more;)
    {
        pthread_mutex_lock(&c->mutex);
        while (c->count == channel_batches && !c->cancel)
            pthread_cond_wait(&c->changed, &c->mutex);
        const bool cancel = c->cancel;
        pthread_mutex_unlock(&c->mutex);
        if (cancel) break;
        // The slot after the last one published is free now.
        uint8_t* out = c->batches[slot];
        uint32_t n = 0;
        while (n < c->per_batch)
        {
            int32_t rec;
            char* key;
            const int16_t rc = sort4get(&t->sort, &rec, &key, nullptr);
            if (rc != 0)
            {
                end = rc < 0 ? -1 : 1;
                more = false;
                break;
            }
            std::memcpy(out + n * entry, &rec, 4);
            std::memcpy(out + n * entry + 4, key, t->key_len);
            ++n;
        }
        pthread_mutex_lock(&c->mutex);
        c->fill[slot] = n;
        ++c->count;
        if (!more) c->end = end;
        pthread_cond_broadcast(&c->changed);
        pthread_mutex_unlock(&c->mutex);
        slot = (slot + 1) % channel_batches;
    }
    return nullptr;
}

void channel_start(CHANNEL* c, R4TAG* t)
{
    std::memset(c, 0, sizeof *c);
    c->tag = t;
    pthread_mutex_init(&c->mutex, nullptr);
    pthread_cond_init(&c->changed, nullptr);
    c->per_batch = channel_batch_bytes / (4u + t->key_len);
    bool memory = true;
    for (uint8_t*& b : c->batches)
        memory = memory && (b = static_cast<uint8_t*>(std::malloc(channel_batch_bytes))) != nullptr;
    if (!memory) return;
    // Everything the thread reads is set before it starts.
    sort4detach(&t->sort);
    c->threaded = 1;
    if (pthread_create(&c->thread, nullptr, merge_main, c) != 0)
    {
        c->threaded = 0;
        t->sort.detached = 0;
    }
}

// Ends the merge (cancelled unless it ended) and releases the channel.
void channel_stop(CHANNEL* c)
{
    if (c->threaded)
    {
        pthread_mutex_lock(&c->mutex);
        c->cancel = 1;
        pthread_cond_broadcast(&c->changed);
        pthread_mutex_unlock(&c->mutex);
        pthread_join(c->thread, nullptr);
        c->threaded = 0;
        c->tag->sort.detached = 0;
    }
    for (uint8_t*& b : c->batches)
    {
        std::free(b);
        b = nullptr;
    }
    pthread_cond_destroy(&c->changed);
    pthread_mutex_destroy(&c->mutex);
}

// The next (record number, key) of the tag, from its merge's channel or
// straight from its sort: 0 with an entry, 1 at the end, negative on failure
// (reported).
int16_t next_key(CHANNEL* c, int32_t* rec, const uint8_t** key)
{
    R4TAG* t = c->tag;
    if (!c->threaded)
    {
        char* k = nullptr;
        const int16_t rc = sort4get(&t->sort, rec, &k, nullptr);
        *key = reinterpret_cast<const uint8_t*>(k);
        if (rc == 1) t->sorting = 0; // the sort freed itself
        return rc;
    }
    const uint32_t entry = 4u + t->key_len;
    while (c->taking == nullptr || c->taken == c->taking_fill)
    {
        pthread_mutex_lock(&c->mutex);
        if (c->taking != nullptr)
        {
            // The batch emptied goes back to the merge.
            c->head = (c->head + 1) % channel_batches;
            --c->count;
            c->taking = nullptr;
            pthread_cond_broadcast(&c->changed);
        }
        while (c->count == 0 && c->end == 0)
            pthread_cond_wait(&c->changed, &c->mutex);
        const bool ready = c->count > 0;
        if (ready)
        {
            c->taking = c->batches[c->head];
            c->taking_fill = c->fill[c->head];
            c->taken = 0;
        }
        const int16_t end = c->end;
        pthread_mutex_unlock(&c->mutex);
        if (!ready)
        {
            if (end == 1) return 1;
            sort4report(&t->sort);
            return -1;
        }
    }
    const uint8_t* e = c->taking + c->taken * entry;
    std::memcpy(rec, e, 4);
    *key = e + 4;
    ++c->taken;
    return 0;
}

// Writes the tree of tag t from its keys: those of its merge's channel
// (channel set: the thread that owns the HUB4, progress reported), or
// straight from its detached sort into the tree's memory (a thread of its
// own: nothing reported, failures kept, `cancel` looked at as it goes).
int16_t write_tag(R4BUILD* build, CHANNEL* channel, R4TAG* t, TREE* tree,
                  const std::atomic<bool>* cancel = nullptr)
{
    tree_start(tree, build, t->key_len, t->pad, static_cast<uint32_t>(build->record_count));
    const bool unique = (t->options & i4opt_unique) != 0;
    uint8_t prev[key4max_len];
    bool have_prev = false;
    for (uint32_t n = 1;; ++n)
    {
        int32_t rec = 0;
        const uint8_t* k = nullptr;
        int16_t rc = 0;
        if (channel != nullptr)
            rc = next_key(channel, &rec, &k);
        else
        {
            char* key = nullptr;
            rc = sort4get(&t->sort, &rec, &key, nullptr);
            k = reinterpret_cast<const uint8_t*>(key);
            if ((n & (progress_step - 1)) == 0 && cancel->load(std::memory_order_relaxed))
                return -1;
        }
        if (rc < 0) return -1;
        if (rc == 1) break;
        if (channel != nullptr)
        {
            ++build->progress.keys_sorted;
            if ((build->progress.keys_sorted & (progress_step - 1)) == 0) r4progress_report(build);
        }
        if (unique && have_prev && std::memcmp(prev, k, t->key_len) == 0)
        {
            if (t->unique_error == r4unique) return r4unique;
            if (t->unique_error == e4unique)
            {
                if (channel == nullptr) return tree_fail(tree, e4unique, nullptr);
                return e4describe(build->hub, e4unique, "Creating Tag", t->name);
            }
            continue;
        }
        if (tree_add(tree, k, static_cast<uint32_t>(rec)) < 0) return -1;
        if (unique)
        {
            std::memcpy(prev, k, t->key_len);
            have_prev = true;
        }
    }
    t->root = tree_finish(tree);
    return t->root < 0 ? -1 : 0;
}

// An upper bound of the blocks a tag of `keys` keys takes: leaves holding the
// fewest keys a leaf can hold (no byte shared or trailing), full branches.
int64_t blocks_bound(int64_t keys, uint16_t key_len, uint32_t max_rec)
{
    B4LEAF_FORMAT fmt;
    b4format_rebuild(&fmt, key_len, max_rec);
    const int64_t per_leaf = b4leaf_area / (fmt.info_len + key_len);
    const int64_t per_branch = b4branch_area / (key_len + 8);
    int64_t level = keys == 0 ? 1 : (keys + per_leaf - 1) / per_leaf;
    int64_t total = level;
    while (level > 1)
    {
        level = (level + per_branch - 1) / per_branch;
        total += level;
    }
    return total;
}

// ---- trees built side by side ---------------------------------------------
//
// The first tag's tree is written straight to the file while its sort is
// merged on a thread (its channel); every further tag, while there are
// cores for it, is merged and built on a thread of its own into memory (as
// much as its tree can take at most, blocks_bound), and written out in its
// turn, moved to where the trees before it end. The bytes are those of one
// tree after the other: a tree's blocks depend only on its keys and on
// where it starts. A tag that gets no thread or no memory goes through a
// channel as the first does.

int16_t build_threads = 0; // r4build_threads_set: 0 as many as cores

int16_t cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<int16_t>(n < 1 ? 1 : (n > 256 ? 256 : n));
}

struct WORKER
{
    R4BUILD* build;
    R4TAG* tag;
    TREE* tree; // in memory
    const std::atomic<bool>* cancel;
    pthread_t thread;
    uint8_t running; // the thread is started and not yet joined
    int16_t rc;      // write_tag's result
};

void* worker_main(void* arg)
{
    WORKER* w = static_cast<WORKER*>(arg);
    w->rc = write_tag(w->build, nullptr, w->tag, w->tree, w->cancel);
    return nullptr;
}

// Starts a worker for tag t; false (nothing started) without memory or thread.
bool worker_start(WORKER* w, R4BUILD* build, R4TAG* t, const std::atomic<bool>* cancel)
{
    std::memset(w, 0, sizeof *w);
    const int64_t room =
        blocks_bound(t->key_count, t->key_len, static_cast<uint32_t>(build->record_count)) *
        i4block_size;
    if (room > 0x7FFFFFFF - i4block_size) return false;
    w->tree = static_cast<TREE*>(std::calloc(1, sizeof(TREE)));
    uint8_t* mem = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(room)));
    if (w->tree == nullptr || mem == nullptr)
    {
        std::free(w->tree);
        std::free(mem);
        w->tree = nullptr;
        return false;
    }
    w->tree->mem = mem;
    w->tree->mem_room = room;
    w->build = build;
    w->tag = t;
    w->cancel = cancel;
    sort4detach(&t->sort);
    if (pthread_create(&w->thread, nullptr, worker_main, w) != 0)
    {
        t->sort.detached = 0;
        std::free(mem);
        std::free(w->tree);
        w->tree = nullptr;
        return false;
    }
    w->running = 1;
    return true;
}

void worker_join(WORKER* w)
{
    if (!w->running) return;
    pthread_join(w->thread, nullptr);
    w->running = 0;
    w->tag->sort.detached = 0;
}

void worker_free(WORKER* w)
{
    worker_join(w);
    if (w->tree != nullptr) std::free(w->tree->mem);
    std::free(w->tree);
    w->tree = nullptr;
}

// Waits for a worker's tree and writes it where the file has got to. 0, 20
// or negative (reported here).
int16_t worker_write(R4BUILD* build, WORKER* w)
{
    worker_join(w);
    R4TAG* t = w->tag;
    TREE* tree = w->tree;
    HUB4* hub = build->hub;
    if (w->rc > 0) return w->rc;
    if (w->rc < 0)
    {
        if (t->sort.failure != 0) return sort4report(&t->sort);
        if (tree->failure == e4unique) return e4describe(hub, e4unique, "Creating Tag", t->name);
        return e4describe(hub, tree->failure != 0 ? tree->failure : e4info,
                          tree->why != nullptr ? tree->why : "Index build stopped",
                          build->file->name);
    }
    const int32_t offset = build->next_pos;
    relocate(tree->mem, tree->mem_pos, offset, t->key_len);
    t->root += offset;
    for (int32_t at = 0; at < tree->mem_pos; at += 32768)
        if (file4seq_write(&build->writer, tree->mem + at,
                           static_cast<uint16_t>(std::min(32768, tree->mem_pos - at))) < 0)
            return -1;
    build->next_pos += tree->mem_pos;
    build->progress.blocks += tree->mem_pos / i4block_size;
    build->progress.keys_sorted += t->key_count;
    r4progress_report(build);
    return 0;
}

// Writes the trees through the build's writer from build->next_pos on: the
// directory's first when asked, then every tag's (above); flushes the writer
// and sets build->end. 0, 20 or negative.
int16_t write_trees(R4BUILD* build, bool directory)
{
    TREE* tree = static_cast<TREE*>(std::calloc(1, sizeof(TREE)));
    CHANNEL* channels = static_cast<CHANNEL*>(std::calloc(build->count, sizeof(CHANNEL)));
    WORKER* workers = static_cast<WORKER*>(std::calloc(build->count, sizeof(WORKER)));
    if (tree == nullptr || channels == nullptr || workers == nullptr)
    {
        std::free(tree);
        std::free(channels);
        std::free(workers);
        return e4(build->hub, e4memory, nullptr);
    }
    // The main thread and the first tag's merge take two cores.
    int32_t spare = (build_threads > 0 ? build_threads : cores()) - 2;
    std::atomic<bool> cancel{false};
    for (int16_t i = 0; i < build->count; ++i)
    {
        R4TAG* t = &build->tags[i];
        if (i > 0 && spare > 0 && worker_start(&workers[i], build, t, &cancel))
            --spare;
        else
            channel_start(&channels[i], t);
    }
    int16_t rc = directory ? write_directory(build, tree) : 0;
    for (int16_t i = 0; rc == 0 && i < build->count; ++i)
        rc = workers[i].tree != nullptr ? worker_write(build, &workers[i])
                                        : write_tag(build, &channels[i], &build->tags[i], tree);
    cancel.store(true);
    for (int16_t i = 0; i < build->count; ++i)
    {
        if (workers[i].tree != nullptr)
            worker_free(&workers[i]);
        else
            channel_stop(&channels[i]);
    }
    std::free(workers);
    std::free(channels);
    std::free(tree);
    if (rc != 0) return rc;
    r4progress_report(build);
    if (file4seq_write_flush(&build->writer) < 0) return -1;
    build->end = build->next_pos;
    return 0;
}

// ---- keys sorted side by side ------------------------------------------------
//
// While the records are read, the keys of each tag are computed on the
// thread that owns the HUB4 (expressions read the table's record buffer)
// and handed in batches to a thread of the tag's own that puts them into its
// sort (sort4detach_filling): the runs of every tag are sorted and spooled
// side by side. A tag's thread stops at a failure, kept in its sort for
// sort4report; the reader stops handing it keys when it sees that.

constexpr int feed_batches = 4;              // batches waiting for a tag's thread at most
constexpr uint32_t feed_batch_bytes = 32768; // bytes of one batch
constexpr int32_t feed_records_min = 65536;  // smaller tables are sorted on one thread

struct FEED
{
    pthread_mutex_t mutex;
    pthread_cond_t changed; // a batch was handed over or taken, or the end came
    R4TAG* tag;
    uint8_t* batches[feed_batches]; // entries: record number (4 bytes), then the key
    uint32_t fill[feed_batches];    // entries in each batch
    uint32_t per_batch;             // entries a batch holds
    int head, count;                // next batch to take; batches waiting
    uint8_t end;                    // no more batches come
    uint8_t failed;                 // the thread met a failure and stopped
    uint8_t threaded;
    pthread_t thread;
    int filling;     // the reader's batch being filled
    uint32_t filled; // and its entries
};

void* feed_main(void* arg)
{
    FEED* f = static_cast<FEED*>(arg);
    R4TAG* t = f->tag;
    const uint32_t entry = 4u + t->key_len;
    for (;;)
    {
        pthread_mutex_lock(&f->mutex);
        while (f->count == 0 && !f->end)
            pthread_cond_wait(&f->changed, &f->mutex);
        if (f->count == 0)
        {
            pthread_mutex_unlock(&f->mutex);
            return nullptr;
        }
        const int slot = f->head;
        pthread_mutex_unlock(&f->mutex);
        bool failed = false;
        const uint8_t* b = f->batches[slot];
        for (uint32_t i = 0; i < f->fill[slot] && !failed; ++i)
        {
            int32_t rec;
            std::memcpy(&rec, b + i * entry, 4);
            failed = sort4put(&t->sort, b + i * entry + 4, rec, nullptr) < 0;
        }
        pthread_mutex_lock(&f->mutex);
        f->head = (f->head + 1) % feed_batches;
        --f->count;
        if (failed) f->failed = 1;
        pthread_cond_broadcast(&f->changed);
        pthread_mutex_unlock(&f->mutex);
        if (failed) return nullptr;
    }
}

// Starts a thread for tag t's sort; false (nothing changed) when none can
// be had, -1 through *rc when the sort failed to detach (reported).
bool feed_start(FEED* f, R4TAG* t, int32_t records, int16_t* rc)
{
    std::memset(f, 0, sizeof *f);
    f->tag = t;
    f->per_batch = feed_batch_bytes / (4u + t->key_len);
    bool memory = true;
    for (uint8_t*& b : f->batches)
        memory = memory && (b = static_cast<uint8_t*>(std::malloc(feed_batch_bytes))) != nullptr;
    if (!memory)
    {
        for (uint8_t*& b : f->batches)
            std::free(b);
        return false;
    }
    const int16_t detached = sort4detach_filling(&t->sort, records);
    if (detached != 0)
    {
        if (detached < 0)
        {
            t->sorting = 0; // the sorter freed itself
            *rc = -1;
        }
        for (uint8_t*& b : f->batches)
            std::free(b);
        return false;
    }
    pthread_mutex_init(&f->mutex, nullptr);
    pthread_cond_init(&f->changed, nullptr);
    if (pthread_create(&f->thread, nullptr, feed_main, f) != 0)
    {
        sort4attach(&t->sort);
        pthread_cond_destroy(&f->changed);
        pthread_mutex_destroy(&f->mutex);
        for (uint8_t*& b : f->batches)
            std::free(b);
        return false;
    }
    f->threaded = 1;
    return true;
}

// Hands the batch being filled to the thread (waiting while every batch is
// taken). False when the thread has failed.
bool feed_hand(FEED* f)
{
    pthread_mutex_lock(&f->mutex);
    f->fill[f->filling] = f->filled;
    ++f->count;
    pthread_cond_broadcast(&f->changed);
    while (f->count == feed_batches && !f->failed)
        pthread_cond_wait(&f->changed, &f->mutex);
    const bool ok = !f->failed;
    pthread_mutex_unlock(&f->mutex);
    f->filling = (f->filling + 1) % feed_batches;
    f->filled = 0;
    return ok;
}

// Puts a key into the tag's sort: through its thread when it has one. 0 or -1.
int16_t feed_put(FEED* f, const char* key, int32_t rec)
{
    R4TAG* t = f->tag;
    if (!f->threaded)
    {
        if (sort4put(&t->sort, key, rec, nullptr) == 0) return 0;
        t->sorting = 0; // the sorter freed itself
        return -1;
    }
    uint8_t* e = f->batches[f->filling] + f->filled * (4u + t->key_len);
    std::memcpy(e, &rec, 4);
    std::memcpy(e + 4, key, t->key_len);
    if (++f->filled == f->per_batch && !feed_hand(f))
    {
        sort4report(&t->sort);
        return -1;
    }
    return 0;
}

// Ends the tag's thread: the last batch handed over unless `cancel`, the
// thread joined, the sort attached again. 0, or -1 with the thread's failure
// reported.
int16_t feed_stop(FEED* f, bool cancel)
{
    if (!f->threaded) return 0;
    bool ok = true;
    if (!cancel && f->filled > 0) ok = feed_hand(f);
    // Cancelled, the batches handed over are still put (a few at most).
    pthread_mutex_lock(&f->mutex);
    f->end = 1;
    pthread_cond_broadcast(&f->changed);
    pthread_mutex_unlock(&f->mutex);
    pthread_join(f->thread, nullptr);
    f->threaded = 0;
    ok = ok && !f->failed;
    R4TAG* t = f->tag;
    const int16_t kept = t->sort.failure;
    sort4attach(&t->sort);
    pthread_cond_destroy(&f->changed);
    pthread_mutex_destroy(&f->mutex);
    for (uint8_t*& b : f->batches)
        std::free(b);
    if (cancel || (ok && kept == 0)) return 0;
    sort4report(&t->sort);
    return -1;
}

int16_t commit(R4BUILD* build)
{
    if (e4pending(build->hub)) return -1;
    return file4flush(build->file) < 0 ? -1 : 0;
}

} // namespace

void r4build_threads_set(int16_t threads)
{
    build_threads = threads < 0 ? 0 : threads;
}

void r4progress_set(R4PROGRESS_FN fn, void* user)
{
    progress_fn = fn;
    progress_user = user;
}

void r4progress_report(R4BUILD* build)
{
    if (progress_fn != nullptr) progress_fn(progress_user, &build->progress);
}

int16_t r4build_init(R4BUILD* build, DATA4* data, FILE4* file, INDEX4* index, uint8_t compound)
{
    std::memset(build, 0, sizeof *build);
    build->hub = data->hub;
    build->data = data;
    build->file = file;
    build->index = index;
    build->compound = compound;
    build->dir_options = 0xE0;
    build->dir_signature = 1;
    const uint16_t words[5] = {0, 1, 1, 0, 1};
    std::memcpy(build->dir_words, words, sizeof words);
    build->record_count = -1;
    build->buffer_size = build->hub->sort_buffer_size < 1024 ? 1024 : build->hub->sort_buffer_size;
    build->buffer = static_cast<char*>(u4alloc_er(build->hub, build->buffer_size));
    return build->buffer == nullptr ? e4memory : 0;
}

int16_t r4build_add_tag(R4BUILD* build, TAG4* tag)
{
    if (t4usable(tag) != 0) return -1;
    // A header marked as having no expression (only the directory's is; a
    // damaged one, or a directory entry naming the directory's header) gives
    // nothing to build keys from.
    if (tag->expr == nullptr)
        return e4describe(build->hub, e4index, "Tag header without a key expression:", tag->alias,
                          tag->index->file.name);
    R4TAG* t = new_tag(build);
    if (t == nullptr) return e4memory;
    t->tag = tag;
    u4ncpy(t->name, tag->alias, sizeof t->name);
    t->expr = tag->expr;
    t->filter = tag->filter;
    u4ncpy(t->expr_text, expr4source(tag->expr), sizeof t->expr_text);
    if (tag->filter != nullptr)
        u4ncpy(t->filter_text, expr4source(tag->filter), sizeof t->filter_text);
    t->options = tag->header.options;
    if (tag->filter != nullptr)
        t->options = static_cast<uint8_t>(t->options | i4opt_filter);
    else
        t->options = static_cast<uint8_t>(t->options & ~i4opt_filter);
    t->signature = tag->header.signature;
    t->descending = tag->descending;
    t->unique_error = tag->unique_error;
    if (key_layout(build, t, 0) < 0) return -1;
    ++build->count;
    sort_tags(build);
    return 0;
}

int16_t r4build_add_info(R4BUILD* build, const TAG4INFO* info, uint8_t options, uint8_t signature,
                         int16_t check)
{
    HUB4* hub = build->hub;
    const char* name = info->name != nullptr ? info->name : "";
    char upper[11];
    u4ncpy(upper, name, sizeof upper);
    c4upper(upper);
    if (check && !name_ok(name))
        return refuse(build, name, "Tag name: 1 to 10 letters, digits or _, a letter first");
    for (int16_t i = 0; i < build->count; ++i)
        if (std::strcmp(build->tags[i].name, upper) == 0)
            return refuse(build, name, "Tag name already in the index file");
    if (build->index != nullptr)
        for (TAG4* on = static_cast<TAG4*>(l4first(&build->index->tags)); on != nullptr;
             on = static_cast<TAG4*>(l4next(&build->index->tags, on)))
            if (std::strcmp(on->alias, upper) == 0)
                return refuse(build, name, "Tag name already in the index file");
    const char* expr = info->expression != nullptr ? info->expression : "";
    const char* filter = info->filter != nullptr ? info->filter : "";
    if (std::strlen(expr) == 0 || std::strlen(expr) > expr_text_max ||
        std::strlen(filter) > expr_text_max)
        return refuse(build, name, "Expression text empty or longer than 255 characters");

    R4TAG* t = new_tag(build);
    if (t == nullptr) return e4memory;
    std::memcpy(t->name, upper, sizeof upper);
    u4ncpy(t->expr_text, expr, sizeof t->expr_text);
    u4ncpy(t->filter_text, filter, sizeof t->filter_text);
    t->owns_exprs = 1;
    ++build->count; // counted now, so that r4build_free releases what is parsed
    t->expr = expr4parse(build->data, expr);
    if (t->expr == nullptr) return -1;
    if (filter[0] != 0)
    {
        t->filter = expr4parse(build->data, filter);
        if (t->filter == nullptr) return -1;
        if (expr4type(t->filter) != 'L') return refuse(build, name, "Filter should be Logical");
    }
    t->options = static_cast<uint8_t>(options | (info->unique ? i4opt_unique : 0) |
                                      (info->unique == t4candidate ? i4opt_candidate : 0) |
                                      (filter[0] != 0 ? i4opt_filter : 0));
    t->signature = signature;
    t->descending = info->descending ? 1 : 0;
    t->unique_error = t4unique_options(t->options) == t4candidate ? e4unique : hub->tag_default;
    if (key_layout(build, t, check) < 0) return -1;
    sort_tags(build);
    return 0;
}

int16_t r4build_collect(R4BUILD* build)
{
    HUB4* hub = build->hub;
    DATA4* data = build->data;
    if (e4pending(hub)) return -1;
    const int32_t count = d4reccount(data);
    if (count < 0) return -1;
    build->record_count = count;
    build->progress.record_count = count;
    for (int16_t i = 0; i < build->count; ++i)
    {
        R4TAG* t = &build->tags[i];
        if (sort4init(&t->sort, hub, static_cast<int16_t>(t->key_len), 0) < 0) return -1;
        t->sorting = 1;
    }
    FEED* feeds =
        static_cast<FEED*>(std::calloc(build->count > 0 ? build->count : 1, sizeof(FEED)));
    if (feeds == nullptr) return e4(hub, e4memory, nullptr);
    // The reader takes a core of its own.
    int32_t spare = (build_threads > 0 ? build_threads : cores()) - 1;
    int16_t rc = 0;
    for (int16_t i = 0; i < build->count; ++i)
    {
        feeds[i].tag = &build->tags[i];
        if (rc == 0 && count >= feed_records_min && spare > 0 &&
            feed_start(&feeds[i], &build->tags[i], count, &rc))
            --spare;
    }
    const uint16_t width = static_cast<uint16_t>(d4record_width(data));
    FILE4SEQ_READ reader;
    file4seq_read_init(&reader, &data->file, static_cast<int32_t>(d4record_position(data, 1)),
                       build->buffer, build->buffer_size);
    for (int32_t r = 1; rc == 0 && r <= count; ++r)
    {
        if (file4seq_read_all(&reader, data->record, width) < 0)
        {
            rc = -1;
            break;
        }
        data->recno = r;
        for (int16_t m = 0; m < data->memo_count; ++m)
            f4memo_reset(data->memos[m].field);
        for (int16_t i = 0; rc == 0 && i < build->count; ++i)
        {
            R4TAG* t = &build->tags[i];
            if (t->filter != nullptr)
            {
                const int16_t pass = expr4true(t->filter);
                if (pass < 0) rc = -1;
                if (pass <= 0) continue;
            }
            char* key = nullptr;
            if (expr4key(t->expr, &key) < 0 || feed_put(&feeds[i], key, r) < 0)
            {
                rc = -1;
                break;
            }
            ++t->key_count;
            ++build->progress.keys_total;
        }
        build->progress.records_read = r;
        if ((r & (progress_step - 1)) == 0) r4progress_report(build);
    }
    for (int16_t i = 0; i < build->count; ++i)
        if (feed_stop(&feeds[i], rc != 0) < 0) rc = -1;
    std::free(feeds);
    if (rc != 0) return rc;
    r4progress_report(build);
    for (int16_t i = 0; i < build->count; ++i)
    {
        R4TAG* t = &build->tags[i];
        if (sort4get_init(&t->sort) < 0)
        {
            t->sorting = 0;
            return -1;
        }
    }
    return 0;
}

int16_t r4build_journal(R4BUILD* build)
{
    HUB4* hub = build->hub;
    if (e4pending(hub)) return -1;
    // Where the build may write: the header area, the directory's tree and
    // each tag's tree at their largest.
    const int32_t records =
        build->record_count >= 0 ? build->record_count : d4reccount(build->data);
    if (records < 0) return -1;
    int64_t bound = header_area(build);
    if (build->compound)
        bound +=
            blocks_bound(build->count, dir_key_len,
                         static_cast<uint32_t>(std::max<int32_t>(records, header_area(build)))) *
            i4block_size;
    for (int16_t i = 0; i < build->count; ++i)
    {
        const R4TAG* t = &build->tags[i];
        const int64_t keys = build->record_count >= 0 ? t->key_count : records;
        bound += blocks_bound(keys, t->key_len, static_cast<uint32_t>(records)) * i4block_size;
    }
    const int32_t len = file4len(build->file);
    if (len < 0) return -1;
    build->old_len = len;

    int64_t size = 16 + 4;
    for (int16_t i = 0; i < build->count; ++i)
        size +=
            18 + std::strlen(build->tags[i].expr_text) + std::strlen(build->tags[i].filter_text);
    const int64_t pos = round_block(std::max<int64_t>(bound, len));
    if (size > r4journal_max || pos + size > 0x7FFFFFFF)
        return e4describe(hub, e4write, build->file->name, "Index file would exceed 2 GB");
    uint8_t* j = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (j == nullptr) return e4(hub, e4memory, nullptr);
    std::memcpy(j, r4journal_magic, 8);
    x4put16(j + 8, static_cast<uint16_t>(build->count));
    j[10] = build->compound;
    j[11] = build->compound ? build->dir_options : (build->count > 0 ? build->tags[0].options : 0);
    x4put32(j + 12, static_cast<uint32_t>(size));
    size_t at = 16;
    for (int16_t i = 0; i < build->count; ++i)
    {
        const R4TAG* t = &build->tags[i];
        std::memset(j + at, ' ', 10);
        std::memcpy(j + at, t->name, std::strlen(t->name));
        j[at + 10] = t->options;
        j[at + 11] = t->signature;
        x4put16(j + at + 12, t->descending);
        at += 14;
        const uint16_t e = static_cast<uint16_t>(std::strlen(t->expr_text));
        x4put16(j + at, e);
        std::memcpy(j + at + 2, t->expr_text, e);
        at += 2 + e;
        const uint16_t f = static_cast<uint16_t>(std::strlen(t->filter_text));
        x4put16(j + at, f);
        std::memcpy(j + at + 2, t->filter_text, f);
        at += 2 + f;
    }
    x4put32(j + at, x4fnv1a(j, at));
    build->journal_pos = static_cast<int32_t>(pos);
    build->journal_len = static_cast<int32_t>(size);
    int16_t rc = 0;
    for (int64_t done = 0; rc == 0 && done < size; done += 32768)
        rc = file4write(build->file, static_cast<int32_t>(build->journal_pos + done), j + done,
                        static_cast<uint16_t>(std::min<int64_t>(32768, size - done)));
    std::free(j);
    if (rc == 0) rc = commit(build);
    if (rc < 0)
    {
        r4build_undo_journal(build);
        return -1;
    }
    return 0;
}

void r4build_undo_journal(R4BUILD* build)
{
    if (build->journal_pos == 0 || build->marked) return;
    const int16_t saved = e4set(build->hub, 0);
    file4len_set(build->file, build->old_len);
    e4set(build->hub, saved);
    build->journal_pos = 0;
}

int16_t r4build_mark(R4BUILD* build)
{
    if (e4pending(build->hub)) return -1;
    uint8_t h[32] = {0};
    if (build->compound)
        put_header16(h, 0, build->version, dir_key_len, build->dir_options, build->dir_signature);
    else
        put_header16(h, 0, build->version, build->tags[0].key_len, build->tags[0].options,
                     build->tags[0].signature);
    put_mark(h, build);
    // 32 bytes inside the file's first block: written whole or not at all.
    if (file4write(build->file, 0, h, sizeof h) < 0) return -1;
    build->marked = 1;
    return commit(build);
}

int16_t r4build_write(R4BUILD* build)
{
    HUB4* hub = build->hub;
    if (e4pending(hub)) return -1;
    const int32_t area = header_area(build);
    for (int16_t i = 0; i < build->count; ++i)
        build->tags[i].header_pos = build->compound ? i4header_size * (i + 1) : 0;

    // The header area, with the mark still in the header at 0 and every root
    // 0 until the trees are written.
    uint8_t* headers = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(area), 1));
    if (headers == nullptr) return e4(hub, e4memory, nullptr);
    if (build->compound)
    {
        put_header16(headers, 0, build->version, dir_key_len, build->dir_options,
                     build->dir_signature);
        for (int k = 0; k < 5; ++k)
            x4put16(headers + 502 + 2 * k, build->dir_words[k]);
    }
    for (int16_t i = 0; i < build->count; ++i)
    {
        const R4TAG* t = &build->tags[i];
        uint8_t* h = headers + t->header_pos;
        put_header16(h, 0, t->header_pos == 0 ? build->version : 0, t->key_len, t->options,
                     t->signature);
        put_tag_texts(h, t);
    }
    put_mark(headers, build);
    file4seq_write_init(&build->writer, build->file, 0, build->buffer, build->buffer_size);
    int16_t rc = 0;
    for (int32_t at = 0; rc == 0 && at < area; at += i4header_size)
        rc = file4seq_write(&build->writer, headers + at, i4header_size);
    std::free(headers);
    if (rc < 0) return -1;
    build->next_pos = area;
    rc = write_trees(build, build->compound != 0);
    if (rc != 0) return rc;

    // Roots into the tag headers, then (once that is on disk) the header at
    // 0 without the mark, then the file cut after the last block.
    uint8_t bytes[4];
    for (int16_t i = 0; i < build->count; ++i)
    {
        const R4TAG* t = &build->tags[i];
        if (t->header_pos == 0) continue;
        x4put32(bytes, static_cast<uint32_t>(t->root));
        if (file4write(build->file, t->header_pos, bytes, sizeof bytes) < 0) return -1;
    }
    if (commit(build) < 0) return -1;
    uint8_t h[32] = {0};
    if (build->compound)
        put_header16(h, build->dir_root, build->version, dir_key_len, build->dir_options,
                     build->dir_signature);
    else
        put_header16(h, build->tags[0].root, build->version, build->tags[0].key_len,
                     build->tags[0].options, build->tags[0].signature);
    if (file4write(build->file, 0, h, sizeof h) < 0) return -1;
    build->marked = 0;
    if (file4len_set(build->file, build->end) < 0) return -1;
    return commit(build);
}

int16_t r4build_write_alone(R4BUILD* build, int32_t start)
{
    HUB4* hub = build->hub;
    if (e4pending(hub)) return -1;
    if (build->count != 1 || start % i4block_size != 0)
        return e4(hub, e4info, "One tag at a block position expected");
    R4TAG* t = &build->tags[0];
    t->header_pos = start;
    // The header with root 0 first; the root goes in once the tree is written.
    uint8_t* header = static_cast<uint8_t*>(std::calloc(i4header_size, 1));
    if (header == nullptr) return e4(hub, e4memory, nullptr);
    put_header16(header, 0, 0, t->key_len, t->options, t->signature);
    put_tag_texts(header, t);
    file4seq_write_init(&build->writer, build->file, start, build->buffer, build->buffer_size);
    int16_t rc = file4seq_write(&build->writer, header, i4header_size);
    std::free(header);
    if (rc < 0) return -1;
    build->next_pos = start + i4header_size;
    rc = write_trees(build, false);
    if (rc != 0) return rc;
    uint8_t bytes[4];
    x4put32(bytes, static_cast<uint32_t>(t->root));
    if (file4write(build->file, start, bytes, sizeof bytes) < 0) return -1;
    return commit(build);
}

int16_t r4directory_leaf(uint8_t* image, const R4DIR_ENTRY* entries, int16_t count)
{
    int32_t max_pos = 0;
    for (int16_t i = 0; i < count; ++i)
        max_pos = std::max(max_pos, entries[i].header_pos);
    B4LEAF_FORMAT fmt;
    b4format_rebuild(&fmt, dir_key_len, static_cast<uint32_t>(max_pos));
    B4LEAF_BUILD leaf;
    b4build_leaf_start(&leaf, image, &fmt, dir_key_len, ' ');
    uint8_t key[dir_key_len];
    for (int16_t i = 0; i < count; ++i)
    {
        std::memset(key, ' ', sizeof key);
        std::memcpy(key, entries[i].name, std::min<size_t>(std::strlen(entries[i].name), 10));
        if (b4build_leaf_add(&leaf, key, static_cast<uint32_t>(entries[i].header_pos)) != 0)
            return 1;
    }
    b4build_finish(image, 3, -1, -1);
    return 0;
}

void r4build_update_index(R4BUILD* build)
{
    INDEX4* index = build->index;
    if (index == nullptr) return;
    for (int16_t i = 0; i < build->count; ++i)
    {
        const R4TAG* t = &build->tags[i];
        TAG4* tag = t->tag;
        if (tag == nullptr) continue;
        tag->header_pos = t->header_pos;
        tag->header.root = t->root;
        tag->header.free_list = 0;
        tag->header.version = t->header_pos == 0 ? build->version : 0;
        tag->header.key_len = t->key_len;
        tag->header.options = t->options;
        tag->header.signature = t->signature;
        tag->descending = t->descending;
        tag->expr_len = static_cast<uint16_t>(std::strlen(t->expr_text) + 1);
        tag->reserved_504 = tag->expr_len;
        tag->filter_len = static_cast<uint16_t>(std::strlen(t->filter_text) + 1);
        tag->reserved_508 = 0;
        tag->filter_written = t->filter != nullptr ? 1 : 0;
        tag->root_changed = 0;
        t4init_seek_conv(tag, t->type);
    }
    TAG4* directory = index->directory;
    if (build->compound)
    {
        directory->header.root = build->dir_root;
        directory->header.free_list = 0;
        directory->header.version = build->version;
        directory->header.key_len = dir_key_len;
        directory->header.options = build->dir_options;
        directory->header.signature = build->dir_signature;
        directory->descending = build->dir_words[0];
        directory->reserved_504 = build->dir_words[1];
        directory->filter_len = build->dir_words[2];
        directory->reserved_508 = build->dir_words[3];
        directory->expr_len = build->dir_words[4];
    }
    index->version_seen = build->version;
    index->file_end = build->end;
    i4cache_drop(index);
}

void r4index_forget(INDEX4* index)
{
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
    {
        tag->header_pos = 0;
        tag->header.root = -1;
    }
    index->directory->header_pos = 0;
    index->directory->header.root = -1;
    i4cache_drop(index);
}

int16_t r4build_free(R4BUILD* build)
{
    int16_t rc = 0;
    for (int16_t i = 0; i < build->count; ++i)
    {
        R4TAG* t = &build->tags[i];
        if (t->sorting && sort4free(&t->sort) < 0) rc = -1;
        if (t->owns_exprs)
        {
            expr4free(t->expr);
            expr4free(t->filter);
        }
    }
    std::free(build->tags);
    u4free(build->buffer);
    build->tags = nullptr;
    build->buffer = nullptr;
    build->count = build->capacity = 0;
    return rc;
}
