// jnl4.cpp: the rollback journal of a table (layout, locks and states in
// jnl4.h). jnl4begin / jnl4commit / jnl4rollback bracket one operation;
// the file layer calls jnl4before_write and jnl4before_size before bytes
// reach the disk; jnl4recover rolls back what a dead operation left. The
// journal's own reading and applying works on the DOS handles directly, so
// that it runs while an error is pending (the usual reason to roll back) and
// never passes through the cache.

#include "engine/base/jnl4.h"

#include "engine/base/bytes4.h"
#include "engine/base/opt4.h"
#include "platform/dosfile.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <strings.h>

namespace
{

constexpr uint8_t magic[8] = {'R', 'J', 'N', 'L', 0x0D, 0x0A, 0x1A, 0x00};
constexpr uint16_t version = 1;
constexpr int32_t record_head = 16;
constexpr int32_t run_max = 256; // pages copied ahead for a writer going forward
constexpr int32_t far_step = 8;  // far writes per doubling of the region copied with one
constexpr int32_t batch_max = 60 * 1024;

// The journal's header, as read or to be written.
struct Header
{
    uint32_t salt;
    uint32_t counted;
    uint32_t name_hash;
    int16_t count;
    char ext[jnl4files_max][8];
    int32_t start_len[jnl4files_max];
    uint8_t created[jnl4files_max];
};

// Offset of the extension (from the last '.' after the last separator) in a
// name, or its length when it has none.
size_t ext_at(const char* name)
{
    const size_t n = std::strlen(name);
    for (size_t i = n; i > 0; --i)
    {
        const char c = name[i - 1];
        if (c == '\\' || c == '/' || c == ':') break;
        if (c == '.') return i - 1;
    }
    return n;
}

// The bare name (no path, no extension), upper case, hashed.
uint32_t bare_hash(const char* name)
{
    char bare[u4name_work_size];
    u4name_piece(bare, static_cast<int16_t>(sizeof bare), name, 0, 0);
    return x4fnv1a(reinterpret_cast<const uint8_t*>(bare), std::strlen(bare));
}

// `data_name` with the extension `ext` (without its dot) in `out`.
void with_ext(char* out, const char* data_name, const char* ext)
{
    const size_t at = std::min(ext_at(data_name), u4name_work_size - 10);
    std::memcpy(out, data_name, at);
    out[at] = '.';
    std::strcpy(out + at + 1, ext);
}

void put_header(uint8_t* h, const Header& hd)
{
    std::memset(h, 0, jnl4header_size);
    std::memcpy(h, magic, 8);
    x4put16(h + 8, version);
    x4put16(h + 10, static_cast<uint16_t>(jnl4page));
    x4put32(h + 12, hd.salt);
    x4put32(h + 16, hd.counted);
    x4put32(h + 20, hd.name_hash);
    x4put16(h + 24, static_cast<uint16_t>(hd.count));
    for (int16_t i = 0; i < hd.count; ++i)
    {
        uint8_t* f = h + 28 + 16 * i;
        std::memcpy(f, hd.ext[i], 8);
        x4put32(f + 8, static_cast<uint32_t>(hd.start_len[i]));
        x4put32(f + 12, hd.created[i]);
    }
    x4put32(h + 508, x4fnv1a(h, 508));
}

// false when the bytes are no journal header of this format.
bool get_header(const uint8_t* h, Header* hd)
{
    if (std::memcmp(h, magic, 8) != 0 || x4get16(h + 8) != version || x4get16(h + 10) != jnl4page ||
        x4get32(h + 508) != x4fnv1a(h, 508))
        return false;
    hd->salt = x4get32(h + 12);
    hd->counted = x4get32(h + 16);
    hd->name_hash = x4get32(h + 20);
    hd->count = static_cast<int16_t>(x4get16(h + 24));
    if (hd->count < 1 || hd->count > jnl4files_max) return false;
    for (int16_t i = 0; i < hd->count; ++i)
    {
        const uint8_t* f = h + 28 + 16 * i;
        std::memcpy(hd->ext[i], f, 8);
        if (hd->ext[i][7] != 0) return false;
        const uint32_t len = x4get32(f + 8);
        if (len > 0x7FFFFFFFu) return false;
        hd->start_len[i] = static_cast<int32_t>(len);
        // A created file had no bytes at the start; no other flag exists.
        const uint32_t flags = x4get32(f + 12);
        if (flags > 1 || (flags == 1 && (len != 0 || i == 0))) return false;
        hd->created[i] = static_cast<uint8_t>(flags);
    }
    return true;
}

uint32_t record_sum(uint32_t salt, const uint8_t* head, const uint8_t* bytes, uint32_t count)
{
    uint8_t s[4];
    x4put32(s, salt);
    uint32_t h = x4fnv1a(s, 4);
    h = x4fnv1a(head, 12, h);
    return x4fnv1a(bytes, count, h);
}

bool bit(const uint8_t* bits, int32_t page)
{
    return (bits[page >> 3] >> (page & 7)) & 1;
}

// ---- applying a journal ----------------------------------------------------------------

// Reads the counted records of the journal open on `jh` and, when every one
// checks out, writes their old bytes back into `handles` and cuts or grows
// each file to its starting length, then commits them. 0; 1 when a record
// does not check out (nothing applied); a negated DOS error of a failed
// transfer.
int16_t apply(int16_t jh, const Header& hd, const int16_t* handles)
{
    uint8_t head[record_head];
    uint8_t bytes[jnl4page];
    for (int pass = 0; pass < 2; ++pass)
    {
        uint32_t at = jnl4header_size;
        for (uint32_t r = 0; r < hd.counted; ++r)
        {
            if (dos4read_at(jh, at, head, record_head) != record_head) return 1;
            const uint8_t slot = head[0];
            const uint32_t page = x4get32(head + 4);
            const uint32_t count = x4get32(head + 8);
            if (slot >= hd.count || count == 0 || count > static_cast<uint32_t>(jnl4page) ||
                static_cast<uint64_t>(page) * jnl4page + count >
                    static_cast<uint64_t>(hd.start_len[slot]))
                return 1;
            if (dos4read_at(jh, at + record_head, bytes, count) != static_cast<int32_t>(count))
                return 1;
            if (x4get32(head + 12) != record_sum(hd.salt, head, bytes, count)) return 1;
            if (pass == 1)
            {
                const int32_t n = dos4write_at(handles[slot], page * jnl4page, bytes, count);
                if (n != static_cast<int32_t>(count))
                    return n < 0 ? static_cast<int16_t>(n) : -dos4write_fault;
            }
            at += record_head + count;
        }
    }
    for (int16_t i = 0; i < hd.count; ++i)
    {
        if (hd.created[i]) continue; // removed afterwards (remove_created)
        if (int16_t rc = dos4set_size(handles[i], static_cast<uint32_t>(hd.start_len[i])))
            return rc;
        if (int16_t rc = dos4commit(handles[i])) return rc;
    }
    return 0;
}

// Removes the files the journal says the operation created, once the other
// files are as before. 0, or a negative code (reported; the journal stays).
int16_t remove_created(HUB4* hub, const char* data_name, const Header& hd)
{
    for (int16_t i = 0; i < hd.count; ++i)
    {
        if (!hd.created[i]) continue;
        char name[u4name_work_size + 8];
        with_ext(name, data_name, hd.ext[i]);
        const int16_t rc = dos4remove(name);
        if (rc < 0 && rc != -dos4file_not_found && rc != -dos4path_not_found)
            return e4describe(hub, e4remove, "File Name:", name,
                              "made by an interrupted change: not removed");
        dos4commit_names(name);
    }
    return 0;
}

// Closes and removes the journal file, and makes its going last.
int16_t remove_file(JOURNAL4* j)
{
    if (file4open_test(&j->file)) file4close(&j->file);
    int16_t rc = 0;
    if (dos4remove(j->name) < 0) rc = e4describe(j->hub, e4remove, "Journal:", j->name);
    dos4commit_names(j->name);
    return rc;
}

// Back to idle: files detached, pages forgotten, the lock given back.
void finish(JOURNAL4* j)
{
    for (int16_t i = 0; i < j->count; ++i)
    {
        if (j->files[i] != nullptr && j->files[i]->journal == j) j->files[i]->journal = nullptr;
        u4free(j->copied[i]);
        j->copied[i] = nullptr;
    }
    if (j->locked)
    {
        // Unlocking writes nothing, but file4unlock refuses while an error is
        // pending: give the byte back directly.
        dos4unlock(j->files[0]->handle, static_cast<uint32_t>(jnl4lock_byte), 1);
        j->locked = 0;
    }
    j->active = 0;
}

Header header_of(const JOURNAL4* j)
{
    Header hd{};
    hd.salt = j->salt;
    hd.counted = j->counted;
    hd.name_hash = j->name_hash;
    hd.count = j->count;
    for (int16_t i = 0; i < j->count; ++i)
    {
        std::memcpy(hd.ext[i], j->ext[i], 8);
        hd.start_len[i] = j->start_len[i];
        hd.created[i] = j->created[i];
    }
    return hd;
}

// The extension of `name` as a journal header names it: upper case,
// NUL-padded to 8 bytes (at most 7 kept).
void ext_of(char* out, const char* name)
{
    const size_t at = ext_at(name);
    const char* ext = name[at] == '.' ? name + at + 1 : "";
    std::memset(out, 0, 8);
    for (size_t k = 0; k < 7 && ext[k] != 0; ++k)
        out[k] = static_cast<char>(ext[k] >= 'a' && ext[k] <= 'z' ? ext[k] - 32 : ext[k]);
}

// Writes the header with the records written so far counted and commits the
// journal: after this, the pages those records hold may be overwritten.
int16_t commit_header(JOURNAL4* j)
{
    uint8_t h[jnl4header_size];
    const uint32_t counted = j->counted;
    j->counted = j->records;
    put_header(h, header_of(j));
    int16_t rc = file4write(&j->file, 0, h, static_cast<uint16_t>(jnl4header_size));
    if (rc == 0) rc = file4flush(&j->file);
    if (rc != 0) j->counted = counted;
    return rc;
}

// The journal file made and its header committed, at the first change.
int16_t start_file(JOURNAL4* j)
{
    if (j->started) return 0;
    if (file4open_test(&j->file))
    {
        // Made, but its header did not reach the disk: again.
        if (int16_t c = commit_header(j)) return c;
        j->started = 1;
        return 0;
    }
    HUB4* hub = j->hub;
    const int16_t safety = hub->safety, create_error = hub->create_error;
    hub->safety = 1;
    hub->create_error = 1;
    const int16_t rc = file4create(&j->file, hub, j->name, 0);
    hub->safety = safety;
    hub->create_error = create_error;
    if (rc != 0) return rc < 0 ? rc : e4describe(hub, e4create, "Journal:", j->name);
    j->end = jnl4header_size;
    if (int16_t c = commit_header(j)) return c;
    j->started = 1;
    dos4commit_names(j->name); // the journal's name lasts as long as its bytes
    return 0;
}

// Copies pages [p0, p1] of file `slot` not copied yet into the journal, then
// commits it with the new count.
int16_t copy_pages(JOURNAL4* j, int16_t slot, int32_t p0, int32_t p1)
{
    FILE4* file = j->files[slot];
    uint8_t* bits = j->copied[slot];
    thread_local uint8_t batch[batch_max + record_head + jnl4page];
    int32_t used = 0;
    // The pages of the batch not yet written: marked copied only once the
    // journal holds them, so a failed write leaves them to be copied again.
    int32_t pages[batch_max / record_head + 1];
    int32_t batch_pages = 0;
    auto send = [&]() -> int16_t
    {
        if (used == 0) return 0;
        const int16_t rc = file4write(&j->file, j->end, batch, static_cast<uint16_t>(used));
        if (rc != 0)
        {
            j->records -= static_cast<uint32_t>(batch_pages);
            return rc;
        }
        for (int32_t i = 0; i < batch_pages; ++i)
            bits[pages[i] >> 3] =
                static_cast<uint8_t>(bits[pages[i] >> 3] | (1u << (pages[i] & 7)));
        j->end += used;
        used = 0;
        batch_pages = 0;
        return 0;
    };
    for (int32_t p = p0; p <= p1; ++p)
    {
        if (bit(bits, p)) continue;
        const int32_t at = p * jnl4page;
        const uint32_t count =
            static_cast<uint32_t>(std::min<int32_t>(jnl4page, j->start_len[slot] - at));
        uint8_t* rec = batch + used;
        if (dos4read_at(file->handle, static_cast<uint32_t>(at), rec + record_head, count) !=
            static_cast<int32_t>(count))
            return e4describe(j->hub, e4read, "File Name:", file->name);
        std::memset(rec, 0, record_head);
        rec[0] = static_cast<uint8_t>(slot);
        x4put32(rec + 4, static_cast<uint32_t>(p));
        x4put32(rec + 8, count);
        x4put32(rec + 12, record_sum(j->salt, rec, rec + record_head, count));
        used += record_head + static_cast<int32_t>(count);
        ++j->records;
        pages[batch_pages++] = p;
        if (used >= batch_max)
            if (int16_t rc = send()) return rc;
    }
    return send();
}

// The journal's part before [pos, pos + len) of a kept file changes.
int16_t before_range(JOURNAL4* j, int16_t slot, int64_t pos, int64_t len)
{
    if (int16_t rc = start_file(j)) return rc;
    const int64_t start = j->start_len[slot];
    if (pos >= start || len <= 0) return 0;
    const int32_t p0 = static_cast<int32_t>(pos / jnl4page);
    int32_t p1 = static_cast<int32_t>((std::min(pos + len, start) - 1) / jnl4page);
    const uint8_t* bits = j->copied[slot];
    bool all = true;
    for (int32_t p = p0; p <= p1 && all; ++p)
        all = bit(bits, p);
    // Every page is in the journal; the header must count them all before the
    // overwrite (a commit of it may have failed before).
    if (all) return j->counted == j->records ? 0 : commit_header(j);
    int32_t from = p0;
    // A writer going forward page after page (a bulk change, a pack) gets its
    // next pages copied ahead, so it does not wait for a commit per page.
    if (p0 == j->run_next[slot])
    {
        j->run[slot] = std::min(run_max, std::max(16, j->run[slot] * 2));
        const int32_t last = static_cast<int32_t>((start - 1) / jnl4page);
        p1 = std::min(last, std::max(p1, p0 + j->run[slot] - 1));
    }
    else
    {
        // A write far from the last (keys changed at random across an index
        // file) costs a commit of the journal: the more of them the file has
        // cost, the wider the aligned region around it copied with the next
        // one (doubling every far_step commits), so that the commits grow
        // with the logarithm of the file's pages rather than with the writes,
        // and what is copied stays within the file's size.
        j->run[slot] = 0;
        const int32_t last = static_cast<int32_t>((start - 1) / jnl4page);
        const int32_t shift = std::min<int32_t>(j->far[slot]++ / far_step, 20);
        const int32_t wide = int32_t{1} << shift;
        p1 = std::min(last, std::max(p1, (p0 / wide + 1) * wide - 1));
        from = (p0 / wide) * wide;
    }
    j->run_next[slot] = p1 + 1;
    if (int16_t rc = copy_pages(j, slot, from, p1)) return rc;
    return commit_header(j);
}

// Opens the files a journal names, beside `data_name`, read and write.
int16_t open_files(HUB4* hub, const char* data_name, const Header& hd, FILE4* files)
{
    const int16_t read_only = hub->read_only;
    hub->read_only = 0;
    int16_t rc = 0;
    for (int16_t i = 0; i < hd.count && rc == 0; ++i)
    {
        if (hd.created[i]) continue; // never opened: rolling back removes it
        char name[u4name_work_size + 8];
        with_ext(name, data_name, hd.ext[i]);
        const int16_t open_error = hub->open_error;
        hub->open_error = 1;
        rc = file4open(&files[i], hub, name, 1);
        hub->open_error = open_error;
        if (rc == 0 && files[i].is_read_only)
            rc = e4describe(hub, e4open, "File Name:", name,
                            "read-only: an interrupted change cannot be rolled back");
    }
    hub->read_only = read_only;
    return rc;
}

// Reads the journal beside `data_name` (open on `jh`) and applies it to the
// open `handles`. 0 applied; a negative code (reported).
int16_t apply_named(HUB4* hub, const char* jname, int16_t jh, const Header& hd,
                    const int16_t* handles)
{
    const int16_t rc = apply(jh, hd, handles);
    if (rc == 1)
        return e4describe(hub, e4info, "Journal:", jname, "damaged: not applied, left in place");
    if (rc < 0) return e4describe(hub, e4write, "Journal:", jname, "rolling back failed");
    return 0;
}

int16_t read_header(HUB4* hub, const char* data_name, const char* jname, int16_t jh, Header* hd)
{
    uint8_t h[jnl4header_size];
    if (dos4read_at(jh, 0, h, jnl4header_size) != jnl4header_size || !get_header(h, hd))
        return e4describe(hub, e4info, "Journal:", jname, "damaged: not applied, left in place");
    if (hd->name_hash != bare_hash(data_name))
        return e4describe(hub, e4info, "Journal:", jname,
                          "belongs to another table: not applied, left in place");
    // Each file named once, by an extension of name characters, the data
    // file's first and never the journal's own: a damaged header must not lead
    // the rollback to another file, nor have it remove one.
    char data_ext[8];
    ext_of(data_ext, data_name);
    for (int16_t i = 0; i < hd->count; ++i)
    {
        static const char own[8] = {'J', 'N', 'L', 0, 0, 0, 0, 0};
        bool sound = i == 0 ? std::memcmp(hd->ext[i], data_ext, 8) == 0
                            : std::memcmp(hd->ext[i], own, 8) != 0;
        for (int k = 0; k < 8 && hd->ext[i][k] != 0; ++k)
            sound = sound && u4name_char(static_cast<unsigned char>(hd->ext[i][k])) != 0;
        for (int16_t other = 0; other < i; ++other)
            sound = sound && std::memcmp(hd->ext[i], hd->ext[other], 8) != 0;
        if (!sound)
            return e4describe(hub, e4info, "Journal:", jname,
                              "names its files wrongly: not applied, left in place");
    }
    return 0;
}

// Rolls back the journal `jname` beside `data_name` while the caller holds
// the journal lock. 1 rolled back, 0 none there, a negative code.
int16_t recover_locked(HUB4* hub, const char* data_name, const char* jname)
{
    const int16_t jh = dos4open(jname, dos4access_read_write | dos4deny_none);
    if (jh == -dos4file_not_found) return 0;
    if (jh < 0) return e4describe(hub, e4open, "Journal:", jname);
    // A header that never reached the disk (the journal is shorter, or its
    // sector still zeros) means no file was touched yet: nothing to undo.
    uint8_t first[jnl4header_size];
    const int32_t got = dos4read_at(jh, 0, first, jnl4header_size);
    if (got >= 0 && (got < jnl4header_size ||
                     std::all_of(first, first + jnl4header_size, [](uint8_t b) { return b == 0; })))
    {
        dos4close(jh);
        if (dos4remove(jname) < 0) return e4describe(hub, e4remove, "Journal:", jname);
        dos4commit_names(jname);
        return 0;
    }
    Header hd{};
    int16_t rc = read_header(hub, data_name, jname, jh, &hd);
    FILE4 files[jnl4files_max];
    std::memset(files, 0, sizeof files);
    for (FILE4& f : files)
        f.handle = -1;
    if (rc == 0) rc = open_files(hub, data_name, hd, files);
    if (rc == 0)
    {
        int16_t handles[jnl4files_max];
        for (int16_t i = 0; i < hd.count; ++i)
            handles[i] = files[i].handle;
        rc = apply_named(hub, jname, jh, hd, handles);
    }
    dos4close(jh);
    for (FILE4& f : files)
        if (f.handle >= 0) file4close(&f);
    if (rc == 0) rc = remove_created(hub, data_name, hd);
    if (rc != 0) return rc;
    if (dos4remove(jname) < 0) return e4describe(hub, e4remove, "Journal:", jname);
    dos4commit_names(jname);
    return 1;
}
} // namespace

