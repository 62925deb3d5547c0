// dbftool as its users run it: the real program in a temporary directory,
// its standard streams and exit status checked, tables checked byte by byte
// or read back through the program itself.
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

class Dbftool : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbftool"};
    fs::path dir = scratch.path;

    // Runs dbftool in the test directory with `input` on standard input.
    Outcome run(const std::vector<std::string>& args, const std::string& input = "")
    {
        test_support::run_options options;
        options.input = input;
        options.use_input = true;
        test_support::run_outcome r = test_support::run(DBFTOOL, args, dir, options);
        return Outcome{r.exit_code, r.out, r.err};
    }

    // A copy of a peer fixture in the test directory.
    void fixture(const std::string& name)
    {
        fs::copy_file(fs::path(PEER_FIXTURES) / name, dir / name);
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }

    static int lines(const std::string& text)
    {
        int n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }
};

// The peer's listing of a table, turned into the CSV that dump should give.
std::string csv_from_listing(const std::string& listing)
{
    std::istringstream in(listing);
    std::string line;
    std::string csv;
    bool header = true;
    while (std::getline(in, line))
    {
        std::vector<std::string> cells;
        std::stringstream cs(line);
        std::string cell;
        while (std::getline(cs, cell, '\t'))
            cells.push_back(cell);
        if (!line.empty() && line.back() == '\t') cells.push_back("");
        std::string row = header ? "_recno,_deleted" : cells[0] + (cells[1] == "1" ? ",*" : ",");
        for (size_t i = 2; i < cells.size(); i++)
        {
            std::string v = cells[i];
            v.erase(v.find_last_not_of(' ') + 1);
            row += "," + v;
        }
        csv += row + "\r\n";
        header = false;
    }
    return csv;
}

