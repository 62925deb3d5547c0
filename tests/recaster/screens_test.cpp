// screens_test.cpp: the converter's screens on the headless backend: the
// error display (and its path before the window library starts), the settings
// editor with its '\' rule and upper case, the reload of the table named in
// the menu, and the file list with its prefix search and shortened names.
// Keys are queued; a wait hook takes a snapshot of the screen whenever the
// program waits for a key, so that each box is checked while it is shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/headless.h"
#include "recaster/recaster.h"

namespace
{

// The lines inside the double-bordered box whose top border holds `title`,
// each without the border and trimmed; empty when no such box is shown.
std::vector<std::string> box_lines(const std::string& screen_rows, const std::string& title)
{
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < screen_rows.size())
    {
        size_t nl = screen_rows.find('\n', at);
        rows.push_back(screen_rows.substr(at, nl - at));
        at = nl + 1;
    }
    std::vector<std::string> lines;
    for (size_t r = 0; r < rows.size(); r++)
    {
        if (rows[r].find("\u2554") == std::string::npos || rows[r].find(title) == std::string::npos)
            continue;
        for (size_t i = r + 1; i < rows.size() && rows[i].find("\u255a") == std::string::npos; i++)
        {
            std::string line = rows[i];
            size_t left = line.find("\u2551");
            size_t right = line.rfind("\u2551");
            if (left == std::string::npos || right == left) break;
            line = line.substr(left + 3, right - left - 3);
            size_t b = line.find_first_not_of(' ');
            size_t e = line.find_last_not_of(' ');
            lines.push_back(b == std::string::npos ? "" : line.substr(b, e - b + 1));
        }
        break;
    }
    // The first and the last inner rows are the box's margins.
    if (lines.size() >= 2 && lines.front().empty() && lines.back().empty())
        lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
    return lines;
}

std::vector<std::string> shots; // screen text at every key wait

void start_screen()
{
    headless4open();
    shots.clear();
    headless4on_wait(
        []
        {
            shots.push_back(headless4screen_text());
            headless4push_key(13);
        });
    d4init(&cb);
    w4init(10, 5, 20);
}

class Screens : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void SetUp() override
    {
        start_screen();
    }
};

struct ErrorCase
{
    const char* what;
    int16_t (*report)();
    int16_t code;
    std::vector<std::string> lines; // empty: nothing is shown
};

TEST_F(Screens, ErrorDisplay)
{
    const std::vector<ErrorCase> cases = {
        {"e4 with a text",
         [] { return e4(&cb, -60, "CUSTOMER.DBF"); },
         -60,
         {"Error Number: -60", "Opening File", "", "CUSTOMER.DBF", "", "Press a key ..."}},
        {"e4 without a text ends the lines early",
         [] { return e4(&cb, -920, nullptr); },
         -920,
         {"Error Number: -920", "Out of Memory", ""}},
        {"e4describe with one text",
         [] { return e4describe(&cb, -950, "one"); },
         -950,
         {"Error Number: -950", "Unexpected Result", "", "one", "", "Press a key ..."}},
        {"e4describe with two texts",
         [] { return e4describe(&cb, -20, "File Name:", "CONVERT\\MAIN.C"); },
         -20,
         {"Error Number: -20", "Creating File", "", "File Name:", "CONVERT\\MAIN.C", "",
          "Press a key ..."}},
        {"e4describe with three texts",
         [] { return e4describe(&cb, -70, "a", "b", "c"); },
         -70,
         {"Error Number: -70", "Reading File", "", "a", "b", "c", "", "Press a key ..."}},
        {"e4describe without a first text",
         [] { return e4describe(&cb, -10, nullptr, "b"); },
         -10,
         {"Error Number: -10", "Closing File", ""}},
        {"a code the table does not know has no message line",
         [] { return e4(&cb, -999, "x"); },
         -999,
         {"Error Number: -999", "", "x", "", "Press a key ..."}},
        {"a name with an escape of the file-name rule shows its stand-in",
         [] { return e4describe(&cb, -60, "File Name:", "\x1F\xE6\x97\xA5.c"); },
         -60,
         {"Error Number: -60", "Opening File", "", "File Name:", "?.c", "", "Press a key ..."}},
        {"e4describe without texts shows nothing",
         [] { return e4describe(&cb, -30, nullptr); },
         -30,
         {}},
    };
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        e4set(&cb, 0);
        shots.clear();
        EXPECT_EQ(c.code, c.report());
        EXPECT_EQ(c.code, cb.error_code);
        if (c.lines.empty())
        {
            EXPECT_TRUE(shots.empty());
            continue;
        }
        ASSERT_EQ(1u, shots.size());
        EXPECT_EQ(c.lines, box_lines(shots[0], "Vandrel Error"));
        // The box is taken down again: the screen is as before.
        EXPECT_TRUE(box_lines(headless4screen_text(), "Vandrel Error").empty());
    }
    e4set(&cb, 0);
}

