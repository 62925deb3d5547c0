// dosfile.cpp: the DOS file services of dosfile.h on POSIX: name lookup
// without regard to case, deny modes through flock, byte-range locks through
// open-file-description locks, directory search, the clock, and the fault
// table that lets tests make a chosen call fail.
//
// Name lookup. A DOS name is found whatever the case of its letters. Each
// component is first tried as spelled (one lstat): an exact match is the
// answer whenever it exists. Otherwise the component's key (its letters
// folded, escapes kept whole; see dos4fold_key) is looked up among the names of
// its folder, and the first of several spellings in byte order is the
// answer; none means a new name, which keeps its spelling. So a create with
// dos4create_new, and the publishing of a staged file, refuse when any
// spelling of the name exists.
//
// The names of the folders used last are kept in an index (dosfolder.cpp),
// so that a lookup costs a stat of the folder and a hash probe, not a read of
// the whole folder.
#include "platform/dosfile.h"
#include "platform/dosfolder.h"

#include "platform/cp437.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dospower.h"

#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ---- faults -----------------------------------------------------------------

struct Fault
{
    int32_t skip;  // calls still let through before failing
    int32_t times; // failures left; 0 = disarmed; negative = until cleared
    int16_t error; // DOS error number delivered
    int32_t hits;  // failures delivered since the last clear
};
Fault faults[dos4fault_count];
// The transfers may run on several threads at once (dosfile.h), and each
// asks the table: one lock keeps the counts exact.
std::mutex fault_lock;

// 0, or the negated DOS error of an armed fault of `kind` that fires now.
int16_t fault(uint8_t kind)
{
    std::lock_guard<std::mutex> guard(fault_lock);
    Fault& f = faults[kind];
    if (f.times == 0) return 0;
    if (f.skip > 0)
    {
        --f.skip;
        return 0;
    }
    if (f.times > 0) --f.times;
    ++f.hits;
    return static_cast<int16_t>(-f.error);
}

} // namespace

int16_t dos4fault_fire(uint8_t kind)
{
    return fault(kind);
}

