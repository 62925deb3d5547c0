// data_test.h: what the data-file tests share: a fresh temporary directory per
// test, an initialised engine context whose reports are recorded, and a small
// builder of data-file images so that each test states the bytes it needs.
#pragma once

#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "tests/support/support.h"
#include "tests/support/cache4_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace data_test
{

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t get32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// One descriptor: name, type byte, bytes 16 and 17.
struct Desc
{
    std::string name;
    char type;
    uint8_t b16;
    uint8_t b17;
};

// A data file image: header, descriptors, 0x0D, the records, 0x1A. Fields of
// the result may be changed afterwards to damage it.
inline Bytes table_image(const std::vector<Desc>& fields, const std::vector<std::string>& records,
                         uint8_t version = 0x03, uint8_t index_flag = 0)
{
    uint32_t width = 1;
    for (const Desc& d : fields)
    {
        const char t = d.type;
        const bool two_bytes =
            !(t == 'N' || t == 'F' || t == 'L' || t == 'D' || t == 'M' || t == 'G' || t == 'B' ||
              t == 'n' || t == 'f' || t == 'l' || t == 'd' || t == 'm');
        width += d.b16 + (two_bytes ? 256u * d.b17 : 0u);
    }
    const uint32_t header = 32 + 32 * static_cast<uint32_t>(fields.size()) + 1;
    Bytes b(header, 0);
    b[0] = version;
    b[1] = 99;
    b[2] = 1;
    b[3] = 2;
    put32(b, 4, static_cast<uint32_t>(records.size()));
    put16(b, 8, header);
    put16(b, 10, width);
    b[28] = index_flag;
    for (size_t i = 0; i < fields.size(); i++)
    {
        const size_t at = 32 + 32 * i;
        std::memcpy(&b[at], fields[i].name.data(), std::min<size_t>(fields[i].name.size(), 11));
        b[at + 11] = static_cast<uint8_t>(fields[i].type);
        b[at + 16] = fields[i].b16;
        b[at + 17] = fields[i].b17;
    }
    b[header - 1] = 0x0D;
    for (const std::string& r : records)
    {
        std::string rec = r;
        rec.resize(width, ' ');
        b.insert(b.end(), rec.begin(), rec.end());
    }
    b.push_back(0x1A);
    return b;
}

// A test with its own temporary directory and engine context. The context's
// cache runs as cache_mode() says: stopped here, either way in a fixture
// derived from DataCacheTest (cache4_modes.h).
class DataTest : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"data4"}; // removed after TearDown
    std::filesystem::path dir;
    HUB4 hub;

    virtual cache4_test::Mode cache_mode() const
    {
        return cache4_test::plain;
    }

    void SetUp() override
    {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        d4init(&hub);
        ASSERT_EQ(cache4_test::apply(&hub, cache_mode()), 0);
        e4record_clear();
    }

    void TearDown() override
    {
        e4set(&hub, 0);
        d4init_undo(&hub);
    }

    std::string path(const std::string& name) const
    {
        return (dir / name).string();
    }

    // Writes an image and returns its path.
    std::string put(const std::string& name, const Bytes& bytes) const
    {
        write_file(path(name), bytes);
        return path(name);
    }

    // The field's bytes as a string.
    static std::string text(FIELD4* field)
    {
        return std::string(f4ptr(field), f4len(field));
    }
};

// DataTest with its cases run twice, the cache stopped and started: derived
// fixtures write TEST_P and name themselves once with CACHE4_MODES.
using DataCacheTest = cache4_test::Cached<DataTest>;

} // namespace data_test
