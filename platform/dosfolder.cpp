// dosfolder.cpp: the index of folder names behind the DOS file services'
// lookup without regard to case (dosfile.cpp): the names of the folders used
// last, by key (dos4fold_key) to host names, kept true by inotify watches and
// the folders' stamps, and given up across fork.
//
// The names of the folders used last are kept in an index (key -> host
// names), so that a lookup costs a stat of the folder and a hash probe, not
// a read of the whole folder: N creates in one folder take time linear in N.
//
// Invariant: a folder's index holds exactly the names the folder has now,
// whoever changed it. It is kept so by two means:
// - A watch (inotify) on the folder, set before the folder is read: every
//   change of a name in it, by this program or any other of this machine,
//   queues an event that the kernel writes before the changing call returns;
//   every lookup first applies the queued events, in order, to the indexes.
//   For each name the last event decides, so events that overlap the read
//   leave the index right. A watch that ends (the folder is removed,
//   unmounted, the queue overflowed) drops the index.
//   This program's own creates, renames and removes reach the index the same
//   way, by their events, so no call here changes an index by itself.
// - The folder's stamp (st_dev, st_ino, st_mtim, st_ctim, nanoseconds
//   included) as recorded when the index was last known right. A lookup
//   stats the folder: another folder under the same path is another index; a
//   stamp that moved while events came is recorded anew, one that moved
//   without any event (a change the watch cannot see, such as one made by
//   another machine on a network file system) means the folder is read again.
// Where no watch can be had (no inotify, its limits reached, no /proc to name
// the open folder), the stamp alone must tell: but a change made within the
// same tick of the file system's clock as the recorded stamp leaves the stamp
// as it was, so an unwatched index is trusted only when its folder had been
// quiet for settle_ns when it was read, and is read again otherwise: while
// such a folder is busy, each lookup in it reads it whole.
//
// Memory: at most index_folders folders and index_names names in all, the
// folder used longest ago going first; a folder with more names than that is
// read whole at each lookup. A child made by fork shares the parent's
// event queue, so it drops the watched indexes it inherited and makes its own
// queue; it never reads the parent's.
#include "platform/dosfolder.h"

#include "platform/cp437.h"
#include "platform/dosfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// The key under which a DOS-side name is looked up regardless of case: its
// letters folded (cp4fold), escapes kept byte for byte. Two names have the
// same key exactly when they are the same name regardless of case: folding
// never makes or unmakes an escape lead byte, so both split into the same
// characters, and then each single-byte character compares folded and each
// escape compares whole.
std::string dos4fold_key(const std::string& dos)
{
    std::string key(dos);
    for (size_t i = 0; i < key.size();)
    {
        size_t len = cp4name_char_len(key.c_str() + i);
        if (len == 0) break; // an embedded NUL ends what a name can hold
        if (len == 1) key[i] = char(cp4fold(uint8_t(key[i])));
        i += len;
    }
    return key;
}

// Whether /proc shows this process's open files (/proc/self/fd), through
// which an open folder is watched and an unnamed file linked to a name.
bool dos4have_proc_fd()
{
    static const int ok = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return ok == 1;
}

namespace
{

constexpr size_t index_folders = 8;
constexpr size_t index_names = 400000;
constexpr int64_t settle_ns = 2000000000; // FAT's two-second stamps included
constexpr uint32_t watch_mask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

struct FolderIndex
{
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime; // the stamp the names were last known right at
    bool trusted;                 // the stamp will show every later change (always so when watched)
    int wd;                       // watch descriptor; -1 for an unwatched index
    bool events;                  // events applied since the stamp was recorded
    uint64_t used;                // lookup counter at the last use, for eviction
    std::unordered_multimap<std::string, std::string> names; // fold_key -> host name
};

struct Indexes
{
    std::mutex lock; // held by every lookup, and across fork
    std::vector<std::unique_ptr<FolderIndex>> folders;
    int queue = -1;        // the inotify instance; -1 while none
    bool no_queue = false; // the system gave none: every index unwatched
    bool forked = false;   // this is a child holding its parent's indexes
    uint64_t uses = 0;
};

// Made at the first lookup and never destroyed, so that names are found
// from other objects' constructors and destructors too.
Indexes& index_state()
{
    static Indexes* state = new Indexes;
    return *state;
}

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_stamp(const FolderIndex& f, const struct stat& st)
{
    return same_time(f.mtime, st.st_mtim) && same_time(f.ctime, st.st_ctim);
}

void record_stamp(FolderIndex& f, const struct stat& st)
{
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
    f.events = false;
}

int64_t ns_of(const struct timespec& t)
{
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether no later change of the folder can fall into the tick of its stamp:
// the clock the file system stamps by has moved past it by settle_ns.
bool settled(const struct stat& st)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return ns_of(now) - std::max(ns_of(st.st_mtim), ns_of(st.st_ctim)) >= settle_ns;
}

void add_name(FolderIndex& f, const std::string& host)
{
    if (host == "." || host == "..") return;
    std::string key = dos4fold_key(cp4name_from_host(host));
    auto range = f.names.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == host) return;
    f.names.emplace(std::move(key), host);
}

