// d4pack.cpp: packing a table: the deleted records go, the others move up
// over them in their order, every open index file is rebuilt, and the memo
// file is compacted (d4memo_compress, which then drops the texts that only
// deleted records named). Also the table's side of the whole-file index
// builds (d4reindex, i4reindex, i4create, i4tag_add, i4open_repair): the
// pending record written and the table locked as they say, then the index
// layer's half (reindex4.h).
//
// Order of the work, so that a pack stopped at any point never leaves an
// index that answers wrongly without saying so: first each index gets its
// journal and rebuild mark (its old trees would name records that move); then
// the records are moved with one sequential reader and one sequential writer
// behind it; the header takes the new count and the file is cut after the
// 0x1A end marker; then the indexes are built and their marks removed; then
// the memo file is compacted. A pack stopped while records move leaves some
// records twice (a moved copy and the original not yet overwritten), never
// one missing, and the indexes marked.
#include "engine/index/r4internal.h"
#include "engine/table/d4internal.h"

#include <cstdlib>
#include <cstring>

namespace
{

bool cache_running(const HUB4* hub)
{
    return hub->opt_started && hub->opt.buffer_count != 0;
}

// Moves the records not deleted up over the deleted ones. The new count, or -1.
int32_t squeeze(DATA4* data, char* buffer, uint16_t buffer_size)
{
    const int32_t count = d4reccount(data);
    if (count < 0) return -1;
    const uint16_t width = static_cast<uint16_t>(d4record_width(data));
    const int32_t start = static_cast<int32_t>(d4record_position(data, 1));
    // Reader and writer each take half the buffer.
    const uint16_t half = static_cast<uint16_t>(buffer_size / 2 / 1024 * 1024);
    FILE4SEQ_READ reader;
    FILE4SEQ_WRITE writer;
    file4seq_read_init(&reader, &data->file, start, buffer, half);
    file4seq_write_init(&writer, &data->file, start, buffer + half, half);
    int32_t kept = 0;
    bool moving = false; // a deleted record was met: the records from here on move
    for (int32_t r = 1; r <= count; ++r)
    {
        if (file4seq_read_all(&reader, data->record, width) < 0) return -1;
        if (data->record[0] != ' ')
        {
            moving = true;
            continue;
        }
        ++kept;
        if (!moving)
        {
            // Still in place: the writer only moves on.
            file4seq_write_init(&writer, &data->file, start + kept * width, buffer + half, half);
            continue;
        }
        if (file4seq_write(&writer, data->record, width) < 0) return -1;
    }
    if (file4seq_write_flush(&writer) < 0) return -1;

    data->count_cached = kept;
    if (d4update_header(data, 1, 1) < 0) return -1;
    const int32_t end = start + kept * width;
    const uint8_t marker = d4file_end;
    if (file4write(&data->file, end, &marker, 1) < 0) return -1;
    if (file4len_set(&data->file, end + 1) < 0) return -1;
    data->count_seen = kept;
    return kept;
}

int16_t pack_now(DATA4* data)
{
    HUB4* hub = data->hub;
    if (data->file.is_read_only) return e4(hub, e4parm, "Attempt to write to a read-only file");
    int16_t rc = d4lock_all(data);
    if (rc != 0) return rc;
    if (d4update(data) < 0) return -1;

    hub->opt_activity |= opt4act_build;
    const bool running = cache_running(hub);
    if (running) d4opt_suspend(hub);

    // One build per index file, each marked before a record moves.
    int16_t n = 0;
    for (INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes)); index != nullptr;
         index = static_cast<INDEX4*>(l4next(&data->indexes, index)))
        ++n;
    R4BUILD* builds = static_cast<R4BUILD*>(std::calloc(n > 0 ? n : 1, sizeof(R4BUILD)));
    if (builds == nullptr) rc = e4(hub, e4memory, nullptr);
    int16_t made = 0;
    for (INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes)); rc == 0 && index != nullptr;
         index = static_cast<INDEX4*>(l4next(&data->indexes, index)))
    {
        R4BUILD* build = &builds[made++];
        for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); rc == 0 && tag != nullptr;
             tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
            if (t4free_all(tag) < 0) rc = -1;
        if (rc == 0 && index->directory->header.options >= i4opt_compound &&
            t4free_all(index->directory) < 0)
            rc = -1;
        i4cache_drop(index);
        const uint8_t compound = index->directory->header.options >= i4opt_compound ? 1 : 0;
        if (rc == 0) rc = r4build_init(build, data, &index->file, index, compound);
        if (rc == 0 && compound)
        {
            const TAG4* d = index->directory;
            build->dir_options = d->header.options;
            build->dir_signature = d->header.signature;
        }
        for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); rc == 0 && tag != nullptr;
             tag = static_cast<TAG4*>(l4next(&index->tags, tag)))
            rc = r4build_add_tag(build, tag);
        build->version = index->file.is_exclusive ? index->version_seen : index->version_seen + 1;
        if (rc == 0) rc = r4build_journal(build);
        if (rc == 0) rc = r4build_mark(build);
    }

    char* buffer = nullptr;
    uint16_t buffer_size = hub->opt_buffer_size < 4096 ? 4096 : hub->opt_buffer_size;
    if (rc == 0)
    {
        buffer = static_cast<char*>(u4alloc_er(hub, buffer_size));
        if (buffer == nullptr) rc = -1;
    }
    int32_t kept = 0;
    if (rc == 0)
    {
        kept = squeeze(data, buffer, buffer_size);
        if (kept < 0) rc = -1;
    }
    u4free(buffer);

    for (int16_t i = 0; rc == 0 && i < made; ++i)
    {
        rc = r4build_collect(&builds[i]);
        if (rc == 0) rc = r4build_write(&builds[i]);
        if (rc == 0) r4build_update_index(&builds[i]);
    }
    for (int16_t i = 0; i < made; ++i)
    {
        // A failure leaves each index as it was, or says that it is damaged.
        if (rc != 0 && builds[i].marked) r4index_forget(builds[i].index);
        if (rc != 0 && !builds[i].marked) r4build_undo_journal(&builds[i]);
        r4build_free(&builds[i]);
    }
    std::free(builds);

    if (rc == 0 && data->memo_count > 0 && file4open_test(&data->memo_file.file))
        rc = d4memo_compress(data);
    if (running) d4opt_restart(hub);
    if (rc != 0) return rc;
    if (kept > 0) return d4go(data, 1);
    data->recno = -1;
    d4blank(data);
    return 0;
}

} // namespace

