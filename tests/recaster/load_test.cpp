// load_test.cpp: the table loader on data files made with the engine. Pairs
// come in record order with trailing blanks removed (leading ones kept),
// deleted records take part, wide FROM fields and tables beyond 64 KB load,
// an empty table is valid, and every failure is shown and leaves the table in
// use untouched; at start-up a failure ends the program.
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

namespace
{

struct Row
{
    std::string from;
    std::string to;
    bool deleted = false;
};

std::string dir;
std::vector<std::string> shots;

void make_table(const std::string& name, int from_width, int to_width, const std::vector<Row>& rows,
                const char* from_name = "FROM", const char* to_name = "TO")
{
    FIELD4INFO fields[] = {{"ID", 'N', 5, 0},
                           {from_name, 'C', static_cast<uint16_t>(from_width), 0},
                           {to_name, 'C', static_cast<uint16_t>(to_width), 0},
                           {nullptr, 0, 0, 0}};
    DATA4* data = d4create(&cb, name.c_str(), fields);
    ASSERT_NE(nullptr, data);
    for (const Row& r : rows)
    {
        d4blank(data);
        f4assign(d4field(data, from_name), r.from.c_str());
        f4assign(d4field(data, to_name), r.to.c_str());
        if (r.deleted) d4delete(data);
        ASSERT_EQ(0, d4append(data));
    }
    ASSERT_EQ(0, d4close(data));
}

// Overwrites the record count in the header of a table made by make_table,
// and optionally cuts the file to `length` bytes.
void damage_count(const std::string& name, uint32_t count, std::streamoff length = -1)
{
    std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
    const char bytes[4] = {static_cast<char>(count), static_cast<char>(count >> 8),
                           static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
    f.seekp(4);
    f.write(bytes, 4);
    f.close();
    if (length >= 0) std::filesystem::resize_file(name, static_cast<uintmax_t>(length));
}

std::string from_of(const CONVERT4& t, int i)
{
    return t.from_table + static_cast<size_t>(i) * t.from_stride;
}

std::string to_of(const CONVERT4& t, int i)
{
    return t.to_table + static_cast<size_t>(i) * t.to_stride;
}

std::string convert_text(const std::string& input)
{
    std::ofstream("in.txt", std::ios::binary | std::ios::trunc) << input;
    std::remove("out.txt");
    FILE4 out{};
    EXPECT_EQ(0, file4create(&out, &cb, "out.txt", 1));
    static char buffer[4096];
    FILE4SEQ_WRITE writer;
    file4seq_write_init(&writer, &out, 0, buffer, sizeof buffer);
    FILE4 in{};
    EXPECT_EQ(0, file4open(&in, &cb, "in.txt", 1));
    io4init(&in);
    convert_file(&writer);
    file4seq_write_flush(&writer);
    file4close(&out);
    file4close(&in);
    std::ifstream f("out.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Load : public ::testing::Test
{
  protected:
    std::string old_dir;
    static void SetUpTestSuite()
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void SetUp() override
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "recaster-load-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        // A death test's process ends without TearDown: remove its directory at exit.
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            std::atexit(
                []
                {
                    std::error_code ignored;
                    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
                });
        }
        char cwd[4096];
        old_dir = getcwd(cwd, sizeof cwd);
        ASSERT_EQ(0, chdir(dir.c_str()));
        headless4open();
        headless4on_wait(
            []
            {
                shots.push_back(headless4screen_text());
                headless4push_key(13);
            });
        shots.clear();
        d4init(&cb);
        w4init(10, 5, 20);
    }
    void TearDown() override
    {
        table4free(&convert);
        ASSERT_EQ(0, chdir(old_dir.c_str()));
        std::filesystem::remove_all(dir);
    }
};

TEST_F(Load, PairsInRecordOrder)
{
    make_table("PAIRS.DBF", 10, 12,
               {{"d4attach(", "d4open("},
                {"far", ""},
                {"  if", "IF"},
                {"gone", "kept", true},
                {"d4a", "X"}});
    ASSERT_EQ(0, table4load(&convert, "pairs.dbf      "));
    EXPECT_EQ(5, convert.count);
    EXPECT_EQ(11, convert.from_stride);
    EXPECT_EQ(13, convert.to_stride);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"d4attach(", "d4open("}, {"far", ""}, {"  if", "IF"}, {"gone", "kept"}, {"d4a", "X"}};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(expected[static_cast<size_t>(i)].first, from_of(convert, i)) << i;
        EXPECT_EQ(expected[static_cast<size_t>(i)].second, to_of(convert, i)) << i;
    }
    // The deleted record converts; the earlier record wins over the later prefix.
    EXPECT_EQ("d4open(x) char *p; if IF kept X",
              convert_text("d4attach(x) char far*p; if   if gone d4a"));
    EXPECT_TRUE(shots.empty());
}

