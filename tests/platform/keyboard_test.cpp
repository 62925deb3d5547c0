// Keyboard codes: the two forms of reading a key, and the named codes.
#include "platform/headless.h"
#include "platform/keyboard.h"

#include <gtest/gtest.h>

TEST(Keyboard, ExtendedKeysArriveAsZeroThenScanCodeThroughFunction07)
{
    headless4open();
    headless4push_keys({'a', key4f1, 13, key4shift_tab, 3, key4ctrl_pgup, 255});
    const int16_t bytes[] = {'a', 0, 0x3B, 13, 0, 0x0F, 3, 0, 0x84, 255};
    for (int16_t b : bytes)
        EXPECT_EQ(kbd4getch(), b);
    EXPECT_EQ(headless4waits(), 7);
}

TEST(Keyboard, OneCallFormGivesTheWholeCode)
{
    headless4open();
    headless4push_keys({key4up, 27, key4del});
    EXPECT_EQ(kbd4read(), 0x4800);
    EXPECT_EQ(kbd4read(), 27);
    // Mixing the forms: the owed scan code comes back as a whole key.
    EXPECT_EQ(kbd4getch(), 0);
    EXPECT_EQ(kbd4read(), 0x5300);
    // A fresh headless start forgets an owed half.
    headless4push_key(key4pgdn);
    EXPECT_EQ(kbd4getch(), 0);
    headless4open();
    headless4push_key('z');
    EXPECT_EQ(kbd4getch(), 'z');
}

TEST(Keyboard, NamedCodes)
{
    struct Case
    {
        char c;
        int16_t code;
    };
    const Case alt[] = {{'C', 0x2E00},          {'f', 0x2100}, {'S', 0x1F00}, {'h', 0x2300},
                        {'E', 0x1200},          {'A', 0x1E00}, {'Z', 0x2C00}, {'Q', 0x1000},
                        {'M', 0x3200},          {'P', 0x1900}, {'L', 0x2600}, {'1', 0x7800},
                        {'0', int16_t(0x8100)}, {'-', 0},      {'\x1b', 0}};
    for (const Case& c : alt)
        EXPECT_EQ(key4alt(c.c), c.code) << c.c;
    EXPECT_EQ(key4function(1), 0x3B00);
    EXPECT_EQ(key4function(10), 0x4400);
    EXPECT_EQ(key4function(0), 0);
    EXPECT_EQ(key4function(11), 0);
}
