// dbftool copy and modify keep the form of the table they start from: the
// peer's Visual FoxPro tables (version, byte 28, code page mark, backlink,
// field flags, NULLs, varchar lengths, memo entry types, autoincrement
// numbers and sequence) and python3-dbf's dBASE III table with its DBT. Each
// result passes check, reads as the original through dbftool, and reads as
// the original in python3-dbf and dbfread where they read such a table
// (same_records.py).
#include "tests/support/peer_listing.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Runs dbftool as a separate process on fixture tables copied into a scratch directory, then
// compares the result with the original on three levels: raw header bytes, dbftool's own listings,
// and a Python script that reads both tables. Each test first calls take() to bring the fixture
// in, then works through run(), which uses bare file names inside that directory. Commands such as
// modify, replace and compact change the table in place, so whatever a test needs from the
// original must be captured before they run. The order of steps within a test matters, as later
// checks build on the files earlier ones left.
class DbftoolForms : public ::testing::Test
{
  protected:
    test_support::scratch_dir scratch{"dbftool_forms"};
    fs::path dir = scratch.path;

    test_support::run_outcome run(const std::vector<std::string>& args,
                                  const std::string& input = "")
    {
        test_support::run_options options;
        options.input = input;
        options.use_input = true;
        return test_support::run(DBFTOOL, args, dir, options);
    }

    void take(const std::string& from, const std::string& table)
    {
        // Copies just the companions that exist, since a table may lack a memo or an index file.
        // An unknown table name copies nothing and raises no error here; the first command on it
        // then fails.
        for (const char* ext : {".DBF", ".FPT", ".CDX", ".DBT"})
            if (fs::exists(from + "/" + table + ext))
            {
                fs::copy_file(from + "/" + table + ext, dir / (table + ext));
                // copy_file carries the source's permissions over, so a read-only fixture would
                // give a table that modify, append or replace could not write.
                fs::permissions(dir / (table + ext),
                                fs::perms::owner_read | fs::perms::owner_write);
            }
    }

    // info without the lines that name the files or count the memo file's
    // blocks (a copy leaves the dead ones behind).
    std::string info(const std::string& table)
    {
        const auto r = run({"info", table});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::istringstream in(r.out);
        std::string kept, line;
        // rfind(text, 0) tests for a prefix. The "table flags" line stays in, so two tables
        // compare equal only if their flags agree too.
        while (std::getline(in, line))
            if (line.rfind("file ", 0) != 0 && line.rfind("memo ", 0) != 0 &&
                line.rfind("last update", 0) != 0)
                kept += line + "\n";
        return kept;
    }

    std::string bytes(const std::string& file, size_t from, size_t length)
    {
        // Reads the file from disk on each call, so a call after modify sees the new header.
        // substr shortens a range that runs past the end and throws if it starts beyond it.
        return test_support::read_file(dir / file).substr(from, length);
    }

    // python3-dbf and dbfread read `after` as they read `before`.
    void same_in_readers(const std::string& before, const std::string& after,
                         const std::string& renamed = "")
    {
        // The script's output and errors both go to this file, which each call overwrites; it is
        // shown when the exit status is not 0. `renamed` pairs an old and a new field name, as in
        // NAME=WHO, and when empty adds no argument.
        const std::string said = (dir / "readers.txt").string();
        const std::string command = std::string("/usr/bin/python3 ") + SAME_RECORDS + " " +
                                    (dir / before).string() + " " + (dir / after).string() + " " +
                                    renamed + " > " + said + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << test_support::read_file(said);
    }
};

