// winlib_fixture.h: a clean window library on a fresh headless screen for
// every test. The library keeps its state in globals (the pools and the
// v4 variables), so each test starts by dropping them.
#pragma once

#include "winlib/w4.h"

#include "platform/headless.h"
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

inline void winlib_drop_pool(void* pool_var)
{
    char*& units = *static_cast<char**>(pool_var);
    if (units != nullptr) h4free_memory(units - H4HEADER_SIZE);
    units = nullptr;
}

inline void winlib_reset()
{
    if (v4window != nullptr)
    {
        int16_t capacity =
            reinterpret_cast<int16_t*>(reinterpret_cast<char*>(v4window) - H4HEADER_SIZE)[1];
        for (int16_t r = 0; r < capacity; ++r)
        {
            h4free_memory(v4window[r].image);
            h4free_memory(v4window[r].under);
        }
    }
    winlib_drop_pool(&v4window);
    winlib_drop_pool(&v4menu);
    winlib_drop_pool(&v4get);
    v4window_ptr = nullptr;
    v4cur_window = v4first_window = v4last_window = v4default_window = -1;
    v4screen_width = v4screen_width2 = v4screen_height = v4display_bytes = 0;
    v4up_key = 27;
    v4exit_key = 3;
    v4return_start = v4return_end = 0;
    v4error = -1;
}

class WinlibTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        winlib_reset();
        headless4open();
    }
    void TearDown() override
    {
        winlib_reset();
    }

    // The whole of video memory, to compare screens byte for byte.
    static std::string video()
    {
        return std::string(reinterpret_cast<const char*>(video4memory()), VIDEO4_BYTES);
    }
    // Fills every cell with a character and attribute that depend on its
    // position, so that a restored area must come back from the right place.
    static void fill_pattern()
    {
        uint8_t* v = video4memory();
        for (int32_t i = 0; i < VIDEO4_BYTES / 2; ++i)
        {
            v[2 * i] = static_cast<uint8_t>('!' + i % 90);
            v[2 * i + 1] = static_cast<uint8_t>(i % 127 + 1);
        }
    }
    // `len` raw characters of a screen row.
    static std::string chars(int16_t row, int16_t col, int16_t len)
    {
        return headless4row_bytes(row).substr(static_cast<size_t>(col), static_cast<size_t>(len));
    }
};
