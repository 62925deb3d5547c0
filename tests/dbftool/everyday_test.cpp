// dbftool for everyday work, as its users run it: the one encoding rule
// (UTF-8 on dbftool's side whenever the table's code page is known, for every
// verb and both directions), the output formats, count, append all or
// nothing, keys checked against the tag's type, and the messages that say
// what happened once, in plain words.
#include "tests/support/peer_listing.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class Everyday : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbfday"};
    fs::path dir = scratch.path;

    test_support::run_outcome run(const std::vector<std::string>& args,
                                  const std::string& input = "",
                                  test_support::run_options options = {})
    {
        options.input = input;
        options.use_input = true;
        return test_support::run(DBFTOOL, args, dir, options);
    }

    // PEOPLE: NAME C 12, CITY C 10, AMT N 8 2, BORN D, OK L, NOTES M.
    void people(const std::string& codepage_option = "--codepage=1252")
    {
        const test_support::run_outcome r =
            run({"create", codepage_option, "PEOPLE",
                 "NAME C 12, CITY C 10, AMT N 8 2, BORN D, OK L, NOTES M"},
                "NAME,CITY,AMT,BORN,OK,NOTES\n"
                "Zo\xC3\xAB M\xC3\xBCller,K\xC3\xB6ln,12.5,1980-01-02,T,\"two\nlines\"\n"
                "\xC3\x98le,\xC3\x85rhus,,,,\n"
                "Ann,Leeds,-0.5,19991231,F,x\n");
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
};

