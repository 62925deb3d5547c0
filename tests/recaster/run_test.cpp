// run_test.cpp: the conversion run on the headless screen, in a temporary
// directory: the confirmation, the status window with the file name and its
// number, the destination made when missing (and the report when it cannot
// be), patterns with a directory part, and a destination where every copy
// exists already. The key hook answers the confirmation and every message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/headless.h"
#include "platform/keyboard.h"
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
    set("a.c\\DEEP\\", "*.C"); // a file where a folder should be
    run('Y');
    EXPECT_TRUE(shown("Error Number: -950"));
    EXPECT_TRUE(shown("Creating output directory:"));
    // Why the level could not be made; nothing of the code's "Unexpected
    // Result", which says nothing of it.
    EXPECT_TRUE(shown("(a file of that name is in the way)"));
    EXPECT_FALSE(shown("Unexpected Result"));
    EXPECT_FALSE(shown("Conversion Completed"));
    set("OUT", "*.C"); // a value without '\' names the directory
    run('Y');
    EXPECT_TRUE(shown("Conversion Completed"));
    EXPECT_FALSE(shown("Vandrel Error"));
    EXPECT_EQ("HUB4 x;\n", read_file("OUT/a.c"));
}

// Every missing level of the destination is made, whichever separator.
TEST_F(Run, DestinationWithMissingParentsIsMadeWhole)
{
    for (const char* destination : {"NEW\\SUB\\", "new2/sub/deeper/"})
    {
        SCOPED_TRACE(destination);
        set(destination, "a.c");
        run('Y');
        EXPECT_FALSE(shown("Vandrel Error"));
        std::string host(destination);
        std::replace(host.begin(), host.end(), '\\', '/');
        EXPECT_EQ("HUB4 x;\n", read_file(host + "a.c"));
    }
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

namespace
{

// Names beyond ASCII: listed, shown and converted under their own names; a
// destination typed on the screen (code page 437) is the directory spelled
// so in UTF-8; the 12-character cut counts characters.
TEST_F(Run, NamesBeyondAscii)
{
    std::ofstream("caf\xC3\xA9.c") << "VBASE4 caf\xC3\xA9";  // café.c
    std::ofstream("\xE6\x97\xA5\xE6\x9C\xAC.c") << "VBASE4"; // two characters CP437 lacks
    std::ofstream("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.c")
        << "x"; // 9 characters
    std::ofstream("\xC3\xA9t\xC3\xA9_de_l_ann\xC3\xA9"
                  "e.c")
        << "x";            // été_de_l_année.c: 16
    set("R\x90\\", "*.C"); // typed as RÉ\ (CP437 90h is É)
    run('y');
    EXPECT_EQ("HUB4 caf\xC3\xA9", read_file("R\xC3\x89/caf\xC3\xA9.c"));
    EXPECT_EQ("HUB4", read_file("R\xC3\x89/\xE6\x97\xA5\xE6\x9C\xAC.c"));
    EXPECT_FALSE(fs::exists("R\x90"));
    EXPECT_FALSE(shown("Vandrel Error"));
    // The status window, captured at each wait for a key, shows the file
    // last converted: names as their characters, cut at 12 characters.
    std::vector<std::string> names;
    for (const std::string& s : shots)
    {
        size_t at = s.find("Converting File: ");
        if (at == std::string::npos) continue;
        size_t end = s.find("\u2551", at);
        std::string name = s.substr(at + 17, end - at - 17);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ("??.c", names.back()); // the last in name order
    // Every name's cell count, read off the screen, is at most 12.
    headless4on_wait(
        []
        {
            shots.push_back(headless4screen_text());
            headless4push_key(13);
        });
    shots.clear();
    char value[15];
    std::memcpy(value, "*.C           ", 15);
    int16_t menu = w4define(-1, -1, -1, -1);
    int16_t item = n4("Look at File List");
    n4ptr_save(value);
    show_file_list(item);
    w4close(menu);
    ASSERT_FALSE(shots.empty());
    const std::string& list = shots[0];
    for (const char* expected :
         {"caf\xC3\xA9.c", "??.c", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.c",
          "\xC3\xA9t\xC3\xA9_de_l_an~"})
        EXPECT_NE(std::string::npos, list.find(expected)) << expected << "\n" << list;
}

// A screen snapshot as rows of cells, each cell one character in UTF-8.
std::vector<std::vector<std::string>> cells_of(const std::string& screen)
{
    std::vector<std::vector<std::string>> rows(1);
    for (size_t i = 0; i < screen.size(); i++)
    {
        unsigned char c = static_cast<unsigned char>(screen[i]);
        if (c == '\n')
            rows.emplace_back();
        else if ((c & 0xC0) == 0x80)
            rows.back().back() += char(c);
        else
            rows.back().push_back(std::string(1, char(c)));
    }
    for (auto& row : rows)
        row.resize(80, " ");
    return rows;
}

// A copy that exists already, with a name long enough that its path is
// wider than the screen: the error window wraps it inside the box, the box
// fits the 80 columns and stays centred, and the advice gives the reason.
TEST_F(Run, LongPathInTheErrorWindowAndTheReasonInTheAdvice)
{
    const std::string name = std::string(72, 'n') + ".c"; // 74 characters
    std::ofstream(name) << "VBASE4";
    fs::create_directory("CONVERT");
    std::ofstream("CONVERT/" + name) << "old";
    set("CONVERT\\", "n*.c");
    run('y');
    EXPECT_EQ("old", read_file("CONVERT/" + name));
    const std::string* error = nullptr;
    const std::string* advice = nullptr;
    for (const std::string& s : shots)
    {
        if (s.find("Vandrel Error") != std::string::npos) error = &s;
        if (s.find("Suggestion for the File Creation Error") != std::string::npos) advice = &s;
    }
    ASSERT_NE(nullptr, error);
    ASSERT_NE(nullptr, advice);
    // The box: its corners on one row, its sides on every row between.
    std::vector<std::vector<std::string>> rows = cells_of(*error);
    size_t top = 0;
    auto joined_row = [&](size_t r)
    {
        std::string t;
        for (const std::string& c : rows[r])
            t += c;
        return t;
    };
    while (top < rows.size() && joined_row(top).find("Vandrel Error") == std::string::npos)
        top++;
    ASSERT_LT(top, rows.size()) << *error;
    size_t left = size_t(std::find(rows[top].begin(), rows[top].end(), "╔") - rows[top].begin());
    size_t right =
        size_t(std::find(rows[top].begin() + long(left), rows[top].end(), "╗") - rows[top].begin());
    ASSERT_LT(right, 80u) << *error;
    EXPECT_LE(left > 79 - right ? left - (79 - right) : (79 - right) - left, 1u); // centred
    std::string joined;
    size_t r = top + 1;
    for (; r < rows.size() && rows[r][left] == "║"; r++)
    {
        EXPECT_EQ("║", rows[r][right]) << r;
        std::string inner;
        for (size_t c = left + 1; c < right; c++)
            inner += rows[r][c];
        size_t b = inner.find_first_not_of(' ');
        if (b != std::string::npos) joined += inner.substr(b, inner.find_last_not_of(' ') - b + 1);
    }
    ASSERT_LT(r, rows.size());
    EXPECT_EQ("╚", rows[r][left]);
    EXPECT_EQ("╝", rows[r][right]);
    EXPECT_NE(std::string::npos, joined.find("CONVERT\\" + name)) << joined;
    EXPECT_NE(std::string::npos, joined.find("Creating File"));

    EXPECT_NE(std::string::npos,
              advice->find("DOS directory name. A file of that name exists already."))
        << *advice;
    EXPECT_EQ(std::string::npos, advice->find("Long file names"));
}

// The advice window says why the copy could not be created.
TEST_F(Run, TheAdviceGivesTheReason)
{
    struct Case
    {
        int16_t dos_error; // delivered by the create; 0: the real cause below
        const char* reason;
    } cases[] = {
        {dos4access_denied, "There is no permission to write there."},
        {dos4disk_full, "The disk is full."},
        {dos4path_not_found, "The directory is missing or is not one."},
        {dos4general_failure, "The system refused to create the file."},
        {0, "There is no permission to write there."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        fs::create_directory("OUT");
        if (c.dos_error != 0)
            dos4fault_set(dos4fault_create, 0, c.dos_error, -1);
        else if (geteuid() != 0)
            fs::permissions("OUT", fs::perms::owner_write, fs::perm_options::remove);
        else
            continue; // root may write anywhere
        set("OUT\\", "a.c");
        run('y');
        dos4fault_clear();
        fs::permissions("OUT", fs::perms::owner_write, fs::perm_options::add);
        EXPECT_TRUE(shown(std::string("      DOS directory name. ") + c.reason));
        EXPECT_FALSE(shown("Long file names"));
        EXPECT_TRUE(fs::is_empty("OUT"));
    }
}

// A run that ends on an error (a source that cannot be read, a full disk)
// leaves no copy of that file, complete copies of the files before it, and
// nothing that blocks the next run.
TEST_F(Run, AFailedRunLeavesNoPartialCopy)
{
    // Death tests in the "fast" style fork here, so that the copies stay in
    // this test's directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The faults count calls across files: one worker makes them hit the
    // file chosen (the pool's order of calls between files is its own).
    run4jobs = 1;
    std::ofstream("c.c") << "VBASE4 secret";
    set("CONVERT\\", "*.C");
    if (geteuid() != 0)
        fs::permissions("c.c", fs::perms::owner_read, fs::perm_options::remove);
    else
        dos4fault_set(dos4fault_open, 2, dos4access_denied); // root reads anything
    EXPECT_EXIT(run('y'), ::testing::ExitedWithCode(256 - 60), "");
    dos4fault_clear();
    fs::permissions("c.c", fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ("HUB4 x;\n", read_file("CONVERT/a.c"));
    EXPECT_EQ("int HUB4;\r\n", read_file("CONVERT/b.C"));
    EXPECT_FALSE(fs::exists("CONVERT/c.c"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator("CONVERT"), fs::directory_iterator()));
    fs::remove_all("CONVERT");
    fs::remove("c.c");

    // The disk fills up while the second copy is written.
    std::string big(200000, 'v');
    std::ofstream("b.C", std::ios::trunc) << big;
    set("CONVERT\\", "*.C");
    EXPECT_EXIT(
        {
            dos4fault_set(dos4fault_write, 2, dos4disk_full, -1);
            run('y');
        },
        ::testing::ExitedWithCode(256 - 120), "");
    EXPECT_EQ("HUB4 x;\n", read_file("CONVERT/a.c"));
    EXPECT_FALSE(fs::exists("CONVERT/b.C"));
    EXPECT_EQ(1, std::distance(fs::directory_iterator("CONVERT"), fs::directory_iterator()));
    // The next run converts what is missing and refuses only the copy that exists.
    run('y');
    EXPECT_EQ(big, read_file("CONVERT/b.C"));
    EXPECT_EQ("/* HUB4 */", read_file("CONVERT/long_source_name.c"));
    int refused = 0;
    for (const std::string& s : shots)
        refused += s.find(" Suggestion for the File Creation Error: ") != std::string::npos;
    EXPECT_EQ(1, refused);
    run4jobs = 0;
}

// A run killed at random moments: whatever the moment, every file in the
// destination is a complete copy, and the next run finishes the job.
TEST_F(Run, AKilledRunLeavesOnlyCompleteCopies)
{
    std::map<std::string, std::string> expected = {
        {"a.c", "HUB4 x;\n"}, {"b.C", "int HUB4;\r\n"}, {"long_source_name.c", "/* HUB4 */"}};
    // Large sources, so that many kills land in the middle of a copy.
    for (int i = 0; i < 6; i++)
    {
        std::string source, copy;
        for (int line = 0; line < 20000; line++)
        {
            source += "VBASE4 *v" + std::to_string(line) + "; /* line of file " +
                      std::to_string(i) + " */\n";
            copy += "HUB4 *v" + std::to_string(line) + "; /* line of file " + std::to_string(i) +
                    " */\n";
        }
        std::string name = "big" + std::to_string(i) + ".c";
        std::ofstream(name) << source;
        expected[name] = copy;
    }
    set("CONVERT\\", "*.C");
    // Small batches, so that a kill can fall between two of them; the copies
    // of a batch take their names together.
    run4batch_files = 2;
    auto start_run = [this]
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            run('y');
            _exit(0);
        }
        return pid;
    };
    // Every file there must be one of the expected copies, whole; returns
    // how many there are.
    auto check = [&expected]
    {
        int n = 0;
        if (!fs::exists("CONVERT")) return 0;
        for (const auto& e : fs::directory_iterator("CONVERT"))
        {
            std::string name = e.path().filename().string();
            auto it = expected.find(name);
            EXPECT_NE(it, expected.end()) << "unexpected file " << name;
            if (it != expected.end())
            {
                EXPECT_TRUE(it->second == read_file(e.path())) << name;
            }
            n++;
        }
        return n;
    };

    // An uninterrupted run, for its length.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = start_run();
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    auto length = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(int(expected.size()), check());
    fs::remove_all("CONVERT");

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const long span_us =
        std::chrono::duration_cast<std::chrono::microseconds>(length).count() * 6 / 5 + 1;
    int in_the_middle = 0; // kills that left some copies but not all
    // Thirty kills at least, and more until one has fallen in the middle:
    // where a kill lands is timing, and a run's copies may take their names
    // in a burst short beside the run's length.
    for (int round = 0; round < 30 || (in_the_middle == 0 && round < 300); round++)
    {
        pid = start_run();
        ASSERT_GT(pid, 0);
        usleep(useconds_t(std::uniform_int_distribution<long>(0, span_us)(random)));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        int n = check();
        if (n > 0 && n < int(expected.size())) in_the_middle++;
        if (round % 3 == 2)
        {
            // A later run takes up where the killed one stopped.
            run('y');
            EXPECT_EQ(int(expected.size()), check());
        }
        fs::remove_all("CONVERT");
    }
    EXPECT_GT(in_the_middle, 0);
    run4batch_files = 256;
}

} // namespace

namespace
{

// Many files on a pool of workers, with small batches: everything the user
// sees and every name follows the order of the directory search, whatever
// finished first.
class Pool : public Run
{
  protected:
    void SetUp() override
    {
        Run::SetUp();
        for (int i = 0; i < 40; i++)
        {
            // Files of very different sizes, so that workers finish out of order.
            const std::string name = file(i);
            std::ofstream(name) << std::string(static_cast<size_t>(i % 7 == 0 ? 300000 : 10), 'x')
                                << "VBASE4 " << i;
        }
        run4jobs = 4;
        run4batch_files = 3;
    }
    void TearDown() override
    {
        run4jobs = 0;
        run4batch_files = 256;
        Run::TearDown();
    }
    static std::string file(int i)
    {
        return "f" + std::to_string(100 + i) + ".c";
    }
    static std::string copy(int i)
    {
        return std::string(static_cast<size_t>(i % 7 == 0 ? 300000 : 10), 'x') + "HUB4 " +
               std::to_string(i);
    }
    // The file numbers on the status window in the windows that waited for
    // a key, each with the name shown beside it.
    static std::vector<std::pair<int, std::string>> advised()
    {
        std::vector<std::pair<int, std::string>> seen;
        for (const std::string& s : shots)
        {
            if (s.find(" Suggestion for the File Creation Error: ") == std::string::npos) continue;
            const size_t n = s.find("File Number:");
            const size_t f = s.find("Converting File: ");
            if (n == std::string::npos || f == std::string::npos) continue;
            seen.emplace_back(std::atoi(s.c_str() + n + 12), s.substr(f + 17, 6));
        }
        return seen;
    }
};

TEST_F(Pool, WindowsAndNamesFollowTheOrderOfTheSearch)
{
    fs::create_directory("CONVERT");
    for (int i : {3, 4, 17, 31, 39})
        std::ofstream("CONVERT/" + file(i)) << "old";
    set("CONVERT\\", "f*.c");
    run('y');
    const std::vector<std::pair<int, std::string>> seen = advised();
    ASSERT_EQ(5u, seen.size());
    int k = 0;
    for (int i : {3, 4, 17, 31, 39})
    {
        EXPECT_EQ(i + 1, seen[size_t(k)].first); // numbers count every file found
        EXPECT_EQ(file(i), seen[size_t(k)].second);
        k++;
    }
    for (int i = 0; i < 40; i++)
    {
        const bool refused = i == 3 || i == 4 || i == 17 || i == 31 || i == 39;
        EXPECT_EQ(refused ? "old" : copy(i), read_file("CONVERT/" + file(i))) << i;
    }
    EXPECT_TRUE(shown("Conversion Completed"));
}

// Ctrl-C at the advice window: the copies before the refused one are named,
// the work done on later files is discarded and nothing else is left.
TEST_F(Pool, CtrlCAtTheAdviceDiscardsTheLaterFiles)
{
    fs::create_directory("CONVERT");
    std::ofstream("CONVERT/" + file(20)) << "old";
    set("CONVERT\\", "f*.c");
    shots.clear();
    headless4on_wait(
        []
        {
            shots.push_back(headless4screen_text());
            const bool advice =
                shots.back().find(" Suggestion for the File Creation Error: ") != std::string::npos;
            headless4push_key(shots.size() == 1 ? 'y' : advice ? key4ctrl_c : 13);
        });
    EXPECT_EQ(0, start_conversion(0));
    EXPECT_TRUE(shown("Conversion Completed"));
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(copy(i), read_file("CONVERT/" + file(i))) << i;
    EXPECT_EQ("old", read_file("CONVERT/" + file(20)));
    EXPECT_EQ(21, std::distance(fs::directory_iterator("CONVERT"), fs::directory_iterator()));
}

// Ctrl-C during the run stops it: every copy there is whole, the completion
// window is shown, and keys typed during the run do not close it unseen.
TEST_F(Pool, CtrlCDuringTheRunStopsIt)
{
    set("CONVERT\\", "f*.c");
    shots.clear();
    headless4push_keys({'y', 'a', key4ctrl_c, 'b'});
    headless4on_wait(
        []
        {
            shots.push_back(headless4screen_text());
            headless4push_key(13);
        });
    EXPECT_EQ(0, start_conversion(0));
    ASSERT_FALSE(shots.empty());
    EXPECT_NE(std::string::npos, shots.back().find("Conversion Completed")) << shots.back();
    int copies = 0;
    for (const auto& e : fs::directory_iterator("CONVERT"))
    {
        const std::string name = e.path().filename().string();
        const int i = std::atoi(name.c_str() + 1) - 100;
        EXPECT_EQ(copy(i), read_file(e.path())) << name;
        copies++;
    }
    EXPECT_LT(copies, 40);
    EXPECT_EQ(0u, headless4pending());
}

// Threads the system will not start: the run goes on with the workers that
// did start, or converts on the program's own thread when none did; a batch
// whose committing thread cannot start is committed and named there too.
// The copies, the windows and their order are those of any run.
TEST_F(Pool, ThreadsThatCannotStartLeaveTheWorkToTheOthers)
{
    // Starts granted: none; one worker; two workers; four and one commit.
    for (int32_t starts : {0, 1, 2, 5})
    {
        SCOPED_TRACE(starts);
        fs::remove_all("CONVERT");
        fs::create_directory("CONVERT");
        std::ofstream("CONVERT/" + file(17)) << "old";
        set("CONVERT\\", "f*.c");
        run4thread_starts = starts;
        run('y');
        run4thread_starts = -1;
        EXPECT_TRUE(shown("Conversion Completed"));
        const std::vector<std::pair<int, std::string>> seen = advised();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(18, seen[0].first);
        EXPECT_EQ(file(17), seen[0].second);
        for (int i = 0; i < 40; i++)
            EXPECT_EQ(i == 17 ? "old" : copy(i), read_file("CONVERT/" + file(i))) << i;
        EXPECT_EQ(40, std::distance(fs::directory_iterator("CONVERT"), fs::directory_iterator()));
    }
}

// A copy whose data cannot be committed is refused with the reason, the
// others of its batch are named.
TEST_F(Pool, AFailedCommitRefusesThatCopyOnly)
{
    set("CONVERT\\", "f10?.c");                        // f100 .. f109
    dos4fault_set(dos4fault_commit, 4, dos4disk_full); // the fifth copy: f104
    run('y');
    dos4fault_clear();
    const std::vector<std::pair<int, std::string>> seen = advised();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(5, seen[0].first);
    EXPECT_EQ(file(4), seen[0].second);
    EXPECT_TRUE(shown("      DOS directory name. The disk is full."));
    EXPECT_FALSE(fs::exists("CONVERT/" + file(4)));
    for (int i = 0; i < 10; i++)
    {
        if (i == 4) continue;
        EXPECT_EQ(copy(i), read_file("CONVERT/" + file(i))) << i;
    }
    EXPECT_EQ(9, std::distance(fs::directory_iterator("CONVERT"), fs::directory_iterator()));

    // The batch mode counts it among the refused (its exit status is then 1).
    RUN4 lines;
    lines.lines = 1;
    lines.quiet = 1;
    ASSERT_EQ(0, run4prepare(&lines, "f10?.c", "OUT"));
    dos4fault_set(dos4fault_commit, 2, dos4disk_full);
    run4files(&lines);
    dos4fault_clear();
    EXPECT_EQ(9, lines.converted);
    EXPECT_EQ(1, lines.refused);
    EXPECT_EQ(0, lines.refused_existing);
    EXPECT_FALSE(fs::exists("OUT/" + file(2)));
}

} // namespace