TEST_F(Load, NameWithoutExtensionAndWideOrLargeTables)
{
    // FROM of 100 characters, and 1000 records: each text block beyond 64 KB.
    std::vector<Row> rows;
    for (int i = 0; i < 1000; i++)
        rows.push_back({"k" + std::to_string(i) + std::string(90, '-'), "v" + std::to_string(i)});
    make_table("BIG.DBF", 100, 100, rows);
    ASSERT_EQ(0, table4load(&convert, "BIG"));
    EXPECT_EQ(1000, convert.count);
    EXPECT_GT(static_cast<size_t>(convert.count) * convert.from_stride, 65536u);
    EXPECT_EQ("v999", to_of(convert, 999));
    EXPECT_EQ("<v999|v0>", convert_text("<" + rows[999].from + "|" + rows[0].from + ">"));
}

TEST_F(Load, EmptyTableCopiesUnchanged)
{
    make_table("EMPTY.DBF", 10, 10, {});
    ASSERT_EQ(0, table4load(&convert, "EMPTY.DBF"));
    EXPECT_EQ(0, convert.count);
    EXPECT_EQ("int main() { return 0; }\r\n", convert_text("int main() { return 0; }\r\n"));
}

struct Failure
{
    const char* what;
    void (*make)();
    int16_t code;      // returned by table4load; 1 for the blank FROM message
    const char* title; // of the window shown
    const char* line;  // a line it shows
};

// Sets bits of one header byte of a table made by make_table.
void header_bits(const std::string& name, int offset, char bits)
{
    std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(offset);
    char byte = 0;
    f.get(byte);
    f.seekp(offset);
    f.put(static_cast<char>(byte | bits));
}

// Every way a table can be refused, each made as NOPE.DBF.
std::vector<Failure> failures()
{
    return {
        {"missing file", [] {}, -60, "Vandrel Error", "NOPE.DBF"},
        {"not a data file",
         [] { std::ofstream("NOPE.DBF") << "this is not a table, only some text"; }, -200,
         "Vandrel Error", "Error Number: -200"},
        {"no TO field",
         [] {
             make_table("NOPE.DBF", 10, 10, {{"a", "b"}}, "FROM", "INTO");
         },
         -210, "Vandrel Error", "TO"},
        {"no FROM field",
         [] {
             make_table("NOPE.DBF", 10, 10, {{"a", "b"}}, "SOURCE", "TO");
         },
         -210, "Vandrel Error", "FROM"},
        // The count is checked against the file before memory is asked for
        // the table: one report, never one per block, never -920.
        {"a count far beyond the file",
         []
         {
             make_table("NOPE.DBF", 10, 10, {{"a", "b"}});
             damage_count("NOPE.DBF", 0x7FFFFFF0u);
         },
         -200, "Vandrel Error", "NOPE.DBF"},
        {"the last record cut short",
         []
         {
             make_table("NOPE.DBF", 10, 10, {{"a", "b"}, {"c", "d"}});
             damage_count("NOPE.DBF", 2,
                          static_cast<std::streamoff>(std::filesystem::file_size("NOPE.DBF")) - 3);
         },
         -200, "Vandrel Error", "Record count damaged:"},
        // One byte wider than the engine can buffer: refused by its length.
        {"a record of 65535 bytes",
         []
         {
             // Header, FROM C 10 and TO C 65524 (bytes 16 and 17 hold the
             // length), 0x0D, no records, 0x1A.
             std::string b(32 + 2 * 32 + 1, '\0');
             b[0] = 3;
             b[8] = 32 + 2 * 32 + 1;
             b[10] = b[11] = '\xFF';
             std::memcpy(&b[32], "FROM", 4);
             b[32 + 11] = 'C';
             b[32 + 16] = 10;
             std::memcpy(&b[64], "TO", 2);
             b[64 + 11] = 'C';
             b[64 + 16] = '\xF4';
             b[64 + 17] = '\xFF';
             b[96] = 0x0D;
             std::ofstream("NOPE.DBF", std::ios::binary) << b << '\x1A';
         },
         -230, "Vandrel Error", "NOPE.DBF"},
        {"a blank FROM after valid records",
         [] {
             make_table("NOPE.DBF", 10, 10, {{"a", "b"}, {"   ", "c"}});
         },
         1, "Error", "The FROM field of record 2 of NOPE.DBF is blank."},
        {"a memo file announced and missing (0x83: a DBT)",
         []
         {
             make_table("NOPE.DBF", 10, 10, {{"a", "b"}});
             header_bits("NOPE.DBF", 0, '\x80');
         },
         -60, "Vandrel Error", "NOPE.DBT"},
        {"a production index announced and missing",
         []
         {
             make_table("NOPE.DBF", 10, 10, {{"a", "b"}});
             header_bits("NOPE.DBF", 28, 1);
         },
         -60, "Vandrel Error", "NOPE.CDX"},
    };
}

