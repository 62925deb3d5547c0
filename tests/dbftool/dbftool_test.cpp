// dbftool as its users run it: the real program in a temporary directory,
// its standard streams and exit status checked, tables checked byte by byte
// or read back through the program itself.
#include "tests/support/peer_listing.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    return test_support::read_file(p);
}

void spit(const fs::path& p, const std::string& bytes)
{
    test_support::write_file(p, bytes);
}

// What one finished run leaves behind. The two streams are kept apart so that a test can demand
// that one of them is empty, not just that a text turned up somewhere.
struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so each one starts in its own scratch
// directory and the same names (T.DBF, X.DBF) can be used again in other tests.
class Dbftool : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbftool"};
    // Initialised from `scratch`, so it has to stay declared after it: members are built in the
    // order of their declaration.
    fs::path dir = scratch.path;

    // Runs dbftool in the test directory with `input` on standard input.
    Outcome run(const std::vector<std::string>& args, const std::string& input = "")
    {
        test_support::run_options options;
        // The default is an empty text, and it is passed as input all the same, so a verb that
        // reads standard input is given the test's own bytes and not those of the terminal or the
        // test runner.
        options.input = input;
        options.use_input = true;
        test_support::run_outcome r = test_support::run(DBFTOOL, args, dir, options);
        return Outcome{r.exit_code, r.out, r.err};
    }

    // A copy of a peer fixture in the test directory.
    void fixture(const std::string& name)
    {
        // copy_file without options throws when the target exists, so a test can fetch a given
        // name once; a second call for the same name would end the test.
        fs::copy_file(test_support::peer_fixture(name), dir / name);
        // A copy can take over the mode of its source. The explicit owner rights make it writable
        // even if the fixture is read-only, which the tests that overwrite or compact a table
        // need.
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }

    // Counts line feeds, not pieces of text: "a\nb\n" gives 2 and "a" gives 0. A result of 1 for a
    // message therefore also shows that the message ends its line.
    static int lines(const std::string& text)
    {
        int n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }
};

// The peer's listing of a table, turned into the CSV that dump should give:
// every field without its trailing blanks, and the fields whose type letter
// in `types` (from field 1 on) is N or F without their leading ones too.
std::string csv_from_listing(const std::string& table, const std::string& types)
{
    // The listing's first two columns are the record number and the deletion flag, so field k of
    // the table is cell k + 1 of a row.
    const test_support::peer_data listing = test_support::read_peer_data(table + "_DATA.TXT");
    auto csv_row = [&](const std::vector<std::string>& cells, bool header)
    {
        // The first two columns are written in dump's form: record 7 begins with "7,*" when its
        // flag is "1" and with "7," otherwise. The header row takes the fixed names in place of
        // the listing's own.
        std::string row = header ? "_recno,_deleted" : cells[0] + (cells[1] == "1" ? ",*" : ",");
        for (size_t i = 2; i < cells.size(); i++)
        {
            std::string v = cells[i];
            // For a cell of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
            // whole cell is erased. "ab  " keeps 2 characters.
            v.erase(v.find_last_not_of(' ') + 1);
            // Cell i belongs to field i - 2 counted from zero, the index into `types`. The size
            // test keeps that index in range when there are fewer letters than columns. Column
            // names are left as they are.
            if (!header && i - 2 < types.size() && (types[i - 2] == 'N' || types[i - 2] == 'F'))
                v.erase(0, v.find_first_not_of(' ') == std::string::npos
                               ? v.size()
                               : v.find_first_not_of(' '));
            // The value is added without CSV quoting, so the result matches a dump just for tables
            // whose values hold no comma, quote or line break.
            row += "," + v;
        }
        return row + "\n";
    };
    // A listing with no columns gives an empty text, which differs from any dump with a header
    // row, so the comparison in the caller fails instead of passing on nothing.
    if (listing.columns.empty()) return "";
    std::string csv = csv_row(listing.columns, true);
    for (const std::vector<std::string>& cells : listing.rows)
        csv += csv_row(cells, false);
    return csv;
}