TEST_F(Dbftool, InfoShowsHeaderAndFields)
{
    fixture("SMALL.DBF");
    const Outcome r = run({"info", "SMALL.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* expected :
         {"version       0x03\n", "records       10\n", "header length 130\n", "record length 25\n",
          "index flag    1 (production index)\n", "code page     0x00 (437, unmarked)\n",
          "fields        3\n", "  1  ID          N          4         0\n",
          "  2  NAME        C         12         0\n", "  3  JOINED      D          8         0\n"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << r.out;
}

TEST_F(Dbftool, DumpGivesTheRecordsAsTheirListing)
{
    for (const char* table : {"RECASTER", "EMPTY", "SMALL"})
    {
        SCOPED_TRACE(table);
        fixture(std::string(table) + ".DBF");
        const Outcome r = run({"dump", "--no-index", std::string(table) + ".DBF"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, csv_from_listing(
                             slurp(fs::path(PEER_FIXTURES) / (std::string(table) + "_DATA.TXT"))));
    }
}

TEST_F(Dbftool, EngineErrorsAreOneLine)
{
    fixture("SMALL.DBF");
    fixture("PEOPLE.DBF");
    struct Case
    {
        std::vector<std::string> args;
        const char* code;
    } cases[] = {
        {{"dump", "SMALL.DBF"}, "error -60: Opening File: File Name: SMALL.CDX"},
        {{"info", "PEOPLE.DBF"}, "error -60"}, // its memo file PEOPLE.FPT is not there
        {{"dump", "MISSING"}, "error -60"},
        {{"info", "."}, "error"},
    };
    for (const Case& c : cases)
    {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("dbftool: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
    }
}

TEST_F(Dbftool, DamagedTableIsReportedAndLeftAlone)
{
    fixture("RECASTER.DBF");
    std::string bytes = slurp(dir / "RECASTER.DBF");
    bytes.resize(98 + 61 * 5 + 20); // cut inside record 6
    spit(dir / "CUT.DBF", bytes);
    const Outcome r = run({"dump", "CUT.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1);
    EXPECT_NE(r.err.find("error -70: Reading File"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "CUT.DBF"), bytes);

    bytes[7] = '\x80'; // the record count reads negative
    spit(dir / "NEG.DBF", bytes);
    const Outcome n = run({"info", "NEG.DBF"});
    EXPECT_EQ(n.status, 1);
    EXPECT_NE(n.err.find("record count"), std::string::npos) << n.err;
    EXPECT_EQ(slurp(dir / "NEG.DBF"), bytes);
}

TEST_F(Dbftool, CreateThenDumpRoundTrips)
{
    const std::string input = "NAME,QTY,PRICE,BORN,OK,_deleted\r\n"
                              "\"Smith, John\",12,3.5,1999-12-31,T,\n"
                              "\"say \"\"hi\"\"\",-7,,20000229,f,*\n"
                              "\"two\r\nlines\",0,-0.00,,,\n"
                              "  leading,99999,12345678.25,00010101,?,\n";
    Outcome r = run({"create", "T.DBF", "name C 12, QTY N 5, PRICE N 11 2, BORN D, OK L"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = run({"dump", "T.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "_recno,_deleted,NAME,QTY,PRICE,BORN,OK\r\n"
                     "1,,\"Smith, John\",   12,       3.50,19991231,T\r\n"
                     "2,*,\"say \"\"hi\"\"\",   -7,,20000229,F\r\n"
                     "3,,\"two\r\nlines\",    0,       0.00,,\r\n"
                     "4,,  leading,99999,12345678.25,00010101,?\r\n");

    // The dump reads back into an equal table.
    spit(dir / "dump.csv", r.out);
    ASSERT_EQ(run({"create", "U.DBF", "NAME C 12, QTY N 5, PRICE N 11 2, BORN D, OK L", "dump.csv"})
                  .status,
              0);
    EXPECT_EQ(run({"dump", "U.DBF"}).out, r.out);
}

TEST_F(Dbftool, CreateTakesFieldsInAnyOrderAndASpreadsheetHeader)
{
    const Outcome r = run({"create", "T", "A C 2, B N 3, C L"}, "\xEF\xBB\xBF"
                                                                "b,_recno,a\r\n5,9,x\r\n\r\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"dump", "T"}).out, "_recno,_deleted,A,B,C\r\n1,,x,  5,\r\n");
}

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
        EXPECT_FALSE(fs::exists(dir / "BAD.DBF"));
    }
}

TEST_F(Dbftool, CreateNeverReplacesAFile)
{
    spit(dir / "OLD.DBF", "precious");
    const Outcome r = run({"create", "OLD.DBF", "A C 1"}, "A\nx\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error -20: Creating File"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "OLD.DBF"), "precious");
}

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
        {{"dump", "A", "B"}, 2},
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
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args.back());
        if (c.status == 2)
        {
            EXPECT_NE(r.err.find("usage: dbftool"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(dir / "X.DBF"));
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
    for (const char* word : {"M\xC3\xBCller Hans", "Z\xC3\xBCrich", "K\xC3\xB6ln", "Bj\xC3\xB6rk",
                             "[x]\xC3\xA9\xC3\x9F back",
                             "\xC3\x9C"
                             "bel Uwe",
                             "\xC3\x91u\xC3\xB1"
                             "ez"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    r = run({"dump", "--no-index", "PEOPLE.DBF"});
    EXPECT_NE(r.out.find("M\x81ller Hans"), std::string::npos);
    EXPECT_NE(r.out.find("[x]\x82\xE1 back"), std::string::npos);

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
        bytes[29] = c.mark;
        spit(dir / "CP.DBF", bytes);
        r = run({"dump", "--utf8", "CP.DBF"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << int(c.mark) << r.out << r.err;
    }
}

// ---- memo fields -----------------------------------------------------------

// The rows of a CSV text (RFC 4180: quoted fields, "" for a quote, CR LF).
std::vector<std::vector<std::string>> parse_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++)
    {
        const char c = text[i];
        if (quoted)
        {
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
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            rows.back().push_back(cell), cell.clear();
            rows.emplace_back();
            i++;
        }
        else
            cell += c;
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// The text of an escaped cell of the peer's dump (\xHH, \\).
std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++)
    {
        if (s[i] != '\\')
            out += s[i];
        else if (s[i + 1] == '\\')
            out += '\\', i++;
        else
        {
            out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        }
    }
    return out;
}

TEST_F(Dbftool, DumpGivesPeopleMemoTextsAsThePeerDumpedThem)
{
    fixture("PEOPLE.DBF");
    fixture("PEOPLE.FPT");
    const std::string fpt = slurp(dir / "PEOPLE.FPT");
    const Outcome r = run({"dump", "--no-index", "PEOPLE.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parse_csv(r.out);
    ASSERT_EQ(rows.size(), 3001u);
    ASSERT_EQ(rows[0].back(), "NOTES");
    std::istringstream listing(slurp(fs::path(PEER_FIXTURES) / "PEOPLE_DATA.TXT"));
    std::string line;
    std::getline(listing, line);
    for (size_t r = 1; std::getline(listing, line); r++)
    {
        const std::string text = unescape(line.substr(line.rfind('\t') + 1));
        ASSERT_EQ(rows[r].back(), text) << "record " << r;
    }
    EXPECT_EQ(slurp(dir / "PEOPLE.FPT"), fpt);
}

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
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1][3], "two\r\nlines, a comma and \"quotes\"");
    EXPECT_EQ(rows[2][3], "");
    EXPECT_EQ(rows[3][3], big);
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

TEST_F(Dbftool, CompactSavesTheDeadBlocksAndKeepsTheTexts)
{
    fixture("PEOPLE.DBF");
    fixture("PEOPLE.FPT");
    const std::string before = run({"dump", "--no-index", "PEOPLE.DBF"}).out;
    const auto old_size = fs::file_size(dir / "PEOPLE.FPT");
    Outcome r = run({"compact", "PEOPLE.DBF"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto new_size = fs::file_size(dir / "PEOPLE.FPT");
    EXPECT_LT(new_size, old_size);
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
    fpt[8 * 64 + 4] = '\x7F'; // the first entry's length runs past the end
    spit(dir / "PEOPLE.FPT", fpt);
    r = run({"compact", "PEOPLE.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("error -70"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "PEOPLE.FPT"), fpt);
    fs::permissions(dir / "PEOPLE.DBF", fs::perms::owner_read);
    r = run({"compact", "PEOPLE.DBF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error -930"), std::string::npos) << r.err;
}

} // namespace
