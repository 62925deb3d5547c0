// files_util.h: what the file tests share: a fixture that runs each test in a
// fresh temporary directory (also the current directory, since work files are
// made there), helpers to write and read whole files on the host side, and a
// handle on the holder program running as a second process.
#pragma once

#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "platform/dosfile.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace files_test
{
namespace fs = std::filesystem;

class TempDir : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        old_cwd = fs::current_path();
        fs::current_path(dir);
        dos4fault_clear();
        e4record_clear();
        d4init(&hub);
    }
    void TearDown() override
    {
        dos4fault_clear();
        fs::current_path(old_cwd);
    }
    // Absolute path of a name inside the test directory.
    std::string path(const std::string& name) const
    {
        return (dir / name).string();
    }

    HUB4 hub{};
    test_support::scratch_dir scratch{"files_test"}; // removed after TearDown
    fs::path dir;
    fs::path old_cwd;
};

using test_support::read_file;
using test_support::write_file;

// Arms every fault kind to fail every call, so that dos4fault_hits shows
// whether an operation reached the platform layer at all.
inline void arm_all_faults()
{
    for (uint8_t k = 0; k < dos4fault_count; ++k)
        dos4fault_set(k, 0, dos4general_failure, -1);
}

inline int32_t total_fault_hits()
{
    int32_t n = 0;
    for (uint8_t k = 0; k < dos4fault_count; ++k)
        n += dos4fault_hits(k);
    return n;
}

// The holder program as a second process: started with its arguments, it is
// ready once it has printed "ready", and lets go when release() closes its
// standard input.
struct Holder
{
    pid_t pid = -1;
    int to_child = -1;
    FILE* from_child = nullptr;

    // Returns true once the holder reported that it holds what it was asked.
    bool start(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        std::string program = FILES_HOLDER;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_child = in[1];
        from_child = fdopen(out[0], "r");
        if (rc != 0)
        {
            pid = -1;
            return false;
        }
        char line[16] = {0};
        return std::fgets(line, sizeof line, from_child) != nullptr &&
               std::string(line) == "ready\n";
    }

    // Lets go and waits for the holder to end; its exit status.
    int release()
    {
        if (to_child >= 0) close(to_child);
        to_child = -1;
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        pid = -1;
        if (from_child) std::fclose(from_child);
        from_child = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~Holder()
    {
        release();
    }
};
} // namespace files_test
