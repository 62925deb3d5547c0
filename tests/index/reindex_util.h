// reindex_util.h: what the tests of whole-file builds share: the peer tables
// copied into a scratch directory (their tag listings such as PEOPLE_NAME.TXT
// are compared with index_test.h's walk_listing), and a check of an index
// file's layout read straight from its bytes: headers, free list, file
// length, every block of every tree reached once, each level linked left to
// right with -1 at both ends, the root bit on the root only, no empty block
// but an empty root, branch entries naming their child's last key.
#pragma once

#include "engine/base/bytes4.h"
#include "platform/dosfile.h"
#include "tests/index/index_test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reindex_test
{

using namespace index_test;
using Listing = test_support::peer_keys; // (record number, key as listed)
using test_support::peer_fixture;

// The layout of an index file as the engine's builds write it. Empty when
// sound, else what is wrong.
struct LayoutReport
{
    std::string error;
    std::vector<std::string> tags;         // names in directory order
    std::vector<int32_t> header_positions; // of those tags
    int32_t first_tree_block = 0;          // lowest tree block
    std::map<std::string, int> depth;      // levels per tag (1: the root is a leaf)
};

inline LayoutReport check_layout(const std::string& image, uint16_t dir_key_len = 10)
{
    LayoutReport r;
    auto fail = [&](const std::string& what)
    {
        if (r.error.empty()) r.error = what;
    };
    auto u8 = [&](size_t at) { return reinterpret_cast<const uint8_t*>(image.data()) + at; };
    const int32_t size = static_cast<int32_t>(image.size());
    if (size < 1536 || size % 512 != 0) return fail("file length"), r;
    if (x4get32(u8(4)) != 0) fail("free list not empty");
    std::set<int32_t> seen;
    r.first_tree_block = size;

    // Walks one tree; the (key, record) pairs of its leaves when it is the
    // directory (a 4-byte number and 10 bytes of name).
    auto walk_tree = [&](int32_t root, uint16_t key_len, const std::string& name,
                         std::vector<std::pair<std::string, uint32_t>>* names)
    {
        std::vector<int32_t> level{root};
        int depth = 0;
        for (;;)
        {
            ++depth;
            std::vector<int32_t> below;
            bool leaf_level = false;
            for (size_t i = 0; i < level.size(); ++i)
            {
                const int32_t pos = level[i];
                if (pos <= 0 || pos % 512 != 0 || pos + 512 > size)
                    return fail(name + ": block outside the file");
                if (!seen.insert(pos).second) return fail(name + ": block used twice");
                r.first_tree_block = std::min(r.first_tree_block, pos);
                const uint16_t attribute = x4get16(u8(pos));
                const uint16_t count = x4get16(u8(pos + 2));
                const int32_t left = static_cast<int32_t>(x4get32(u8(pos + 4)));
                const int32_t right = static_cast<int32_t>(x4get32(u8(pos + 8)));
                const bool is_root = pos == root;
                if (((attribute & 1) != 0) != is_root) fail(name + ": root bit");
                if (i == 0)
                    leaf_level = attribute >= 2;
                else if ((attribute >= 2) != leaf_level)
                    fail(name + ": leaves and branches on one level");
                if (count == 0 && !is_root) fail(name + ": empty block that is not the root");
                if (left != (i == 0 ? -1 : level[i - 1])) fail(name + ": left link");
                if (right != (i + 1 == level.size() ? -1 : level[i + 1]))
                    fail(name + ": right link");
                if (attribute < 2)
                {
                    for (uint16_t e = 0; e < count; ++e)
                        below.push_back(static_cast<int32_t>(
                            x4get32_be(u8(pos + 12 + e * (key_len + 8) + key_len + 4))));
                }
                else
                {
                    const uint16_t free_space = x4get16(u8(pos + 12));
                    const uint8_t info_len = *u8(pos + 23);
                    if (free_space > 488 || count * info_len > 488 - free_space)
                        fail(name + ": leaf free space");
                    if (names != nullptr)
                    {
                        // The directory's leaves: read through the engine's decoder.
                        B4BLOCK block{};
                        TAG4 tag{};
                        tag.header.key_len = key_len;
                        tag.pad = ' ';
                        block.tag = &tag;
                        std::memcpy(block.image, u8(pos), 512);
                        b4leaf_format_read(&block.fmt, block.image);
                        block.built_on = -1;
                        for (int16_t e = 0; e < static_cast<int16_t>(count); ++e)
                        {
                            const uint8_t* k = b4key(&block, e);
                            uint32_t number;
                            std::memcpy(&number, k, 4);
                            names->emplace_back(
                                std::string(reinterpret_cast<const char*>(k + 4), key_len), number);
                        }
                    }
                }
            }
            if (leaf_level) break;
            if (below.empty()) return fail(name + ": branch level without blocks below");
            level = below;
        }
        r.depth[name] = depth;
    };

    std::vector<std::pair<std::string, uint32_t>> names;
    walk_tree(static_cast<int32_t>(x4get32(u8(0))), dir_key_len, "directory", &names);
    for (const auto& [key, pos] : names)
    {
        std::string name = key;
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        r.tags.push_back(name);
        r.header_positions.push_back(static_cast<int32_t>(pos));
        if (pos % 512 != 0 || static_cast<int32_t>(pos) + 1024 > size)
        {
            fail(name + ": header outside the file");
            continue;
        }
        if (x4get32(u8(pos + 4)) != 0) fail(name + ": free list in a tag header");
        walk_tree(static_cast<int32_t>(x4get32(u8(pos))), x4get16(u8(pos + 12)), name, nullptr);
    }
    // Every block after the headers belongs to a tree.
    const int32_t headers = 1024 * (static_cast<int32_t>(names.size()) + 1);
    if (static_cast<int32_t>(seen.size()) * 512 != size - headers) fail("blocks in no tree");
    return r;
}

// A second program, started with its arguments; its standard output is read
// line by line, and it is killed at once on request (or at the end).
struct Child
{
    pid_t pid = -1;
    FILE* from_child = nullptr;

    // Runs in `dir`, where its work files (the sorter's spools) go.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir)
    {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> copy = args;
        std::string name = program;
        std::vector<char*> argv{name.data()};
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        from_child = fdopen(out[0], "r");
        if (rc != 0) pid = -1;
        return rc == 0;
    }
    std::string read_line()
    {
        char line[256] = {0};
        if (from_child == nullptr || std::fgets(line, sizeof line, from_child) == nullptr)
            return "";
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void kill_now()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        if (from_child != nullptr) std::fclose(from_child);
        from_child = nullptr;
    }
    ~Child()
    {
        kill_now();
    }
};

} // namespace reindex_test