// A name with characters of each code page goes in through create, and comes
// back the same through dump, eval, --where and seek; --raw shows the stored
// bytes.
TEST_F(Everyday, Utf8RoundTripsThroughEveryVerbInEachCodePage)
{
    struct Case
    {
        const char* page;
        const char* name;   // UTF-8
        const char* stored; // its bytes in the table
        uint8_t mark;
    };
    const Case cases[] = {
        {"437", "Caf\xC3\xA9 M\xC3\xBC", "Caf\x82 M\x81", 0x01},             // é ü
        {"850", "S\xC3\xB8ren \xC3\xA9\xC3\xBC", "S\x9Bren \x82\x81", 0x02}, // ø é ü
        {"852",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA \xC3\xBC",
         "\x9D\xA2"
         "d\xAB \x81",
         0x64},                                                      // Łódź ü
        {"865", "\xC3\x98ystein \xC3\xA9", "\x9Dystein \x82", 0x66}, // Ø é
        {"866", "\xD0\x96\xD1\x83\xD0\xBA\xD0\xBE\xD0\xB2", "\x86\xE3\xAA\xAE\xA2", 0x65}, // Жуков
        {"1250", "\xC5\xA0koda \xC3\xBC\xC3\xA9",
         "\x8A"
         "koda \xFC\xE9",
         0xC8},                                                                 // Š ü é
        {"1251", "\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F", "\xC6\xE5\xED\xFF", 0xC9}, // Женя
        {"1252", "\xC3\x98le \xC3\xA9\xC3\xBC", "\xD8le \xE9\xFC", 0x03},       // Øle éü
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        const std::string table = std::string("T") + c.page;
        const std::string name = c.name;
        auto r = run({"create", table, "NAME C 16", "--codepage", c.page},
                     "NAME\nplain\n" + name + "\n");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string bytes = test_support::read_file(dir / (table + ".DBF"));
        EXPECT_EQ(static_cast<uint8_t>(bytes[29]), c.mark);
        EXPECT_NE(bytes.find(c.stored), std::string::npos);
        EXPECT_EQ(run({"dump", table}).out, "_recno,_deleted,NAME\n1,,plain\n2,," + name + "\n");
        EXPECT_EQ(run({"dump", table, "--raw"}).out,
                  std::string("_recno,_deleted,NAME\n1,,plain\n2,,") + c.stored + "\n");
        EXPECT_EQ(run({"eval", "TRIM(NAME)", table, "--where", "NAME = '" + name + "'"}).out,
                  "_recno,TRIM(NAME)\n2," + name + "\n");
        EXPECT_EQ(run({"count", table, "--where", "'" + name + "' $ NAME"}).out, "1\n");
        ASSERT_EQ(run({"index", table, "NAME", "NAME"}).exit_code, 0);
        r = run({"seek", table, "NAME", name});
        EXPECT_EQ(r.out, "found: record 2\n") << r.err;
        // The way back in: append takes UTF-8 too, and replace's literals.
        EXPECT_EQ(run({"append", table}, "NAME\n" + name + "\n").out, "1 record appended\n");
        r = run({"replace", table, "NAME", "'" + name + "!'", "--where", "RECNO() = 1"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(run({"dump", table, "--fields", "NAME", "--no-meta", "--no-header"}).out,
                  name + "!\n" + name + "\n" + name + "\n");
    }
}

TEST_F(Everyday, TheCodePageIsTheMarksOrGivenForAnUnmarkedTable)
{
    ASSERT_EQ(run({"create", "U", "NAME C 8"}, "NAME\n\x82t\x82\n").exit_code, 0); // unmarked
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        // Unmarked and no --codepage: the bytes as stored.
        {{"dump", "U"}, 0, "_recno,_deleted,NAME\n1,,\x82t\x82\n", ""},
        {{"dump", "U", "--codepage", "437"}, 0, "_recno,_deleted,NAME\n1,,\xC3\xA9t\xC3\xA9\n", ""},
        {{"dump", "U", "--utf8"}, 0, "_recno,_deleted,NAME\n1,,\xC3\xA9t\xC3\xA9\n", ""},
        {{"dump", "U", "--codepage", "1252"},
         0,
         "_recno,_deleted,NAME\n1,,\xE2\x80\x9At\xE2\x80\x9A\n",
         ""},
        {{"dump", "U", "--raw", "--codepage", "437"},
         2,
         "",
         "dbftool: dump: --raw takes the bytes as stored: not with --codepage or --utf8\n"},
        {{"count", "U", "--where", "NAME = '\xC3\xA9t\xC3\xA9'", "--codepage", "437"},
         0,
         "1\n",
         ""},
        {{"count", "U", "--where", "NAME = '\xD0\x96'", "--codepage", "437"},
         1,
         "",
         "dbftool: expression NAME = '\xD0\x96' has \xD0\x96, which code page 437 lacks\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.back());
        const auto r = run(c.args);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
    }
    // A marked table: --codepage contradicting the mark is refused.
    people();
    const auto r = run({"dump", "PEOPLE", "--codepage", "850"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "dbftool: PEOPLE is marked as code page 1252 (0x03); --codepage is for an "
                     "unmarked table\n");
}

TEST_F(Everyday, OutputFormats)
{
    people();
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"dump", "PEOPLE"},
         "_recno,_deleted,NAME,CITY,AMT,BORN,OK,NOTES\n"
         "1,,Zo\xC3\xAB M\xC3\xBCller,K\xC3\xB6ln,12.50,19800102,T,\"two\nlines\"\n"
         "2,,\xC3\x98le,\xC3\x85rhus,,,,\n3,,Ann,Leeds,-0.50,19991231,F,x\n"},
        {{"dump", "PEOPLE", "--iso-dates", "--no-header", "--fields", "BORN, name", "--limit", "1"},
         "1,,1980-01-02,Zo\xC3\xAB M\xC3\xBCller\n"},
        {{"dump", "PEOPLE", "--format", "jsonl", "--fields", "AMT,BORN,OK,NOTES"},
         "{\"AMT\":12.50,\"BORN\":\"1980-01-02\",\"OK\":true,\"NOTES\":\"two\\nlines\"}\n"
         "{\"AMT\":null,\"BORN\":null,\"OK\":null,\"NOTES\":\"\"}\n"
         "{\"AMT\":-0.50,\"BORN\":\"1999-12-31\",\"OK\":false,\"NOTES\":\"x\"}\n"},
        {{"dump", "PEOPLE", "--format=json", "--meta", "--fields=NAME", "--where", "AMT < 0"},
         "[\n{\"_recno\":3,\"_deleted\":false,\"NAME\":\"Ann\"}\n]\n"},
        {{"dump", "PEOPLE", "--format", "json", "--where", ".F."}, "[]\n"},
        {{"dump", "PEOPLE", "--format", "table", "--fields", "NAME,AMT,BORN", "--limit", "2"},
         "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xAC"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\xAC\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\n"
         "\xE2\x94\x82 NAME       \xE2\x94\x82 AMT   \xE2\x94\x82 BORN       \xE2\x94\x82\n"
         "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\xBC\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xA4\n"
         "\xE2\x94\x82 Zo\xC3\xAB M\xC3\xBCller \xE2\x94\x82 12.50 \xE2\x94\x82 1980-01-02 "
         "\xE2\x94\x82\n"
         "\xE2\x94\x82 \xC3\x98le        \xE2\x94\x82       \xE2\x94\x82            \xE2\x94\x82\n"
         "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xB4"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\xB4\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
         "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98\n"},
        {{"eval", "AMT * 2", "PEOPLE", "--format", "jsonl"},
         "{\"AMT * 2\":25.00}\n{\"AMT * 2\":0.00}\n{\"AMT * 2\":-1.00}\n"},
        {{"eval", "BORN", "PEOPLE", "--format", "json", "--meta", "--limit", "2"},
         "[\n{\"_recno\":1,\"BORN\":\"1980-01-02\"},\n{\"_recno\":2,\"BORN\":null}\n]\n"},
        {{"count", "PEOPLE"}, "3\n"},
        {{"count", "PEOPLE", "--where", "OK"}, "1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.back());
        const auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // On a narrow terminal the table leaves out the columns that do not fit
    // and says which.
    test_support::run_options narrow;
    narrow.environment.push_back({"COLUMNS", "30"});
    const auto r =
        run({"dump", "PEOPLE", "--format", "table", "--fields", "NAME,CITY,NOTES"}, "", narrow);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("\xE2\x94\x82 NAME       \xE2\x94\x82 CITY  \xE2\x94\x82\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "dbftool: the terminal is 30 columns wide: NOTES left out (--fields chooses "
                     "the columns)\n");
}

// CSV readers take no NUL byte: a value that holds one is refused, naming
// the record; json writes it escaped. An unknown name in --where is one
// message, the parser's.
TEST_F(Everyday, ValuesCsvCannotCarryAndExpressionMistakes)
{
    people();
    auto r = run({"eval", "'a' + CHR(0) + 'b'", "PEOPLE", "--limit", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "_recno,'a' + CHR(0) + 'b'\n");
    EXPECT_EQ(r.err, "dbftool: record 1: 'a' + CHR(0) + 'b' holds a NUL byte, which CSV cannot "
                     "carry (--format json writes it as \\u0000)\n");
    r = run({"eval", "'a' + CHR(0) + 'b'", "PEOPLE", "--limit", "1", "--format", "jsonl"});
    EXPECT_EQ(r.out, "{\"'a' + CHR(0) + 'b'\":\"a\\u0000b\"}\n");
    for (const char* verb : {"eval", "count", "dump"})
    {
        std::vector<std::string> args = {verb, "PEOPLE", "--where", "NOSUCH > 1"};
        if (std::string(verb) == "eval") args.insert(args.begin() + 1, "NAME");
        r = run(args);
        EXPECT_EQ(r.exit_code, 1) << verb;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("dbftool: Unrecognized Field Name: NOSUCH (error -210)\n", 0), 0u)
            << r.err;
        EXPECT_EQ(r.out, "") << verb;
    }
}

// A CSV with a bad row stores nothing, so that a rerun after the fix does
// not duplicate rows; a good one says how many this run appended.
TEST_F(Everyday, AppendIsAllOrNothing)
{
    people();
    const std::string before = test_support::read_file(dir / "PEOPLE.DBF");
    const std::string memo_before = test_support::read_file(dir / "PEOPLE.FPT");
    struct Case
    {
        std::string csv;
        std::string err;
    };
    const Case cases[] = {
        {"NAME,AMT,NOTES\nA,1,long text\nB,x,y\n",
         "dbftool: standard input:3: field AMT: value \"x\" is not a number; nothing appended\n"},
        {"NAME,NOTES\nA,memo\nB,\"unclosed\n",
         "dbftool: standard input:3: a quoted field is not closed; nothing appended\n"},
        {"NAME,AMT\nA,1\nB,2,3\n",
         "dbftool: standard input:3: 3 values, the header has 2; nothing appended\n"},
        {"NAME,CITY\nA,\xD0\x96\n", "dbftool: standard input:2: field CITY: value \"\xD0\x96\" has "
                                    "\xD0\x96, which code page 1252 "
                                    "lacks; nothing appended\n"},
        {"NAME,NOPE\nA,1\n", "dbftool: standard input:1: column \"NOPE\" is not a field of the "
                             "table; nothing appended\n"},
    };
    for (const Case& c : cases)
    {
        const auto r = run({"append", "PEOPLE"}, c.csv);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(test_support::read_file(dir / "PEOPLE.DBF") == before) << c.err;
        EXPECT_TRUE(test_support::read_file(dir / "PEOPLE.FPT") == memo_before) << c.err;
    }
    const auto r = run({"append", "PEOPLE"}, "NAME,NOTES\nA,one\nB,two\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "2 records appended\n");
    EXPECT_EQ(run({"eval", "NOTES", "PEOPLE", "--where", "RECNO() > 3", "--no-meta"}).out,
              "NOTES\none\ntwo\n");
}

// On a full disk one error, once, in plain words with the file; append says
// how many of its rows this run stored (the table holds exactly those), and
// create leaves no table.
TEST_F(Everyday, AFullDiskIsOneErrorAndTheCountIsTrue)
{
    std::string csv = "NAME,NOTES\n";
    for (int i = 0; i < 400; i++)
        csv += "n" + std::to_string(i) + "," + std::string(300, 'x') + "\n";
    test_support::run_options small;
    small.file_size_limit = 40000;
    auto r = run({"create", "BIG", "NAME C 20, NOTES M"}, csv, small);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "dbftool: BIG.FPT could not be written (is the disk full?) (error -120)\n");
    EXPECT_FALSE(fs::exists(dir / "BIG.DBF"));
    EXPECT_FALSE(fs::exists(dir / "BIG.FPT"));

    ASSERT_EQ(run({"create", "BIG", "NAME C 20, NOTES M"}, "NAME\nfirst\n").exit_code, 0);
    const std::string dbf = test_support::read_file(dir / "BIG.DBF");
    const std::string fpt = test_support::read_file(dir / "BIG.FPT");
    r = run({"append", "BIG"}, csv, small);
    EXPECT_EQ(r.exit_code, 1);
    // One error, then that nothing was stored: the table's journal took back
    // the rows stored before the disk filled.
    EXPECT_EQ(r.err, "dbftool: BIG.FPT could not be written (is the disk full?) (error -120)\n"
                     "dbftool: BIG.DBF: nothing appended\n");
    EXPECT_EQ(run({"count", "BIG"}).out, "1\n");
    EXPECT_EQ(test_support::read_file(dir / "BIG.DBF"), dbf);
    EXPECT_EQ(test_support::read_file(dir / "BIG.FPT"), fpt);
    EXPECT_FALSE(fs::exists(dir / "BIG.JNL"));
}

// --wait bounds the wait for a lock another program holds: the table lock
// (the byte range every xBase program locks a table by) held here, replace
// gives up after about the second it was given, changing nothing; given five
// seconds, it goes on as soon as the holder lets go after one.
TEST_F(Everyday, WaitBoundsTheWaitForAnotherProgramsLock)
{
    people();
    const std::string dbf = test_support::read_file(dir / "PEOPLE.DBF");
    const int fd = ::open((dir / "PEOPLE.DBF").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock range;
    std::memset(&range, 0, sizeof range);
    range.l_whence = SEEK_SET;
    range.l_start = 0x40000000;
    range.l_len = 0x3FFFFFFF;
    range.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &range), 0);
    using clock = std::chrono::steady_clock;
    auto seconds_since = [](clock::time_point t)
    { return std::chrono::duration<double>(clock::now() - t).count(); };

    auto start = clock::now();
    auto r = run({"replace", "PEOPLE", "AMT", "AMT + 1", "--wait", "1"});
    const double gave_up_after = seconds_since(start);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "dbftool: PEOPLE: the table is locked by another program\n");
    EXPECT_GE(gave_up_after, 0.9);
    EXPECT_LT(gave_up_after, 4.0);
    EXPECT_EQ(test_support::read_file(dir / "PEOPLE.DBF"), dbf);
    EXPECT_FALSE(fs::exists(dir / "PEOPLE.JNL"));

    std::thread holder(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            range.l_type = F_UNLCK;
            fcntl(fd, F_OFD_SETLK, &range);
        });
    start = clock::now();
    r = run({"replace", "PEOPLE", "AMT", "AMT + 1", "--wait", "5"});
    const double went_on_after = seconds_since(start);
    holder.join();
    ::close(fd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "3 records replaced\n");
    EXPECT_GE(went_on_after, 0.9);
    EXPECT_LT(went_on_after, 4.0);
    EXPECT_EQ(run({"eval", "AMT", "PEOPLE", "--no-header", "--no-meta"}).out,
              "13.50\n1.00\n0.50\n");
}

