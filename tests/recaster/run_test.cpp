// run_test.cpp: the conversion run on the headless screen, in a temporary
// directory: the confirmation, the status window with the file name and its
// number, the destination made when missing (and the report when it cannot
// be), patterns with a directory part, and a destination where every copy
// exists already. The key hook answers the confirmation and every message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/headless.h"
#include "recaster/recaster.h"

namespace fs = std::filesystem;

namespace
{

std::vector<std::string> shots;

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool shown(const std::string& text)
{
    for (const std::string& s : shots)
        if (s.find(text) != std::string::npos) return true;
    return false;
}

class Run : public ::testing::Test
{
  protected:
    fs::path dir;
    fs::path old_dir;
    void SetUp() override
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "recaster-run-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        old_dir = fs::current_path();
        fs::current_path(dir);
        std::ofstream("a.c") << "VBASE4 x;\n";
        std::ofstream("b.C") << "int VBASE4;\r\n";
        std::ofstream("long_source_name.c") << "/* VBASE4 */";
        std::ofstream("notes.txt") << "VBASE4";
        fs::create_directory("SUB");
        std::ofstream("SUB/x.c") << "VBASE4 in sub";

        table4free(&convert);
        ASSERT_EQ(0, table4alloc(&convert, 1, 11, 11));
        std::strcpy(convert.from_table, "VBASE4");
        std::strcpy(convert.to_table, "HUB4");
        table4index(&convert);

        headless4open();
        d4init(&cb);
        w4init(10, 5, 20);
    }
    void TearDown() override
    {
        fs::current_path(old_dir);
        fs::remove_all(dir);
        table4free(&convert);
        set("CONVERT\\", "*.C");
    }
    static void set(const char* destination, const char* pattern)
    {
        std::string d(destination), p(pattern);
        d.resize(30, ' ');
        p.resize(14, ' ');
        std::memcpy(to_directory.value, d.c_str(), 30);
        std::memcpy(file_pattern.value, p.c_str(), 14);
    }
    // Runs the conversion answering the confirmation with `answer` and every
    // later wait with Enter.
    void run(int16_t answer)
    {
        shots.clear();
        headless4on_wait(
            [answer]
            {
                shots.push_back(headless4screen_text());
                headless4push_key(shots.size() == 1 ? answer : 13);
            });
        EXPECT_EQ(0, start_conversion(0));
        EXPECT_EQ(0, cb.error_code);
    }
};

TEST_F(Run, ConvertsEveryMatchingFileIntoANewDestination)
{
    set("CONVERT\\", "*.C");
    run('y');
    EXPECT_TRUE(shown(" Converting Files "));
    EXPECT_EQ("HUB4 x;\n", read_file("CONVERT/a.c"));
    EXPECT_EQ("int HUB4;\r\n", read_file("CONVERT/b.C"));
    EXPECT_EQ("/* HUB4 */", read_file("CONVERT/long_source_name.c"));
    EXPECT_FALSE(fs::exists("CONVERT/notes.txt"));
    // The last snapshot is "Conversion Completed" over the status window,
    // which shows the third file, its name cut to 12 characters with a mark.
    const std::string& last = shots.back();
    EXPECT_NE(std::string::npos, last.find("Conversion Completed"));
    EXPECT_NE(std::string::npos, last.find("Converting File: long_source~\u2551")) << last;
    EXPECT_NE(std::string::npos, last.find("File Number:   3")) << last;
    EXPECT_TRUE(headless4screen_text().find("Status Window") == std::string::npos);
}

TEST_F(Run, AnyKeyButYAborts)
{
    for (int16_t key : {int16_t('n'), int16_t(13), int16_t(27), int16_t('Z')})
    {
        run(key);
        EXPECT_TRUE(shown("Aborting Conversion on User Request"));
        EXPECT_FALSE(shown("Conversion Completed"));
        EXPECT_FALSE(fs::exists("CONVERT"));
    }
}

TEST_F(Run, DestinationThatCannotBeMadeIsReportedAndTheNextRunWorks)
{
    set("MISSING\\DEEP\\", "*.C");
    run('Y');
    EXPECT_TRUE(shown("Error Number: -950"));
    EXPECT_TRUE(shown("Creating output directory:"));
    EXPECT_TRUE(shown("MISSING\\DEEP"));
    EXPECT_FALSE(shown("Conversion Completed"));
    set("OUT", "*.C"); // a value without '\' names the directory
    run('Y');
    EXPECT_TRUE(shown("Conversion Completed"));
    EXPECT_FALSE(shown("Vandrel Error"));
    EXPECT_EQ("HUB4 x;\n", read_file("OUT/a.c"));
}

TEST_F(Run, PatternWithADirectoryPart)
{
    set("CONVERT\\", "sub\\*.c");
    run('Y');
    EXPECT_EQ("HUB4 in sub", read_file("CONVERT/x.c"));
    EXPECT_FALSE(fs::exists("CONVERT/a.c"));
}

TEST_F(Run, NothingIsOverwritten)
{
    // The current directory as destination: every copy exists already.
    set(".\\", "*.C");
    run('Y');
    int errors = 0;
    for (const std::string& s : shots)
        errors += s.find(" Suggestion for the File Creation Error: ") != std::string::npos;
    EXPECT_EQ(3, errors);
    EXPECT_TRUE(shown("Conversion Completed"));
    EXPECT_EQ("VBASE4 x;\n", read_file("a.c"));
    EXPECT_EQ("int VBASE4;\r\n", read_file("b.C"));
}

TEST_F(Run, PatternMatchingNothingCompletesAtOnce)
{
    set("CONVERT\\", "*.XYZ");
    run('Y');
    EXPECT_TRUE(shown("Conversion Completed"));
    EXPECT_TRUE(fs::is_directory("CONVERT"));
    EXPECT_TRUE(fs::is_empty("CONVERT"));
}

} // namespace
