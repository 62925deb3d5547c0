// cache_test.h: what the cache's tests share: a scratch directory, a context
// whose reports are recorded, no fault left armed between tests, files made
// with given bytes and opened through the file layer (exclusive or shared,
// registered with the cache), and a look at the disk beside the cache.
#pragma once

#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "platform/dosfile.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cache_test
{

// Bytes 0, 1, 2 ... 250, 0, 1 ... shifted by `seed`: every block differs.
inline std::string pattern(size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((i + seed) % 251);
    return s;
}

class CacheTest : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"opt4"};
    HUB4 hub;

    void SetUp() override
    {
        ASSERT_FALSE(scratch.path.empty());
        d4init(&hub);
        e4record_clear();
        dos4fault_clear();
        u4alloc_fault_clear();
    }

    void TearDown() override
    {
        dos4fault_clear();
        u4alloc_fault_clear();
        e4set(&hub, 0);
        d4init_undo(&hub);
    }

    std::string path(const std::string& name) const
    {
        return scratch / name;
    }

    // Small sizes, so that a few kilobytes fill the cache.
    void sizes(uint16_t block, uint16_t buffer, int32_t memory)
    {
        hub.opt_block_size = block;
        hub.opt_buffer_size = buffer;
        hub.opt_memory_max = memory;
    }

    // Writes `bytes` as the file `name`, opens it (exclusive or shared) and
    // registers it with the cache under `opt_type`.
    void open(FILE4* file, const std::string& name, const std::string& bytes, bool exclusive,
              uint8_t opt_type = opt4dbf)
    {
        ASSERT_TRUE(test_support::write_file(path(name), bytes));
        const int16_t saved = hub.exclusive;
        hub.exclusive = exclusive ? 1 : 0;
        const std::string full = path(name);
        ASSERT_EQ(file4open(file, &hub, full.c_str(), 1), 0);
        hub.exclusive = saved;
        ASSERT_EQ(file4optimize(file, 1, opt_type), 0);
    }

    // The file's bytes as the disk has them.
    std::string disk(const std::string& name) const
    {
        return test_support::read_file(path(name));
    }

    // The file's bytes as the engine reads them (through the cache when it runs).
    static std::string read(FILE4* file, int32_t pos, uint16_t len)
    {
        std::string s(len, '\0');
        s.resize(file4read(file, pos, s.data(), len));
        return s;
    }

    static int16_t write(FILE4* file, int32_t pos, const std::string& bytes)
    {
        return file4write(file, pos, bytes.data(), static_cast<uint16_t>(bytes.size()));
    }
};

} // namespace cache_test
