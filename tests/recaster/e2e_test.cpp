// e2e_test.cpp: recaster in tmux, as a person uses it. Each test copies the
// demo folder and the example RECASTER.DBF into a fresh directory, starts the
// program there, types keys and reads the screen back; converted files are
// compared byte for byte with the expected copies kept beside this test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/tmux_harness.h"

namespace fs = std::filesystem;

namespace
{

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Recaster : public ::testing::Test
{
  protected:
    TMUX4SESSION s;
    fs::path dir;

    void SetUp() override
    {
        if (!tmux4available()) GTEST_SKIP() << "tmux is not installed";
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "recaster-e2e-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        for (const auto& e : fs::directory_iterator(DEMO_DIR))
            fs::copy_file(e.path(), dir / e.path().filename());
    }
    void TearDown() override
    {
        tmux4kill(s);
        if (!dir.empty()) fs::remove_all(dir);
    }
    void with_table()
    {
        fs::copy_file(RECASTER_DBF, dir / "RECASTER.DBF");
    }
    void start(std::vector<std::string> args = {}, int width = 80, int height = 25)
    {
        TMUX4OPTIONS o;
        o.argv = {RECASTER_EXE};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = dir.string();
        o.width = width;
        o.height = height;
        ASSERT_TRUE(tmux4start(s, o));
    }
    void start_at_menu()
    {
        with_table();
        start();
        ASSERT_TRUE(tmux4wait_for(s, "Character Sequence Changes")) << tmux4capture(s);
        // The first pull-down opens with the bar.
        ASSERT_TRUE(tmux4wait_for(s, "Change Convert Database: RECASTER.DBF")) << tmux4capture(s);
    }
    void keys(const std::vector<std::string>& k)
    {
        ASSERT_TRUE(tmux4send_keys(s, k));
    }
    void wait(const std::string& text)
    {
        ASSERT_TRUE(tmux4wait_for(s, text)) << "waiting for: " << text << "\n" << tmux4capture(s);
    }
    // Whether the file list is shown: its title stands in a top border (the
    // menu item "Look at File List" has the same words).
    bool list_shown()
    {
        std::string screen = tmux4capture(s);
        return screen.find("\u2554 File List") != std::string::npos ||
               screen.find("\u2550 File List") != std::string::npos;
    }
    // Waits for the file list to appear (true) or to go (false). Keys sent
    // right after an Escape would arrive with it as an Alt key.
    void wait_list(bool shown)
    {
        for (int i = 0; i < tmux4wait_ms / 50 && list_shown() != shown; i++)
            usleep(50000);
        ASSERT_EQ(shown, list_shown()) << tmux4capture(s);
    }
    // Waits until the program has ended; checks the status, that the screen
    // was cleared and that the terminal was given back in its usual modes.
    void expect_exit(int expected)
    {
        int status = -1;
        ASSERT_TRUE(tmux4wait_exit(s, &status)) << tmux4capture(s);
        EXPECT_EQ(expected, status);
        std::string screen = tmux4capture(s);
        EXPECT_EQ(std::string::npos, screen.find("Character Sequence Changes")) << screen;
        EXPECT_NE(std::string::npos, screen.find(" icanon")) << screen;
        EXPECT_NE(std::string::npos, screen.find(" echo")) << screen;
    }
    void convert_and_complete()
    {
        keys({"M-s"});
        wait(" Converting Files ");
        wait("Press 'Y' to continue and any other character to abort.");
        keys({"y"});
        wait("Conversion Completed");
    }
};

const char* const demo_sources[] = {"conversion_engine.c", "main.c", "report.c"};

TEST_F(Recaster, HelpThenExitByTheMenu)
{
    start_at_menu();
    keys({"M-h"});
    wait(" Conversion Help ");
    // The window's text below its title may still be on its way.
    wait("The defaults are set up to convert '*.C' source files from");
    wait("created. This utility will not write over any existing file.");
    keys({"Space"});
    ASSERT_TRUE(tmux4wait_for(s, "Start Conversion"));
    keys({"M-e"});
    expect_exit(0);
}

TEST_F(Recaster, FileListAndEditingThePattern)
{
    start_at_menu();
    keys({"M-f"});
    wait("Look at File List");
    wait("File Pattern: *.C");
    keys({"l"});
    wait_list(true);
    // The list's lines follow its title and may still be on their way.
    wait("conversion_~");
    wait("main.c");
    wait("report.c");
    std::string screen = tmux4capture(s);
    EXPECT_EQ(std::string::npos, screen.find("NOTES.TXT")) << screen;
    keys({"Escape"});
    wait_list(false);

    // The pattern, typed in lower case, is stored in upper case.
    keys({"f"});
    wait(" Enter new File Pattern ");
    keys({"C-y"});
    ASSERT_TRUE(tmux4send_text(s, "*.txt"));
    keys({"Enter"});
    wait("File Pattern: *.TXT");
    keys({"l"});
    wait_list(true);
    wait("NOTES.TXT");
    keys({"Escape"});
    wait_list(false);
    // Esc in a pull-down leaves the menus: the program ends.
    keys({"Escape"});
    expect_exit(0);
}

TEST_F(Recaster, ConvertTheFolderThenAgain)
{
    start_at_menu();
    convert_and_complete();
    for (const char* name : demo_sources)
        EXPECT_EQ(read_file(fs::path(EXPECTED_DIR) / name), read_file(dir / "CONVERT" / name))
            << name;
    EXPECT_FALSE(fs::exists(dir / "CONVERT" / "NOTES.TXT"));
    keys({"Enter"});

    // Again: every copy exists, so every file gets the error and the advice
    // window, and nothing is overwritten.
    std::ofstream(dir / "CONVERT" / "main.c", std::ios::binary | std::ios::trunc) << "kept";
    keys({"M-s"});
    wait("Press 'Y' to continue");
    keys({"Y"});
    for (const char* name : demo_sources)
    {
        wait("Vandrel Error");
        wait(std::string("CONVERT\\") + name);
        wait("Error Number: -20");
        keys({"Enter"});
        wait(" Suggestion for the File Creation Error: ");
        keys({"Enter"});
    }
    wait("Conversion Completed");
    EXPECT_EQ("kept", read_file(dir / "CONVERT" / "main.c"));
    keys({"Enter"});

    // Any key but Y at the confirmation converts nothing.
    fs::remove_all(dir / "CONVERT");
    keys({"M-s"});
    wait("Press 'Y' to continue");
    keys({"n"});
    wait("Aborting Conversion on User Request");
    keys({"Enter"});
    EXPECT_FALSE(fs::exists(dir / "CONVERT"));
    keys({"C-c"});
    expect_exit(0);
}

TEST_F(Recaster, EditTheDestinationThenConvert)
{
    start_at_menu();
    keys({"M-f"});
    wait("Destination Directory: CONVERT\\");
    keys({"d"});
    wait(" Enter Destination Directory Name: ");
    keys({"C-y"});
    ASSERT_TRUE(tmux4send_text(s, "out"));
    keys({"Enter"});
    wait("Destination Directory: OUT\\");
    convert_and_complete();
    for (const char* name : demo_sources)
        EXPECT_EQ(read_file(fs::path(EXPECTED_DIR) / name), read_file(dir / "OUT" / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "CONVERT"));
    keys({"Enter"});
    keys({"M-e"});
    expect_exit(0);
}

TEST_F(Recaster, CtrlCAtTheAdviceWindowStopsTheRun)
{
    start_at_menu();
    fs::create_directory(dir / "CONVERT");
    std::ofstream(dir / "CONVERT" / "conversion_engine.c") << "old";
    keys({"M-s"});
    wait("Press 'Y' to continue");
    keys({"y"});
    wait("Vandrel Error");
    keys({"Enter"});
    wait(" Suggestion for the File Creation Error: ");
    keys({"C-c"});
    wait("Conversion Completed");
    EXPECT_FALSE(fs::exists(dir / "CONVERT" / "main.c"));
    EXPECT_EQ("old", read_file(dir / "CONVERT" / "conversion_engine.c"));
    keys({"Enter"});
    keys({"C-c"});
    expect_exit(0);
}

// Ctrl-C while a long file is being converted: the run stops, the copy of
// that file is dropped (no name, nothing of it left), the copies before it
// are named whole, and the completion window is shown.
TEST_F(Recaster, CtrlCDuringALongFileDropsItsCopy)
{
    {
        std::ofstream z(dir / "z.c", std::ios::binary);
        for (int i = 0; i < 1000000; i++)
            z << "VBASE4 *v; /* vbase */\n"; // 23 MB, the last in name order
    }
    with_table();
    start({"--jobs", "1"}); // one worker: once it reads z.c, the others are done
    wait("Character Sequence Changes");
    keys({"M-s"});
    wait("Press 'Y' to continue");
    // The pane runs the program as a child of its shell.
    const std::string shell = tmux4format(s, "#{pane_pid}");
    std::string program;
    std::ifstream("/proc/" + shell + "/task/" + shell + "/children") >> program;
    ASSERT_FALSE(program.empty());
    const std::string fds = "/proc/" + program + "/fd";
    auto reading_z = [&]
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec))
            if (fs::read_symlink(e.path(), ec).filename() == "z.c") return true;
        return false;
    };
    keys({"y"});
    bool seen = false;
    for (int tries = 0; tries < 100000 && !seen; tries++)
    {
        seen = reading_z();
        if (!seen) usleep(100);
    }
    keys({"C-c"});
    const bool in_flight = seen && reading_z(); // still at it when the key went
    wait("Conversion Completed");
    for (const char* name : demo_sources)
        EXPECT_EQ(read_file(fs::path(EXPECTED_DIR) / name), read_file(dir / "CONVERT" / name))
            << name;
    if (in_flight)
    {
        EXPECT_FALSE(fs::exists(dir / "CONVERT" / "z.c"));
        EXPECT_EQ(3, std::distance(fs::directory_iterator(dir / "CONVERT"),
                                   fs::directory_iterator())); // no work name either
    }
    keys({"Enter"});
    keys({"C-c"});
    expect_exit(0);
}

