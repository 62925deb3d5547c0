// dospower.cpp: a power cut, simulated for tests (dos4power_cut_set in
// dosfile.h). Once armed, every write and change of size made through the
// DOS file services is remembered together with the bytes and the length it
// replaced, until a commit of the same file (any handle of it: files are
// told apart by device and inode) makes it durable. At the chosen write the
// "power goes": every change not yet committed is undone, newest first, so
// each file holds exactly what its last commit left; the write in progress
// lands only its whole 512-byte sectors before the first sector boundary it
// does not reach (a torn write; nothing at all when it lies inside one
// sector); and the program ends at once with dos4power_cut_status, running
// no exit handlers, as a machine that lost power runs none.
//
// What the model leaves out: names (create, rename, remove) count as
// durable when made, and a write is either lost or kept whole by the sector.

#include "platform/dospower.h"

#include "platform/dosfile.h"

#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// One change not yet committed: `old` held the bytes from `pos` on that the
// change replaced (those below the old length), `old_len` the file's length.
struct Change
{
    dev_t dev;
    ino_t ino;
    int fd; // a descriptor of our own for the file (dup), closed after the cut
    off_t pos;
    off_t old_len;
    std::vector<char> old;
};

bool armed = false;
int32_t writes_left = 0; // writes and size changes still let through
std::vector<Change> changes;

bool identify(int fd, dev_t* dev, ino_t* ino, off_t* len)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    *len = st.st_size;
    return true;
}

// Remembers what a change of [pos, pos + count) on fd replaces.
void remember(int fd, off_t pos, size_t count)
{
    Change c;
    if (!identify(fd, &c.dev, &c.ino, &c.old_len)) return;
    c.fd = dup(fd);
    if (c.fd < 0) return;
    c.pos = pos;
    if (pos < c.old_len)
    {
        const off_t n = std::min<off_t>(static_cast<off_t>(count), c.old_len - pos);
        c.old.resize(static_cast<size_t>(n));
        if (pread(fd, c.old.data(), c.old.size(), pos) != n) c.old.clear();
    }
    changes.push_back(std::move(c));
}

[[noreturn]] void cut(int fd, off_t pos, const char* data, size_t count)
{
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
    {
        if (!it->old.empty()) (void)!pwrite(it->fd, it->old.data(), it->old.size(), it->pos);
        (void)!ftruncate(it->fd, it->old_len);
    }
    // The torn write: its whole sectors up to the last boundary inside it.
    const off_t end = pos + static_cast<off_t>(count);
    const off_t boundary = (end - 1) / 512 * 512;
    if (data != nullptr && boundary > pos)
        (void)!pwrite(fd, data, static_cast<size_t>(boundary - pos), pos);
    _exit(dos4power_cut_status);
}

// Counts one write or size change; true when the power goes at this one.
bool cut_now()
{
    if (writes_left > 0)
    {
        --writes_left;
        return false;
    }
    return true;
}
} // namespace

void power4before_write(int fd, off_t pos, const char* data, size_t count)
{
    if (!armed) return;
    if (cut_now()) cut(fd, pos, data, count);
    remember(fd, pos, count);
}

void power4before_size(int fd, off_t len)
{
    if (!armed) return;
    if (cut_now()) cut(fd, 0, nullptr, 0);
    off_t now = 0;
    dev_t dev;
    ino_t ino;
    if (!identify(fd, &dev, &ino, &now)) return;
    // Cutting loses the tail: remember it; growing only needs the old length.
    remember(fd, len, len < now ? static_cast<size_t>(now - len) : 0);
}

void power4committed(int fd)
{
    if (!armed) return;
    dev_t dev;
    ino_t ino;
    off_t len;
    if (!identify(fd, &dev, &ino, &len)) return;
    for (auto it = changes.begin(); it != changes.end();)
    {
        if (it->dev == dev && it->ino == ino)
        {
            close(it->fd);
            it = changes.erase(it);
        }
        else
            ++it;
    }
}

bool power4armed()
{
    return armed;
}

void dos4power_cut_set(int32_t skip)
{
    dos4power_cut_clear();
    armed = true;
    writes_left = skip;
}

void dos4power_cut_clear()
{
    for (Change& c : changes)
        close(c.fd);
    changes.clear();
    armed = false;
    writes_left = 0;
}

int32_t dos4power_cut_left()
{
    return armed ? writes_left : -1;
}
