// support.h: what every family of tests shares, so that no family keeps a
// copy: a scratch directory removed with one rule, whole-file reading and
// writing, running a built program with its streams captured. Target `test_support`
// (tests/support/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{

// A fresh directory under the system's temporary directory, removed with
// everything in it (read-only entries included) when the object ends.
struct scratch_dir
{
    std::filesystem::path path;
    explicit scratch_dir(const char* prefix = "test");
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string operator/(const std::string& name) const; // a path inside it
};

// Removes a directory tree, first making read-only entries removable.
void remove_tree(const std::filesystem::path& dir);

// A file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the bytes, replacing the file; false when that failed.
bool write_file(const std::filesystem::path& path, const std::string& bytes);
// Every entry of dir: regular files with their bytes, directories as "<dir>",
// symbolic links as "-> target".
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

struct run_options
{
    long file_size_limit = -1; // bytes, -1 = none (RLIMIT_FSIZE in the child)
    std::vector<std::pair<std::string, std::string>> environment; // set in the child
    bool stdout_terminal = false; // standard output on a pseudo-terminal
    std::string input;            // standard input; /dev/null when empty and not use_input
    bool use_input = false;       // give `input` as standard input even when it is empty
};

struct run_outcome
{
    std::string out; // standard output
    std::string err; // standard error
    int exit_code;   // -1 when the program did not exit normally
};

// Runs binary with args in dir and waits for it.
run_outcome run(const std::string& binary, const std::vector<std::string>& args,
                const std::filesystem::path& dir, const run_options& options = {});

// Key scripts for the headless screen are platform/headless.h's own
// (headless4push_keys, headless4push_text).

} // namespace test_support