namespace
{

// ---- errors -----------------------------------------------------------------

// The DOS error nearest to a system error, negated.
int16_t dos_error(int err)
{
    switch (err)
    {
    case ENOENT:
        return -dos4file_not_found;
    case ENOTDIR:
        return -dos4path_not_found;
    case ENAMETOOLONG:
        return -dos4invalid_name;
    case EMFILE:
    case ENFILE:
        return -dos4too_many_open;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
        return -dos4access_denied;
    case EBADF:
        return -dos4invalid_handle;
    case EEXIST:
    case ENOTEMPTY:
        return -dos4file_exists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return -dos4disk_full;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
        return -dos4invalid_function;
    default:
        return -dos4general_failure;
    }
}

bool valid_handle(int16_t handle)
{
    return handle >= 0;
}

// ---- names ------------------------------------------------------------------
// DOS-side names are code page 437 text with escapes (the rule at the top of
// dosfile.h, helpers in cp437.h); host names are the bytes on disk. Lookup
// compares in the DOS-side form, one character at a time, so that an escape
// is never mistaken for the bytes of letters or separators.

// The key under which a DOS-side name is looked up regardless of case: its
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Splits a DOS-side path at its separators ('\' and '/', but never a byte
// inside an escape). A leading separator gives an empty first component;
// doubled and trailing separators give empty ones.
std::vector<std::string> dos_components(const std::string& path)
{
    std::vector<std::string> parts(1);
    for (const char* p = path.c_str(); *p;)
    {
        size_t len = cp4name_char_len(p);
        if (len == 1 && (*p == '\\' || *p == '/'))
            parts.emplace_back();
        else
            parts.back().append(p, len);
        p += len;
    }
    return parts;
}

// A drive prefix ("C:"): a character other than an escape, then ':'.
bool drive_prefix(const char* name)
{
    const uint8_t first = uint8_t(name[0]);
    return first != 0 && first != cp4name_escape && first != cp4name_escape_byte && name[1] == ':';
}

// Finds the DOS-side `component` in the host directory `dir` ("" for the
// current one): the exact spelling when it exists (one lstat), else the first
// entry (by name order) that is the same name regardless of case, from the
// folder's index. Returns its host name; empty when nothing matches.
std::string find_component(const std::string& dir, const std::string& component)
{
    std::string host = cp4name_to_host(component);
    std::string exact = dir.empty() ? host : (dir.back() == '/' ? dir + host : dir + "/" + host);
    if (exists(exact)) return host;
    return dos4folder_name(dir.empty() ? std::string(".") : dir, dos4fold_key(component));
}

// The host path of a DOS name; see dos4path.
int16_t host_path(const char* dos_name, std::string& out)
{
    out.clear();
    if (!dos_name || !*dos_name) return -dos4invalid_name;
    size_t n = strlen(dos_name);
    if (n > dos4path_max) return -dos4invalid_name;
    if (drive_prefix(dos_name)) return -dos4invalid_name;
    std::vector<std::string> parts = dos_components(std::string(dos_name, n));

    // Walk the components, keeping the spelling found on disk.
    size_t i = 0;
    if (parts.size() > 1 && parts[0].empty())
    {
        out = "/";
        i = 1;
    }
    for (; i < parts.size(); ++i)
    {
        const std::string& comp = parts[i];
        if (comp.empty()) continue; // doubled or trailing separator
        if (comp.size() > dos4name_max) return -dos4invalid_name;
        bool last = true;
        for (size_t k = i + 1; k < parts.size(); ++k)
            if (!parts[k].empty()) last = false;
        std::string found = (comp == "." || comp == "..") ? comp : find_component(out, comp);
        if (found.empty())
        {
            if (!last) return -dos4path_not_found;
            found = cp4name_to_host(comp); // a new name keeps its spelling
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += found;
    }
    if (out.empty()) out = ".";
    return 0;
}

// flock operation for a DOS sharing mode.
int flock_for(uint16_t mode)
{
    switch (mode & 0x70)
    {
    case dos4deny_none:
        return LOCK_SH | LOCK_NB;
    case 0:
        return LOCK_SH | LOCK_NB; // compatibility mode behaves as deny-none
    default:
        return LOCK_EX | LOCK_NB;
    }
}

// Turns an fd into a DOS handle, or closes it when it does not fit.
int16_t as_handle(int fd)
{
    if (fd > INT16_MAX)
    {
        close(fd);
        return -dos4too_many_open;
    }
    return static_cast<int16_t>(fd);
}

// Takes the sharing lock of a freshly opened fd; closes it on a conflict.
int16_t share(int fd, uint16_t mode)
{
    if (flock(fd, flock_for(mode)) != 0)
    {
        int err = errno;
        close(fd);
        return (err == EWOULDBLOCK) ? -dos4sharing_violation : dos_error(err);
    }
    return 0;
}

struct flock range_of(uint32_t offset, uint32_t length, short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0; // required by open-file-description locks
    return fl;
}

int16_t byte_range(int16_t handle, uint32_t offset, uint32_t length, short type)
{
    if (int16_t f = fault(dos4fault_lock)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    if (length == 0) return 0;
    struct flock fl = range_of(offset, length, type);
    if (fcntl(handle, F_OFD_SETLK, &fl) == 0) return 0;
    int err = errno;
    if (err == EAGAIN || err == EACCES) return -dos4access_denied;
    return dos_error(err);
}

void on_wait_signal(int) {}

// Installs the handler that lets a timer's signal interrupt a blocking lock
// request, once; false when the program has its own use for the signal.
bool wait_signal_ready()
{
    static const bool ready = []
    {
        struct sigaction old;
        if (sigaction(dos4lock_wait_signal(), nullptr, &old) != 0) return false;
        if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == on_wait_signal) return true;
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return false;
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = on_wait_signal;
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0; // no SA_RESTART: the lock request must return at the signal
        return sigaction(dos4lock_wait_signal(), &act, nullptr) == 0;
    }();
    return ready;
}

int64_t now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A blocking request, ended by the thread's timer at `deadline` (ms of the
// monotonic clock). The timer fires again every 2 ms after the deadline, so
// that a signal that came just before the request started (and so did not
// interrupt it) is followed by one that does. 0, or the errno.
int wait_with_timer(int16_t handle, struct flock* fl, int64_t deadline)
{
    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = dos4lock_wait_signal();
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return errno;
    const int64_t left = std::max<int64_t>(deadline - now_ms(), 1);
    struct itimerspec when;
    memset(&when, 0, sizeof when);
    when.it_value.tv_sec = static_cast<time_t>(left / 1000);
    when.it_value.tv_nsec = static_cast<long>(left % 1000) * 1000000;
    when.it_interval.tv_nsec = 2 * 1000000;
    int err = 0;
    if (timer_settime(timer, 0, &when, nullptr) != 0)
        err = errno;
    else
        for (;;)
        {
            if (fcntl(handle, F_OFD_SETLKW, fl) == 0) break;
            err = errno;
            // Another signal of the program: the wait goes on to the deadline.
            if (err != EINTR || now_ms() >= deadline) break;
            err = 0;
        }
    timer_delete(timer);
    return err;
}

struct Search
{
    std::vector<std::string> names; // sorted host names of the matches
    std::string dir;                // host directory, for stat
    size_t next;
};

// Fills the result fields of `find` from the next name of its search.
int16_t hand_out(DOS4FIND* find)
{
    Search* s = static_cast<Search*>(find->state);
    while (s && s->next < s->names.size())
    {
        const std::string& name = s->names[s->next++];
        struct stat st;
        std::string full = s->dir + "/" + name;
        if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue; // gone meanwhile
        std::string dos = cp4name_from_host(name);
        memset(find->name, 0, sizeof find->name);
        memcpy(find->name, dos.data(), std::min(dos.size(), dos4name_max));
        find->attrib = (st.st_mode & S_IWUSR) ? 0 : dos4attr_read_only;
        find->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        find->time = static_cast<int32_t>(st.st_mtime);
        return 0;
    }
    dos4find_close(find);
    return -dos4no_more_files;
}

// Wildcard match of DOS-side texts: '*' any run of characters, '?' one
// character (an escape counts as one), letters regardless of case.
bool match_from(const char* p, const char* n)
{
    for (;;)
    {
        if (*p == '*')
        {
            while (*p == '*')
                ++p;
            if (!*p) return true;
            for (; *n; n += cp4name_char_len(n))
                if (match_from(p, n)) return true;
            return false;
        }
        if (!*p) return !*n;
        if (!*n) return false;
        size_t lp = cp4name_char_len(p), ln = cp4name_char_len(n);
        if (!(lp == 1 && *p == '?'))
        {
            if (lp != ln) return false;
            if (lp == 1 ? cp4fold(uint8_t(*p)) != cp4fold(uint8_t(*n)) : std::memcmp(p, n, lp) != 0)
                return false;
        }
        p += lp;
        n += ln;
    }
}

// ---- files that appear whole ------------------------------------------------
//
// A staged file is created without a name (O_TMPFILE) in its target's
// directory and linked to its name when published; linkat refuses an
// existing name, so nothing is ever replaced. Where the file system cannot
// make unnamed files, a hidden work name takes the bytes and is linked (or
// renamed without replacing) into place.

struct Staged
{
    int16_t handle;
    std::string target; // host path the file gets when published
    std::string work;   // host path of the work name; empty for an unnamed file
};
std::vector<Staged> staged; // handles created staged and not yet published
// Staged files may be created, published and closed on several threads at
// once (dosfile.h); the list is under this lock, held only while it is
// looked at or changed (a publish's check and link: publish_lock).
std::mutex staged_lock;

Staged* staged_of(int16_t handle)
{
    for (Staged& s : staged)
        if (s.handle == handle) return &s;
    return nullptr;
}

void forget_staged(int16_t handle)
{
    for (size_t i = 0; i < staged.size(); ++i)
        if (staged[i].handle == handle)
        {
            if (!staged[i].work.empty()) unlink(staged[i].work.c_str());
            staged.erase(staged.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

// At exit, work names of files never published are removed (unnamed files
// go with the process by themselves).
void remove_work_names()
{
    std::lock_guard<std::mutex> guard(staged_lock);
    for (const Staged& s : staged)
        if (!s.work.empty()) unlink(s.work.c_str());
}

// Whether an unnamed file can be linked to a name here: through its
// /proc/self/fd entry, which needs /proc.
bool can_link_unnamed()
{
    return dos4have_proc_fd();
}

void sync_directory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd); // the new name lasts a power cut; a failure here is not the file's
    close(fd);
}

// Gives the work name `work` the name `target` without replacing anything.
int16_t link_into_place(const std::string& work, const std::string& target)
{
    if (link(work.c_str(), target.c_str()) == 0)
    {
        unlink(work.c_str());
        return 0;
    }
    if (errno == EEXIST) return -dos4file_exists;
    // File systems without hard links: a rename that refuses an existing name.
    if (renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EEXIST) return -dos4file_exists;
    if (errno != EINVAL && errno != ENOSYS) return dos_error(errno);
    // Neither: the name is taken first, empty, and the whole file renamed
    // over it, so that another file of that name is still never replaced.
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return dos_error(errno);
    close(fd);
    if (rename(work.c_str(), target.c_str()) == 0) return 0;
    int err = errno;
    unlink(target.c_str());
    return dos_error(err);
}

} // namespace

// ---- paths --------------------------------------------------------------------

int16_t dos4path(const char* dos_name, char* host, size_t size)
{
    std::string path;
    int16_t rc = host_path(dos_name, path);
    if (rc < 0) return rc;
    if (!host || path.size() + 1 > size) return -dos4invalid_name;
    memcpy(host, path.c_str(), path.size() + 1);
    return 0;
}

// ---- files ----------------------------------------------------------------------

int16_t dos4open(const char* name, uint16_t mode)
{
    if (int16_t f = fault(dos4fault_open)) return f;
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    // O_NONBLOCK keeps a FIFO from stalling the open; it is cleared at once.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode & 0x07)
    {
    case dos4access_read:
        flags |= O_RDONLY;
        break;
    case dos4access_write:
        flags |= O_WRONLY;
        break;
    default:
        flags |= O_RDWR;
        break;
    }
    int fd = open(path.c_str(), flags);
    if (fd < 0) return dos_error(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    { // DOS does not open directories
        close(fd);
        return -dos4access_denied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (int16_t rc = share(fd, mode)) return rc;
    return as_handle(fd);
}

int16_t dos4create(const char* name, uint16_t mode, uint16_t disposition)
{
    if (int16_t f = fault(dos4fault_create)) return f;
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    if (disposition == dos4create_new) flags |= O_EXCL;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return dos_error(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    {
        close(fd);
        return -dos4access_denied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (int16_t rc = share(fd, mode)) return rc;
    // Truncate only once the sharing lock shows nobody else may object.
    if (disposition != dos4create_new && S_ISREG(st.st_mode) && st.st_size != 0 &&
        ftruncate(fd, 0) != 0)
    {
        int err = errno;
        close(fd);
        return dos_error(err);
    }
    return as_handle(fd);
}

int16_t dos4create_staged(const char* name, uint16_t mode)
{
    if (int16_t f = fault(dos4fault_create)) return f;
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    if (exists(path)) return -dos4file_exists; // host_path found it in any case
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".")
                      : slash == 0               ? std::string("/")
                                                 : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return -dos4access_denied;

    int fd = -1;
    std::string work;
    if (can_link_unnamed() && fault(dos4fault_unnamed) == 0)
    {
        fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno == ENOENT ? -dos4path_not_found : dos_error(errno);
    }
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt)
    {
        work = (dir == "/" ? std::string() : dir) + "/." + base + "." + std::to_string(getpid()) +
               (attempt ? "-" + std::to_string(attempt) : "") + ".part";
        fd = open(work.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return dos_error(errno);
    }
    if (fd < 0) return -dos4file_exists;
    if (int16_t rc = share(fd, mode))
    {
        if (!work.empty()) unlink(work.c_str());
        return rc;
    }
    int16_t handle = as_handle(fd);
    if (handle < 0)
    {
        if (!work.empty()) unlink(work.c_str());
        return handle;
    }
    std::lock_guard<std::mutex> guard(staged_lock);
    static bool exit_hook = false;
    if (!work.empty() && !exit_hook)
    {
        std::atexit(remove_work_names);
        exit_hook = true;
    }
    staged.push_back(Staged{handle, path, work});
    return handle;
}

namespace
{
// The check that a name is still free in every case of its letters and the
// link that gives it, as one step against the other publishes of this
// program (two names that differ only in case are never both given); the
// creates and closes of other files go on meanwhile.
std::mutex publish_lock;

// Gives a staged file its name; `commit`: the data first, the folder after.
int16_t publish(int16_t handle, bool commit)
{
    std::string target, work;
    {
        std::lock_guard<std::mutex> guard(staged_lock);
        const Staged* s = staged_of(handle);
        if (!s) return -dos4invalid_handle;
        target = s->target;
        work = s->work;
    }
    if (commit)
    {
        if (int16_t f = fault(dos4fault_commit)) return f;
        if (fsync(handle) != 0) return dos_error(errno);
        power4committed(handle);
    }
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string()
                      : slash == 0               ? std::string("/")
                                                 : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    int16_t rc;
    {
        std::lock_guard<std::mutex> guard(publish_lock);
        if (!find_component(dir, cp4name_from_host(base)).empty()) return -dos4file_exists;
        if (work.empty())
        {
            std::string fd_path = "/proc/self/fd/" + std::to_string(handle);
            rc = linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0
                     ? 0
                 : errno == EEXIST ? -dos4file_exists
                                   : dos_error(errno);
        }
        else
            rc = link_into_place(work, target);
    }
    if (rc < 0) return rc;
    if (commit) sync_directory(dir.empty() ? std::string(".") : dir);
    std::lock_guard<std::mutex> guard(staged_lock);
    if (Staged* s = staged_of(handle)) s->work.clear(); // the work name is gone: nothing to remove
    forget_staged(handle);
    return 0;
}
} // namespace

int16_t dos4publish(int16_t handle)
{
    return publish(handle, true);
}

int16_t dos4publish_committed(int16_t handle)
{
    return publish(handle, false);
}

int16_t dos4close(int16_t handle)
{
    int16_t f = fault(dos4fault_close);
    if (!valid_handle(handle)) return -dos4invalid_handle;
    {
        std::lock_guard<std::mutex> guard(staged_lock);
        forget_staged(handle); // unpublished data is discarded
    }
    int rc = close(handle);
    if (f) return f;
    return rc == 0 ? 0 : dos_error(errno);
}

int32_t dos4seek(int16_t handle, int32_t offset, uint8_t origin)
{
    if (int16_t f = fault(dos4fault_seek)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    int whence = origin == dos4seek_cur ? SEEK_CUR : origin == dos4seek_end ? SEEK_END : SEEK_SET;
    off_t pos = lseek(handle, offset, whence);
    if (pos < 0) return errno == EINVAL ? -dos4seek_error : dos_error(errno);
    if (pos > INT32_MAX) return -dos4seek_error;
    return static_cast<int32_t>(pos);
}

namespace
{
// Position for a transfer at the file's own position.
constexpr off_t at_file_position = -1;

// The one loop behind every read and write: moves `count` bytes, at the
// file's position or at `at`, and goes on after a short transfer or an
// interrupted call. A read ends at the end of the file; a write that runs
// out of room after some bytes answers with the bytes written (DOS's
// partial write), before any byte with the error.
int32_t transfer(bool writing, int16_t handle, char* p, uint32_t count, off_t at)
{
    size_t done = 0;
    while (done < count)
    {
        const size_t want = count - done;
        const off_t where = at + static_cast<off_t>(done);
        ssize_t n;
        if (writing)
            n = at == at_file_position ? write(handle, p + done, want)
                                       : pwrite(handle, p + done, want, where);
        else
            n = at == at_file_position ? read(handle, p + done, want)
                                       : pread(handle, p + done, want, where);
        if (n < 0)
        {
            if (errno == EINTR) continue;
            if (writing && done > 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
                break;
            return dos_error(errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int32_t>(done);
}
} // namespace

int32_t dos4read(int16_t handle, void* buffer, uint32_t count)
{
    if (int16_t f = fault(dos4fault_read)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    return transfer(false, handle, static_cast<char*>(buffer), count, at_file_position);
}

int32_t dos4write(int16_t handle, const void* data, uint32_t count)
{
    if (int16_t f = fault(dos4fault_write)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    power4before_write(handle, lseek(handle, 0, SEEK_CUR), static_cast<const char*>(data), count);
    return transfer(true, handle, const_cast<char*>(static_cast<const char*>(data)), count,
                    at_file_position);
}

int32_t dos4read_at(int16_t handle, uint32_t position, void* buffer, uint32_t count)
{
    if (fault(dos4fault_seek)) return -dos4seek_error;
    if (int16_t f = fault(dos4fault_read)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    return transfer(false, handle, static_cast<char*>(buffer), count, static_cast<off_t>(position));
}

int32_t dos4write_at(int16_t handle, uint32_t position, const void* data, uint32_t count)
{
    if (fault(dos4fault_seek)) return -dos4seek_error;
    if (int16_t f = fault(dos4fault_write)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    power4before_write(handle, static_cast<off_t>(position), static_cast<const char*>(data), count);
    return transfer(true, handle, const_cast<char*>(static_cast<const char*>(data)), count,
                    static_cast<off_t>(position));
}

int16_t dos4commit(int16_t handle)
{
    if (int16_t f = fault(dos4fault_commit)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    if (power4armed() || fsync(handle) == 0)
    {
        power4committed(handle);
        return 0;
    }
    // Devices and pipes cannot be synced; DOS had nothing to commit there.
    if (errno == EINVAL || errno == EROFS) return 0;
    return dos_error(errno);
}

int16_t dos4set_size(int16_t handle, uint32_t len)
{
    if (int16_t f = fault(dos4fault_size)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    power4before_size(handle, static_cast<off_t>(len));
    return ftruncate(handle, static_cast<off_t>(len)) == 0 ? 0 : dos_error(errno);
}

int32_t dos4length(int16_t handle)
{
    if (int16_t f = fault(dos4fault_length)) return f;
    if (!valid_handle(handle)) return -dos4invalid_handle;
    struct stat st;
    if (fstat(handle, &st) != 0) return dos_error(errno);
    if (st.st_size > INT32_MAX) return -dos4general_failure;
    return static_cast<int32_t>(st.st_size);
}

int16_t dos4lock(int16_t handle, uint32_t offset, uint32_t length)
{
    return byte_range(handle, offset, length, F_WRLCK);
}

int dos4lock_wait_signal()
{
    return SIGRTMIN + 3;
}

namespace
{
// dos4lock_wait and dos4lock_shared_wait: a lock of `type` (F_WRLCK, F_RDLCK).
int16_t lock_wait(int16_t handle, uint32_t offset, uint32_t length, int32_t wait_ms, short type)
{
    const int16_t first = byte_range(handle, offset, length, type);
    if (first != -dos4access_denied || wait_ms == 0) return first;
    const int64_t deadline = now_ms() + wait_ms;
    struct flock fl = range_of(offset, length, type);
    int err = 0;
    if (wait_ms < 0)
    {
        while (fcntl(handle, F_OFD_SETLKW, &fl) != 0)
            if ((err = errno) != EINTR) break;
        if (err == EINTR) err = 0;
    }
    else if (wait_signal_ready())
        err = wait_with_timer(handle, &fl, deadline);
    else
        // The signal is the program's: attempts 2 ms apart until the deadline.
        for (;;)
        {
            if (fcntl(handle, F_OFD_SETLK, &fl) == 0)
            {
                err = 0;
                break;
            }
            err = errno;
            if ((err != EAGAIN && err != EACCES) || now_ms() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    if (err == 0) return 0;
    if (err == EINTR || err == EAGAIN || err == EACCES || err == EDEADLK) return -dos4access_denied;
    return dos_error(err);
}
} // namespace

int16_t dos4lock_wait(int16_t handle, uint32_t offset, uint32_t length, int32_t wait_ms)
{
    return lock_wait(handle, offset, length, wait_ms, F_WRLCK);
}

int16_t dos4lock_shared_wait(int16_t handle, uint32_t offset, uint32_t length, int32_t wait_ms)
{
    return lock_wait(handle, offset, length, wait_ms, F_RDLCK);
}

int16_t dos4unlock(int16_t handle, uint32_t offset, uint32_t length)
{
    return byte_range(handle, offset, length, F_UNLCK);
}

// ---- names on disk -------------------------------------------------------------

int16_t dos4rename(const char* old_name, const char* new_name)
{
    std::string from, to;
    if (int16_t rc = host_path(old_name, from)) return rc;
    if (int16_t rc = host_path(new_name, to)) return rc;
    // DOS never replaced an existing file by renaming; rename(2) would.
    if (exists(to) && from != to) return -dos4access_denied;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : dos_error(errno);
}

int16_t dos4remove(const char* name)
{
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -dos4access_denied;
    return unlink(path.c_str()) == 0 ? 0 : dos_error(errno);
}

int16_t dos4commit_names(const char* name)
{
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    const size_t slash = path.rfind('/');
    sync_directory(slash == std::string::npos ? std::string(".")
                   : slash == 0               ? std::string("/")
                                              : path.substr(0, slash));
    return 0;
}

int16_t dos4get_attrib(const char* name)
{
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return dos_error(errno);
    int16_t attrib = 0;
    if (S_ISDIR(st.st_mode)) attrib |= dos4attr_directory;
    if (!(st.st_mode & S_IWUSR)) attrib |= dos4attr_read_only;
    return attrib;
}

int16_t dos4set_attrib(const char* name, uint8_t attrib)
{
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return dos_error(errno);
    mode_t mode = st.st_mode & 07777;
    mode = (attrib & dos4attr_read_only) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return chmod(path.c_str(), mode) == 0 ? 0 : dos_error(errno);
}

int16_t dos4is_dir(const char* name)
{
    std::string path;
    if (host_path(name, path) != 0) return 0;
    struct stat st;
    return (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

int16_t dos4mkdir(const char* name)
{
    std::string path;
    if (int16_t rc = host_path(name, path)) return rc;
    if (exists(path)) return -dos4access_denied; // what DOS 39h answers
    return mkdir(path.c_str(), 0777) == 0 ? 0 : dos_error(errno);
}

// ---- directory search -------------------------------------------------------------

int16_t dos4match(const char* pattern, const char* name)
{
    if (!pattern || !name) return 0;
    if (strcmp(pattern, "*.*") == 0) return 1;
    return match_from(pattern, name) ? 1 : 0;
}

int16_t dos4find_first(DOS4FIND* find, const char* pattern)
{
    if (!find) return -dos4invalid_function;
    dos4find_close(find);
    memset(find, 0, sizeof *find);
    if (!pattern || !*pattern) return -dos4invalid_name;
    // The last component is the wildcard; what comes before it is a path.
    std::vector<std::string> parts = dos_components(pattern);
    std::string wildcard = parts.back();
    std::string dir;
    if (parts.size() > 1)
    {
        size_t dir_len = std::strlen(pattern) - wildcard.size() - 1;
        std::string dos_dir = dir_len == 0 ? std::string("/") : std::string(pattern, dir_len);
        if (int16_t rc = host_path(dos_dir.c_str(), dir)) return rc;
    }
    else
    {
        if (drive_prefix(pattern)) return -dos4invalid_name;
        dir = ".";
    }
    if (wildcard.empty()) return -dos4no_more_files;
    DIR* d = opendir(dir.c_str());
    if (!d) return errno == ENOENT || errno == ENOTDIR ? -dos4path_not_found : dos_error(errno);
    Search* s = new Search{{}, dir, 0};
    while (dirent* e = readdir(d))
    {
        if (e->d_name[0] == '.') continue;
        std::string dos = cp4name_from_host(e->d_name);
        if (dos.size() <= dos4name_max && dos4match(wildcard.c_str(), dos.c_str()))
            s->names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(s->names.begin(), s->names.end());
    find->state = s;
    return hand_out(find);
}

int16_t dos4find_next(DOS4FIND* find)
{
    if (!find || !find->state) return -dos4no_more_files;
    return hand_out(find);
}

void dos4find_close(DOS4FIND* find)
{
    if (!find || !find->state) return;
    delete static_cast<Search*>(find->state);
    find->state = nullptr;
}

// ---- time ----------------------------------------------------------------------------

int32_t dos4time()
{
    return static_cast<int32_t>(::time(nullptr));
}

void dos4local_date(int32_t t, DOS4DATE* date)
{
    if (!date) return;
    time_t tt = t;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&tt, &tm);
    date->year = static_cast<int16_t>(tm.tm_year + 1900);
    date->month = static_cast<uint8_t>(tm.tm_mon + 1);
    date->day = static_cast<uint8_t>(tm.tm_mday);
    date->hour = static_cast<uint8_t>(tm.tm_hour);
    date->minute = static_cast<uint8_t>(tm.tm_min);
    date->second = static_cast<uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    date->weekday = static_cast<uint8_t>(tm.tm_wday);
}

// time() reads a coarse clock that may trail CLOCK_REALTIME by a tick, so
// the wait ends only once dos4time() itself shows the next second.
void dos4wait_next_second()
{
    const time_t start = ::time(nullptr);
    for (;;)
    {
        if (::time(nullptr) != start) return;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        long ns = now.tv_sec != start ? 1000000L : 1000000000L - now.tv_nsec + 1000000L;
        struct timespec pause = {ns / 1000000000L, ns % 1000000000L};
        nanosleep(&pause, nullptr);
    }
}

// ---- faults -------------------------------------------------------------------------------

void dos4fault_set(uint8_t kind, int32_t skip, int16_t error, int32_t times)
{
    if (kind >= dos4fault_count) return;
    std::lock_guard<std::mutex> guard(fault_lock);
    Fault& f = faults[kind];
    f.skip = skip < 0 ? 0 : skip;
    f.times = times == 0 ? 1 : times;
    f.error = error;
}

void dos4fault_clear()
{
    std::lock_guard<std::mutex> guard(fault_lock);
    for (Fault& f : faults)
        f = Fault{0, 0, 0, 0};
}

int32_t dos4fault_hits(uint8_t kind)
{
    if (kind >= dos4fault_count) return 0;
    std::lock_guard<std::mutex> guard(fault_lock);
    return faults[kind].hits;
}

// ---- copies committed in batches ---------------------------------------------------------
//
// One fsync after another costs one journal commit each; data syncs issued
// together from several threads share their commits (the file system joins
// the waiting syncs into one), and each still reports its own file's
// failure. (One sync of the whole file system would be a single call, but
// it waits for every other program's unwritten data as well.)

namespace
{
constexpr int32_t commit_threads = 8;

// The syncs of one dos4commit_files, taken a file at a time by each thread.
struct COMMIT4SYNCS
{
    const int16_t* handles;
    int16_t* results;
    int32_t count;
    std::atomic<int32_t> next{0};
};

void* sync_some(void* arg)
{
    COMMIT4SYNCS* c = static_cast<COMMIT4SYNCS*>(arg);
    for (int32_t i; (i = c->next++) < c->count;)
        if (c->results[i] == 0 && fdatasync(c->handles[i]) != 0) c->results[i] = dos_error(errno);
    return nullptr;
}
} // namespace

void dos4commit_start(int16_t handle)
{
    if (valid_handle(handle)) sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int16_t dos4commit_files(const int16_t* handles, int16_t* results, int32_t count)
{
    if (count <= 0) return 0;
    for (int32_t i = 0; i < count; ++i)
        results[i] = fault(dos4fault_commit);
    COMMIT4SYNCS syncs;
    syncs.handles = handles;
    syncs.results = results;
    syncs.count = count;
    // Helpers the system will not start leave their syncs to the others.
    pthread_t helpers[commit_threads];
    int32_t started = 0;
    while (started + 1 < commit_threads && started + 1 < count &&
           pthread_create(&helpers[started], nullptr, sync_some, &syncs) == 0)
        started++;
    sync_some(&syncs);
    for (int32_t t = 0; t < started; ++t)
        pthread_join(helpers[t], nullptr);
    int16_t rc = 0;
    for (int32_t i = 0; i < count; ++i)
        if (results[i] == 0)
            power4committed(handles[i]);
        else if (rc == 0)
            rc = results[i];
    return rc;
}