void jnl4name(char* out, const char* data_name)
{
    with_ext(out, data_name, "JNL");
}

int16_t jnl4exists(const char* data_name)
{
    char jname[u4name_work_size + 8];
    jnl4name(jname, data_name);
    return dos4get_attrib(jname) >= 0 ? 1 : 0;
}

int16_t jnl4begin(JOURNAL4* j, HUB4* hub, FILE4* const* files, int16_t count)
{
    std::memset(j, 0, sizeof *j);
    j->file.handle = -1;
    j->hub = hub;
    if (e4pending(hub)) return -1;
    if (count < 1 || count > jnl4files_max) return e4(hub, e4parm, "journal: number of files");
    jnl4name(j->name, files[0]->name);

    int16_t rc = file4lock(files[0], jnl4lock_byte, 1);
    if (rc != 0) return rc;
    j->count = count;
    for (int16_t i = 0; i < count; ++i)
    {
        j->files[i] = files[i];
        ext_of(j->ext[i], files[i]->name);
    }
    j->locked = !files[0]->is_exclusive && !files[0]->is_read_only;

    // A journal left by an operation that died after this program opened the
    // table: roll it back first, and read the files afresh.
    rc = recover_locked(hub, files[0]->name, j->name);
    if (rc > 0)
        for (int16_t i = 0; i < count; ++i)
            file4refresh(files[i]);
    rc = rc < 0 ? rc : 0;

    for (int16_t i = 0; i < count && rc == 0; ++i)
    {
        FILE4* f = files[i];
        if (file4flush(f) < 0)
        {
            rc = -1;
            break;
        }
        const int32_t len = file4len(f);
        if (len < 0)
        {
            rc = -1;
            break;
        }
        j->start_len[i] = len;
        j->run_next[i] = -1;
        const size_t bytes = static_cast<size_t>(len / jnl4page) / 8 + 1;
        j->copied[i] = static_cast<uint8_t*>(u4alloc_large(bytes));
        if (j->copied[i] == nullptr)
            rc = e4(hub, e4memory, "journal");
        else
            std::memset(j->copied[i], 0, bytes);
    }
    if (rc != 0)
    {
        finish(j);
        return rc;
    }
    j->salt = static_cast<uint32_t>(std::random_device{}());
    j->name_hash = bare_hash(files[0]->name);
    for (int16_t i = 0; i < count; ++i)
    {
        files[i]->journal = j;
        files[i]->journal_slot = static_cast<uint8_t>(i);
    }
    j->active = 1;
    return 0;
}

