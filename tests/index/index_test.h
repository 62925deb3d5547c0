// index_test.h: what the index tests share: a scratch directory with an engine
// context whose reports are recorded, a small data file to hang index files
// on, helpers that open an index image and read a tag back, and a tag
// walked into the shape of the peer's tag listings (tests/support/peer_listing.h).
#pragma once

#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "tests/index/cdx_build.h"
#include "tests/support/cache4_settings.h"
#include "tests/support/peer_listing.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace index_test
{

using cdx_build::Entry;

// A key and record number as a tag holds them.
using Pair = std::pair<std::string, uint32_t>;

class IndexTest : public ::testing::Test
{
  protected:
    test_support::scratch_dir dir{"index4"};
    HUB4 hub;
    DATA4* data = nullptr;

    void SetUp() override
    {
        d4init(&hub);
        e4record_clear();
    }

    // Starts again with a fresh context, the read and write cache stopped or
    // started as the mode says (the table is closed first).
    void restart(const cache4_test::Mode& mode)
    {
        e4set(&hub, 0);
        if (data != nullptr) d4close(data);
        data = nullptr;
        e4set(&hub, 0);
        d4init_undo(&hub);
        d4init(&hub);
        e4record_clear();
        ASSERT_EQ(cache4_test::apply(&hub, mode), 0);
    }

    void TearDown() override
    {
        e4set(&hub, 0);
        if (data != nullptr) d4close(data);
        e4set(&hub, 0);
        d4init_undo(&hub);
    }

    std::string path(const std::string& name) const
    {
        return dir / name;
    }

    // A data file T.DBF with one character field NAME (10), no records.
    DATA4* make_data()
    {
        static const FIELD4INFO fields[] = {{"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
        data = d4create(&hub, path("T.DBF").c_str(), fields);
        return data;
    }

    // Writes the image as the named file and opens it as an index of T.DBF
    // (made on first use).
    INDEX4* open_image(const std::string& image, const std::string& name = "T.CDX")
    {
        test_support::write_file(path(name), image);
        if (data == nullptr && make_data() == nullptr) return nullptr;
        return i4open(data, path(name).c_str());
    }

    // The tag's entries from the current position on, in the order met
    // moving by t4skip(step), at most limit of them; the tag stays on the
    // last one listed.
    static std::vector<Pair> walk(TAG4* tag, int32_t step, size_t limit = 1000000)
    {
        std::vector<Pair> out;
        if (t4eof(tag)) return out;
        for (size_t i = 0; i < limit; i++)
        {
            const uint8_t* entry = t4key_data(tag);
            uint32_t recno;
            std::memcpy(&recno, entry, 4);
            out.emplace_back(std::string(reinterpret_cast<const char*>(entry + 4), t4key_len(tag)),
                             recno);
            if (i + 1 == limit || t4skip(tag, step) != step) break;
        }
        return out;
    }

    static std::vector<Pair> pairs(const std::vector<Entry>& keys)
    {
        std::vector<Pair> out;
        for (const Entry& e : keys)
            out.emplace_back(e.key, e.recno);
        return out;
    }

    // The last report's code, 0 when there was none.
    static int16_t last_code()
    {
        const E4RECORD* r = e4record_last();
        return r == nullptr ? 0 : r->code;
    }

    // The last report's texts joined with blanks.
    static std::string last_text()
    {
        const E4RECORD* r = e4record_last();
        if (r == nullptr) return "";
        std::string s;
        for (int i = 0; i < r->n_text; i++)
            s += std::string(i ? " " : "") + r->text[i];
        return s;
    }
};

// A key as the peer's tag listings show it: numbers as printf %.15g, dates
// as CCYYMMDD (nothing for a blank date), logicals T or F, character keys
// without their trailing blanks.
inline std::string listed_key(TAG4* tag, const uint8_t* key)
{
    char text[64];
    switch (tag->key_type)
    {
    case 'N':
        std::snprintf(text, sizeof text, "%.15g", t4fox_to_dbl(key));
        return text;
    case 'D':
    {
        const double day = t4fox_to_dbl(key);
        if (day == 0) return "";
        char date[9] = {0};
        date4assign(date, static_cast<int32_t>(day));
        return date;
    }
    case 'L':
        return std::string(1, static_cast<char>(key[0]));
    default:
    {
        std::string s(reinterpret_cast<const char*>(key), t4key_len(tag));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    }
}

// The tag walked in its own order from the top (or backward from the
// bottom): (record number, key as listed) per key, as in a tag listing.
inline test_support::peer_keys walk_listing(TAG4* tag, bool backward = false)
{
    test_support::peer_keys out;
    const int32_t step = backward ? -1 : 1;
    if ((backward ? t4bottom(tag) : t4top(tag)) != 0) return out;
    while (!t4eof(tag))
    {
        out.emplace_back(t4recno(tag), listed_key(tag, t4key(tag)));
        if (t4dskip(tag, step) != step) break;
    }
    return out;
}

// Sorted distinct-ish keys "K000123" style, with runs of equal keys.
inline std::vector<Entry> sample_keys(size_t count, uint16_t key_len = 10)
{
    std::vector<Entry> keys;
    for (size_t i = 0; i < count; i++)
    {
        const std::string text = "K" + std::to_string(100000 + (i / 3) * 7);
        keys.push_back({cdx_build::padded(text, key_len), static_cast<uint32_t>(1 + i)});
    }
    return keys;
}

// A raw tag (its header carries no expressions, as the directory's does) of
// the given keys.
inline cdx_build::Tag raw_tag(const std::string& name, const std::vector<Entry>& keys,
                              uint16_t key_len = 10, int leaf_keys = 0, int branch_entries = 0)
{
    cdx_build::Tag tag;
    tag.name = name;
    tag.key_len = key_len;
    tag.options = 0xE0;
    tag.keys = keys;
    tag.leaf_keys = leaf_keys;
    tag.branch_entries = branch_entries;
    return tag;
}

// Starts a program (args[0], the others its arguments) beside the test; its
// process id, or -1.
inline pid_t start(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Waits for a program start() started: its exit status, -1 when it did not exit.
inline int finish(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace index_test