// Writers of both kinds at once: an append holds the journal lock while it
// waits for the index lock, so a replace must take the journal lock before
// the table's (taken the other way round, the two waited for each other until
// --wait ran out). Every run finishes, none gives up.
TEST_F(Everyday, AppendsAndReplacesAtOnceAllFinish)
{
    people();
    ASSERT_EQ(run({"index", "PEOPLE", "AMT", "AMT"}).exit_code, 0);
    constexpr int runs = 6;
    std::vector<std::string> failures[4];
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; w++)
        writers.emplace_back(
            [&, w]
            {
                for (int i = 0; i < runs; i++)
                {
                    const auto r =
                        w % 2 == 0 ? run({"append", "PEOPLE", "--wait", "5"},
                                         "NAME,AMT\nw" + std::to_string(w) + "_" +
                                             std::to_string(i) + "," + std::to_string(i) + "\n")
                                   : run({"replace", "PEOPLE", "AMT", "AMT + 1", "--wait", "5"});
                    if (r.exit_code != 0) failures[w].push_back(r.err);
                }
            });
    for (std::thread& t : writers)
        t.join();
    for (int w = 0; w < 4; w++)
        EXPECT_TRUE(failures[w].empty()) << "writer " << w << ": " << failures[w].front();
    EXPECT_EQ(run({"count", "PEOPLE"}).out, std::to_string(3 + 2 * runs) + "\n");
    EXPECT_EQ(run({"check", "PEOPLE"}).exit_code, 0);
}

