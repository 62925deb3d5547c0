// winlib_fixture.h: a clean window library on a fresh headless screen for
// every test. The library keeps its state in globals (the pools and the
// v4 variables), so each test starts and ends with w4reset.
#pragma once

#include "winlib/w4.h"

#include "platform/headless.h"
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

class WinlibTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        w4reset();
        headless4open();
    }
    void TearDown() override
    {
        w4reset();
    }

    // The whole of video memory, to compare screens byte for byte.
    static std::string video()
    {
        return std::string(reinterpret_cast<const char*>(video4memory()), video4bytes);
    }
    // Fills every cell with a character and attribute that depend on its
    // position, so that a restored area must come back from the right place.
    static void fill_pattern()
    {
        uint8_t* v = video4memory();
        for (int32_t i = 0; i < video4bytes / 2; ++i)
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
