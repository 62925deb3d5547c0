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
// Lines are read without their line end, CR LF or LF, and written back with
// the line end the file uses (the one of its first line; LF for a file that
// has none), so that no CR is ever left inside a line.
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

// Makes a rename in the current directory durable; best effort.
void sync_directory()
{
    int fd = open(".", O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

// Creates SWHDRTMP.H empty, with the permissions of the header. As on DOS,
// an existing read-only SWHDRTMP.H cannot be opened for writing.
std::FILE* create_temp(mode_t mode)
{
    struct stat st;
    if (lstat(temp_name, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        return nullptr;
    int fd = open(temp_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return nullptr;
    fchmod(fd, mode & 0777);
    std::FILE* out = fdopen(fd, "wb");
    if (out == nullptr) close(fd);
    return out;
}

[[noreturn]] void fail_copy(std::FILE* in, std::FILE* out, int16_t code, const char* detail)
{
    std::fclose(in);
    if (out != nullptr) std::fclose(out);
    unlink(temp_name);
    report(code, detail, msg_error, 1);
    std::exit(1); // not reached: report stops
}

// Copies the header into backup_name byte for byte and syncs the copy.
bool copy_backup(const char* header_name)
{
    int in = open(header_name, O_RDONLY);
    if (in < 0) return false;
    struct stat st;
    int out = -1;
    if (fstat(in, &st) == 0 && !fault_hit("copy"))
        out = open(backup_name, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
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
    if (!ok && out >= 0) unlink(backup_name);
    return ok;
}

} // namespace

void edit_header(const switch_run* run)
{
    std::string header_name = find_header_name();
    std::FILE* in = std::fopen(header_name.c_str(), "rb");
    struct stat st;
    if (in != nullptr && (fstat(fileno(in), &st) != 0 || S_ISDIR(st.st_mode)))
    {
        std::fclose(in);
        in = nullptr;
    }
    if (in == nullptr) report(msg_opening, header_upper, msg_error, 1);

    std::FILE* out = create_temp(st.st_mode);
    if (out == nullptr)
    {
        std::fclose(in);
        report(msg_opening, temp_name, msg_error, 1);
    }

    const char* line_end = nullptr; // decided by the first line
    char* buffer = nullptr;
    std::size_t capacity = 0;
    for (;;)
    {
        ssize_t got = getline(&buffer, &capacity, in);
        if (got < 0) break;
        std::size_t length = static_cast<std::size_t>(got);
        if (length > 0 && buffer[length - 1] == '\n') --length;
        // A CR ends the line before an LF, and also as the file's last byte
        // (a CR LF cut short: a line without LF is the last one); elsewhere
        // it is the line's own character.
        bool crlf = length > 0 && buffer[length - 1] == '\r';
        if (crlf) --length;
        if (line_end == nullptr) line_end = crlf ? "\r\n" : "\n";

        std::string line(buffer, length);
        if (line.find("#define") != std::string::npos)
        {
            if (run->on_first)
            {
                turn_on_line(run, &line);
                turn_off_line(run, &line);
            }
            else
            {
                turn_off_line(run, &line);
                turn_on_line(run, &line);
            }
        }
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputs(line_end, out);
        if (std::ferror(out))
        {
            std::free(buffer);
            fail_copy(in, out, msg_writing, temp_name);
        }
    }
    std::free(buffer);
    // getline also ends on a read error or on memory it could not get: a
    // copy that stops early must never replace the header.
    if (std::ferror(in) || !std::feof(in)) fail_copy(in, out, msg_reading, header_upper);

    if (std::fflush(out) != 0 || !sync_file(fileno(out)))
        fail_copy(in, out, msg_writing, temp_name);
    if (std::fclose(out) != 0) fail_copy(in, nullptr, msg_writing, temp_name);
    std::fclose(in);

    replace_header(run, header_name.c_str());
}

void replace_header(const switch_run* run, const char* header_name)
{
    struct stat st;
    if (lstat(backup_name, &st) == 0)
    {
        if (S_ISREG(st.st_mode)) chmod(backup_name, (st.st_mode & 07777) | S_IWUSR);
        unlink(backup_name);
    }

    // A backup that could not be removed stops the run, as a rename onto an
    // existing name did on DOS; a file system without links gets a copy.
    bool backed_up =
        fault_hit("link") ? (errno = EPERM, false) : link(header_name, backup_name) == 0;
    if (!backed_up && errno != EEXIST) backed_up = copy_backup(header_name);
    if (!backed_up)
    {
        unlink(temp_name);
        report(msg_renaming, "Cannot back-up SWHDR.H to SWHDRBAK.H", msg_error, 1);
    }

    if (fault_hit("rename") || rename(temp_name, header_name) != 0)
    {
        // The header is still in place: the backup was only a second name
        // (or a copy) of it.
        unlink(backup_name);
        unlink(temp_name);
        report(msg_renaming, "Cannot rename SWHDRTMP.H to SWHDR.H", msg_error, 1);
    }
    sync_directory();

    if (!run->keep_backup) unlink(backup_name);
}
