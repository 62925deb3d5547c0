// memo_test.h: what the memo tests share: a temporary directory and engine
// context per test (from the data tests, with the cache stopped or started),
// tables with a memo field made in one call, reading the FPT's header
// numbers, and texts of a given size.
#pragma once

#include "tests/data/data_test.h"

#include <map>
#include <set>

namespace memo_test
{

using namespace data_test;

inline uint32_t get32_be(const Bytes& b, size_t at)
{
    return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

inline void put32_be(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A text of `length` bytes that differs with `seed`: letters, CR LF, a tab,
// bytes above 127 and a NUL now and then.
inline std::string text_of(size_t length, unsigned seed)
{
    std::string s(length, ' ');
    uint32_t x = 2654435761u * (seed + 1);
    for (size_t i = 0; i < length; i++)
    {
        x = x * 1103515245u + 12345u;
        const uint32_t r = (x >> 16) % 64;
        s[i] = r < 52   ? static_cast<char>('a' + r % 26)
               : r < 56 ? '\r'
               : r < 60 ? '\n'
               : r < 62 ? static_cast<char>(0x80 + r)
               : r < 63 ? '\t'
                        : '\0';
    }
    return s;
}

class MemoTest : public DataTest
{
  protected:
    // Makes TABLE.DBF with fields ID N 6 and NOTES M (and OTHER M when
    // `two`) and the given block size, and appends one record per text.
    DATA4* make(const std::string& name, int16_t block_size, const std::vector<std::string>& texts,
                bool two = false)
    {
        hub.memo_block_size = block_size;
        const FIELD4INFO fields[] = {{"ID", 'N', 6, 0},
                                     {"NOTES", 'M', 10, 0},
                                     {two ? "OTHER" : nullptr, 'M', 10, 0},
                                     {nullptr, 0, 0, 0}};
        DATA4* data = d4create(&hub, path(name).c_str(), fields);
        if (data == nullptr) return nullptr;
        for (size_t i = 0; i < texts.size(); i++)
        {
            d4blank(data);
            f4assign_long(d4field(data, "ID"), static_cast<int32_t>(i + 1));
            if (f4memo_assign_n(d4field(data, "NOTES"), texts[i].data(),
                                static_cast<uint32_t>(texts[i].size())) != 0 ||
                d4append(data) != 0)
                return nullptr;
        }
        return data;
    }

    // The memo texts of field `name` of every record.
    static std::vector<std::string> texts(DATA4* data, const char* name = "NOTES")
    {
        std::vector<std::string> out;
        FIELD4* field = d4field(data, name);
        for (int32_t r = 1; r <= d4reccount(data); r++)
        {
            EXPECT_EQ(d4go(data, r), 0);
            const char* p = f4memo_ptr(field);
            EXPECT_NE(p, nullptr) << "record " << r;
            out.push_back(p == nullptr ? std::string("<unreadable>")
                                       : std::string(p, f4memo_len(field)));
        }
        return out;
    }

    // The memo reference of the current record, as a number.
    static int32_t block_of(DATA4* data, const char* name = "NOTES")
    {
        return f4long(d4field(data, name));
    }

    // The files in the test directory.
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            out.insert(entry.path().filename().string());
        return out;
    }
};

// MemoTest with its cases run twice, the cache stopped and started
// (tests/support/cache4_modes.h): derived fixtures write TEST_P and name
// themselves once with CACHE4_MODES.
using MemoCacheTest = cache4_test::Cached<MemoTest>;

} // namespace memo_test