void remove_name(FolderIndex& f, const std::string& host)
{
    auto range = f.names.equal_range(dos4fold_key(cp4name_from_host(host)));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == host)
        {
            f.names.erase(it);
            return;
        }
}

// Drops the index at `i`; `unwatch` also ends its watch (not needed when the
// kernel ended it, not allowed in a child, whose watches are the parent's).
void drop_folder(Indexes& ix, size_t i, bool unwatch)
{
    const int wd = ix.folders[i]->wd;
    if (unwatch && wd >= 0 && ix.queue >= 0) inotify_rm_watch(ix.queue, wd);
    ix.folders.erase(ix.folders.begin() + std::ptrdiff_t(i));
}

// In a child made by fork: the event queue is the parent's, not ours.
void forget_inherited(Indexes& ix)
{
    for (size_t i = ix.folders.size(); i-- > 0;)
        if (ix.folders[i]->wd >= 0) drop_folder(ix, i, false);
    if (ix.queue >= 0) close(ix.queue);
    ix.queue = -1;
    ix.forked = false;
}

void before_fork()
{
    index_state().lock.lock();
}
void after_fork_parent()
{
    index_state().lock.unlock();
}
void after_fork_child()
{
    index_state().forked = true;
    index_state().lock.unlock();
}

// Applies the queued events, in order, to the indexes.
void apply_events(Indexes& ix)
{
    if (ix.queue < 0) return;
    alignas(struct inotify_event) static char buffer[16384]; // used under the lock
    constexpr size_t largest = sizeof(struct inotify_event) + NAME_MAX + 1;
    for (;;)
    {
        ssize_t n = read(ix.queue, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // EAGAIN: nothing queued
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;)
        {
            struct inotify_event e;
            std::memcpy(&e, buffer + at, sizeof e);
            const char* name = buffer + at + sizeof e;
            at += ssize_t(sizeof e + e.len);
            if (at > n) break; // never: the kernel writes whole events
            if (e.mask & IN_Q_OVERFLOW)
            { // events were lost: no index can be vouched for
                while (!ix.folders.empty())
                    drop_folder(ix, ix.folders.size() - 1, true);
                continue;
            }
            for (size_t i = 0; i < ix.folders.size(); ++i)
            {
                FolderIndex& f = *ix.folders[i];
                if (f.wd != e.wd) continue;
                if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT))
                    drop_folder(ix, i, false); // the kernel ends the watch
                else if (e.len > 0)
                {
                    std::string host(name, strnlen(name, e.len));
                    if (e.mask & (IN_CREATE | IN_MOVED_TO))
                        add_name(f, host);
                    else if (e.mask & (IN_DELETE | IN_MOVED_FROM))
                        remove_name(f, host);
                    f.events = true;
                }
                break;
            }
        }
        // A read that left room for the largest event emptied the queue.
        if (size_t(n) + largest <= sizeof buffer) return;
    }
}

// A watch on the open folder `fd`, to be set before it is read; -1 when none
// can be had.
int watch_folder(Indexes& ix, int fd)
{
    if (dos4fault_fire(dos4fault_watch) || ix.no_queue || !dos4have_proc_fd()) return -1;
    if (ix.queue < 0)
    {
        static bool fork_hooks = false;
        if (!fork_hooks && pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0)
            fork_hooks = true;
        // Without the hooks a child could not tell that the queue is not its own.
        if (fork_hooks) ix.queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (ix.queue < 0)
        {
            ix.no_queue = true;
            return -1;
        }
    }
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return inotify_add_watch(ix.queue, proc.c_str(), watch_mask);
}