TEST_F(Screens, SevereErrorShowsTheWindowAndEndsWithStatusOne)
{
    EXPECT_EXIT(
        {
            headless4on_wait(
                []
                {
                    std::string s = headless4screen_text();
                    std::fputs(box_lines(s, "Vandrel Error").at(3).c_str(), stderr);
                    headless4push_key(13);
                });
            e4severe(-950, "pool damaged");
        },
        ::testing::ExitedWithCode(1), "pool damaged");
}

// Before w4init there is no window to draw in: a fixed line on standard
// output and status 1. (The death test runs in a fresh process, where the
// library has not been started.)
TEST(ScreensBeforeStart, ErrorWithoutWindow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (v4default_window >= 0) std::exit(99);
            std::fflush(stdout);
            // Standard output into standard error, where the test can see it.
            dup2(2, 1);
            e4(&cb, -60, "x");
        },
        ::testing::ExitedWithCode(1), "^\nError Number: 980, No Error Window$");
}

struct EditCase
{
    const char* what;
    SETTING4* setting;
    const char* start; // value before editing (padded to value_len)
    std::vector<int16_t> keys;
    const char* result; // value afterwards, trailing blanks trimmed
};

std::string padded(const char* text, int width)
{
    std::string s(text);
    s.resize(static_cast<size_t>(width), ' ');
    return s;
}

std::vector<int16_t> typed(const std::string& text, std::vector<int16_t> after = {13})
{
    std::vector<int16_t> keys = {25}; // Ctrl-Y: empty the field first
    for (char c : text)
        keys.push_back(static_cast<int16_t>(static_cast<uint8_t>(c)));
    keys.insert(keys.end(), after.begin(), after.end());
    return keys;
}

TEST_F(Screens, SettingsEditor)
{
    const std::string thirty(30, 'd');
    const std::vector<EditCase> cases = {
        {"a directory gets its '\\'", &to_directory, "CONVERT\\", typed("out"), "OUT\\"},
        {"a directory that has one keeps it", &to_directory, "CONVERT\\", typed("out\\"), "OUT\\"},
        {"a deeper directory", &to_directory, "CONVERT\\", typed("a\\b"), "A\\B\\"},
        {"'/' ends a directory too", &to_directory, "CONVERT\\", typed("out/"), "OUT/"},
        {"an empty directory becomes '\\'", &to_directory, "CONVERT\\", typed(""), "\\"},
        {"thirty characters leave no room", &to_directory, "CONVERT\\", typed(thirty, {}),
         "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"},
        {"Esc keeps what was typed", &to_directory, "CONVERT\\", typed("new", {27}), "NEW\\"},
        {"a pattern never gets a '\\'", &file_pattern, "*.C", typed("*.h"), "*.H"},
        {"overwriting part of a pattern", &file_pattern, "*.C", {4, 4, 'x', 13}, "*.X"},
    };
    for (const EditCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SETTING4* s = c.setting;
        std::memcpy(s->value, padded(c.start, s->value_len).c_str(),
                    static_cast<size_t>(s->value_len));
        int16_t menu = w4define(-1, -1, -1, -1);
        setting_label(s, menu);
        int16_t item = n4("item");
        n4ptr_save(s);
        headless4on_wait(
            [&]
            {
                shots.push_back(headless4screen_text());
                for (int16_t k : c.keys)
                    headless4push_key(k);
            });
        shots.clear();
        EXPECT_EQ(0, edit_setting(item));
        std::string value(s->value);
        EXPECT_EQ(static_cast<size_t>(s->value_len), value.size());
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        EXPECT_EQ(c.result, value);
        // The edit window shows the prompt in its top border and is gone afterwards.
        ASSERT_FALSE(shots.empty());
        EXPECT_NE(std::string::npos, shots[0].find(std::string(s->prompt)));
        EXPECT_EQ(std::string::npos, headless4screen_text().find(std::string(s->prompt)));
        w4close(menu);
    }
    std::memcpy(to_directory.value, padded("CONVERT\\", 30).c_str(), 30);
    std::memcpy(file_pattern.value, padded("*.C", 14).c_str(), 14);
}