TEST_F(DbftoolForms, CopyOfEachVfpFixtureKeepsItsForm)
{
    for (const std::string table : {"VFPALL", "VFPAUTO", "VFPSMALL", "VFP850", "VFP1252"})
    {
        // Names the table in a failure message. A failed ASSERT leaves the whole test, so the
        // tables after it and the append below are not run.
        SCOPED_TRACE(table);
        take(test_support::peer_fixture("vfp"), table);
        const std::string copy = "C" + table.substr(3) + ".DBF";
        // The copy's name swaps the first three letters for C, so VFPAUTO gives CAUTO.DBF. The
        // index must come along because the flags in byte 28 tell of a structural index and are
        // compared below.
        const auto r = run({"copy", table + ".DBF", copy, "--with-index"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(info(copy), info(table + ".DBF"));
        // Header: version, dates aside the count and lengths, byte 28, the mark.
        const std::string header = bytes(table + ".DBF", 0, 32);
        const std::string made = bytes(copy, 0, 32);
        EXPECT_EQ(made[0], header[0]);
        // Bytes 4 to 11 hold the record count, the header length and the record length. Bytes 1 to
        // 3, the date of last update, are left out because a copy may be made on another day.
        EXPECT_EQ(made.substr(4, 8), header.substr(4, 8));
        EXPECT_EQ(made.substr(28, 2), header.substr(28, 2));
        // The backlink: the header's last 263 bytes.
        const uint32_t length =
            static_cast<uint8_t>(header[8]) | (static_cast<uint8_t>(header[9]) << 8);
        // The header length is the little-endian number in bytes 8 and 9; the casts keep a byte
        // above 0x7F from being sign-extended. The backlink starts at length - 263, after the
        // field descriptors and their end byte.
        EXPECT_EQ(bytes(copy, length - 263, 263), bytes(table + ".DBF", length - 263, 263));
        const auto before = run({"dump", "--format", "json", "--meta", table + ".DBF"});
        const auto after = run({"dump", "--format", "json", "--meta", copy});
        ASSERT_EQ(after.exit_code, 0) << after.err;
        EXPECT_EQ(after.out, before.out);
        const auto check = run({"check", copy});
        EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
        same_in_readers(table + ".DBF", copy);
    }
    // The autoincrement sequence goes on where the original's stands.
    const auto appended = run({"append", "CAUTO.DBF"}, "NAME\nnew one\n");
    ASSERT_EQ(appended.exit_code, 0) << appended.err;
    // The new record gives no ID, so the number comes from the sequence stored in the copy. It is
    // record 301, and the output line holds the record number and then the ID.
    const auto last = run({"eval", "ID", "CAUTO.DBF", "--where", "RECNO() = 301", "--no-header"});
    EXPECT_EQ(last.out, "301,1700\n");
}

TEST_F(DbftoolForms, CopyOfSomeRecordsKeepsTheirAutoincrementNumbers)
{
    take(test_support::peer_fixture("vfp"), "VFPAUTO");
    const auto r = run({"copy", "VFPAUTO.DBF", "SOME.DBF", "--where", "ID >= 1650"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The ten kept records hold 1650 to 1695 in steps of 5. Numbering them afresh while copying
    // would change these values, and the append below must then go on with 1700.
    EXPECT_EQ(run({"eval", "ID", "SOME.DBF", "--no-header", "--no-meta"}).out,
              "1650\n1655\n1660\n1665\n1670\n1675\n1680\n1685\n1690\n1695\n");
    ASSERT_EQ(run({"append", "SOME.DBF"}, "NAME\nnext\n").exit_code, 0);
    EXPECT_EQ(
        run({"eval", "ID", "SOME.DBF", "--where", "NAME = 'next'", "--no-header", "--no-meta"}).out,
        "1700\n");
}

TEST_F(DbftoolForms, ModifyOfAVfpTableKeepsItsFormAndEveryValue)
{
    take(test_support::peer_fixture("vfp"), "VFPALL");
    // Taken before modify, which rewrites VFPALL.DBF itself.
    const std::string before_info = info("VFPALL.DBF");
    // These 18 fields leave out TAGS, which modify drops, so the same list works before and after
    // apart from the renamed NICK.
    const std::string fields = "NAME,NICK,CODE,CITY,BYTES,AMOUNT,RATIO,QTY,SCORE,PRICE,WEIGHT,"
                               "BIRTH,STAMP,ACTIVE,NOTES,RAW,PIC,DATA";
    const auto before = run({"dump", "--format", "json", "--fields", fields, "VFPALL.DBF"});
    const std::string header = bytes("VFPALL.DBF", 0, 30);
    // 936 is the header length before the change: 32 bytes, 20 descriptors of 32 bytes (the 18
    // fields, TAGS and _NullFlags), one end byte and the 263 bytes of the backlink.
    const std::string backlink = bytes("VFPALL.DBF", 936 - 263, 263);
    const auto r = run({"modify", "VFPALL.DBF",
                        "ADD EXTRA C 5 NULL, DROP TAGS, RENAME NICK TO NICKNAME, RESIZE NAME 30"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string after_info = info("VFPALL.DBF");
    // The renamed field keeps its place, its length of 12 and its null flag.
    EXPECT_NE(after_info.find(" 2  NICKNAME    C         12         0  null\n"), std::string::npos)
        << after_info;
    EXPECT_NE(after_info.find(" 1  NAME        C         30         0\n"), std::string::npos);
    EXPECT_NE(after_info.find("19  EXTRA       C          5         0  null\n"), std::string::npos);
    // The system field must stay last, so EXTRA goes in before it as field 19.
    EXPECT_NE(after_info.find("20  _NullFlags  0          2         0  system\n"),
              std::string::npos);
    // The line ends are part of the match, so a further flag or a newly set code page mark would
    // fail here.
    for (const char* line :
         {"version       0x30\n", "table flags   0x03 (structural index, memo file)\n",
          "code page     0x00 (437, unmarked)\n"})
        EXPECT_NE(after_info.find(line), std::string::npos) << line;
    const std::string made = bytes("VFPALL.DBF", 0, 30);
    EXPECT_EQ(made[0], header[0]);
    EXPECT_EQ(made.substr(28, 2), header.substr(28, 2));
    // Read again from the new header, so the backlink is found even when the number of fields
    // changes. Here one field is dropped and one added.
    const uint32_t length = static_cast<uint8_t>(bytes("VFPALL.DBF", 8, 1)[0]) |
                            (static_cast<uint8_t>(bytes("VFPALL.DBF", 9, 1)[0]) << 8);
    EXPECT_EQ(bytes("VFPALL.DBF", length - 263, 263), backlink);

    // Every value as it was, the leading blanks of a text too; the new field NULL.
    std::string renamed = fields;
    renamed.replace(renamed.find("NICK"), 4, "NICKNAME");
    auto after = run({"dump", "--format", "json", "--fields", renamed, "VFPALL.DBF"});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    // Puts the old key back so that both dumps can be compared as whole texts. The search may
    // resume at the same position because "NICK" with its quotes does not contain the text sought.
    for (size_t at = after.out.find("\"NICKNAME\""); at != std::string::npos;
         at = after.out.find("\"NICKNAME\"", at))
        after.out.replace(at, 10, "\"NICK\"");
    EXPECT_EQ(after.out, before.out);
    // The comparison above would also pass if dump trimmed both sides, so the blanks are checked
    // for by themselves.
    EXPECT_NE(after.out.find("\"NAME\":\"  Leading Blanks\""), std::string::npos);
    const auto extra = run({"dump", "--format", "jsonl", "--fields", "EXTRA", "VFPALL.DBF"});
    size_t nulls = 0;
    for (size_t at = extra.out.find("{\"EXTRA\":null}\n"); at != std::string::npos;
         at = extra.out.find("{\"EXTRA\":null}\n", at + 1))
        nulls++;
    // One match for each record: every one of the 2000 must hold NULL in EXTRA, not blanks.
    EXPECT_EQ(nulls, 2000u);
    const auto check = run({"check", "VFPALL.DBF"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

TEST_F(DbftoolForms, ModifyOfAVfpTableReadsBackInTheIndependentReaders)
{
    take(test_support::peer_fixture("vfp"), "VFPSMALL");
    // Keeps an untouched original for the readers, with its memo file under the same base name so
    // that they can find it.
    fs::copy_file(dir / "VFPSMALL.DBF", dir / "ORIG.DBF");
    fs::copy_file(dir / "VFPSMALL.FPT", dir / "ORIG.FPT");
    const auto r =
        run({"modify", "VFPSMALL.DBF", "ADD SCORE I NULL, RENAME NAME TO WHO, RESIZE WHO 12"});
    // RESIZE refers to WHO, the name given by the RENAME just before it in the same command.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    same_in_readers("ORIG.DBF", "VFPSMALL.DBF", "NAME=WHO");
    EXPECT_EQ(run({"check", "VFPSMALL.DBF"}).exit_code, 0);
}

TEST_F(DbftoolForms, CopyAndModifyOfADbaseThreeTableKeepItsDbt)
{
    take(DBT_FIXTURES, "DB3NOTES");
    const auto copied = run({"copy", "DB3NOTES.DBF", "COPY3.DBF"});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_TRUE(fs::exists(dir / "COPY3.DBT"));
    EXPECT_FALSE(fs::exists(dir / "COPY3.FPT"));
    // 0x83 is the version byte of a dBASE III table with a memo file, which goes with a DBT and
    // not an FPT.
    EXPECT_EQ(bytes("COPY3.DBF", 0, 1), "\x83");
    EXPECT_EQ(run({"dump", "COPY3.DBF"}).out, run({"dump", "DB3NOTES.DBF"}).out);
    same_in_readers("DB3NOTES.DBF", "COPY3.DBF");

    const auto modified = run({"modify", "COPY3.DBF", "ADD QTY N 3, RESIZE NAME 12"});
    ASSERT_EQ(modified.exit_code, 0) << modified.err;
    EXPECT_TRUE(fs::exists(dir / "COPY3.DBT"));
    // modify leaves a TBK file beside the new DBT.
    EXPECT_TRUE(fs::exists(dir / "COPY3.TBK"));
    EXPECT_FALSE(fs::exists(dir / "COPY3.FPT"));
    EXPECT_EQ(bytes("COPY3.DBF", 0, 1), "\x83");
    same_in_readers("DB3NOTES.DBF", "COPY3.DBF");
    // Only NOTES is compared, since the added QTY makes a full dump differ.
    EXPECT_EQ(run({"dump", "--fields", "NOTES", "COPY3.DBF"}).out,
              run({"dump", "--fields", "NOTES", "DB3NOTES.DBF"}).out);
}

TEST_F(DbftoolForms, DbaseThreeTableThroughInfoReplaceCompactAndCheck)
{
    take(DBT_FIXTURES, "DB3NOTES");
    const auto shown = run({"info", "DB3NOTES.DBF"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_NE(shown.out.find("version       0x83 (memo file)\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("memo file     DB3NOTES.DBT\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("memo blocks   512 bytes, next free block 11\n"), std::string::npos);

    const auto replaced =
        run({"replace", "DB3NOTES.DBF", "NOTES", "TRIM(UPPER(NAME))", "--where", "RECNO() <= 2"});
    ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
    const std::string texts = run({"dump", "--fields", "NAME,NOTES", "DB3NOTES.DBF"}).out;
    // Cutting at record 3 leaves the heading and the two records that the condition selects. If
    // record 3 were not found, the whole text would be compared and fail.
    EXPECT_EQ(texts.substr(0, texts.find("3,,r3")),
              "_recno,_deleted,NAME,NOTES\n1,,r1,R1\n2,,r2,R2\n");
    const auto compacted = run({"compact", "DB3NOTES.DBF"});
    ASSERT_EQ(compacted.exit_code, 0) << compacted.err;
    // The two new texts start at blocks 11 and 12. The last, R2 with its two end marks, takes 4
    // bytes, so the file has 12 * 512 + 4 = 6148 bytes. Compacting frees five blocks of 512, which
    // is 2560 bytes.
    EXPECT_EQ(compacted.out, "DB3NOTES.DBT: 2560 bytes saved (6148 -> 3588 bytes)\n");
    EXPECT_EQ(run({"dump", "--fields", "NAME,NOTES", "DB3NOTES.DBF"}).out, texts);
    const auto check = run({"check", "DB3NOTES.DBF"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

    // A text the end mark would cut is refused, and nothing changes.
    const auto refused = run({"replace", "DB3NOTES.DBF", "NOTES", "'a' + CHR(26) + CHR(26)"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("0x1A 0x1A"), std::string::npos) << refused.err;
    // The command has no condition and so aims at all records; the same text as before shows that
    // none was changed ahead of the refusal.
    EXPECT_EQ(run({"dump", "--fields", "NAME,NOTES", "DB3NOTES.DBF"}).out, texts);
}

} // namespace