int16_t d4pack(DATA4* data)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    const int16_t own = d4journal_own(data, 1);
    if (own < 0) return -1;
    return d4journal_done(data, own, pack_now(data));
}

// ---- whole-file index builds ------------------------------------------------------------

int16_t i4reindex(INDEX4* index)
{
    if (index == nullptr) return -1;
    if (e4pending(index->hub)) return -1;
    if (d4update(index->data) < 0) return -1;
    return i4rebuild(index);
}

int16_t d4reindex(DATA4* data)
{
    if (data == nullptr) return -1;
    HUB4* hub = data->hub;
    if (e4pending(hub)) return -1;
    const int16_t own = d4journal_own(data);
    if (own < 0) return -1;
    int16_t rc = d4lock_all(data);
    if (rc != 0) return d4journal_done(data, own, rc);
    // Records past the count (an append that did not finish) are cut: the
    // rebuilt tags then hold exactly the table the count names.
    if (d4cut_past_count(data) < 0) return d4journal_done(data, own, -1);
    for (INDEX4* index = d4internal::first_index(data); rc == 0 && index != nullptr;
         index = d4internal::next_index(data, index))
        rc = i4rebuild(index);
    return d4journal_done(data, own, rc < 0 ? -1 : rc);
}

INDEX4* i4create(DATA4* data, const char* name, const TAG4INFO* tags)
{
    if (data == nullptr || e4pending(data->hub)) return nullptr;
    if (d4update(data) < 0) return nullptr;
    // Under an operation the new production index is named in the journal
    // before it is made, so that a rollback removes it (and puts back the
    // header's index flag with the data file's first page).
    const int16_t own = d4journal_own(data);
    if (own < 0) return nullptr;
    if (name == nullptr && data->journal != nullptr)
    {
        char cdx[u4name_work_size];
        u4ncpy(cdx, data->file.name, sizeof cdx);
        u4name_ext(cdx, sizeof cdx, "CDX", 1);
        if (jnl4created(data->journal, cdx) < 0)
        {
            d4journal_done(data, own, -1);
            return nullptr;
        }
    }
    INDEX4* index = i4create_file(data, name, tags);
    return d4journal_done(data, own, index != nullptr ? 0 : -1) == 0 ? index : nullptr;
}

TAG4* i4tag_add(INDEX4* index, const TAG4INFO* info)
{
    if (index == nullptr || info == nullptr) return nullptr;
    HUB4* hub = index->hub;
    if (e4pending(hub)) return nullptr;
    // The table and its indexes stay locked (a lock held elsewhere: 50 as
    // the HUB4's error code).
    const int16_t own = d4journal_own(index->data);
    if (own < 0) return nullptr;
    const int16_t locked = d4lock_all(index->data);
    if (locked != 0)
    {
        d4journal_done(index->data, own, locked);
        if (locked > 0 && !e4pending(hub)) hub->error_code = locked;
        return nullptr;
    }
    TAG4* tag = i4tag_build(index, info);
    return d4journal_done(index->data, own, tag != nullptr ? 0 : -1) == 0 ? tag : nullptr;
}

INDEX4* i4open_repair(DATA4* data, const char* name)
{
    if (data == nullptr || e4pending(data->hub)) return nullptr;
    if (d4update(data) < 0) return nullptr;
    return i4repair(data, name);
}