TEST_F(Recaster, MissingTable)
{
    start();
    wait("Vandrel Error");
    wait("Error Number: -60");
    wait("RECASTER.DBF");
    keys({"Enter"});
    expect_exit(256 - 60); // the error code as exit status
}

TEST_F(Recaster, BlankFromStopsTheProgram)
{
    std::ofstream(dir / "blank.csv") << "FROM,TO\nd4attach(,d4open(\n,x\n";
    std::string cmd = std::string(DBFTOOL_EXE) + " create '" + (dir / "RECASTER.DBF").string() +
                      "' 'FROM C 20, TO C 20' '" + (dir / "blank.csv").string() + "' >/dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    start();
    wait("Conversion data file cannot contain blank from fields.");
    wait("The FROM field of record 2 of RECASTER.DBF is blank.");
    keys({"Enter"});
    expect_exit(1);
}

// A name beyond ASCII, as a person on a UTF-8 terminal sees and types it:
// listed as itself, converted under its name into a destination typed with
// an accented capital.
TEST_F(Recaster, NamesBeyondAscii)
{
    std::ofstream(dir / "caf\xC3\xA9.c") << "d4open(x);\n";
    start_at_menu();
    keys({"M-f"});
    wait("Look at File List");
    keys({"l"});
    wait_list(true);
    wait("caf\xC3\xA9.c");
    keys({"Escape"});
    wait_list(false);
    keys({"d"});
    wait(" Enter Destination Directory Name: ");
    keys({"C-y"});
    ASSERT_TRUE(tmux4send_text(s, "R\xC3\x89"));
    keys({"Enter"});
    wait("Destination Directory: R\xC3\x89\\");
    convert_and_complete();
    EXPECT_TRUE(fs::is_directory(dir / "R\xC3\x89"));
    EXPECT_TRUE(fs::exists(dir / "R\xC3\x89" / "caf\xC3\xA9.c"));
    EXPECT_TRUE(fs::exists(dir / "R\xC3\x89" / "main.c"));
    keys({"Enter"});
    keys({"M-e"});
    expect_exit(0);
}

