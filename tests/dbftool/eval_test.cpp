// dbftool eval and --where as their users run them: the real program in a
// temporary directory over a copy of the peer's SMALL table, its output,
// its messages and exit status.
#include "tests/support/peer_listing.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Checks the eval verb and the --where filter by running the real program and comparing its exit
// status, standard output and standard error with literal text. Each test gets a fresh fixture, so
// SetUp puts a new copy of the table in its own scratch directory before the body calls run. The
// tests then walk tables of argument lists. Status 0 goes with values, 1 with a bad expression and
// 2 with a bad command line.
class DbftoolEval : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbfeval"};

    // An ASSERT is used because an empty scratch path would make the copy's path relative to the
    // current directory. The copy takes over the fixture's permission bits, so they are replaced
    // with owner read and write.
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path.empty());
        const fs::path copy = scratch.path / "SMALL.DBF";
        fs::copy_file(test_support::peer_fixture("SMALL.DBF"), copy);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    }

    // The scratch directory is passed along so that cases can name the table simply as SMALL.DBF.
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
    // Record 7 has ID 8 but is deleted, so "ID > 5 .AND. .NOT. DELETED()" drops it, while the YEAR
    // filter keeps it, marked with *. A blank date stays blank after + 1 and gives eight spaces
    // from DTOS. A header or value holding a comma is quoted, and a filter matching nothing still
    // prints the header.
    const std::vector<Case> cases = {
        {{"eval", "--no-index", "UPPER(NAME)+DTOS(JOINED)", "SMALL.DBF"},
         "_recno,UPPER(NAME)+DTOS(JOINED)\n1,BAKER       19990101\n2,ADAMS       20000229\n"
         "3,CLARK               \n4,BAKER       19851231\n5,            20100101\n"
         "6,EVANS       19700101\n7,DAVIS       20200202\n8,ADAMSON     19600315\n"
         "9,FOX         20011111\n10,NG          19990909\n"},
        {{"eval", "--no-index", "--where", "ID > 5 .AND. .NOT. DELETED()", "ID * 1.5", "SMALL.DBF"},
         "_recno,ID * 1.5\n1,15\n3,10.5\n5,13.5\n9,9\n"},
        {{"eval", "--no-index", "--where", "RECNO() < 4", "JOINED + 1", "SMALL.DBF"},
         "_recno,JOINED + 1\n1,19990102\n2,20000301\n3,\n"},
        {{"eval", "--no-index", "--where", "RECNO() < 3", "TRIM(NAME) + ', ' + STR(ID, 3)",
          "SMALL.DBF"},
         "_recno,\"TRIM(NAME) + ', ' + STR(ID, 3)\"\n1,\"Baker,  10\"\n2,\"adams,   3\"\n"},
        {{"eval", "--no-index", "--where", "RECNO() = 2", "ID / 3", "SMALL.DBF"},
         "_recno,ID / 3\n2,1\n"},
        {{"eval", "--no-index", "--where", "RECNO() = 1", "ID / 3", "SMALL.DBF"},
         "_recno,ID / 3\n1,3.33333333333333\n"},
        {{"eval", "--no-index", "--where", "RECNO() > 6", "DELETED()", "SMALL.DBF"},
         "_recno,DELETED()\n7,T\n8,F\n9,F\n10,F\n"},
        {{"eval", "--no-index", "--where", "RECNO() = 3", "JOINED", "SMALL.DBF"},
         "_recno,JOINED\n3,\n"},
        {{"eval", "--no-index", "--where", ".F.", "ID", "SMALL.DBF"}, "_recno,ID\n"},
        {{"dump", "--no-index", "--where", "YEAR(JOINED) >= 2000", "SMALL.DBF"},
         "_recno,_deleted,ID,NAME,JOINED\n2,,3,adams,20000229\n5,,9,,20100101\n"
         "7,*,8,Davis,20200202\n9,,6,Fox,20011111\n"},
    };
    for (const Case& c : cases)
    {
        // In each case the table name comes last, so size() - 2 picks the expression before it to
        // label a failure.
        const test_support::run_outcome r = run(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.args[c.args.size() - 2] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[c.args.size() - 2];
        EXPECT_EQ(r.err, "");
    }
}

// The caret line shares the two-space indent of the echoed expression. For "NAME + @" the caret
// follows nine spaces, 2 + offset 7, under the @. When the text ends too early, as in
// "UPPER(NAME", it stands just past the last character. An expression that parses but isn't
// logical gets a message without a caret.
TEST_F(DbftoolEval, ParseErrorsShowTheMessageAndACaret)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"eval", "--no-index", "NAME + @", "SMALL.DBF"},
         "dbftool: Unrecognized Value: NAME + @ (error -490)\n  NAME + @\n         ^\n"},
        {{"eval", "--no-index", "ID + NOSUCH", "SMALL.DBF"},
         "dbftool: Unrecognized Field Name: NOSUCH (error -210)\n  ID + NOSUCH\n       ^\n"},
        {{"eval", "--no-index", "UPPER(NAME", "SMALL.DBF"},
         "dbftool: Comma or Bracket Expected: UPPER(NAME (error -400)\n  UPPER(NAME\n"
         "            ^\n"},
        {{"dump", "--no-index", "--where", "NAME = 1", "SMALL.DBF"},
         "dbftool: Sub-expression Type is Wrong: NAME = 1 (error -460)\n  NAME = 1\n"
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
        // Empty output means that not even the header row may come out before the error is found.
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
        // Status 2 sets a malformed command line apart from the status 1 of a bad expression; only
        // the start of the usage text is matched, so its wording can change.
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_NE(r.err.find("usage: dbftool"), std::string::npos);
    }
}

} // namespace