class FileList : public Screens
{
  protected:
    std::string old_dir;
    std::string dir;
    void SetUp() override
    {
        Screens::SetUp();
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "recaster-list-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        char cwd[4096];
        old_dir = getcwd(cwd, sizeof cwd);
        for (const char* name :
             {"main.c", "report.c", "REPLACE.C", "conversion_engine.c", "NOTES.TXT"})
            std::ofstream(dir + "/" + name) << "x";
        ASSERT_EQ(0, chdir(dir.c_str()));
    }
    void TearDown() override
    {
        ASSERT_EQ(0, chdir(old_dir.c_str()));
        std::filesystem::remove_all(dir);
    }
    // Runs the list for `pattern` with the keys given; returns its result.
    int16_t run(const char* pattern, std::vector<int16_t> keys)
    {
        static char value[15];
        std::memcpy(value, padded(pattern, 14).c_str(), 15);
        int16_t menu = w4define(-1, -1, -1, -1);
        int16_t item = n4("Look at File List");
        n4ptr_save(value);
        headless4on_wait(
            [keys]
            {
                shots.push_back(headless4screen_text());
                headless4push_key(keys.size() > shots.size() - 1 ? keys[shots.size() - 1] : 27);
            });
        shots.clear();
        int16_t rc = show_file_list(item);
        w4close(menu);
        return rc;
    }
};

TEST_F(FileList, ListsTheMatchingNamesAtTheRightEdge)
{
    EXPECT_EQ(27, run("*.C", {27})); // Esc closes the list and is handed back
    ASSERT_EQ(1u, shots.size());
    // In the order of the directory search; a long name is cut with a mark.
    EXPECT_EQ((std::vector<std::string>{"REPLACE.C", "conversion_~", "main.c", "report.c"}),
              box_lines(shots[0], "File List"));
    // The box ends at the last column of the screen.
    size_t top = shots[0].find(" File List ");
    size_t line_end = shots[0].find('\n', top);
    EXPECT_EQ("\u2557", shots[0].substr(line_end - 3, 3));
}

// The name drawn in the highlight colour, read from the attributes.
std::string highlighted_name()
{
    for (int16_t r = 0; r < 25; r++)
        for (int16_t c = 0; c < 80; c++)
            if ((headless4attr(r, c) & 0x70) == 0x70 && headless4char(r, c) != ' ')
            {
                std::string t = headless4text(r, c, 12);
                return t.substr(0, t.find(' '));
            }
    return "";
}

TEST_F(FileList, PrefixSearchMovesTheHighlight)
{
    static char value[15];
    std::memcpy(value, padded("*.c", 14).c_str(), 15);
    int16_t menu = w4define(-1, -1, -1, -1);
    int16_t item = n4("Look at File List");
    n4ptr_save(value);
    const std::vector<int16_t> keys = {'r', 'e', 'P', 'o', 8, 8, 8, 8, 'm', 13};
    std::vector<std::string> marked;
    size_t next = 0;
    headless4on_wait(
        [&]
        {
            marked.push_back(highlighted_name());
            headless4push_key(next < keys.size() ? keys[next++] : 27);
        });
    EXPECT_EQ(0, show_file_list(item)); // choosing a name sends no key back
    w4close(menu);
    EXPECT_EQ(
        (std::vector<std::string>{"REPLACE.C", "REPLACE.C", "REPLACE.C", "REPLACE.C", "report.c",
                                  "report.c", "report.c", "report.c", "report.c", "main.c"}),
        marked);
}

// A large folder: the list holds every name, and both End and the prefix
// search reach the last ones.
TEST_F(FileList, ManyFiles)
{
    for (int i = 0; i < 20000; i++)
    {
        char name[20];
        std::snprintf(name, sizeof name, "f%05d.c", i);
        std::ofstream(dir + "/" + name) << "x";
    }
    static char value[15];
    std::memcpy(value, padded("F*.C", 14).c_str(), 15);
    int16_t menu = w4define(-1, -1, -1, -1);
    int16_t item = n4("Look at File List");
    n4ptr_save(value);
    const std::vector<int16_t> keys = {0x4F00, 0x4700, 'f', '1', '9', '9', '9', '8'};
    std::vector<std::string> marked;
    headless4on_wait(
        [&]
        {
            marked.push_back(highlighted_name());
            headless4push_key(marked.size() <= keys.size() ? keys[marked.size() - 1] : 27);
        });
    EXPECT_EQ(27, show_file_list(item));
    w4close(menu);
    EXPECT_EQ((std::vector<std::string>{"f00000.c", "f19999.c", "f00000.c", "f00000.c", "f10000.c",
                                        "f19000.c", "f19900.c", "f19990.c", "f19998.c"}),
              marked);
}

TEST_F(FileList, NoFilesForPattern)
{
    EXPECT_EQ(0, run("*.XYZ", {13}));
    ASSERT_EQ(1u, shots.size());
    EXPECT_EQ((std::vector<std::string>{"*.XYZ"}), box_lines(shots[0], "No Files for Pattern"));
}

} // namespace