// A copy that exists, with a name of 75 characters: the error window keeps
// inside the 80 columns, each row with both of its borders, and the advice
// says why instead of blaming long names.
TEST_F(Recaster, LongNameInTheErrorWindow)
{
    const std::string name = std::string(73, 'x') + ".c";
    std::ofstream(dir / name) << "d4open(x);\n";
    fs::create_directory(dir / "CONVERT");
    std::ofstream(dir / "CONVERT" / name) << "kept";
    start_at_menu();
    keys({"M-s"});
    wait("Press 'Y' to continue");
    keys({"y"});
    wait("Vandrel Error");
    wait("Press a key ...");
    std::vector<std::vector<TMUX4CELL>> cells = tmux4cells(s);
    ASSERT_EQ(25u, cells.size());
    size_t top = 0, left = 0, right = 0;
    for (; top < cells.size(); top++)
    {
        std::string row;
        for (const TMUX4CELL& c : cells[top])
            row += c.ch;
        if (row.find("Vandrel Error") != std::string::npos) break;
    }
    ASSERT_LT(top, cells.size()) << tmux4capture(s);
    for (size_t c = 0; c < cells[top].size(); c++)
    {
        if (cells[top][c].ch == "\u2554") left = c;
        if (cells[top][c].ch == "\u2557") right = c;
    }
    ASSERT_GT(right, left) << tmux4capture(s);
    EXPECT_LT(right, 80u);
    size_t bottom = top + 1;
    std::string inside;
    for (; bottom < cells.size() && cells[bottom][left].ch == "\u2551"; bottom++)
    {
        EXPECT_EQ("\u2551", cells[bottom][right].ch) << bottom << "\n" << tmux4capture(s);
        for (size_t c = left + 1; c < right; c++)
            if (cells[bottom][c].ch != " ") inside += cells[bottom][c].ch;
    }
    ASSERT_LT(bottom, cells.size());
    EXPECT_EQ("\u255a", cells[bottom][left].ch) << tmux4capture(s);
    EXPECT_EQ("\u255d", cells[bottom][right].ch) << tmux4capture(s);
    EXPECT_NE(std::string::npos, inside.find("CONVERT\\" + name)) << inside;
    EXPECT_NE(std::string::npos, inside.find("CreatingFile")) << inside;
    keys({"Enter"});
    wait(" Suggestion for the File Creation Error: ");
    wait("DOS directory name. A file of that name exists already.");
    keys({"C-c"});
    wait("Conversion Completed");
    EXPECT_EQ("kept", read_file(dir / "CONVERT" / name));
    keys({"Enter"});
    keys({"C-c"});
    expect_exit(0);
}