// A writing verb stopped half-way (here the disk fills while the journal
// copies the pages the records overwrite) takes back every record it wrote:
// the table is as before and the message says nothing was changed.
TEST_F(Everyday, AVerbStoppedHalfWayTakesBackWhatItWrote)
{
    std::string csv = "ID,AMT\n";
    for (int i = 1; i <= 3000; i++)
        csv += "K" + std::to_string(i) + "," + std::to_string(i % 97) + ".5\n";
    ASSERT_EQ(run({"create", "T", "ID C 10, AMT N 8 2"}, csv).exit_code, 0);
    ASSERT_EQ(run({"index", "T", "AMT", "AMT"}).exit_code, 0);
    const std::string dbf = test_support::read_file(dir / "T.DBF");
    const std::string cdx = test_support::read_file(dir / "T.CDX");
    struct Case
    {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"replace", "T", "AMT", "AMT + 1"}, "dbftool: T: nothing replaced\n"},
        {{"delete", "T", "--where", ".T."}, "dbftool: T: nothing deleted\n"},
    };
    test_support::run_options small;
    small.file_size_limit = 40000;
    for (const Case& c : cases)
    {
        const auto r = run(c.args, "", small);
        EXPECT_EQ(r.exit_code, 1) << c.args[0];
        ASSERT_GE(r.err.size(), std::strlen(c.said)) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(c.said)), c.said) << r.err;
        EXPECT_EQ(test_support::read_file(dir / "T.DBF"), dbf) << c.args[0];
        EXPECT_EQ(test_support::read_file(dir / "T.CDX"), cdx) << c.args[0];
        EXPECT_FALSE(fs::exists(dir / "T.JNL")) << c.args[0];
    }

    // Records 1 and 2 get new keys, record 3 the key record 4 holds in a
    // candidate tag: the refusal takes the first two back as well.
    ASSERT_EQ(run({"create", "C", "ID N 3"}, "ID\n1\n2\n3\n4\n").exit_code, 0);
    ASSERT_EQ(run({"index", "C", "ID", "ID", "--candidate"}).exit_code, 0);
    const std::string c_dbf = test_support::read_file(dir / "C.DBF");
    const std::string c_cdx = test_support::read_file(dir / "C.CDX");
    const auto r = run({"replace", "C", "ID", "IIF(ID < 3, ID + 10, 4)"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("ID (candidate tag)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("dbftool: C: nothing replaced\n"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_file(dir / "C.DBF"), c_dbf);
    EXPECT_EQ(test_support::read_file(dir / "C.CDX"), c_cdx);
    EXPECT_EQ(run({"check", "C"}).exit_code, 0);
}

// A table cut short is said so by info and check (which then leaves its
// tags alone), with the way to read what is left.
TEST_F(Everyday, ACutTableIsSaidSo)
{
    people();
    const std::string bytes = test_support::read_file(dir / "PEOPLE.DBF");
    test_support::write_file(dir / "PEOPLE.DBF", bytes.substr(0, bytes.size() - 30));
    const std::string warning =
        "dbftool: PEOPLE: the header says 3 records, the file holds 2 whole records (cut short; "
        "dump --lenient reads those 2)\n";
    auto r = run({"info", "PEOPLE"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("records       3 (the file holds 2 whole records: cut short)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, warning);
    r = run({"check", "PEOPLE"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "table: 1 problem: the header says 3 records, the file holds 2 whole records "
                     "(cut short; dump --lenient reads those)\n");
    r = run({"dump", "PEOPLE", "--lenient", "--fields", "NAME", "--no-meta"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "NAME\nZo\xC3\xAB M\xC3\xBCller\n\xC3\x98le\n");
}

// structure gives what makes the table again; zap empties it and keeps its
// tags; drop-tag takes one tag out, the last one with the index file.
TEST_F(Everyday, StructureZapAndDropTag)
{
    people();
    ASSERT_EQ(run({"index", "PEOPLE", "NAME", "UPPER(NAME)"}).exit_code, 0);
    ASSERT_EQ(run({"index", "PEOPLE", "KOELN", "AMT", "--for", "CITY = 'K\xC3\xB6ln'", "--unique",
                   "--descending"})
                  .exit_code,
              0);
    auto r = run({"structure", "PEOPLE"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string fields = "NAME C 12, CITY C 10, AMT N 8 2, BORN D, OK L, NOTES M";
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), fields);
    EXPECT_NE(r.out.find("dbftool index PEOPLE NAME 'UPPER(NAME)'\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dbftool index PEOPLE KOELN 'AMT' --for \"CITY = 'K\xC3\xB6ln'\" --unique "
                         "--descending\n"),
              std::string::npos)
        << r.out;
    // The same text makes the same fields.
    ASSERT_EQ(run({"create", "AGAIN", fields, "--codepage", "1252"}, "").exit_code, 0);
    EXPECT_EQ(run({"structure", "AGAIN"}).out, fields + "\n");

    r = run({"drop-tag", "PEOPLE", "koeln"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "PEOPLE.CDX: tag koeln dropped, 1 left\n");
    r = run({"check", "PEOPLE"});
    EXPECT_EQ(r.out, "table: ok, 3 records\nNAME: ok, 3 keys, 1 level\nfree list: ok, 0 blocks\n");
    EXPECT_EQ(run({"drop-tag", "PEOPLE", "NOPE"}).err,
              "dbftool: PEOPLE: no tag NOPE in its production index\n");

    r = run({"zap", "PEOPLE"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "PEOPLE: 3 records removed\n");
    EXPECT_EQ(run({"count", "PEOPLE"}).out, "0\n");
    EXPECT_EQ(run({"check", "PEOPLE"}).out,
              "table: ok, 0 records\nNAME: ok, 0 keys, 1 level\nfree list: ok, 0 blocks\n");
    ASSERT_EQ(run({"append", "PEOPLE"}, "NAME\nbob\n").exit_code, 0);
    EXPECT_EQ(run({"seek", "PEOPLE", "NAME", "BOB"}).out, "found: record 1\n");

    r = run({"drop-tag", "PEOPLE", "NAME"});
    EXPECT_EQ(r.out, "PEOPLE.CDX: tag NAME dropped, the last: the index file is removed\n");
    EXPECT_FALSE(fs::exists(dir / "PEOPLE.CDX"));
    EXPECT_NE(run({"info", "PEOPLE"}).out.find("index flag    0 (none)\n"), std::string::npos);
    EXPECT_EQ(run({"count", "PEOPLE"}).out, "1\n");
}

// export --to sqlite gives the sqlite3 command line the same rows (numbers
// as numbers, dates ISO, blanks NULL) and an index for each one-field tag;
// import makes the table again with the same fields and values.
TEST_F(Everyday, ExportToSqliteAndImportBack)
{
    if (std::string(SQLITE3).empty()) GTEST_SKIP() << "no SQLite: export and import left out";
    people();
    ASSERT_EQ(run({"delete", "PEOPLE", "--where", "RECNO() = 3"}).exit_code, 0);
    ASSERT_EQ(run({"index", "PEOPLE", "NAME", "UPPER(NAME)"}).exit_code, 0);
    ASSERT_EQ(run({"index", "PEOPLE", "BORN", "BORN", "--descending"}).exit_code, 0);
    ASSERT_EQ(run({"index", "PEOPLE", "TWO", "NAME+CITY"}).exit_code, 0);
    auto r = run({"export", "PEOPLE", "people.db", "--to", "sqlite"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "people.db: table PEOPLE, 2 rows (1 record left out: deleted), indexes BORN "
                     "NAME\ntag TWO (its key is not one field): no index made\n");
    const auto sqlite = [&](const std::string& query) {
        return test_support::run(SQLITE3, {"people.db", query}, dir, {}).out;
    };
    EXPECT_EQ(sqlite("SELECT NAME, CITY, AMT, typeof(AMT), BORN, OK, NOTES FROM PEOPLE"),
              "Zo\xC3\xAB M\xC3\xBCller|K\xC3\xB6ln|12.5|real|1980-01-02|1|two\nlines\n"
              "\xC3\x98le|\xC3\x85rhus||null|||\n");
    EXPECT_EQ(sqlite("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              "PEOPLE_BORN\nPEOPLE_NAME\n");
    EXPECT_NE(sqlite("EXPLAIN QUERY PLAN SELECT * FROM PEOPLE WHERE BORN > '1970-01-01'")
                  .find("PEOPLE_BORN"),
              std::string::npos);
    EXPECT_EQ(run({"export", "PEOPLE", "people.db"}).err, "dbftool: people.db already exists\n");

    r = run({"import", "people.db", "BACK", "--codepage", "1252"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "BACK: 2 records imported from people.db (table PEOPLE)\n");
    EXPECT_EQ(run({"structure", "BACK"}).out,
              "NAME C 12, CITY C 10, AMT N 8 2, BORN D, OK L, NOTES M\n");
    EXPECT_EQ(run({"dump", "BACK"}).out, run({"dump", "PEOPLE", "--where", ".NOT. DELETED()"}).out);
    // A database made elsewhere: types from the values; a value a field
    // cannot take leaves no table.
    test_support::run(SQLITE3,
                      {"other.db",
                       "CREATE TABLE t (id INTEGER, price REAL, label, note TEXT); "
                       "INSERT INTO t VALUES (1, 2.25, 'a', 'x'), (-300, 0.5, 'bcd', NULL)"},
                      dir, {});
    r = run({"import", "other.db", "OTHER"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(run({"structure", "OTHER"}).out, "ID N 4, PRICE N 5 2, LABEL C 3, NOTE C 1\n");
    EXPECT_EQ(run({"dump", "OTHER", "--no-meta"}).out,
              "ID,PRICE,LABEL,NOTE\n1,2.25,a,x\n-300,0.50,bcd,\n");
    test_support::run(SQLITE3,
                      {"bad.db", "CREATE TABLE t (born DATE); INSERT INTO t VALUES ('1980-01-02'), "
                                 "('soon')"},
                      dir, {});
    r = run({"import", "bad.db", "BAD"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "dbftool: bad.db: row 2: column born: value \"soon\" is not a date (YYYYMMDD "
                     "or YYYY-MM-DD); no table made\n");
    EXPECT_FALSE(fs::exists(dir / "BAD.DBF"));
}

// An index with 200 bytes overwritten: the verbs that need it say how to
// get the tags back, and reindex rebuilds those whose definitions can still
// be read, names the lost ones, keeps the damaged file and prints the
// dbftool index lines of what it rebuilt.
TEST_F(Everyday, ReindexRebuildsTheTagsADamagedIndexStillDefines)
{
    struct Case
    {
        long offset;         // where 200 bytes of 0xFF go
        std::string rebuilt; // the first line of reindex
        std::string second;  // its second line
    };
    const Case cases[] = {
        {2048,
         "PEOPLE.CDX was damaged: 8 tags rebuilt from the definitions still readable (ACTIVE, "
         "AMOUNT, BIGAMT, BIRTH, CITYNAME, NAMEDATE, NAMEDESC, QTYUNIQ); the damaged file is kept "
         "as PEOPLE.CDK",
         "lost, their definitions unreadable: NAME"},
        {0,
         "PEOPLE.CDX was damaged: 9 tags rebuilt from the definitions still readable (TAG1, TAG2, "
         "TAG3, TAG4, TAG5, TAG6, TAG7, TAG8, TAG9); the damaged file is kept as PEOPLE.CDK",
         "the directory of tag names was lost: the tags are named TAG1 ... in the order of the "
         "file (drop-tag and index give them their names again)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        for (const char* f : {"PEOPLE.DBF", "PEOPLE.FPT", "PEOPLE.CDX", "PEOPLE.CDK"})
            fs::remove(dir / f);
        test_support::copy_peer_table(dir, "PEOPLE", true);
        std::string cdx = test_support::read_file(dir / "PEOPLE.CDX");
        const std::string original = cdx;
        cdx.replace(static_cast<size_t>(c.offset), 200, std::string(200, '\xFF'));
        test_support::write_file(dir / "PEOPLE.CDX", cdx);
        auto r = run({"tags", "PEOPLE"});
        if (c.offset == 0) // the directory gone: the index cannot be opened
        {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find("'dbftool reindex PEOPLE' rebuilds the tags whose definitions can "
                                 "still be read\n"),
                      std::string::npos)
                << r.err;
        }
        r = run({"reindex", "PEOPLE"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.rebuilt);
        const size_t second = r.out.find('\n') + 1;
        EXPECT_EQ(r.out.substr(second, r.out.find('\n', second) - second), c.second);
        EXPECT_NE(r.out.find("to make the rebuilt tags again:\n"), std::string::npos);
        EXPECT_NE(r.out.find(" --for 'AMOUNT > 500'\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" 'QTY' --unique\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" 'UPPER(NAME)' --descending\n"), std::string::npos) << r.out;
        EXPECT_TRUE(test_support::read_file(dir / "PEOPLE.CDK") == cdx); // nothing is lost
        r = run({"check", "PEOPLE"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
}

// copy: a new table with the fields and records asked for, memo texts and
// deletion marks included, and the tags the fields kept still serve.
TEST_F(Everyday, CopyMakesANewTableOfWhatIsAsked)
{
    people();
    ASSERT_EQ(run({"index", "PEOPLE", "NAME", "UPPER(NAME)"}).exit_code, 0);
    ASSERT_EQ(run({"index", "PEOPLE", "CITY", "CITY"}).exit_code, 0);
    ASSERT_EQ(run({"delete", "PEOPLE", "--where", "RECNO() = 2"}).exit_code, 0);
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
        std::string dump; // of the copy, --no-header
    };
    const Case cases[] = {
        {{"copy", "PEOPLE", "ALL", "--with-index"},
         "ALL: 3 records copied from PEOPLE, 2 tags\n",
         run({"dump", "PEOPLE", "--no-header"}).out},
        {{"copy", "PEOPLE", "SOME", "--fields", "NOTES,NAME", "--where", "AMT <> 0",
          "--with-index"},
         "SOME: 2 records copied from PEOPLE, 1 tag\ntag CITY left out: its key or filter needs a "
         "field not copied\n",
         "1,,\"two\nlines\",Zo\xC3\xAB M\xC3\xBCller\n2,,x,Ann\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[2]);
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(run({"dump", c.args[2], "--no-header"}).out, c.dump);
        r = run({"check", c.args[2]});
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    EXPECT_EQ(run({"seek", "SOME", "NAME", "ANN"}).out, "found: record 2\n");
    EXPECT_NE(run({"info", "ALL"}).out.find("code page     0x03 (1252)"), std::string::npos);
    auto r = run({"copy", "PEOPLE", "ALL"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "dbftool: ALL.DBF already exists (error -20)\n");
    r = run({"copy", "PEOPLE", "BAD", "--fields", "NAME,NOPE"});
    EXPECT_EQ(r.err, "dbftool: PEOPLE: --fields: \"NOPE\" is not a field of the table\n");
    EXPECT_FALSE(fs::exists(dir / "BAD.DBF"));
}

// modify changes the fields, carries the records, memo texts and the tags the
// new fields serve over, keeps the old table as .BAK; a value that does not
// fit its new field changes nothing.
TEST_F(Everyday, ModifyChangesTheFieldsAndKeepsTheOldTable)
{
    people();
    ASSERT_EQ(run({"index", "PEOPLE", "NAME", "UPPER(NAME)"}).exit_code, 0);
    ASSERT_EQ(run({"index", "PEOPLE", "CITY", "CITY"}).exit_code, 0);
    const std::string before = test_support::read_file(dir / "PEOPLE.DBF");
    struct Case
    {
        std::string changes;
        int status;
        std::string says; // standard error (a failure) or output
    };
    const Case refused[] = {
        {"RESIZE NAME 5", 1,
         "dbftool: PEOPLE: record 1: field NAME: value \"Zo\xEB M\xFCller\" is 10 characters long, "
         "the field 5; nothing was changed\n"},
        {"RESIZE AMT 4 2", 1,
         "dbftool: PEOPLE: record 1: field AMT: value \"12.50\" does not fit in 4 characters; "
         "nothing was changed\n"},
        {"DROP NOPE", 2, "dbftool: modify: \"DROP NOPE\": NOPE is not a field of the table\n"},
        {"RENAME NAME TO CITY", 2,
         "dbftool: modify: \"RENAME NAME TO CITY\": the table has a field CITY\n"},
        {"SHRINK NAME", 2,
         "dbftool: modify: \"SHRINK NAME\": each change is ADD NAME TYPE [LENGTH "},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.changes);
        const auto r = run({"modify", "PEOPLE", c.changes});
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.err.substr(0, c.says.size()), c.says);
        EXPECT_TRUE(test_support::read_file(dir / "PEOPLE.DBF") == before);
        EXPECT_FALSE(fs::exists(dir / "MODIFY$$.DBF"));
    }
    const auto r =
        run({"modify", "PEOPLE", "ADD RATE N 5 1, DROP OK, RENAME CITY TO TOWN, RESIZE NAME 20"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "PEOPLE: 3 records carried over, 1 tag; the old table is kept as PEOPLE.BAK\n"
                     "tag CITY left out: its key or filter needs a field changed or dropped\n");
    EXPECT_EQ(run({"structure", "PEOPLE"}).out,
              "NAME C 20, TOWN C 10, AMT N 8 2, BORN D, NOTES M, RATE N 5 1\n"
              "dbftool index PEOPLE NAME 'UPPER(NAME)'\n");
    EXPECT_EQ(
        run({"dump", "PEOPLE", "--no-header", "--fields", "NAME,TOWN,NOTES,RATE"}).out,
        "1,,Zo\xC3\xAB M\xC3\xBCller,K\xC3\xB6ln,\"two\nlines\",\n2,,\xC3\x98le,\xC3\x85rhus,,\n"
        "3,,Ann,Leeds,x,\n");
    EXPECT_EQ(run({"check", "PEOPLE"}).exit_code, 0);
    EXPECT_TRUE(test_support::read_file(dir / "PEOPLE.BAK") == before);
    EXPECT_TRUE(fs::exists(dir / "PEOPLE.TBK"));
}

// A rename that fails half-way (here the new memo file's name is taken by a
// folder) undoes the ones before it: the table stands as it was, with no new
// table beside a missing memo file and no work files left.
TEST_F(Everyday, ModifyThatCannotPutItsFilesInPlaceChangesNothing)
{
    test_support::write_file(dir / "in.csv", "NAME,QTY\nab,1\ncd,2\n");
    ASSERT_EQ(run({"create", "T.DBF", "NAME C 10, QTY N 5", "in.csv"}).exit_code, 0);
    const std::string before = test_support::read_file(dir / "T.DBF");
    fs::create_directory(dir / "T.FPT");
    const auto r = run({"modify", "T", "ADD NOTES M"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "dbftool: T: T.FPT could not be put in place: nothing was changed\n");
    EXPECT_TRUE(test_support::read_file(dir / "T.DBF") == before);
    for (const char* left : {"T.BAK", "MODIFY$$.DBF", "MODIFY$$.FPT"})
        EXPECT_FALSE(fs::exists(dir / left)) << left;
}

// A key that is not a value of the tag's type is an error giving the forms
// the type takes; the forms create accepts are accepted.
TEST_F(Everyday, SeekKeysAreCheckedAgainstTheTagsType)
{
    people();
    for (const char* tag : {"AMT AMT", "BORN BORN", "OK OK", "NAME NAME"})
    {
        const std::string t = tag;
        ASSERT_EQ(
            run({"index", "PEOPLE", t.substr(0, t.find(' ')), t.substr(t.find(' ') + 1)}).exit_code,
            0);
    }
    struct Case
    {
        const char* tag;
        const char* key;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"BORN", "1980-01-02", 0, "found: record 1\n"},
        {"BORN", "19991231", 0, "found: record 3\n"},
        {"BORN", "1980-13-02", 1,
         "dbftool: PEOPLE: tag BORN holds dates: \"1980-13-02\" is not one (a date YYYYMMDD or "
         "YYYY-MM-DD (empty for a blank date))\n"},
        {"AMT", "-0.5", 0, "found: record 3\n"},
        {"AMT", "abc", 1,
         "dbftool: PEOPLE: tag AMT holds numbers: \"abc\" is not one (a number such as 42 or "
         "-12.5)\n"},
        {"AMT", "12x", 1, "dbftool: PEOPLE: tag AMT holds numbers: \"12x\""},
        {"OK", "t", 0, "found: record 1\n"},
        {"OK", "yes", 1, "dbftool: PEOPLE: tag OK holds logical values: \"yes\" is not one"},
        {"NAME", "Zo\xC3\xAB", 0, "found: record 1\n"},
        {"NAME", "\xD0\x96", 1, "dbftool: KEY \xD0\x96 has \xD0\x96, which code page 1252 lacks\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.tag) + " " + c.key);
        const auto r = run({"seek", "PEOPLE", c.tag, c.key});
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ((c.status == 0 ? r.out : r.err).substr(0, c.says.size()), c.says);
    }
}

// A read-only table is said so once, in plain words, and nothing changes.
TEST_F(Everyday, AReadOnlyTableIsSaidSoOnce)
{
    people();
    fs::permissions(dir / "PEOPLE.DBF", fs::perms::owner_read);
    struct Case
    {
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {{"append", "PEOPLE"}, "NAME\nx\n"},
        {{"replace", "PEOPLE", "NAME", "'x'"}, ""},
        {{"delete", "PEOPLE", "--where", ".T."}, ""},
    };
    for (const Case& c : cases)
    {
        const auto r = run(c.args, c.input);
        EXPECT_EQ(r.exit_code, 1) << c.args[0];
        EXPECT_EQ(r.err, "dbftool: PEOPLE.DBF is read-only: nothing was changed\n") << c.args[0];
    }
    fs::permissions(dir / "PEOPLE.DBF", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir / "PEOPLE.FPT", fs::perms::owner_read);
    const auto r = run({"append", "PEOPLE"}, "NAME\nx\n");
    EXPECT_EQ(r.err, "dbftool: PEOPLE.FPT is read-only (needed by PEOPLE): nothing was changed\n");
}

} // namespace