// Reads the folder `dir` into `f`: identity, stamp, names and watch. False
// when it cannot be read.
bool read_folder(Indexes& ix, const std::string& dir, FolderIndex& f)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat before;
    if (fstat(fd, &before) != 0)
    {
        close(fd);
        return false;
    }
    f.wd = watch_folder(ix, fd);
    DIR* d = fdopendir(fd);
    if (!d)
    {
        close(fd);
        if (f.wd >= 0) inotify_rm_watch(ix.queue, f.wd);
        return false;
    }
    while (dirent* e = readdir(d))
        add_name(f, e->d_name);
    struct stat after;
    const bool ok = fstat(dirfd(d), &after) == 0;
    closedir(d);
    if (!ok)
    {
        if (f.wd >= 0) inotify_rm_watch(ix.queue, f.wd);
        return false;
    }
    f.dev = after.st_dev;
    f.ino = after.st_ino;
    record_stamp(f, after);
    // Unwatched, the names are trusted only when nothing changed during the
    // read and no later change can hide in the stamp's tick.
    f.trusted = f.wd >= 0 || (same_stamp(f, before) && settled(after));
    return true;
}

// The host name of the DOS-side name with key `key` in the folder `dir`: the
// first by byte order when several spellings exist; empty when none.
} // namespace

std::string dos4folder_name(const std::string& dir, const std::string& key)
{
    Indexes& ix = index_state();
    std::lock_guard<std::mutex> guard(ix.lock);
    if (ix.forked) forget_inherited(ix);
    // Events first: a change made between them and the stat is then covered
    // by the stamp and applied at the next lookup, never taken for a change
    // the watch missed.
    apply_events(ix);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    ++ix.uses;
    FolderIndex* f = nullptr;
    for (const auto& kept : ix.folders)
        if (kept->dev == st.st_dev && kept->ino == st.st_ino) f = kept.get();
    if (f)
    {
        if (same_stamp(*f, st) || dos4fault_fire(dos4fault_stamp))
        {
            if (f->trusted)
                f->events = false;
            else
                f = nullptr;
        }
        else
        {
            if (f->wd >= 0 && !f->events)
            {
                // The stamp moved with no event yet: a change made since the
                // queue was read shows in the stamp a moment before the
                // kernel queues its event. The queue is read once more
                // before the folder is read whole (which may drop this
                // index). Events applied after the stat only make the
                // recorded stamp older than the names: a later lookup reads
                // again, never trusts a wrong index.
                const dev_t dev = f->dev;
                const ino_t ino = f->ino;
                apply_events(ix);
                f = nullptr;
                for (const auto& kept : ix.folders)
                    if (kept->dev == dev && kept->ino == ino) f = kept.get();
            }
            if (f && f->wd >= 0 && f->events)
                record_stamp(*f, st); // the events told what changed
            else
                f = nullptr;
        }
    }
    std::unique_ptr<FolderIndex> fresh;
    if (!f)
    {
        fresh = std::make_unique<FolderIndex>();
        if (!read_folder(ix, dir, *fresh)) return std::string();
        // The folder read may be another than the one stat saw, when it was
        // replaced meanwhile: its own identity decides which index it replaces.
        for (size_t i = 0; i < ix.folders.size(); ++i)
            if (ix.folders[i]->dev == fresh->dev && ix.folders[i]->ino == fresh->ino)
            { // the same folder has the same watch, unless none could be had now
                drop_folder(ix, i, ix.folders[i]->wd != fresh->wd);
                break;
            }
        f = fresh.get();
    }
    f->used = ix.uses;
    std::string best;
    auto range = f->names.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (best.empty() || it->second < best) best = it->second;
    if (fresh)
    {
        if (fresh->names.size() > index_names)
        { // too many to keep: answered from this read alone
            if (fresh->wd >= 0) inotify_rm_watch(ix.queue, fresh->wd);
            return best;
        }
        for (;;)
        {
            size_t held = fresh->names.size(), oldest = 0;
            for (size_t i = 0; i < ix.folders.size(); ++i)
            {
                held += ix.folders[i]->names.size();
                if (ix.folders[i]->used < ix.folders[oldest]->used) oldest = i;
            }
            if (ix.folders.empty() || (ix.folders.size() < index_folders && held <= index_names))
                break;
            drop_folder(ix, oldest, true);
        }
        ix.folders.push_back(std::move(fresh));
    }
    return best;
}