int16_t jnl4commit(JOURNAL4* j)
{
    if (!j->active) return 0;
    HUB4* hub = j->hub;
    if (e4pending(hub)) return -1;
    for (int16_t i = 0; i < j->count; ++i)
        if (j->files[i] != nullptr && file4flush(j->files[i]) < 0) return -1;
    int16_t rc = 0;
    if (file4open_test(&j->file)) rc = remove_file(j);
    finish(j);
    return rc;
}

int16_t jnl4rollback(JOURNAL4* j)
{
    if (!j->active) return 0;
    HUB4* hub = j->hub;
    const int16_t saved = e4set(hub, 0);
    for (int16_t i = 0; i < j->count; ++i)
    {
        FILE4* f = j->files[i];
        if (f == nullptr) continue;
        f->journal = nullptr;
        // What the cache holds of the operation must never reach the disk.
        opt4file_delete(f, 0, INT32_MAX);
        if (f->do_buffer) f->len = -1;
    }
    int16_t rc = 0;
    if (file4open_test(&j->file))
    {
        Header hd = header_of(j);
        int16_t handles[jnl4files_max];
        for (int16_t i = 0; i < j->count; ++i)
            handles[i] = j->files[i] != nullptr ? j->files[i]->handle : -1;
        rc = apply_named(hub, j->name, j->file.handle, hd, handles);
        if (rc == 0) rc = remove_created(hub, j->files[0]->name, hd);
        if (rc == 0)
            rc = remove_file(j);
        else
            file4close(&j->file); // left for the next open to try again
    }
    finish(j);
    if (saved != 0) e4set(hub, saved);
    return rc;
}

