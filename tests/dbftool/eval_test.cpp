// dbftool eval and --where as their users run them: the real program in a
// temporary directory over a copy of the peer's SMALL table, its output,
// its messages and exit status.
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class DbftoolEval : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbfeval"};

    void SetUp() override
    {
        ASSERT_FALSE(scratch.path.empty());
        const fs::path copy = scratch.path / "SMALL.DBF";
        fs::copy_file(fs::path(PEER_FIXTURES) / "SMALL.DBF", copy);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    }

    test_support::run_outcome run(std::vector<std::string> args)
    {
        return test_support::run(DBFTOOL, args, scratch.path, {});
    }
};

// SMALL: ID N 4, NAME C 12, JOINED D; record 7 is deleted, 3 has no date.
TEST_F(DbftoolEval, PrintsTheValueOfEveryRecord)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"eval", "--no-index", "UPPER(NAME)+DTOS(JOINED)", "SMALL.DBF"},
         "_recno,UPPER(NAME)+DTOS(JOINED)\r\n1,BAKER       19990101\r\n2,ADAMS       20000229\r\n"
         "3,CLARK               \r\n4,BAKER       19851231\r\n5,            20100101\r\n"
         "6,EVANS       19700101\r\n7,DAVIS       20200202\r\n8,ADAMSON     19600315\r\n"
         "9,FOX         20011111\r\n10,NG          19990909\r\n"},
        {{"eval", "--no-index", "--where", "ID > 5 .AND. .NOT. DELETED()", "ID * 1.5", "SMALL.DBF"},
         "_recno,ID * 1.5\r\n1,15\r\n3,10.5\r\n5,13.5\r\n9,9\r\n"},
        {{"eval", "--no-index", "--where", "RECNO() < 4", "JOINED + 1", "SMALL.DBF"},
         "_recno,JOINED + 1\r\n1,19990102\r\n2,20000301\r\n3,\r\n"},
        {{"eval", "--no-index", "--where", "RECNO() < 3", "TRIM(NAME) + ', ' + STR(ID, 3)",
          "SMALL.DBF"},
         "_recno,\"TRIM(NAME) + ', ' + STR(ID, 3)\"\r\n1,\"Baker,  10\"\r\n2,\"adams,   3\"\r\n"},
        {{"eval", "--no-index", "--where", "RECNO() = 2", "ID / 3", "SMALL.DBF"},
         "_recno,ID / 3\r\n2,1\r\n"},
        {{"eval", "--no-index", "--where", "RECNO() = 1", "ID / 3", "SMALL.DBF"},
         "_recno,ID / 3\r\n1,3.33333333333333\r\n"},
        {{"eval", "--no-index", "--where", "RECNO() > 6", "DELETED()", "SMALL.DBF"},
         "_recno,DELETED()\r\n7,T\r\n8,F\r\n9,F\r\n10,F\r\n"},
        {{"eval", "--no-index", "--where", "RECNO() = 3", "JOINED", "SMALL.DBF"},
         "_recno,JOINED\r\n3,\r\n"},
        {{"eval", "--no-index", "--where", ".F.", "ID", "SMALL.DBF"}, "_recno,ID\r\n"},
        {{"dump", "--no-index", "--where", "YEAR(JOINED) >= 2000", "SMALL.DBF"},
         "_recno,_deleted,ID,NAME,JOINED\r\n2,,   3,adams,20000229\r\n5,,   9,,20100101\r\n"
         "7,*,   8,Davis,20200202\r\n9,,   6,Fox,20011111\r\n"},
    };
    for (const Case& c : cases)
    {
        const test_support::run_outcome r = run(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.args[c.args.size() - 2] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[c.args.size() - 2];
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(DbftoolEval, ParseErrorsShowTheMessageAndACaret)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"eval", "--no-index", "NAME + @", "SMALL.DBF"},
         "dbftool: error -490: Unrecognized Value: NAME + @\n  NAME + @\n         ^\n"},
        {{"eval", "--no-index", "ID + NOSUCH", "SMALL.DBF"},
         "dbftool: error -210: Unrecognized Field Name: NOSUCH\n  ID + NOSUCH\n       ^\n"},
        {{"eval", "--no-index", "UPPER(NAME", "SMALL.DBF"},
         "dbftool: error -400: Comma or Bracket Expected: UPPER(NAME\n  UPPER(NAME\n"
         "            ^\n"},
        {{"dump", "--no-index", "--where", "NAME = 1", "SMALL.DBF"},
         "dbftool: error -460: Sub-expression Type is Wrong: NAME = 1\n  NAME = 1\n"
         "          ^\n"},
        {{"dump", "--no-index", "--where", "NAME", "SMALL.DBF"},
         "dbftool: --where NAME: not a logical expression\n"},
        {{"eval", "--no-index", "--where", "ID", "ID", "SMALL.DBF"},
         "dbftool: --where ID: not a logical expression\n"},
    };
    for (const Case& c : cases)
    {
        const test_support::run_outcome r = run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(DbftoolEval, UsageErrors)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"eval", "SMALL.DBF"},
                                               {"eval", "ID", "SMALL.DBF", "MORE"},
                                               {"eval", "--where"},
                                               {"eval", "--bad", "ID", "SMALL.DBF"},
                                               {"dump", "--where"}})
    {
        const test_support::run_outcome r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_NE(r.err.find("usage: dbftool"), std::string::npos);
    }
}

} // namespace