// Only the table is copied, not SMALL.CDX, so status 0 also shows that info reports the index flag
// without needing the index itself. The record length follows from the fields: 1 byte for the
// deletion flag + 4 + 12 + 8 = 25.
TEST_F(Dbftool, InfoShowsHeaderAndFields)
{
    fixture("SMALL.DBF");
    const Outcome r = run({"info", "SMALL.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each text ends in a line feed, so the end of the line is checked as well: "records
    // 10\n" would not match a count of 100. Their order and further lines in the output are left
    // open.
    for (const char* expected :
         {"version       0x03\n", "records       10\n", "header length 130\n", "record length 25\n",
          "index flag    1 (production index)\n", "code page     0x00 (437, unmarked)\n",
          "fields        3\n", "  1  ID          N          4         0\n",
          "  2  NAME        C         12         0\n", "  3  JOINED      D          8         0\n"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << r.out;
}

// Checks dump against the independent listing. --no-index is needed because no index file is
// copied: SMALL is marked as having one, and a plain dump of it stops with error -60, as
// EngineErrorsAreOneLine expects.
TEST_F(Dbftool, DumpGivesTheRecordsAsTheirListing)
{
    for (const char* table : {"RECASTER", "EMPTY", "SMALL"})
    {
        SCOPED_TRACE(table);
        fixture(std::string(table) + ".DBF");
        const Outcome r = run({"dump", "--no-index", std::string(table) + ".DBF"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The type letters, from the field lines of info ("  1  ID          N ...").
        std::istringstream info(run({"info", std::string(table) + ".DBF"}).out);
        std::string types;
        // In a field line the number ends at column 2, the name fills columns 5 to 16 and the type
        // letter stands at 17. The other lines of info begin with a word, so the blank and the
        // digit tell them apart. If info's layout moves, this loop has to move with it.
        for (std::string line; std::getline(info, line);)
            if (line.size() > 18 && line[0] == ' ' &&
                std::isdigit(static_cast<unsigned char>(line[2])))
                types += line[17];
        EXPECT_EQ(r.out, csv_from_listing(table, types));
    }
}

// Covers failures met while opening a table. SMALL and PEOPLE are copied without their companion
// files on purpose, so that the index is what dump lacks for one and the memo file what info lacks
// for the other.
TEST_F(Dbftool, EngineErrorsAreOneLine)
{
    fixture("SMALL.DBF");
    fixture("PEOPLE.DBF");
    // A record of 65535 bytes (two character fields of 32767): refused as
    // too long, not as a lack of memory.
    std::string wide(32 + 2 * 32 + 1, '\0');
    // Builds a table header by hand: 32 bytes, two descriptors of 32 and one end byte, 97 in all.
    // The string starts out as zeros, so the record count in bytes 4 to 7 is 0 and no records have
    // to follow.
    wide[0] = 3;
    // Header length, low byte first: 97 fits in byte 8 and byte 9 stays zero.
    wide[8] = 32 + 2 * 32 + 1;
    // Record length 0xFFFF = 65535, which agrees with the fields: 1 + 2 * 32767. The header is
    // consistent in itself, so the size alone is the ground for refusing it.
    wide[10] = wide[11] = '\xFF';
    for (int i = 0; i < 2; i++)
    {
        // The descriptors start at 32 and 64; within each the name is at 0, the type at 11 and the
        // length at 16.
        const size_t d = 32 + 32 * static_cast<size_t>(i);
        wide[d] = static_cast<char>('A' + i);
        wide[d + 11] = 'C';
        // For a character field the decimals byte serves as the high byte of the length: 0xFF and
        // 0x7F give 0x7FFF = 32767.
        wide[d + 16] = '\xFF';
        wide[d + 17] = '\x7F';
    }
    // The descriptors end at 32 + 2 * 32 = 96, so the end mark is the last of the 97 bytes.
    wide[96] = 0x0D;
    spit(dir / "WIDE.DBF", wide + '\x1A');
    struct Case
    {
        std::vector<std::string> args;
        const char* code;
    } cases[] = {
        {{"dump", "SMALL.DBF"}, "SMALL.CDX: no such file (needed by SMALL.DBF) (error -60)"},
        {{"info", "PEOPLE.DBF"}, "error -60"}, // its memo file PEOPLE.FPT is not there
        {{"dump", "MISSING"}, "error -60"},
        {{"info", "."}, "error"},
        {{"dump", "WIDE.DBF"}, "WIDE.DBF: Record Length is too Large (error -230)"},
        {{"info", "WIDE.DBF"}, "WIDE.DBF: Record Length is too Large (error -230)"},
    };
    // The failure messages use args[1], so each case needs at least two arguments.
    for (const Case& c : cases)
    {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(lines(r.err), 1) << r.err;
        // rfind with position 0 can match at the very start only, so this is a test for a prefix.
        // The same form is used for that purpose in the tests below.
        EXPECT_EQ(r.err.rfind("dbftool: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
    }
}

// A table whose record count and size disagree is refused as a whole unless --lenient is given,
// and in both cases its bytes stay as they were. The file is compared again after the runs because
// opening a table could otherwise write a corrected header.
TEST_F(Dbftool, DamagedTableIsReportedAndLeftAlone)
{
    fixture("RECASTER.DBF");
    std::string bytes = slurp(dir / "RECASTER.DBF");
    // The header takes 98 bytes and a record 61, so 98 + 305 + 20 = 423 bytes hold five whole
    // records and 20 bytes of the sixth, while the header still counts 13.
    bytes.resize(98 + 61 * 5 + 20); // cut inside record 6
    spit(dir / "CUT.DBF", bytes);
    // Refused before the first row, naming both counts.
    const Outcome r = run({"dump", "CUT.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err), 1);
    EXPECT_NE(r.err.find("the header says 13 records, the file holds 5 whole records"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(dir / "CUT.DBF"), bytes);

    // --lenient: the five whole records, as the whole table dumps them, and
    // how many are missing.
    const Outcome whole = run({"dump", "RECASTER.DBF"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string first_five = whole.out;
    size_t at = 0;
    // Six line feeds are the header row and five records. Each pass leaves `at` just behind the
    // line feed it found, so after the last one it is the length of those six lines. This relies
    // on values without line breaks.
    for (int i = 0; i < 6; i++)
        at = first_five.find('\n', at) + 1;
    first_five.resize(at);
    const Outcome l = run({"dump", "--lenient", "CUT.DBF"});
    // With --lenient the shortfall is a warning: status 0, the rows on standard output, and one
    // line on standard error with 13 - 5 = 8 records.
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, first_five);
    EXPECT_EQ(lines(l.err), 1);
    EXPECT_NE(l.err.find("8 records missing"), std::string::npos) << l.err;
    EXPECT_EQ(slurp(dir / "CUT.DBF"), bytes);

    // A count far beyond the file is refused the same way, before any row.
    std::string huge = slurp(dir / "RECASTER.DBF");
    // Bytes 4 to 7 hold the count, low byte first: F0 FF FF 7F is 0x7FFFFFF0 = 2147483632. It is
    // still positive as a signed 32-bit number, so the comparison with the file size has to catch
    // it, not the test for a negative count.
    huge[4] = '\xF0';
    huge[5] = huge[6] = '\xFF';
    huge[7] = '\x7F';
    spit(dir / "HUGE.DBF", huge);
    const Outcome h = run({"dump", "HUGE.DBF"});
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.out, "");
    EXPECT_NE(h.err.find("the header says 2147483632 records, the file holds 13"),
              std::string::npos)
        << h.err;

    // Byte 7 is the top byte of the count, and 0x80 there sets the sign bit. This image is still
    // the cut one, but info is expected to complain about the count itself.
    bytes[7] = '\x80'; // the record count reads negative
    spit(dir / "NEG.DBF", bytes);
    const Outcome n = run({"info", "NEG.DBF"});
    EXPECT_EQ(n.status, 1);
    EXPECT_NE(n.err.find("record count"), std::string::npos) << n.err;
    EXPECT_EQ(slurp(dir / "NEG.DBF"), bytes);
}

// Takes values through create, dump and create again. The widths are chosen at their limits: 99999
// fills N 5, and 12345678.25 has exactly the 11 characters of PRICE.
TEST_F(Dbftool, CreateThenDumpRoundTrips)
{
    // The header ends in CR LF and the rows in LF, so both line ends are accepted within one text.
    // The third row has a CR LF inside quotes, which is data and has to survive.
    const std::string input = "NAME,QTY,PRICE,BORN,OK,_deleted\r\n"
                              "\"Smith, John\",12,3.5,1999-12-31,T,\n"
                              "\"say \"\"hi\"\"\",-7,,20000229,f,*\n"
                              "\"two\r\nlines\",0,-0.00,,,\n"
                              "  leading,99999,12345678.25,00010101,?,\n";
    // The field is given as "name" and comes back as NAME in the dump below, so names are stored
    // in capitals.
    Outcome r = run({"create", "T.DBF", "name C 12, QTY N 5, PRICE N 11 2, BORN D, OK L"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = run({"dump", "T.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Numbers without their padding; lines end in LF (CR LF only inside a value).
    EXPECT_EQ(r.out, "_recno,_deleted,NAME,QTY,PRICE,BORN,OK\n"
                     "1,,\"Smith, John\",12,3.50,19991231,T\n"
                     "2,*,\"say \"\"hi\"\"\",-7,,20000229,F\n"
                     "3,,\"two\r\nlines\",0,0.00,,\n"
                     "4,,  leading,99999,12345678.25,00010101,?\n");
    // --crlf gives RFC 4180's line ends.
    Outcome crlf = run({"dump", "--crlf", "T.DBF"});
    ASSERT_EQ(crlf.status, 0) << crlf.err;
    std::string expected_crlf;
    for (size_t i = 0; i < r.out.size(); i++)
    {
        // A CR goes in front of a line feed unless one is there already. The "\r\n" inside the
        // quoted value thus stays as it is and does not become "\r\r\n". The test for i == 0 keeps
        // the look back inside the string.
        if (r.out[i] == '\n' && (i == 0 || r.out[i - 1] != '\r')) expected_crlf += '\r';
        expected_crlf += r.out[i];
    }
    EXPECT_EQ(crlf.out, expected_crlf);

    // The dump reads back into an equal table.
    spit(dir / "dump.csv", r.out);
    // dump.csv also carries the columns _recno and _deleted, which are not fields of U.DBF. Create
    // has to accept both and to restore the deletion flag of record 2, or the two dumps would
    // differ.
    ASSERT_EQ(run({"create", "U.DBF", "NAME C 12, QTY N 5, PRICE N 11 2, BORN D, OK L", "dump.csv"})
                  .status,
              0);
    EXPECT_EQ(run({"dump", "U.DBF"}).out, r.out);
}

// The input has a byte order mark, lower-case names in another order, a record number column, no
// column for C and an empty last line. One record numbered 1 comes out: the 9 under _recno is not
// used, C stays empty and the blank line adds nothing.
TEST_F(Dbftool, CreateTakesFieldsInAnyOrderAndASpreadsheetHeader)
{
    // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
    // the "b" of the first column name is one.
    const Outcome r = run({"create", "T", "A C 2, B N 3, C L"}, "\xEF\xBB\xBF"
                                                                "b,_recno,a\r\n5,9,x\r\n\r\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"dump", "T"}).out, "_recno,_deleted,A,B,C\n1,,x,5,\n");
}

// Each case breaks one rule of the same five fields. "1234" is too wide for N 3, while "1.234"
// would fit the 6 places of PRICE and fails on its third decimal.
TEST_F(Dbftool, CreateRefusesBadValuesAndLeavesNoTable)
{
    struct Case
    {
        const char* what;
        std::string csv;
        const char* message;
        const char* where = "standard input:2:";
    } cases[] = {
        {"too long", "NAME\nabcdef\n", "field NAME: value \"abcdef\" is 6 characters long"},
        {"not a number", "QTY\n12x\n", "is not a number"},
        {"number too wide", "QTY\n1234\n", "does not fit"},
        {"too many decimals", "PRICE\n1.234\n", "more decimals"},
        {"bad date", "BORN\n19990230\n", "is not a date"},
        {"bad logical", "OK\nyes\n", "is not a logical value"},
        {"unknown column", "NAME,WHO\na,b\n", "column \"WHO\" is not a field", "standard input:1:"},
        {"column twice", "NAME,name\na,b\n", "appears twice", "standard input:1:"},
        {"values missing", "NAME,QTY\na\n", "1 values, the header has 2"},
        {"open quote", "NAME\n\"abc\n", "not closed"},
        {"bad deletion flag", "NAME,_deleted\na,x\n", "_deleted must be"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Outcome bad =
            run({"create", "BAD.DBF", "NAME C 5, QTY N 3, PRICE N 6 2, BORN D, OK L"}, c.csv);
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find(c.where), std::string::npos) << bad.err;
        // This also keeps the cases apart: they all create BAD.DBF, and one left behind would make
        // the next case fail because the file exists.
        EXPECT_FALSE(fs::exists(dir / "BAD.DBF"));
    }
}

// The old content is not a table at all, so create has to refuse because of the name alone. The
// bytes are compared afterwards because a file opened for writing could have been emptied before
// the error.
TEST_F(Dbftool, CreateNeverReplacesAFile)
{
    spit(dir / "OLD.DBF", "precious");
    const Outcome r = run({"create", "OLD.DBF", "A C 1"}, "A\nx\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbftool: OLD.DBF already exists (error -20)\n");
    EXPECT_EQ(slurp(dir / "OLD.DBF"), "precious");
}

// Separates the two failing statuses. 2 means that the command line could not be understood ("A C
// x", a block size "abc"); 1 means that it was understood but the value is refused ("A C 300", and
// block sizes 31 and 16385, just outside 32 to 16384).
TEST_F(Dbftool, UsageErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"--help"}, 0},
        {{"frobnicate", "X"}, 2},
        {{"dump", "--bogus", "X"}, 2},
        {{"dump", "A", "B", "C"}, 2},
        {{"create", "X.DBF"}, 2},
        {{"create", "X.DBF", "A"}, 2},
        {{"create", "X.DBF", "A C"}, 2},
        {{"create", "X.DBF", "A C x"}, 2},
        {{"create", "X.DBF", "A CC 3"}, 2},
        {{"create", "X.DBF", "A Q 3"}, 1},
        {{"create", "X.DBF", "A C 300"}, 1},
        {{"create", "--block-size", "abc", "X.DBF", "A M"}, 2},
        {{"create", "--block-size", "31", "X.DBF", "A M"}, 1},
        {{"create", "--block-size", "16385", "X.DBF", "A M"}, 1},
        {{"compact", "X.DBF", "Y.DBF"}, 2},
    };
    for (const Case& c : cases)
    {
        const Outcome r = run(c.args);
        // The first case has no arguments, and back() on an empty vector is undefined, hence the
        // test.
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args.back());
        if (c.status == 2)
        {
            EXPECT_NE(r.err.find("usage: dbftool"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(dir / "X.DBF"));
        // Two of the cases with a bad block size ask for a memo field and get past the parsing of
        // the number, so the memo file is checked as well as the table.
        EXPECT_FALSE(fs::exists(dir / "X.FPT"));
    }
    EXPECT_NE(run({"--help"}).out.find("usage: dbftool"), std::string::npos);
}

TEST_F(Dbftool, Utf8FollowsTheCodePageMark)
{
    // PEOPLE's names, cities and memo texts hold code page 437 bytes.
    fixture("PEOPLE.DBF");
    fixture("PEOPLE.FPT");
    Outcome r = run({"dump", "--no-index", "--utf8", "PEOPLE.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Some words are split into two literals because the letter after the escape is a hex digit:
    // "\x9C" followed by "bel" would be read as one longer escape.
    for (const char* word : {"M\xC3\xBCller Hans", "Z\xC3\xBCrich", "K\xC3\xB6ln", "Bj\xC3\xB6rk",
                             "[x]\xC3\xA9\xC3\x9F back",
                             "\xC3\x9C"
                             "bel Uwe",
                             "\xC3\x91u\xC3\xB1"
                             "ez"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Without --utf8 the stored bytes come out unchanged: 0x81 for u-umlaut, 0x82 for e-acute and
    // 0xE1 for sharp s in code page 437.
    r = run({"dump", "--no-index", "PEOPLE.DBF"});
    EXPECT_NE(r.out.find("M\x81ller Hans"), std::string::npos);
    EXPECT_NE(r.out.find("[x]\x82\xE1 back"), std::string::npos);

    // Created without --utf8, so the three bytes go into the table as they are. The cases below
    // then change the mark and nothing else.
    ASSERT_EQ(run({"create", "CP.DBF", "T C 3"}, "T\n\x81\xE9\x80\n").status, 0);
    std::string bytes = slurp(dir / "CP.DBF");
    struct Case
    {
        char mark;
        int status;
        const char* text;
    } cases[] = {
        {'\x00', 0, "\xC3\xBC\xCE\x98\xC3\x87"},         // 437: u-umlaut, Theta, C-cedilla
        {'\x03', 0, "\xEF\xBF\xBD\xC3\xA9\xE2\x82\xAC"}, // 1252: undefined, e-acute, euro
        {'\x65', 0, "\xD0\x91\xD1\x89\xD0\x90"},         // 866: Be, shcha, A
        {'\x13', 1, "code page mark 0x13 is not supported"},
    };
    for (const Case& c : cases)
    {
        // Byte 29 of the header is the code page mark. The data bytes 81 E9 80 stay the same, so a
        // different text can come only from the mark.
        bytes[29] = c.mark;
        spit(dir / "CP.DBF", bytes);
        r = run({"dump", "--utf8", "CP.DBF"});
        EXPECT_EQ(r.status, c.status);
        // The refusal of an unsupported mark goes to standard error and the texts to standard
        // output. Joining both lets one check serve all the cases.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << int(c.mark) << r.out << r.err;
    }
}

// ---- memo fields -----------------------------------------------------------

// The rows of a CSV text (RFC 4180: quoted fields, "" for a quote, CR LF).
std::vector<std::vector<std::string>> parse_csv(const std::string& text)
{
    // Starts with one empty row so that rows.back() is valid from the first character. A cell is
    // stored when a comma or line break ends it, so the text has to end in a line break for its
    // last cell to count.
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++)
    {
        const char c = text[i];
        if (quoted)
        {
            // Two quotes inside a quoted cell stand for one, and the second is skipped. This has
            // to come before the test for a closing quote, or "" would end the cell.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                cell += '"', i++;
            else if (c == '"')
                quoted = false;
            else
                cell += c;
        }
        else if (c == '"')
            quoted = true;
        else if (c == ',')
            rows.back().push_back(cell), cell.clear();
        else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
        {
            rows.back().push_back(cell), cell.clear();
            rows.emplace_back();
            // Adds 1 for CR LF to step over the LF, which would otherwise open another row, and 0
            // for a plain LF.
            i += c == '\r';
        }
        else
            cell += c;
    }
    // The last line break has opened a row that nothing followed; it is dropped. A blank line in
    // the middle is different: it gives a row with one empty cell.
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

TEST_F(Dbftool, DumpGivesPeopleMemoTextsAsThePeerDumpedThem)
{
    fixture("PEOPLE.DBF");
    fixture("PEOPLE.FPT");
    const std::string fpt = slurp(dir / "PEOPLE.FPT");
    const Outcome r = run({"dump", "--no-index", "PEOPLE.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parse_csv(r.out);
    // 3000 records and the header row. This is asserted first because the loop below indexes the
    // rows without further checks.
    ASSERT_EQ(rows.size(), 3001u);
    // The memo is the last column, which is why the loop can compare back() on both sides.
    ASSERT_EQ(rows[0].back(), "NOTES");
    const test_support::peer_data listing = test_support::read_peer_data("PEOPLE_DATA.TXT");
    ASSERT_EQ(listing.rows.size(), 3000u);
    // Row 0 of the dump is the header, so record r is rows[r] there and rows[r - 1] in the
    // listing. The r of the loop hides the outcome of the same name.
    for (size_t r = 1; r <= listing.rows.size(); r++)
        ASSERT_EQ(rows[r].back(), listing.rows[r - 1].back()) << "record " << r;
    EXPECT_EQ(slurp(dir / "PEOPLE.FPT"), fpt);
}

// Both files are needed: info opens the memo file for its block size and next free block, and
// refuses PEOPLE.DBF without it, as EngineErrorsAreOneLine shows.
TEST_F(Dbftool, InfoShowsTheMemoFile)
{
    fixture("PEOPLE.DBF");
    fixture("PEOPLE.FPT");
    const Outcome r = run({"info", "PEOPLE.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* expected : {"version       0xF5 (memo file)\n", "memo file     PEOPLE.FPT\n",
                                 "memo blocks   64 bytes, next free block 36974\n",
                                 "  7  NOTES       M         10         0\n"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << r.out;
}

TEST_F(Dbftool, CreateWithMemoColumnsThenDumpRoundTrips)
{
    // A text of 100000 bytes spans thousands of 32-byte blocks. The line feeds at 0, 97, 194 and
    // so on, the first one at the very start, have to come back as plain LF although the rows
    // around them end in CR LF.
    std::string big(100000, 'x');
    for (size_t i = 0; i < big.size(); i += 97)
        big[i] = '\n';
    const std::string csv = "ID,NOTES,NAME\r\n"
                            "1,\"two\r\nlines, a comma and \"\"quotes\"\"\",first\r\n"
                            "2,,empty\r\n"
                            "3,\"" +
                            big +
                            "\",big\r\n"
                            "4,\"trailing blanks   \",\x81\r\n";
    spit(dir / "IN.CSV", csv);
    const Outcome made =
        run({"create", "--block-size", "32", "M.DBF", "ID N 3, NOTES M, NAME C 8", "IN.CSV"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(dir / "M.FPT"));
    const Outcome dumped = run({"dump", "M.DBF"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const auto rows = parse_csv(dumped.out);
    // The header and four records. In each row cell 3 is NOTES, behind _recno, _deleted and ID.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1][3], "two\r\nlines, a comma and \"quotes\"");
    EXPECT_EQ(rows[2][3], "");
    EXPECT_EQ(rows[3][3], big);
    // A memo keeps its trailing blanks, while dump drops those of a character field, where they
    // cannot be told from padding.
    EXPECT_EQ(rows[4][3], "trailing blanks   ");
    const Outcome info = run({"info", "M.DBF"});
    EXPECT_NE(info.out.find("memo blocks   32 bytes, next free block"), std::string::npos)
        << info.out;
    // Without --block-size the memo file has 64-byte blocks.
    ASSERT_EQ(run({"create", "D.DBF", "NOTES M"}, "NOTES\nx\n").status, 0);
    EXPECT_NE(run({"info", "D.DBF"}).out.find("memo blocks   64 bytes"), std::string::npos);
    // A failed create leaves neither file behind.
    const Outcome bad = run({"create", "BAD.DBF", "NOTES M, N N 2"}, "NOTES,N\nx,123\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(fs::exists(dir / "BAD.DBF"));
    EXPECT_FALSE(fs::exists(dir / "BAD.FPT"));
}

// Compacting moves the memo texts, so the references in the table have to follow them. Equal dumps
// before and after show that they do, and a second run that saves 0 bytes shows that the first
// left no dead blocks.
TEST_F(Dbftool, CompactSavesTheDeadBlocksAndKeepsTheTexts)
{
    fixture("PEOPLE.DBF");
    fixture("PEOPLE.FPT");
    // The index file is not copied, so each dump here needs --no-index; compact runs without that
    // option.
    const std::string before = run({"dump", "--no-index", "PEOPLE.DBF"}).out;
    const auto old_size = fs::file_size(dir / "PEOPLE.FPT");
    Outcome r = run({"compact", "PEOPLE.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto new_size = fs::file_size(dir / "PEOPLE.FPT");
    EXPECT_LT(new_size, old_size);
    // The expected line is built from the sizes found on disk, so the figures reported have to be
    // the real ones.
    EXPECT_EQ(r.out, "PEOPLE.FPT: " + std::to_string(old_size - new_size) + " bytes saved (" +
                         std::to_string(old_size) + " -> " + std::to_string(new_size) +
                         " bytes)\n");
    EXPECT_EQ(run({"dump", "--no-index", "PEOPLE.DBF"}).out, before);
    r = run({"compact", "PEOPLE.DBF"});
    EXPECT_NE(r.out.find(": 0 bytes saved"), std::string::npos) << r.out;

    // No memo file, a damaged one, a read-only one: one line, nothing changed.
    fixture("SMALL.DBF");
    r = run({"compact", "SMALL.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has no memo file"), std::string::npos) << r.err;
    std::string fpt = slurp(dir / "PEOPLE.FPT");
    // The first entry starts at block 8, byte 512. Its length is in bytes 4 to 7, high byte first,
    // so 0x7F in byte 4 makes it at least 0x7F000000, over two thousand million bytes.
    fpt[8 * 64 + 4] = '\x7F'; // the first entry's length runs past the end
    spit(dir / "PEOPLE.FPT", fpt);
    r = run({"compact", "PEOPLE.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("error -70"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "PEOPLE.FPT"), fpt);
    // Only the table is made read-only, and the memo file is still the damaged one. Error -930 in
    // place of -70 shows that the table's write access is settled before the memo entries are
    // looked at.
    fs::permissions(dir / "PEOPLE.DBF", fs::perms::owner_read);
    r = run({"compact", "PEOPLE.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error -930"), std::string::npos) << r.err;
}

} // namespace

namespace
{

// "-" is standard input and output; help and the version go to standard
// output with status 0.
TEST_F(Dbftool, StandardStreamsHelpAndVersion)
{
    Outcome r = run({"create", "T.DBF", "A C 3, N N 4", "-"}, "A,N\nab,12\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dump = "_recno,_deleted,A,N\n1,,ab,12\n";
    EXPECT_EQ(run({"dump", "T.DBF", "-"}).out, dump);
    // The columns come in the order N, A while the table has A, N. The dump on the next line shows
    // that values are matched by name, not by position.
    EXPECT_EQ(run({"append", "T.DBF", "-"}, "N,A\n3,c\n").status, 0);
    EXPECT_EQ(run({"dump", "T.DBF"}).out, dump + "2,,c,3\n");

    // A CSV file named for the dump: written whole, never replacing a file.
    r = run({"dump", "T.DBF", "out.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(dir / "out.csv"), dump + "2,,c,3\n");
    // An output file that exists is refused with its content intact, as with create. There is no
    // error number in the message, unlike the one create gives.
    spit(dir / "kept.csv", "mine");
    r = run({"dump", "T.DBF", "kept.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbftool: kept.csv already exists\n");
    EXPECT_EQ(slurp(dir / "kept.csv"), "mine");

    // All three spellings have to give the full help, which starts with the line for info and goes
    // on to the other verbs.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"help"}})
    {
        r = run(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out.rfind("usage: dbftool info FILE\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("dbftool append"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    // Help for one verb holds the usage of that verb alone, hence the check that info is not
    // mentioned. X.DBF does not exist, so -h has to be acted on before the file is opened.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"dump", "--help"}, {"dump", "X.DBF", "-h"}, {"help", "dump"}})
    {
        r = run(args);
        EXPECT_EQ(r.status, 0) << args[1];
        EXPECT_EQ(r.out.rfind("usage: dbftool dump FILE [OUT] [", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("dbftool info"), std::string::npos) << r.out;
    }
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("dbftool ", 0), 0u);
    EXPECT_EQ(lines(r.out), 1);
}

// A usage error says in one line what was wrong, then shows the usage line
// of the verb (a short usage when the verb is not known). Options go
// anywhere; --version and --help are understood by every verb.
TEST_F(Dbftool, UsageErrorsSayWhatWasWrong)
{
    // The message lists every verb in the program's own order, so a verb added, renamed or moved
    // there has to be changed here too.
    const std::string verbs =
        "(info, dump, eval, count, tags, seek, create, append, replace, delete, recall, compact, "
        "index, reindex, pack, check, structure, zap, modify, copy, export, import or drop-tag)";
    // first_line has to equal the whole first line of the message. usage_line is compared as the
    // beginning of the second, so an entry that ends in "\n" fixes that line completely and one
    // without it leaves the options open.
    struct Case
    {
        std::vector<std::string> args;
        std::string first_line;
        const char* usage_line;
    } cases[] = {
        {{"frobnicate", "X"},
         "dbftool: 'frobnicate' is not a verb " + verbs,
         "usage: dbftool VERB FILE"},
        {{"help", "frobnicate"},
         "dbftool: 'frobnicate' is not a verb " + verbs,
         "usage: dbftool VERB FILE"},
        {{"info"}, "dbftool: info: FILE is missing", "usage: dbftool info FILE\n"},
        {{"info", "A", "B"},
         "dbftool: info: 'B' is one argument too many",
         "usage: dbftool info FILE\n"},
        {{"info", "-"},
         "dbftool: info: a table is a file; '-' cannot stand for one",
         "usage: dbftool info FILE\n"},
        {{"info", "--where", "X", "A"},
         "dbftool: info: unknown option '--where'",
         "usage: dbftool info FILE\n"},
        {{"dump", "--bogus", "X"},
         "dbftool: dump: unknown option '--bogus'",
         "usage: dbftool dump FILE [OUT] ["},
        {{"dump", "X", "--tag"}, "dbftool: dump: --tag needs NAME", "usage: dbftool dump FILE"},
        {{"dump", "--tag=A", "X", "--tag", "B"},
         "dbftool: dump: --tag is given twice",
         "usage: dbftool dump FILE"},
        {{"dump", "--crlf=yes", "X"},
         "dbftool: dump: --crlf takes no value",
         "usage: dbftool dump FILE"},
        {{"dump", "A", "B", "C"},
         "dbftool: dump: 'C' is one argument too many",
         "usage: dbftool dump FILE"},
        {{"dump", "X", "--format", "xml"},
         "dbftool: dump: --format xml: one of csv, table, json and jsonl",
         "usage: dbftool dump FILE"},
        {{"dump", "X", "--limit", "-1"},
         "dbftool: dump: --limit -1: a number of records (0 or more)",
         "usage: dbftool dump FILE"},
        {{"dump", "X", "--codepage", "1234"},
         "dbftool: dump: --codepage 1234: not a code page dbftool knows (437 737 850 852 857 860 "
         "861 863 865 866 874 1250 1251 1252 1253 1254 1255 1256)",
         "usage: dbftool dump FILE"},
        {{"eval", "X"}, "dbftool: eval: FILE is missing", "usage: dbftool eval EXPR FILE"},
        {{"count", "--fields", "A", "X"},
         "dbftool: count: unknown option '--fields'",
         "usage: dbftool count FILE"},
        {{"seek", "X"},
         "dbftool: seek: TAG and KEY are missing",
         "usage: dbftool seek FILE TAG KEY"},
        {{"seek", "X", "T", "K", "--where", "Y"},
         "dbftool: seek: unknown option '--where'",
         "usage: dbftool seek FILE TAG KEY"},
        {{"create", "X.DBF"}, "dbftool: create: FIELDS are missing", "usage: dbftool create FILE"},
        {{"create"}, "dbftool: create: FILE and FIELDS are missing", "usage: dbftool create FILE"},
        {{"create", "X.DBF", "A C x"},
         "dbftool: create: field A: the length is not a number",
         "usage: dbftool create FILE"},
        {{"create", "--block-size"},
         "dbftool: create: --block-size needs N",
         "usage: dbftool create FILE"},
        {{"create", "X", "A C 1", "--block-size", "abc"},
         "dbftool: create: --block-size takes a number of bytes (32 to 16384)",
         "usage: dbftool create FILE"},
        {{"append"}, "dbftool: append: FILE is missing", "usage: dbftool append FILE [CSV]"},
        {{"append", "X", "--tag", "T"},
         "dbftool: append: unknown option '--tag'",
         "usage: dbftool append FILE [CSV]"},
        {{"replace", "X", "F"},
         "dbftool: replace: EXPR is missing",
         "usage: dbftool replace FILE FIELD EXPR"},
        {{"delete", "X"},
         "dbftool: delete: --where EXPR is missing (--where \".T.\" for every record)",
         "usage: dbftool delete FILE"},
        {{"compact", "X", "Y"},
         "dbftool: compact: 'Y' is one argument too many",
         "usage: dbftool compact FILE [--wait SECONDS]\n"},
        {{"index", "X", "T"},
         "dbftool: index: KEY is missing",
         "usage: dbftool index FILE TAG KEY"},
        {{"index", "X", "verylongtagname", "NAME"},
         "dbftool: index: tag name verylongtagname: 1 to 10 letters, digits or _, beginning with a "
         "letter",
         "usage: dbftool index FILE TAG KEY"},
        {{"reindex", "--unique", "X"},
         "dbftool: reindex: unknown option '--unique'",
         "usage: dbftool reindex FILE [--wait SECONDS]\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first_line);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const size_t nl = r.err.find('\n');
        // Asserted, not expected: substr and compare below use nl as a position, and npos would
        // make them meaningless.
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(r.err.substr(0, nl), c.first_line);
        EXPECT_EQ(r.err.compare(nl + 1, std::strlen(c.usage_line), c.usage_line), 0) << r.err;
        // The usage line of that verb only.
        if (c.args[0] != "frobnicate" && c.args[0] != "help")
        {
            EXPECT_EQ(lines(r.err), 2) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "X.DBF"));

    // A bare dbftool: a short usage that fits on a screen, status 2.
    const Outcome bare = run({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err.rfind("usage: dbftool VERB FILE ... [OPTIONS]\n", 0), 0u) << bare.err;
    EXPECT_NE(bare.err.find("dbftool help VERB"), std::string::npos);
    EXPECT_LE(lines(bare.err), 4);

    // --version and --help anywhere, for every verb, before any file is read.
    for (const char* verb : {"info", "dump", "eval", "count", "seek", "create", "append", "index"})
    {
        // The file does not exist, and verbs like seek or create also lack required arguments
        // here. Status 0 therefore shows that the option is handled before the arguments are
        // counted or a file is opened.
        Outcome r = run({verb, "NOSUCH.DBF", "--version"});
        EXPECT_EQ(r.status, 0) << verb << r.err;
        EXPECT_EQ(r.out.rfind("dbftool ", 0), 0u) << verb;
        EXPECT_EQ(r.err, "");
        r = run({verb, "NOSUCH.DBF", "-h"});
        EXPECT_EQ(r.status, 0) << verb << r.err;
        // The blank behind the verb makes the match end at a whole word.
        EXPECT_EQ(r.out.rfind(std::string("usage: dbftool ") + verb + " ", 0), 0u) << r.out;
    }
}

// Mistakes in plain words, naming the file (as typed) or the field, the
// engine's code at the end where it had one.
TEST_F(Dbftool, MistakesInPlainWords)
{
    // Neither this file nor JUNK.DBF is a table. The first is there to be in the way of create,
    // the second to be opened by info.
    spit(dir / "OLD.DBF", "precious");
    spit(dir / "JUNK.DBF", "junk");
    fixture("PEOPLE.DBF"); // without its memo file
    fs::create_directory(dir / "Sub");
    // The messages are compared whole, so they also fix how a name is completed: "nope" becomes
    // nope.dbf, while "Sub" and "Nope/X" get .DBF. "old.dbf" has to find OLD.DBF and still be
    // shown as typed.
    struct Case
    {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"create", "old.dbf", "A C 1"}, "dbftool: old.dbf already exists (error -20)\n"},
        {{"create", "X", "NAME C 300"},
         "dbftool: field NAME: a character field is 1 to 254 long\n"},
        {{"create", "X", "A C 1, QTY N 30"},
         "dbftool: field QTY: a numeric field is 1 to 20 long\n"},
        {{"create", "X", "P N 5 4"},
         "dbftool: field P: a numeric field has at most 15 decimals, and 2 fewer than its "
         "length\n"},
        {{"create", "X", "1ST C 3"},
         "dbftool: field 1ST: a name is 1 to 10 letters, digits or _, beginning with a letter\n"},
        {{"create", "X", "A Q 3"}, "dbftool: field A: the type is one of C, N, F, D, L and M\n"},
        {{"create", "X", "A C 3, a C 2"}, "dbftool: field a: the name is given twice\n"},
        {{"create", "Nope/X", "A C 3"}, "dbftool: Nope/X.DBF: no such directory (error -20)\n"},
        {{"info", "JUNK.DBF"}, "dbftool: JUNK.DBF is not a dBASE table (error -70)\n"},
        {{"info", "sub/nope.dbf"}, "dbftool: sub/nope.dbf: no such file (error -60)\n"},
        {{"dump", "nope"}, "dbftool: nope.dbf: no such file (error -60)\n"},
        {{"info", "people.dbf"},
         "dbftool: people.fpt: no such file (needed by people.dbf) (error -60)\n"},
        {{"info", "Sub"}, "dbftool: Sub.DBF: no such file (error -60)\n"},
        {{"create", "X", "A C 1", "missing.csv"}, "dbftool: missing.csv: no such file\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.err);
        // Every case gets the same small CSV with a column A, so that a create cannot fail for
        // want of input and the mistake in the arguments is what is reported.
        const Outcome r = run(c.args, "A\nx\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "X.DBF"));
    }
    EXPECT_EQ(slurp(dir / "OLD.DBF"), "precious");
}

// Names beyond ASCII typed on the command line reach their files and come
// back in messages as typed.
TEST_F(Dbftool, NamesBeyondAscii)
{
    Outcome r = run({"create", "caf\xC3\xA9", "A C 3"}, "A\nx\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // On disk the ASCII letters are capitals while the two bytes of the accented letter are
    // unchanged, so the case change works on ASCII alone.
    EXPECT_TRUE(fs::exists(dir / "CAF\xC3\xA9.DBF"));
    r = run({"info", "caf\xC3\xA9"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The name was typed in lower case and without an extension, so the one added for display is
    // .dbf, although the file on disk ends in .DBF.
    EXPECT_EQ(r.out.rfind("file          caf\xC3\xA9.dbf\n", 0), 0u) << r.out;
    r = run({"create", "caf\xC3\xA9.dbf", "A C 3"}, "A\nx\n");
    EXPECT_EQ(r.err, "dbftool: caf\xC3\xA9.dbf already exists (error -20)\n");
    EXPECT_EQ(run({"dump", "caf\xC3\xA9.DBF"}).out, "_recno,_deleted,A\n1,,x\n");
}

// --utf8: create and append store UTF-8 text in the table's code page (437,
// marked on a new table) and refuse, naming line and field, a character it
// lacks; dump --utf8 gives the same text back.
TEST_F(Dbftool, Utf8InAndOut)
{
    // The box drawing characters take three bytes each in UTF-8 and one in code page 437, so the
    // row tests more than the accented letters.
    const std::string csv = "NAME,CITY\n"
                            "M\xC3\xBCller,Z\xC3\xBCrich\n"                 // Müller, Zürich
                            "\xC3\x89t\xC3\xA9,\xE2\x95\x94\xE2\x95\x90\n"; // Été, box drawing
    Outcome r = run({"create", "--utf8", "U.DBF", "NAME C 8, CITY C 8"}, csv);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = slurp(dir / "U.DBF");
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[29]), 0x01); // marked as code page 437
    // Each character takes one byte in the table: a name of 7 UTF-8 bytes is stored in 6 and
    // padded with 2 blanks to the field's 8. Padding by the UTF-8 length would leave just one.
    EXPECT_NE(bytes.find("M\x81ller  Z\x81rich  "), std::string::npos);
    EXPECT_NE(bytes.find("\x90t\x82     \xC9\xCD      "), std::string::npos);
    EXPECT_NE(run({"info", "U.DBF"}).out.find("code page     0x01 (437)\n"), std::string::npos);
    r = run({"dump", "--utf8", "U.DBF"});
    EXPECT_EQ(r.out, "_recno,_deleted,NAME,CITY\n1,,M\xC3\xBCller,Z\xC3\xBCrich\n"
                     "2,,\xC3\x89t\xC3\xA9,\xE2\x95\x94\xE2\x95\x90\n");

    // Appending to a table without a mark: code page 437 with --utf8. A row
    // refused stores none of the rows.
    ASSERT_EQ(run({"create", "P.DBF", "NAME C 8"}, "NAME\nplain\n").status, 0);
    r = run({"append", "--utf8", "P.DBF"}, "NAME\n\xC3\xB1u\n\xE6\x97\xA5\xE6\x9C\xAC\nlast\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "dbftool: standard input:3: field NAME: value \"\xE6\x97\xA5\xE6\x9C\xAC\" has "
              "\xE6\x97\xA5, which code page 437 lacks; nothing appended\n");
    EXPECT_EQ(run({"dump", "P.DBF"}).out, "_recno,_deleted,NAME\n1,,plain\n");
    // The same good row on its own is accepted and stored as the single byte 0xA4, which the raw
    // dump shows.
    r = run({"append", "--utf8", "P.DBF"}, "NAME\n\xC3\xB1u\n");
    EXPECT_EQ(r.out, "1 record appended\n");
    EXPECT_EQ(run({"dump", "P.DBF"}).out, "_recno,_deleted,NAME\n1,,plain\n2,,\xA4u\n");
    // 0xFF cannot occur anywhere in UTF-8. The message gives the value back with that byte in it,
    // and names --raw as the way to store it.
    r = run({"append", "--utf8", "P.DBF"}, "NAME\nbad\xFF\n");
    EXPECT_EQ(r.err, "dbftool: standard input:2: field NAME: value \"bad\xFF\" is not UTF-8 "
                     "(--raw takes bytes as they are); nothing appended\n");
    // An unmarked table without --codepage takes the bytes as they are.
    ASSERT_EQ(run({"append", "P.DBF"}, "NAME\n\xC3\xB1\n").status, 0);
    EXPECT_EQ(run({"dump", "P.DBF"}).out,
              "_recno,_deleted,NAME\n1,,plain\n2,,\xA4u\n3,,\xC3\xB1\n");
}

} // namespace

namespace
{

// Record numbers of a peer tag listing (NAME_TAG.TXT), in its order.
std::vector<std::string> listed_recnos(const std::string& listing)
{
    std::vector<std::string> out;
    // Only the order of the records matters to the callers, so the keys are left out. The numbers
    // become text to be comparable with CSV cells.
    for (const auto& [recno, key] : test_support::read_peer_keys(listing))
        out.push_back(std::to_string(recno));
    return out;
}

// The first column of each CSV row after the header (quoted values may hold
// line breaks: memo texts).
std::vector<std::string> dumped_recnos(const std::string& csv)
{
    // A small scanner in place of parse_csv, since just the first column is wanted. A row is
    // recorded at its first comma, so a line without one gives nothing.
    std::vector<std::string> out;
    bool quoted = false;
    bool first_column = true;
    bool header = true;
    std::string cell;
    for (size_t i = 0; i < csv.size(); i++)
    {
        const char c = csv[i];
        // A doubled quote inside a value flips the state twice and so leaves it as it was, which
        // is enough here because the value itself is not kept.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',' && first_column)
        {
            // The first cell of the header is the name _recno, not a number. `header` is cleared
            // at the first line feed outside quotes.
            if (!header) out.push_back(cell);
            first_column = false;
        }
        else if (!quoted && c == '\n')
        {
            header = false;
            first_column = true;
            cell.clear();
        }
        else if (first_column && c != '\r')
            cell += c;
    }
    return out;
}

// The key counts show the kinds of tag at work: of 3000 records NAMEDESC holds all, BIGAMT the
// 1791 that pass its FOR condition and QTYUNIQ 1102, one for each different key.
TEST_F(Dbftool, TagsListsTheTagsOfTheProductionIndex)
{
    fixture("SMALL.DBF");
    fixture("SMALL.CDX");
    Outcome r = run({"tags", "SMALL"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "index SMALL.CDX, 2 tags\n"
                     "  name        type  length  unique     order         keys  key expression\n"
                     "  ID          N          8  no         ascending        10  ID\n"
                     "  NAME        C         12  no         ascending        10  UPPER(NAME)\n");
    for (const char* f : {"PEOPLE.DBF", "PEOPLE.CDX", "PEOPLE.FPT"})
        fixture(f);
    r = run({"tags", "PEOPLE.DBF"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  BIGAMT      N          8  no         ascending      1791  AMOUNT  FOR "
                         "AMOUNT > 500\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("  NAMEDESC    C         20  no         descending     3000  UPPER(NAME)\n"),
        std::string::npos);
    EXPECT_NE(r.out.find("  QTYUNIQ     N          8  yes        ascending      1102  QTY\n"),
              std::string::npos);
    fixture("RECASTER.DBF");
    r = run({"tags", "RECASTER"});
    EXPECT_EQ(r.status, 0);
    // A table without an index is an answer and not an error: status 0, and the text goes to
    // standard output.
    EXPECT_EQ(r.out, "RECASTER: no production index\n");
}

TEST_F(Dbftool, DumpInTheOrderOfATag)
{
    for (const char* f : {"PEOPLE.DBF", "PEOPLE.CDX", "PEOPLE.FPT"})
        fixture(f);
    // The tag is called NAMEDESC; typing it in lower case checks that case does not matter.
    Outcome r = run({"dump", "--tag", "namedesc", "PEOPLE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dumped_recnos(r.out), listed_recnos("PEOPLE_NAMEDESC.TXT"));
    // With --where: the records of the filtered tag BIGAMT, in NAME order.
    r = run({"dump", "--tag", "NAME", "--where", "AMOUNT > 500", "PEOPLE"});
    EXPECT_EQ(r.status, 0) << r.err;
    // BIGAMT is filtered by the same condition as the --where above, AMOUNT > 500, so its listing
    // gives the set of records to expect, though in the order of another key.
    const std::vector<std::string> big = listed_recnos("PEOPLE_BIGAMT.TXT");
    std::vector<std::string> want;
    // Walks the listing of NAME and keeps the members of that set, so the order comes from one
    // listing and the selection from the other.
    for (const std::string& recno : listed_recnos("PEOPLE_NAME.TXT"))
        if (std::find(big.begin(), big.end(), recno) != big.end()) want.push_back(recno);
    EXPECT_EQ(dumped_recnos(r.out), want);

    r = run({"dump", "--tag", "NOPE", "PEOPLE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbftool: PEOPLE: no tag NOPE in its production index\n");
    // A tag lives in the index that --no-index leaves closed, so the two together are a usage
    // error, status 2, and not the status 1 of an unknown tag.
    EXPECT_EQ(run({"dump", "--no-index", "--tag", "NAME", "PEOPLE"}).status, 2);
}

TEST_F(Dbftool, SeekSaysWhereItLanded)
{
    for (const char* f : {"PEOPLE.DBF", "PEOPLE.CDX", "PEOPLE.FPT"})
        fixture(f);
    // Status 0 is an exact match and 1 a miss, and both answers go to standard output. A miss
    // names the record with the next key in the tag's order, or says that none follows: the byte
    // 0xFF sorts behind every name. Numbers, dates and logical values are typed as text and have
    // to be turned into the key type of the tag.
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* out;
    } cases[] = {
        {{"PEOPLE", "NAME", "WALTON MICHELLE"}, 0, "found: record 2431\n"},
        {{"PEOPLE", "name", "MONTGOMERY-WHITFIELE"}, 1, "not found: record 7 has the next key\n"},
        {{"PEOPLE", "NAME", "\xFF"}, 1, "not found: no key follows\n"},
        {{"PEOPLE", "NAMEDESC", "LEE KIM"}, 0, "found: record 2933\n"},
        {{"PEOPLE", "AMOUNT", "359115.03"}, 0, "found: record 3000\n"},
        {{"PEOPLE", "QTYUNIQ", "500"}, 1, "not found: record 1322 has the next key\n"},
        {{"PEOPLE", "BIRTH", "20000229"}, 0, "found: record 660\n"},
        {{"PEOPLE", "ACTIVE", "F"}, 0, "found: record 3\n"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"seek"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[2] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[2];
    }
    const Outcome missing = run({"seek", "PEOPLE", "NOPE", "X"});
    // An unknown tag also gives status 1, so a script tells it from a key that was not found by
    // the message on standard error.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "dbftool: PEOPLE: no tag NOPE in its production index\n");
    EXPECT_EQ(run({"seek", "PEOPLE", "NAME"}).status, 2);
}

} // namespace