// 80 x 24, the default of most terminal programs: the message names the size
// needed and the way out, and Ctrl-C takes it.
TEST_F(Recaster, TooSmallATerminalSaysHowToGoOn)
{
    with_table();
    start({}, 80, 24);
    wait("This program needs a terminal of at least 80 x 25.");
    wait("This one is 80 x 24.");
    wait("Enlarge the window, or press Ctrl-C to quit.");
    keys({"C-c"});
    expect_exit(0);
}

// --help and --version answer on standard output and leave the terminal
// alone; anything else is a usage error before the screens start.
TEST_F(Recaster, CommandLine)
{
    start({"--help"});
    int status = -1;
    ASSERT_TRUE(tmux4wait_exit(s, &status)) << tmux4capture(s);
    EXPECT_EQ(0, status);
    std::string screen = tmux4capture(s);
    EXPECT_NE(std::string::npos, screen.find("--jobs N        files converted at once")) << screen;
    EXPECT_NE(std::string::npos, screen.find("a terminal of at least 80 x 25")) << screen;
    tmux4kill(s);

    // Without any terminal at all (a new session, output to a pipe).
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "usage: recaster [--jobs N]\n", ""},
        {{"-h"}, 0, "usage: recaster [--jobs N]\n", ""},
        {{"--version"}, 0, "recaster ", ""},
        {{"--bogus"}, 2, "", "recaster: unknown argument '--bogus'\nusage:"},
        {{"help"}, 2, "", "recaster: unknown argument 'help'\nusage:"},
        {{"--help", "x"}, 2, "", "recaster: no other argument goes with '--help'\nusage:"},
        {{"--jobs", "0"}, 2, "", "recaster: --jobs takes a number from 1 to 256, not '0'\nusage:"},
        {{"--jobs=x"}, 2, "", "recaster: --jobs takes a number from 1 to 256, not 'x'\nusage:"},
        {{"--table"}, 2, "", "recaster: a value is missing after '--table'\nusage:"},
        {{"--dest="}, 2, "", "recaster: an empty value for '--dest'\nusage:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0]);
        std::string cmd = "cd '" + dir.string() + "' && setsid '" + RECASTER_EXE + "'";
        for (const std::string& a : c.args)
            cmd += " '" + a + "'";
        cmd += " </dev/null >out.txt 2>err.txt";
        int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(c.status, WEXITSTATUS(rc));
        EXPECT_EQ(0u, read_file(dir / "out.txt").rfind(c.out, 0)) << read_file(dir / "out.txt");
        EXPECT_EQ(0u, read_file(dir / "err.txt").rfind(c.err, 0)) << read_file(dir / "err.txt");
    }
}

} // namespace