TEST_F(Load, FailuresAreShownAndKeepTheTableInUse)
{
    const std::vector<Failure> cases = failures();
    make_table("GOOD.DBF", 10, 10, {{"old", "new"}});
    for (const Failure& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, table4load(&convert, "GOOD.DBF"));
        std::remove("NOPE.DBF");
        c.make();
        shots.clear();
        EXPECT_EQ(c.code, table4load(&convert, "NOPE.DBF"));
        ASSERT_EQ(1u, shots.size());
        EXPECT_NE(std::string::npos, shots[0].find(c.title)) << shots[0];
        EXPECT_NE(std::string::npos, shots[0].find(c.line)) << shots[0];
        EXPECT_EQ(c.code < 0 ? c.code : 0, cb.error_code);
        e4set(&cb, 0);
        // The table loaded before is still the one in use.
        ASSERT_EQ(1, convert.count);
        EXPECT_EQ("new", convert_text("old"));
    }
}

// Typing another table name in the menu loads that table; when it cannot be
// loaded the error is shown and the previous name and table stay.
TEST_F(Load, ChangingTheNameInTheMenuLoadsTheTable)
{
    make_table("FIRST.DBF", 10, 10, {{"a", "1"}});
    make_table("SECOND.DBF", 10, 10, {{"a", "2"}});
    std::memcpy(convert_db.value, "FIRST.DBF     ", 14);
    ASSERT_EQ(0, table4load(&convert, convert_db.value));
    int16_t menu = w4define(-1, -1, -1, -1);
    setting_label(&convert_db, menu);
    int16_t item = n4("item");
    n4ptr_save(&convert_db);
    auto edit = [&](const std::string& typed)
    {
        std::vector<int16_t> keys = {25}; // Ctrl-Y empties the field
        for (char c : typed)
            keys.push_back(static_cast<int16_t>(c));
        keys.push_back(13);
        shots.clear();
        size_t next = 0;
        headless4on_wait(
            [&]
            {
                shots.push_back(headless4screen_text());
                headless4push_key(next < keys.size() ? keys[next++] : 13);
            });
        edit_setting(item);
        return std::string(convert_db.value);
    };

    EXPECT_EQ("SECOND.DBF    ", edit("second.dbf"));
    EXPECT_EQ("2", convert_text("a"));

    EXPECT_EQ("SECOND.DBF    ", edit("missing.dbf"));
    bool shown = false;
    for (const std::string& shot : shots)
        shown |= shot.find("Error Number: -60") != std::string::npos;
    EXPECT_TRUE(shown);
    EXPECT_EQ(0, cb.error_code);
    EXPECT_EQ("2", convert_text("a"));
    w4close(menu);
    std::memcpy(convert_db.value, "RECASTER.DBF  ", 14);
}

// At start-up a failure ends the program: an engine error with the low 8
// bits of its code as the exit status, a blank FROM with status 1. The
// README lists every one of these statuses.
TEST_F(Load, EveryStartUpStatusIsListedInTheReadme)
{
    std::ifstream readme(RECASTER_README);
    std::stringstream text;
    text << readme.rdbuf();
    const std::string all = text.str();
    const size_t from = all.find("## recaster");
    const size_t to = all.find("\n## ", from + 1);
    ASSERT_NE(std::string::npos, from);
    const std::string section = all.substr(from, to - from);
    for (const Failure& c : failures())
    {
        SCOPED_TRACE(c.what);
        std::remove("NOPE.DBF");
        c.make();
        std::memcpy(convert_db.value, "NOPE.DBF      ", 14);
        const int status = c.code < 0 ? (c.code & 0xFF) : 1;
        EXPECT_EXIT(read_conversion_file(), ::testing::ExitedWithCode(status), "");
        EXPECT_NE(std::string::npos, section.find("\n| " + std::to_string(status) + " |"))
            << "status " << status << " is not in the README's list";
    }
    std::memcpy(convert_db.value, "RECASTER.DBF  ", 14);
}

// At start-up a failure ends the program: an engine error with its code as
// the exit status, a blank FROM with status 1 (a failure, not a success).
TEST_F(Load, StartUpFailuresEndTheProgram)
{
    std::memcpy(convert_db.value, "MISSING.DBF   ", 14);
    EXPECT_EXIT(read_conversion_file(), ::testing::ExitedWithCode(256 - 60), "");
    make_table("BLANK.DBF", 10, 10, {{"a", "b"}, {"", "c"}});
    std::memcpy(convert_db.value, "BLANK.DBF     ", 14);
    EXPECT_EXIT(read_conversion_file(), ::testing::ExitedWithCode(1), "");
    std::memcpy(convert_db.value, "RECASTER.DBF  ", 14);
}

} // namespace