int16_t jnl4created(JOURNAL4* j, const char* name)
{
    if (!j->active || j->count == jnl4files_max) return 1;
    HUB4* hub = j->hub;
    if (e4pending(hub)) return -1;
    const int16_t slot = j->count;
    ext_of(j->ext[slot], name);
    // Only a name the header can give back (the data file's with another
    // extension), and only a file that is not there: a rollback must never
    // remove a file that stood before the operation.
    char named[u4name_work_size + 8];
    with_ext(named, j->files[0]->name, j->ext[slot]);
    if (j->ext[slot][0] == 0 || strcasecmp(named, name) != 0 ||
        strcasecmp(named, j->files[0]->name) == 0 || dos4get_attrib(name) != -dos4file_not_found)
        return 1;
    j->files[slot] = nullptr;
    j->created[slot] = 1;
    j->start_len[slot] = 0;
    j->copied[slot] = nullptr;
    j->run_next[slot] = -1;
    j->count++;
    const int16_t rc = j->started ? commit_header(j) : start_file(j);
    if (rc != 0)
    {
        j->count--;
        j->created[slot] = 0;
    }
    return rc;
}

int16_t jnl4abandon(JOURNAL4* j)
{
    if (!j->active) return 0;
    if (file4open_test(&j->file)) file4close(&j->file);
    for (int16_t i = 0; i < j->count; ++i)
    {
        u4free(j->copied[i]);
        j->copied[i] = nullptr;
        j->files[i] = nullptr;
    }
    j->locked = 0;
    j->active = 0;
    return 0;
}

