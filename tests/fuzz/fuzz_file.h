// fuzz_file.h: the file through which a fuzz target hands each input to the
// code under test, kept in memory. One memory-backed file (memfd) per process
// holds the current input; a symbolic link with the name the code expects, in
// a directory made once per process, points at it (/proc/self/fd/N). The code
// under test opens an ordinary name through its usual file layer, and no
// execution writes to a disk: each input only replaces the memfd's contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

struct FUZZ4FILE
{
    int fd;           // the memfd holding the current input
    std::string path; // the link to it, named as the code under test expects
};

// Makes the memfd and a link named `name` to it in a fresh directory; both go
// when the process ends normally. Aborts when the system has no memfd.
inline FUZZ4FILE fuzz4file_make(const char* name)
{
    static std::string made;
    FUZZ4FILE file;
    file.fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (file.fd < 0) std::abort();
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    file.path = pattern + "/" + name;
    if (symlink(("/proc/self/fd/" + std::to_string(file.fd)).c_str(), file.path.c_str()) != 0)
        std::abort();
    if (made.empty())
    {
        made = pattern;
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            });
    }
    return file;
}

// Makes another memfd with a link named `name` in the directory of `first`,
// for a target whose code reads several files side by side.
inline FUZZ4FILE fuzz4file_beside(const FUZZ4FILE& first, const char* name)
{
    FUZZ4FILE file;
    file.fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (file.fd < 0) std::abort();
    file.path = std::filesystem::path(first.path).parent_path() / name;
    if (symlink(("/proc/self/fd/" + std::to_string(file.fd)).c_str(), file.path.c_str()) != 0)
        std::abort();
    return file;
}

// Puts the link back when the code under test removed it (a name only: the
// memfd's contents stay in memory).
inline void fuzz4file_relink(const FUZZ4FILE& file)
{
    std::error_code missing;
    if (std::filesystem::is_symlink(file.path, missing)) return;
    if (symlink(("/proc/self/fd/" + std::to_string(file.fd)).c_str(), file.path.c_str()) != 0)
        std::abort();
}

// Replaces the contents of the file with the input.
inline void fuzz4file_put(const FUZZ4FILE& file, const uint8_t* bytes, size_t size)
{
    if (ftruncate(file.fd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;)
    {
        const ssize_t n = pwrite(file.fd, bytes + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}
