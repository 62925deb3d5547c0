// The copy of the header into SWHDRTMP.H and the replacement of the header.
//
// The header must never be gone from disk, whatever step fails or wherever
// the machine stops:
//   1. SWHDRTMP.H is written, flushed and synced; any failure removes it and
//      leaves the header as it was.
//   2. SWHDRBAK.H becomes a second name of the header (a hard link; a synced
//      copy where the file system has no links).
//   3. SWHDRTMP.H is renamed over the header: one step, old or new.
//   4. Without /b, SWHDRBAK.H is removed again.
//
// The header is read whole before SWHDRTMP.H is made, and edited in memory
// (parse.cpp): lines keep their own line ends, and every byte of a line that
// is not edited stays as it was. Only a regular file is a header: a FIFO or
// a device could block the open or the read forever. A header without write
// permission is refused, as DOS refused to replace a read-only file, though
// its directory would allow the rename. Where SWHDR.H is a symbolic link the
// file it leads to is edited, with SWHDRTMP.H and SWHDRBAK.H beside that
// file, so that the link stays a link.
#include "flagflip/flagflip.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char header_upper[] = "SWHDR.H";
const char temp_name[] = "SWHDRTMP.H";
const char backup_name[] = "SWHDRBAK.H";

// The header's name in the current directory: SWHDR.H, or else a name that
// differs from it only in the case of its letters (the first in byte order
// when there are several). SWHDR.H when there is none.
std::string find_header_name()
{
    struct stat st;
    if (lstat(header_upper, &st) == 0) return header_upper;
    std::string found;
    DIR* dir = opendir(".");
    if (dir == nullptr) return header_upper;
    while (struct dirent* entry = readdir(dir))
        if (strcasecmp(entry->d_name, header_upper) == 0 &&
            (found.empty() || found > entry->d_name))
            found = entry->d_name;
    closedir(dir);
    return found.empty() ? header_upper : found;
}

// Syncs an open file; file systems that cannot sync count as synced.
bool sync_file(int fd)
{
    if (fd < 0) return false;
    return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
}

// The files of the run for the header found as `name` (see header_files).
header_files run_files(const std::string& name)
{
    header_files files{name, temp_name, backup_name};
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return files;
    // A link that leads nowhere keeps its name: opening it fails as usual.
    char* target = realpath(name.c_str(), nullptr);
    if (target == nullptr) return files;
    files.header = target;
    std::free(target);
    const std::string dir = files.header.substr(0, files.header.rfind('/') + 1);
    files.temp = dir + temp_name;
    files.backup = dir + backup_name;
    return files;
}

// Creates the work file empty, with the permissions of the header. As on
// DOS, an existing read-only SWHDRTMP.H cannot be opened for writing.
std::FILE* create_temp(const std::string& path, mode_t mode)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        return nullptr;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    fchmod(fd, mode & 0777);
    std::FILE* out = fdopen(fd, "wb");
    if (out == nullptr) close(fd);
    return out;
}

[[noreturn]] void fail_copy(std::FILE* out, const header_files& files, int16_t code,
                            const char* detail)
{
    if (out != nullptr) std::fclose(out);
    unlink(files.temp.c_str());
    report(code, detail, msg_error, 1);
    std::exit(1); // not reached: report stops
}

// Opens the header for reading and checks that it may be edited; reports
// and ends the program when not. Returns the descriptor and fills *st.
int open_header(const header_files& files, struct stat* st)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = open(files.header.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (fstat(fd, st) != 0 || S_ISDIR(st->st_mode)))
    {
        close(fd);
        fd = -1;
    }
    if (fd < 0) report(msg_opening, header_upper, msg_error, 1);
    if (!S_ISREG(st->st_mode))
    {
        close(fd);
        report(msg_reading, header_upper, msg_error, 1);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Read-only: no write permission for the owner (the DOS attribute), or
    // none for this user.
    if ((st->st_mode & S_IWUSR) == 0 || access(files.header.c_str(), W_OK) != 0)
    {
        close(fd);
        report(msg_writing, header_upper, msg_error, 1);
    }
    return fd;
}

// The whole header; reports and ends the program when reading fails.
std::string read_header(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;)
    {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
        {
            close(fd);
            report(msg_reading, header_upper, msg_error, 1);
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Copies the header into the backup byte for byte and syncs the copy.
bool copy_backup(const header_files& files)
{
    int in = open(files.header.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    int out = -1;
    if (fstat(in, &st) == 0 && !fault_hit("copy"))
        out =
            open(files.backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok)
    {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        for (ssize_t done = 0; ok && got > 0 && done < got;)
        {
            ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        ok = ok && got > 0;
    }
    ok = ok && sync_file(out);
    if (out >= 0 && close(out) != 0) ok = false;
    close(in);
    if (!ok && out >= 0) unlink(files.backup.c_str());
    return ok;
}

// Makes a rename in the directory of path durable; best effort.
void sync_directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

} // namespace

void edit_header(const switch_run* run)
{
    const header_files files = run_files(find_header_name());
    struct stat st;
    const std::string text = read_header(open_header(files, &st));

    std::string edited;
    edit_text(run, text.data(), text.size(), &edited);

    std::FILE* out = create_temp(files.temp, st.st_mode);
    if (out == nullptr) report(msg_opening, temp_name, msg_error, 1);
    std::fwrite(edited.data(), 1, edited.size(), out);
    if (std::ferror(out) || std::fflush(out) != 0 || !sync_file(fileno(out)))
        fail_copy(out, files, msg_writing, temp_name);
    if (std::fclose(out) != 0) fail_copy(nullptr, files, msg_writing, temp_name);

    replace_header(run, &files);
}

void replace_header(const switch_run* run, const header_files* files)
{
    const char* backup = files->backup.c_str();
    const char* temp = files->temp.c_str();
    struct stat st;
    if (lstat(backup, &st) == 0)
    {
        if (S_ISREG(st.st_mode)) chmod(backup, (st.st_mode & 07777) | S_IWUSR);
        unlink(backup);
    }

    // A backup that could not be removed stops the run, as a rename onto an
    // existing name did on DOS; a file system without links gets a copy.
    bool backed_up =
        fault_hit("link") ? (errno = EPERM, false) : link(files->header.c_str(), backup) == 0;
    if (!backed_up && errno != EEXIST) backed_up = copy_backup(*files);
    if (!backed_up)
    {
        unlink(temp);
        report(msg_renaming, "Cannot back-up SWHDR.H to SWHDRBAK.H", msg_error, 1);
    }

    if (fault_hit("rename") || rename(temp, files->header.c_str()) != 0)
    {
        // The header is still in place: the backup was only a second name
        // (or a copy) of it.
        unlink(backup);
        unlink(temp);
        report(msg_renaming, "Cannot rename SWHDRTMP.H to SWHDR.H", msg_error, 1);
    }
    sync_directory_of(files->header);

    if (!run->keep_backup) unlink(backup);
}