int16_t jnl4recover(HUB4* hub, const char* data_name)
{
    if (e4pending(hub)) return -1;
    char jname[u4name_work_size + 8];
    jnl4name(jname, data_name);
    if (dos4get_attrib(jname) < 0) return 0;

    // The lock is the data file's: taken through a handle of our own, held
    // while the journal is applied. Every file is opened shared for it (the
    // journal lock keeps other writers out), even for a context that opens
    // tables exclusively: two exclusive handles of one file shut each other out.
    FILE4 data;
    const int16_t read_only = hub->read_only, exclusive = hub->exclusive;
    hub->read_only = 0;
    hub->exclusive = 0;
    int16_t rc = file4open(&data, hub, data_name, 0);
    hub->read_only = read_only;
    if (rc != 0)
    {
        hub->exclusive = exclusive;
        return rc < 0 ? rc : e4describe(hub, e4open, "File Name:", data_name);
    }
    rc = file4lock(&data, jnl4lock_byte, 1);
    if (rc == 0)
    {
        rc = recover_locked(hub, data_name, jname);
        file4unlock(&data, jnl4lock_byte, 1);
    }
    else if (rc == r4locked)
        rc = 0; // its writer still runs
    file4close(&data);
    hub->exclusive = exclusive;
    return rc;
}

int16_t jnl4before_write(FILE4* file, int32_t pos, uint32_t len)
{
    JOURNAL4* j = file->journal;
    if (j == nullptr || !j->active) return 0;
    if (j->dropping) return 1;
    return before_range(j, file->journal_slot, pos, len);
}

int16_t jnl4before_size(FILE4* file, int32_t new_len)
{
    JOURNAL4* j = file->journal;
    if (j == nullptr || !j->active) return 0;
    if (j->dropping) return 1;
    const int16_t slot = file->journal_slot;
    if (int16_t rc = start_file(j)) return rc;
    const int32_t start = j->start_len[slot];
    return new_len < start ? before_range(j, slot, new_len, start - new_len) : 0;
}
