// dbftool's index verbs as their users run them: index makes a production
// index (or adds a tag to it), reindex rebuilds one and repairs one left
// damaged by a stopped rebuild, pack removes the deleted records; the tags
// are read back by the independent reader (libdbd-xbase-perl) and compared
// with the peer's listings. Progress shows on a terminal only.
#include "tests/support/peer_listing.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

class IndexVerbs : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbftool_index"};
    fs::path dir = scratch.path;

    Outcome run(const std::vector<std::string>& args)
    {
        test_support::run_outcome r = test_support::run(DBFTOOL, args, dir);
        return Outcome{r.exit_code, r.out, r.err};
    }

    // "record<TAB>key" lines of a tag as the independent reader walks it.
    std::string reader_listing(const std::string& cdx, const std::string& tag,
                               const std::string& type)
    {
        const test_support::run_outcome r =
            test_support::run("/usr/bin/perl", {XBASE_LIST, cdx, tag, type}, dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }

    // The peer's listing with its escapes undone (the reader gives raw bytes).
    static std::string peer_listing(const std::string& name)
    {
        return test_support::peer_unescape(
            test_support::read_file(test_support::peer_fixture(name)));
    }
};

TEST_F(IndexVerbs, IndexMakesTheProductionIndexThenAddsTags)
{
    test_support::copy_peer_table(dir, "SMALL", false);
    Outcome r = run({"index", "SMALL", "NAME", "UPPER(NAME)"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SMALL.CDX: tag NAME, 10 keys\n");
    EXPECT_EQ(r.err, ""); // no progress when standard error is no terminal
    EXPECT_NE(run({"info", "SMALL"}).out.find("index flag    1"), std::string::npos);
    r = run({"index", "SMALL.DBF", "id", "ID"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SMALL.CDX: tag ID, 10 keys\n");
    EXPECT_EQ(reader_listing("SMALL.CDX", "NAME", "C"), peer_listing("SMALL_NAME.TXT"));
    EXPECT_EQ(reader_listing("SMALL.CDX", "ID", "N"), peer_listing("SMALL_ID.TXT"));

    // A filter, a unique tag, a descending one.
    r = run({"index", "SMALL", "HIGH", "NAME", "--for", "ID > 5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SMALL.CDX: tag HIGH, 5 keys\n");
    r = run({"index", "SMALL", "UPNAME", "UPPER(NAME)", "--unique", "--descending"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SMALL.CDX: tag UPNAME, 9 keys\n"); // BAKER twice
}

// index --candidate makes a candidate tag: tags and structure show it, and
// an append or a replace that would give a second record its key is refused
// naming the tag, the table left as it was; a rebuild keeps it.
TEST_F(IndexVerbs, ACandidateTagRefusesASecondRecordWithItsKey)
{
    test_support::copy_peer_table(dir, "SMALL", false);
    Outcome r = run({"index", "SMALL", "IDC", "ID", "--candidate"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SMALL.CDX: tag IDC, 10 keys\n");
    EXPECT_NE(run({"tags", "SMALL"}).out.find("  IDC         N          8  candidate  ascending"),
              std::string::npos);
    EXPECT_NE(run({"structure", "SMALL"}).out.find("dbftool index SMALL IDC 'ID' --candidate\n"),
              std::string::npos);
    const std::string before = test_support::read_file(dir / "SMALL.DBF");
    test_support::write_file(dir / "NEW.CSV", "ID,NAME,JOINED\n3,Dup,\n");
    r = run({"append", "SMALL", "NEW.CSV"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("IDC (candidate tag) holds that key already"), std::string::npos) << r.err;
    r = run({"replace", "SMALL", "ID", "3", "--where", "ID = 10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("IDC (candidate tag)"), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_file(dir / "SMALL.DBF"), before);
    ASSERT_EQ(run({"reindex", "SMALL"}).status, 0);
    EXPECT_NE(run({"tags", "SMALL"}).out.find("  IDC         N          8  candidate"),
              std::string::npos);
    EXPECT_EQ(run({"check", "SMALL"}).status, 0);
    // Over records that share a key, the tag is not made.
    r = run({"index", "SMALL", "UPNAME", "UPPER(NAME)", "--candidate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(run({"tags", "SMALL"}).out.find("UPNAME"), std::string::npos);
}

TEST_F(IndexVerbs, MistakesAreOneLineAndChangeNothing)
{
    test_support::copy_peer_table(dir, "SMALL", true);
    const std::string before = test_support::read_file(dir / "SMALL.CDX");
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"index", "SMALL", "NAME", "NAME"}, 1, "already has a tag NAME"},
        {{"index", "SMALL", "X", "NAME +"}, 1, "^"},
        {{"index", "SMALL", "X", "NAME", "--for", "ID"}, 1, "--for ID: not a logical expression"},
        {{"index", "SMALL", "1X", "NAME"}, 2, "tag name 1X: 1 to 10 letters"},
        {{"index", "SMALL", "X"}, 2, "KEY is missing"},
        {{"index", "SMALL", "X", "NAME", "--sideways"}, 2, "unknown option '--sideways'"},
        {{"index", "SMALL", "X", "NAME", "--for"}, 2, "--for needs"},
        {{"index", "NOSUCH", "X", "NAME"}, 1, "no such file"},
        {{"reindex"}, 2, "FILE is missing"},
        {{"reindex", "SMALL", "more"}, 2, "one argument too many"},
        {{"pack"}, 2, "FILE is missing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(test_support::read_file(dir / "SMALL.CDX") == before);
    test_support::copy_peer_table(dir, "RECASTER", false);
    const Outcome r = run({"reindex", "RECASTER"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has no production index"), std::string::npos) << r.err;
}

TEST_F(IndexVerbs, ReindexRebuildsAndRepairs)
{
    test_support::copy_peer_table(dir, "PEOPLE", true);
    Outcome r = run({"reindex", "PEOPLE"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PEOPLE.CDX: 9 tags rebuilt\n");
    EXPECT_EQ(reader_listing("PEOPLE.CDX", "NAME", "C"), peer_listing("PEOPLE_NAME.TXT"));
    EXPECT_EQ(reader_listing("PEOPLE.CDX", "AMOUNT", "N"), peer_listing("PEOPLE_AMOUNT.TXT"));

    // A rebuild stopped after its mark: the table cannot be opened ...
    const test_support::run_outcome stopped =
        test_support::run(REINDEX_HELPER, {"PEOPLE.DBF", "--stop-after-mark"}, dir);
    ASSERT_EQ(stopped.exit_code, 0) << stopped.err;
    r = run({"dump", "PEOPLE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error -310"), std::string::npos) << r.err;
    r = run({"pack", "PEOPLE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'dbftool reindex PEOPLE' rebuilds the tags"), std::string::npos) << r.err;
    // ... until reindex makes it whole.
    r = run({"reindex", "PEOPLE"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PEOPLE.CDX: 9 tags rebuilt\n");
    EXPECT_EQ(run({"dump", "PEOPLE"}).status, 0);
    EXPECT_EQ(reader_listing("PEOPLE.CDX", "CITYNAME", "C"), peer_listing("PEOPLE_CITYNAME.TXT"));
}

TEST_F(IndexVerbs, PackRemovesTheDeletedRecords)
{
    test_support::copy_peer_table(dir, "PEOPLE", true);
    const Outcome r = run({"pack", "PEOPLE"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PEOPLE: 31 deleted records removed, 2969 left\n");
    EXPECT_NE(run({"info", "PEOPLE"}).out.find("records       2969\n"), std::string::npos);
    const Outcome deleted = run({"dump", "--where", "DELETED()", "PEOPLE"});
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(deleted.out, "_recno,_deleted,NAME,CITY,AMOUNT,QTY,BIRTH,ACTIVE,NOTES\n");
    EXPECT_EQ(run({"pack", "PEOPLE"}).out, "PEOPLE: 0 deleted records removed, 2969 left\n");
}

TEST_F(IndexVerbs, ProgressShowsOnATerminalOnly)
{
    test_support::copy_peer_table(dir, "PEOPLE", true);
    // script(1) gives the program a terminal for all its streams.
    const std::string command = std::string(DBFTOOL) + " reindex PEOPLE";
    const test_support::run_outcome r =
        test_support::run("/usr/bin/script", {"-qec", command, "/dev/null"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("PEOPLE: records read 3000/3000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PEOPLE.CDX: 9 tags rebuilt"), std::string::npos) << r.out;
}

} // namespace
