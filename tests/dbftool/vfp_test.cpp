// dbftool on the newer tables: the peer's VFP tables dump as their listings
// give them (NULL an empty cell, I Y B T as their text, a varchar's value,
// memo texts), info names the types and flags, and create --format vfp makes
// such a table from CSV (NULL after a field, I AUTOINC) that reads back.
#include "tests/support/peer_listing.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class DbftoolVfp : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbftool_vfp"};
    fs::path dir = scratch.path;

    test_support::run_outcome run(const std::vector<std::string>& args,
                                  const std::string& input = "")
    {
        test_support::run_options options;
        options.input = input;
        options.use_input = true;
        return test_support::run(DBFTOOL, args, dir, options);
    }

    void fixture(const std::string& name)
    {
        fs::copy_file(test_support::peer_fixture("vfp/" + name), dir / name);
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }
};

TEST_F(DbftoolVfp, DumpGivesTheListingsValues)
{
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
        fixture(std::string("VFPSMALL") + ext);
    const auto r = run({"dump", "VFPSMALL.DBF"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "_recno,_deleted,ID,NAME,PRICE,STAMP,NOTE\n"
                     "1,,10,Baker,12.5000,20240229 13:14:15.678,first\n"
                     "2,,3,adams,-0.0001,19991231 23:59:59.999,\n"
                     "3,,7,,1000.0000,,a note of exactly thirty-nine bytes ...\n"
                     "4,,1,baker,0.0000,20000101 00:00:00.000,x\n"
                     "5,,-9,,99999.9999,17760704 12:00:00.000,\n"
                     "6,,2,Evans,,20240229 00:00:00.001,\n"
                     "7,*,8,Davis,3.1416,20380119 03:14:07.000,deleted record\n"
                     "8,,5,,-12.2500,,\n"
                     "9,,6,Fox,0.5000,19700101 00:00:00.000,fox\n"
                     "10,,4,Ng,-1000.0000,20240229 13:14:15.678,same stamp as record 1\n");

    // eval: NULL as an empty cell, null in json; NVL gives the value instead.
    const auto price = run({"eval", "PRICE*2", "VFPSMALL.DBF", "--no-header", "--no-meta"});
    EXPECT_EQ(price.out, "25\n-0.0002\n2000\n0\n199999.9998\n\n6.2832\n-24.5\n1\n-2000\n")
        << price.err;
    const auto name = run({"eval", "NAME", "VFPSMALL.DBF", "--format", "jsonl", "--limit", "3"});
    EXPECT_EQ(name.out, "{\"NAME\":\"Baker     \"}\n{\"NAME\":\"adams     \"}\n{\"NAME\":null}\n")
        << name.err;
    EXPECT_EQ(run({"eval", "NVL(PRICE,7)", "VFPSMALL.DBF", "--no-header", "--no-meta"}).out,
              "12.5\n-0.0001\n1000\n0\n99999.9999\n7\n3.1416\n-12.25\n0.5\n-1000\n");

    // VFPALL's numbers, dates and date-times, NULLs among them, against its
    // listing: \N an empty cell, the rest as listed (a date without blanks).
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
        fixture(std::string("VFPALL") + ext);
    const std::vector<std::string> names = {"QTY", "SCORE", "PRICE", "WEIGHT", "BIRTH", "STAMP"};
    const auto all = run({"dump", "--no-header", "--fields", "QTY,SCORE,PRICE,WEIGHT,BIRTH,STAMP",
                          "--no-index", "VFPALL.DBF"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    const test_support::peer_data listing = test_support::read_peer_data("vfp/VFPALL_DATA.TXT");
    std::string want;
    for (const std::vector<std::string>& cells : listing.rows)
    {
        want += cells[0] + (cells[1] == "1" ? ",*" : ",");
        for (const std::string& name : names)
        {
            size_t c = 0;
            while (listing.columns[c] != name)
                c++;
            std::string v = cells[c] == "\\N" ? "" : cells[c];
            v.erase(v.find_last_not_of(' ') + 1);
            want += "," + v;
        }
        want += "\n";
    }
    EXPECT_EQ(all.out, want);
}

// The writing verbs on a copy of VFPSMALL and VFPAUTO keep every tag true:
// replace, append (autoincrement continued, NULL from an empty cell),
// delete, recall, pack; then check passes.
TEST_F(DbftoolVfp, WritingVerbsKeepTheTagsTrue)
{
    for (const char* table : {"VFPSMALL", "VFPAUTO"})
        for (const char* ext : {".DBF", ".FPT", ".CDX"})
            if (fs::exists(test_support::peer_fixture(std::string("vfp/") + table + ext)))
                fixture(std::string(table) + ext);
    const std::vector<std::vector<std::string>> steps = {
        {"replace", "VFPSMALL.DBF", "NAME", "UPPER(NAME)", "--where", "ID > 3"},
        {"replace", "VFPSMALL.DBF", "STAMP", "STAMP + 1", "--where", "ID < 5"},
        {"append", "VFPSMALL.DBF", "-"},
        {"delete", "VFPSMALL.DBF", "--where", "ID = 10"},
        {"pack", "VFPSMALL.DBF"},
        {"check", "VFPSMALL.DBF"},
        {"append", "VFPAUTO.DBF", "-"},
        {"replace", "VFPAUTO.DBF", "NAME", "'Renamed'", "--where", "RECNO() < 5"},
        {"check", "VFPAUTO.DBF"},
    };
    for (const auto& step : steps)
    {
        const std::string input = step[0] != "append" ? ""
                                  : step[1] == "VFPAUTO.DBF"
                                      ? "NAME\nNew one\nNew two\n"
                                      : "ID,NAME,PRICE,NOTE\n11,,1.5,added\n";
        const auto r = run(step, input);
        EXPECT_EQ(r.exit_code, 0) << step[0] << " " << step[1] << ": " << r.err << r.out;
    }
    const auto small = run({"dump", "VFPSMALL.DBF", "--no-header", "--where", "ID = 11"});
    EXPECT_EQ(small.out, "9,,11,,1.5000,,added\n") << small.err;
    const auto autoinc = run(
        {"dump", "VFPAUTO.DBF", "--no-header", "--fields", "ID,NAME", "--where", "RECNO() > 300"});
    EXPECT_EQ(autoinc.out, "301,,1700,New one\n302,,1705,New two\n") << autoinc.err;
}

// A stale tag, one key more than the table's records (the header's count one
// short, as real files show), is reported by check for each tag, not fatal.
TEST_F(DbftoolVfp, CheckReportsAStaleTag)
{
    fixture("VFPAUTO.DBF");
    fixture("VFPAUTO.CDX");
    std::string dbf = test_support::read_file(dir / "VFPAUTO.DBF");
    dbf[4] = static_cast<char>(dbf[4] - 1); // 300 -> 299 records
    test_support::write_file(dir / "VFPAUTO.DBF", dbf);
    const auto r = run({"check", "VFPAUTO.DBF"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("ID: 1 problem: key"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("for record 300, beyond the 299 records"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NAME: 1 problem"), std::string::npos) << r.out;
}

// seek on a date-time tag takes a date-time, or a date for the first key of
// that day (found when there is one), and names the forms it takes.
TEST_F(DbftoolVfp, SeekTakesDateTimesAndDates)
{
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
        fixture(std::string("VFPALL") + ext);
    const struct
    {
        const char* tag;
        const char* key;
        int exit_code;
        const char* out;
    } cases[] = {
        {"STAMP", "20620105", 0, "found: record 984\n"},
        {"STAMP", "2062-01-05 18:03:52.211", 0, "found: record 984\n"},
        {"STAMP", "20620105 18:03:52.220", 1, "not found: record 1883 has the next key\n"},
        {"STAMP", "", 0, "found: record 2\n"},
        {"STAMPDESC", "20000101", 0, "found: record 1929\n"},
        {"STAMP", "20620132", -1, ""}, // -1: refused, the forms named
        {"STAMP", "2460370.5", -1, ""},
    };
    for (const auto& c : cases)
    {
        const auto r = run({"seek", "VFPALL.DBF", c.tag, c.key});
        EXPECT_EQ(r.exit_code, c.exit_code < 0 ? 1 : c.exit_code) << c.key << r.err;
        EXPECT_EQ(r.out, c.out) << c.key;
        if (c.exit_code < 0)
        {
            EXPECT_NE(r.err.find("holds date-times"), std::string::npos) << r.err;
        }
    }
}

// A tag whose header names a collation other than MACHINE (GENERAL at bytes
// 494.. of NAME's header, at 3072 in VFPSMALL.CDX) is listed by tags and
// check with the reason; a seek in it is refused naming the collation, and
// the other tags answer as before.
TEST_F(DbftoolVfp, ATagOfAnotherCollationIsListedAndRefused)
{
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
        fixture(std::string("VFPSMALL") + ext);
    std::string cdx = test_support::read_file(dir / "VFPSMALL.CDX");
    ASSERT_EQ(cdx.substr(3072 + 512, 11), "UPPER(NAME)");
    cdx.replace(3072 + 494, 8, std::string("GENERAL\0", 8));
    test_support::write_file(dir / "VFPSMALL.CDX", cdx);

    const auto tags = run({"tags", "VFPSMALL.DBF"});
    EXPECT_EQ(tags.exit_code, 0) << tags.err;
    EXPECT_NE(tags.out.find("(not usable: collation GENERAL not supported: UPPER(NAME))"),
              std::string::npos)
        << tags.out;
    const auto check = run({"check", "VFPSMALL.DBF"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.out.find("NAME: 1 problem: collation GENERAL not supported"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("ID: ok"), std::string::npos) << check.out;
    const auto seek = run({"seek", "VFPSMALL.DBF", "NAME", "BAKER"});
    EXPECT_EQ(seek.exit_code, 1);
    EXPECT_NE(seek.err.find("collation GENERAL not supported"), std::string::npos) << seek.err;
    EXPECT_EQ(run({"seek", "VFPSMALL.DBF", "ID", "-9"}).out, "found: record 5\n");
}

TEST_F(DbftoolVfp, CreateFormatVfpMakesSuchATable)
{
    const std::string csv = "NAME,NICK,PRICE,STAMP,SCORE,CITY,WEIGHT,NOTE\n"
                            "Baker,,12.5,2024-02-29 13:14:15.678,,Rome,0.1,hello\n"
                            "Adams,Al,-0.0001,,7,,1e300,\n";
    const auto made = run({"create", "--format", "vfp", "NEW.DBF",
                           "ID I AUTOINC, NAME C 20, NICK C 10 NULL, PRICE Y NULL, STAMP T NULL, "
                           "SCORE I NULL, CITY V 20 NULL, WEIGHT B 3, NOTE M",
                           "-"},
                          csv);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto dumped = run({"dump", "NEW.DBF"});
    EXPECT_EQ(dumped.out, "_recno,_deleted,ID,NAME,NICK,PRICE,STAMP,SCORE,CITY,WEIGHT,NOTE\n"
                          "1,,1,Baker,,12.5000,20240229 13:14:15.678,,Rome,0.1,hello\n"
                          "2,,2,Adams,Al,-0.0001,,7,,1e+300,\n");
    // A double shown in exponent form is still a number in json, not a string.
    const auto json = run({"dump", "NEW.DBF", "--format", "jsonl", "--fields", "WEIGHT"});
    EXPECT_EQ(json.out, "{\"WEIGHT\":0.1}\n{\"WEIGHT\":1e+300}\n") << json.err;
    const auto info = run({"info", "NEW.DBF"});
    EXPECT_NE(info.out.find("version       0x32"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("autoincrement next 3 step 1"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("NICK        C         10         0  null"), std::string::npos)
        << info.out;
    // A type of the newer tables without --format vfp is refused.
    const auto plain = run({"create", "OLD.DBF", "ID I"}, "");
    EXPECT_NE(plain.exit_code, 0);
}

} // namespace

// replace and eval with the expressions of these tables' values: binary
// numbers from number expressions, a date-time from a date-time one (its
// milliseconds kept), the tags kept true; a value of another kind is refused
// naming both kinds.
TEST_F(DbftoolVfp, ReplaceTakesNumbersAndDateTimes)
{
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
        fixture(std::string("VFPSMALL") + ext);
    auto r = run({"replace", "VFPSMALL.DBF", "STAMP", "STAMP + 60.5", "--where", "RECNO() = 1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run({"replace", "VFPSMALL.DBF", "ID", "ID * 10", "--where", "RECNO() <= 2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run({"replace", "VFPSMALL.DBF", "PRICE", "ROUND(PRICE / 3, 4)", "--where", "RECNO() = 1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run(
        {"eval", "--where", "RECNO() <= 2", "STR(ID, 4) + ' ' + TTOC(STAMP, 3)", "VFPSMALL.DBF"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "_recno,\"STR(ID, 4) + ' ' + TTOC(STAMP, 3)\"\n"
                     "1, 100 2024-02-29T13:15:16\n"
                     "2,  30 1999-12-31T23:59:59\n");
    r = run({"eval", "--where", "RECNO() = 1", "STAMP", "VFPSMALL.DBF"});
    EXPECT_EQ(r.out, "_recno,STAMP\n1,20240229 13:15:16.178\n");
    r = run({"dump", "--fields", "PRICE", "--where", "RECNO() = 1", "VFPSMALL.DBF"});
    EXPECT_NE(r.out.find("4.1667"), std::string::npos) << r.out;
    r = run({"check", "VFPSMALL.DBF"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"replace", "VFPSMALL.DBF", "STAMP", "ID"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("STAMP takes a date-time, ID gives a number"), std::string::npos) << r.err;
}
