// Support routines: the keyboard routine, case helpers, the error display
// and the file search.
#include "tests/winlib/winlib_fixture.h"

#include "platform/keyboard.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>
#include <vector>

namespace
{

// The keys are queued beforehand, so each g4char call finds one waiting. A plain character comes
// back as its own code, 3 included. A key without one comes back as its scan code in the high byte
// and zero in the low byte: F1 has scan code 0x3B, and 0x3B * 256 = 0x3B00.
TEST_F(WinlibTest, KeyboardGivesAsciiOrScanCodeTimes256)
{
    headless4push_keys({'a', 13, key4f1, key4up, key4shift_tab, key4ctrl_home, 3});
    EXPECT_EQ(g4char(), 'a');
    EXPECT_EQ(g4char(), 13);
    EXPECT_EQ(g4char(), 0x3B00);
    EXPECT_EQ(g4char(), 0x4800);
    EXPECT_EQ(g4char(), 0x0F00);
    EXPECT_EQ(g4char(), 0x7700);
    EXPECT_EQ(g4char(), 3);
}

TEST(Case, ToUpperAndToLower)
{
    // Each row gives a code and what both helpers must return. From 0x80 to 0xFF the lower result
    // comes back as a signed byte, 0x84 = 132 becoming 132 - 256 = -124, while upper keeps 132.
    // Codes past one byte, such as 256 and 0x3B00, pass whole.
    struct
    {
        int16_t code, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'},   {'z', 'Z', 'z'},          {'A', 'A', 'a'}, {'5', '5', '5'},
        {'[', '[', '['},   {0x84, 0x84, -124}, // CP437 letters stay
        {0xC4, 0xC4, -60}, {0x3B00, 0x3B00, 0x3B00}, {256, 256, 256}, {0, 0, 0},
    };
    for (const auto& c : cases)
    {
        // The code is added to the failure text because all rows share this line.
        EXPECT_EQ(u4toupper(c.code), c.upper) << c.code;
        EXPECT_EQ(u4tolower(c.code), c.lower) << c.code;
    }
    // The byte 0x84 must survive both passes while the x after it still changes, so the conversion
    // neither alters nor stops at it.
    char text[] = "Mixed Case 123 \x84x";
    EXPECT_STREQ(u4upper(text), "MIXED CASE 123 \x84X");
    EXPECT_STREQ(u4lower(text), "mixed case 123 \x84x");
}

TEST_F(WinlibTest, ErrorShowsNumberMessageTextsAndReturnsKey)
{
    fill_pattern();
    w4init(10, 0, 0);
    w4popup(); // the default window restores the screen when it goes down
    // Taken after the setup, so the comparison at the end covers only what u4error does to the
    // screen.
    std::string original = video();
    int16_t mine = w4define(3, 3, 6, 6);
    // The callback runs while u4error waits for a key, the one moment the message can be seen,
    // since the screen is put back before the call returns. It also supplies the key that ends the
    // wait.
    headless4on_wait(
        []
        {
            // The number is right-aligned in seven columns after the colon, behind a margin of ten
            // blanks.
            EXPECT_EQ(headless4row_text(1), "          Error Number:    700");
            EXPECT_EQ(headless4row_text(2), "");
            EXPECT_EQ(headless4row_text(3), "          Illegal Window Reference Number");
            EXPECT_EQ(headless4row_text(4), "          (n4calc)");
            EXPECT_EQ(headless4row_text(5), "");
            EXPECT_EQ(headless4row_text(6), "          Press a key ...");
            int16_t row, col;
            video4get_cursor(&row, &col);
            // The cursor waits just behind the prompt: 10 blanks and 15 characters give column 25.
            EXPECT_EQ(row, 6);
            EXPECT_EQ(col, 25);
            headless4push_key('k');
        });
    EXPECT_EQ(u4error(700, "(n4calc)", nullptr), 'k');
    EXPECT_EQ(v4error, 700);
    // A second window was current before the call and must be current again after it.
    EXPECT_EQ(v4cur_window, mine);
    EXPECT_EQ(video(), original);
    EXPECT_FALSE(video4cursor_visible());
}

TEST_F(WinlibTest, ErrorWithSeveralTextsAndUnknownCode)
{
    w4init(10, 0, 0);
    headless4on_wait(
        []
        {
            EXPECT_EQ(headless4row_text(1), "          Error Number:     42");
            // An unknown code leaves the message row blank but does not close it up, so the texts
            // still start at row 4.
            EXPECT_EQ(headless4row_text(3), "");
            EXPECT_EQ(headless4row_text(4), "          first");
            EXPECT_EQ(headless4row_text(5), "          second");
            EXPECT_EQ(headless4row_text(7), "          Press a key ...");
            headless4push_key(27);
        });
    EXPECT_EQ(u4error(42, "first", "second", nullptr), 27);
}

// A text longer than the row goes on below, in its own column; the texts
// after it and the prompt keep their place after it.
TEST_F(WinlibTest, ErrorWithALongTextStaysInItsColumn)
{
    w4init(10, 0, 0);
    const std::string path = "CONVERT\\" + std::string(100, 'n') + ".c"; // 110 characters
    headless4on_wait(
        [&]
        {
            // Behind the margin a row holds 80 - 10 = 70 characters, so 40 of the 110 go to the
            // next row.
            EXPECT_EQ(headless4row_text(4), "          " + path.substr(0, 70));
            EXPECT_EQ(headless4row_text(5), "          " + path.substr(70));
            EXPECT_EQ(headless4row_text(6), "          after");
            EXPECT_EQ(headless4row_text(8), "          Press a key ...");
            headless4push_key(13);
        });
    EXPECT_EQ(u4error(42, path.c_str(), "after", nullptr), 13);

    // So many rows that the prompt would fall off the screen: the texts stop.
    headless4on_wait(
        []
        {
            // The 1750 characters would need 25 rows from row 4 on. Only rows 4 to 22 are used,
            // which keeps row 23 blank and row 24 for the prompt.
            EXPECT_EQ(headless4row_text(22), "          " + std::string(70, 'x'));
            EXPECT_EQ(headless4row_text(23), "");
            EXPECT_EQ(headless4row_text(24), "          Press a key ...");
            headless4push_key(13);
        });
    EXPECT_EQ(u4error(42, std::string(70 * 25, 'x').c_str(), nullptr), 13);
}

TEST_F(WinlibTest, ErrorWithoutTexts)
{
    w4init(10, 0, 0);
    headless4on_wait(
        []
        {
            EXPECT_EQ(headless4row_text(3), "          Illegal Date");
            EXPECT_EQ(headless4row_text(5), "          Press a key ...");
            headless4push_key(13);
        });
    EXPECT_EQ(u4error(515, nullptr), 13);
}

TEST_F(WinlibTest, EveryTableMessageIsShown)
{
    struct
    {
        int16_t code;
        const char* message;
    } table[] = {
        {100, "Creating File"},
        {335, "Index File Record does not Exist"},
        {595, "Wrong Number of Parameters in Expression"},
        {520, "Expecting \",\" or \")\" while Evaluating Expression"},
        {640, "Memo File Entry is over 32767 Bytes"},
        {800, "Illegal Related Database"},
        {1010, "Too Many Records in Sort"},
    };
    w4init(10, 0, 0);
    for (const auto& e : table)
    {
        // Set again on each pass, since the callback refers to the current table entry.
        headless4on_wait(
            [&]
            {
                EXPECT_EQ(headless4row_text(3), std::string(10, ' ') + e.message);
                headless4push_key(13);
            });
        u4error(e.code, nullptr);
    }
}

struct FatalCase
{
    int16_t code;
    const char* message;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FatalCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const FatalCase& c, std::ostream* os)
{
    *os << c.code;
}

class FatalErrorTest : public WinlibTest, public ::testing::WithParamInterface<FatalCase>
{
};

TEST_P(FatalErrorTest, EndsProgramAfterKey)
{
    w4init(10, 0, 0);
    headless4on_wait(
        []
        {
            // The death test runs this in a child process, whose failed expectations would not
            // reach the parent. The row therefore goes to standard error, where the pattern below
            // is matched; its " +" takes up the margin.
            std::fprintf(stderr, "shown: %s\n", headless4row_text(3).c_str());
            headless4push_key(13);
        });
    EXPECT_EXIT(u4error(GetParam().code, "context", nullptr), ::testing::ExitedWithCode(1),
                std::string("shown: +") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Errors, FatalErrorTest,
                         ::testing::Values(FatalCase{900, "Out of Memory"},
                                           FatalCase{920, "Memory Allocation Error"},
                                           FatalCase{950, "Overwritten Memory"}));

// There is no w4init here, so no window can show the error: 980 is reported in place of the 700
// passed in, and the program ends with code 1.
TEST_F(WinlibTest, ErrorWithoutDefaultWindowWritesToStandardOutput)
{
    EXPECT_EXIT(
        {
            // Standard output goes to standard error, where the death test looks.
            dup2(2, 1);
            u4error(700, "x", nullptr);
        },
        ::testing::ExitedWithCode(1), "^\nError Number: 980, No Error Window$");
}

// ---------------------------------------------------------------------------
// File search in a scratch directory

class FileSearchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process, so it is kept for TearDown to return
        // to.
        old_dir = std::filesystem::current_path();
        // mkdtemp replaces the X's in place and therefore needs a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "u4fileXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::filesystem::current_path(dir);
        for (const char* name :
             {"Alpha.C", "beta.c", "gamma.h", "README", "a_rather_long_source_name.c", "x.cpp"})
            std::ofstream(name) << "x";
        std::filesystem::create_directory("sub.c"); // a directory is never a match
    }
    void TearDown() override
    {
        // Leave the directory before removing it.
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
    // Runs one search to its end and returns the names sorted, because directory order is not
    // fixed. The limit of 50 stops a search that never ends; rc is then still 0 and the check for
    // 18 fails.
    std::vector<std::string> all(const char* pattern, int16_t* first_rc = nullptr)
    {
        std::vector<std::string> names;
        char name[u4name_size];
        int16_t rc = u4file_first(pattern, name);
        if (first_rc) *first_rc = rc;
        while (rc == 0 && names.size() < 50)
        {
            names.push_back(name);
            rc = u4file_next(name);
        }
        EXPECT_EQ(rc, 18) << pattern;
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path old_dir;
    std::string dir;
};

TEST_F(FileSearchTest, WildcardsIgnoreCaseAndNamesComeWhole)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(all("*.C"), (V{"Alpha.C", "a_rather_long_source_name.c", "beta.c"}));
    EXPECT_EQ(all("*.c"), (V{"Alpha.C", "a_rather_long_source_name.c", "beta.c"}));
    // README shows that "*.*" also takes names without a dot. Sorting is by byte value, so
    // capitals come first.
    EXPECT_EQ(all("*.*"), (V{"Alpha.C", "README", "a_rather_long_source_name.c", "beta.c",
                             "gamma.h", "x.cpp"}));
    EXPECT_EQ(all("?.CPP"), (V{"x.cpp"}));
    EXPECT_EQ(all("BETA.C"), (V{"beta.c"}));
}

TEST_F(FileSearchTest, NoMatchIsNonZero)
{
    char name[u4name_size];
    EXPECT_NE(u4file_first("*.PAS", name), 0);
    EXPECT_NE(u4file_first("NOWHERE\\*.C", name), 0);
}

TEST_F(FileSearchTest, NewSearchStartsOver)
{
    char name[u4name_size];
    ASSERT_EQ(u4file_first("*.*", name), 0);
    ASSERT_EQ(u4file_first("*.H", name), 0);
    EXPECT_STREQ(name, "gamma.h");
    // The "*.*" search had names left, but the second u4file_first replaced it, and "*.H" has no
    // other match.
    EXPECT_NE(u4file_next(name), 0);
}

} // namespace
