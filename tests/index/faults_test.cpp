// Faults while keys are written: a write that fails (a write fault, or a disk
// that is full once or stays full) at each write of an append whose keys
// split full leaves and branches, in a shared and in an exclusive file. The
// failure is reported, never answered as success (by the append, or by the
// close that writes what was held back); the program does not crash; and the
// index afterwards either checks sound or the check reports what is wrong.
#include "tests/index/index_test.h"
#include "tests/index/table_build.h"

#include "platform/dosfile.h"

#include <filesystem>
#include <fstream>

namespace
{

using namespace index_test;

class Faults : public IndexTest
{
  protected:
    int32_t hits = 0; // write faults the last run met

    void TearDown() override
    {
        dos4fault_clear();
        IndexTest::TearDown();
    }

    // F.DBF: KEY C 30, NUM N 8; leaves and branches packed full, so that the
    // next key splits a leaf, and with it the branches above.
    void make_base()
    {
        static const FIELD4INFO fields[] = {
            {"KEY", 'C', 30, 0}, {"NUM", 'N', 8, 0}, {nullptr, 0, 0, 0}};
        DATA4* d = d4create(&hub, path("BASE.DBF").c_str(), fields);
        ASSERT_NE(d, nullptr);
        for (int i = 1; i <= 3000; i++)
        {
            d4blank(d);
            f4assign(d4field(d, "KEY"), ("key " + std::to_string(100000 + i * 3)).c_str());
            f4assign_long(d4field(d, "NUM"), i * 2);
            ASSERT_EQ(0, d4append(d));
        }
        ASSERT_EQ(0, d4close(d));
        ASSERT_EQ("", table_build::build_index(path("BASE.DBF"),
                                               {{"KEY", "KEY", ""}, {"NUM", "NUM", ""}}));
    }

    void fresh_copy()
    {
        for (const char* ext : {".DBF", ".CDX"})
            std::filesystem::copy_file(path(std::string("BASE") + ext),
                                       path(std::string("F") + ext),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // The append of keys that go in the middle of both tags (every level
    // splits on the way up); returns its result, and the close's.
    std::pair<int16_t, int16_t> append_with_fault(bool exclusive, int skip, int16_t error,
                                                  int times)
    {
        hub.exclusive = exclusive ? 1 : 0;
        data = d4open(&hub, path("F.DBF").c_str());
        if (data == nullptr) return {-999, -999};
        dos4fault_set(dos4fault_write, skip, error, times);
        int16_t rc = 0;
        for (int i = 0; i < 3 && rc == 0; i++)
        {
            d4blank(data);
            f4assign(d4field(data, "KEY"), ("key " + std::to_string(100001 + i * 900)).c_str());
            f4assign_long(d4field(data, "NUM"), 2001 + i * 600);
            rc = d4append(data);
        }
        if (rc == 0) rc = d4unlock(data);
        const int16_t error_after = hub.error_code;
        if (rc == 0 && error_after < 0) rc = error_after;
        e4set(&hub, 0);
        const int16_t closed = d4close(data);
        data = nullptr;
        e4set(&hub, 0);
        hits = dos4fault_hits(dos4fault_write);
        dos4fault_clear();
        return {rc, closed};
    }

    // Opens F again (a new context, as the next program would) and checks:
    // the problems found in each tag (in directory order), then in the free
    // list; none when the check itself could not be made.
    std::vector<int32_t> problems_found()
    {
        HUB4 h;
        d4init(&h);
        DATA4* d = d4open(&h, path("F.DBF").c_str());
        std::vector<int32_t> found;
        if (d != nullptr)
        {
            INDEX4* index = static_cast<INDEX4*>(l4first(&d->indexes));
            T4CHECK results[4]{};
            const int16_t n = i4check(index, results, 4);
            if (n == 3)
            {
                int16_t i = 0;
                for (TAG4* tag = d4tag_next(d, nullptr); tag != nullptr;
                     tag = d4tag_next(d, tag), i++)
                {
                    if (results[i].problems == 0 && t4check_keys(tag, &results[i]) < 0)
                    {
                        found.clear();
                        break;
                    }
                    found.push_back(results[i].problems);
                    if (results[i].problems > 0 && getenv("FAULTS_VERBOSE"))
                        std::printf("    %s: %s\n", tag->alias, results[i].first);
                }
                if (!found.empty()) found.push_back(results[2].problems);
                if (results[2].problems > 0 && getenv("FAULTS_VERBOSE"))
                    std::printf("    free list: %s\n", results[2].first);
            }
        }
        e4set(&h, 0);
        if (d != nullptr) d4close(d);
        e4set(&h, 0);
        d4init_undo(&h);
        return found;
    }

    // All problems found, or -1 when the check itself could not be made.
    int32_t check()
    {
        const std::vector<int32_t> found = problems_found();
        if (found.empty()) return -1;
        int32_t problems = 0;
        for (const int32_t p : found)
            problems += p;
        return problems;
    }
};

TEST_F(Faults, AFailedWriteInASplitIsReportedAndTheCheckTellsTheState)
{
    ASSERT_NO_FATAL_FAILURE(make_base());
    struct Mode
    {
        const char* name;
        bool exclusive;
        int16_t error;
        int times;
    } modes[] = {
        {"shared, write fault once", false, dos4write_fault, 1},
        {"shared, disk stays full", false, dos4disk_full, -1},
        {"exclusive, write fault once", true, dos4write_fault, 1},
        {"exclusive, disk stays full", true, dos4disk_full, -1},
    };
    for (const Mode& m : modes)
    {
        SCOPED_TRACE(m.name);
        // How many writes the run makes without a fault.
        fresh_copy();
        dos4fault_clear();
        const auto clean = append_with_fault(m.exclusive, 1000000, dos4write_fault, 1);
        ASSERT_EQ(0, clean.first) << last_text();
        ASSERT_EQ(0, clean.second);
        ASSERT_EQ(0, check());
        int sound = 0;
        int reported = 0;
        for (int skip = 0;; skip++)
        {
            SCOPED_TRACE(skip);
            fresh_copy();
            e4record_clear();
            const auto result = append_with_fault(m.exclusive, skip, m.error, m.times);
            ASSERT_NE(-999, result.first) << last_text();
            if (hits == 0 && result.first == 0 && result.second == 0)
            {
                // Past the last write: nothing failed.
                EXPECT_EQ(0, check());
                break;
            }
            // The failure is told by the append or by the close.
            EXPECT_TRUE(result.first < 0 || result.second < 0)
                << "append " << result.first << ", close " << result.second;
            EXPECT_GT(e4record_count(), 0);
            const int32_t problems = check();
            ASSERT_GE(problems, 0) << "the check itself failed";
            if (problems == 0)
                sound++;
            else
                reported++;
            ASSERT_LT(skip, 200);
        }
        EXPECT_GT(sound + reported, 3);
        std::printf(
            "[ faults   ] %s: %d writes, %d left the index sound, %d reported by the check\n",
            m.name, sound + reported, sound, reported);
    }
}

// A damaged block met half-way through a record's keys: the write fails and
// is reported, and the tags changed for the record before the damage get its
// old keys back, so that only the damaged tag disagrees with the table (a
// changed record is not written; an append is not made, and no key is left
// behind for the next record appended under its number).
TEST_F(Faults, ADamagedBlockMetHalfWayLeavesTheOtherTagsAsTheTableIs)
{
    ASSERT_NO_FATAL_FAILURE(make_base());
    for (const bool exclusive : {false, true})
    {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        fresh_copy();
        // The NUM tag's first leaf, where NUM 1 and 3 go: its key count made
        // to run past the block.
        hub.exclusive = exclusive ? 1 : 0;
        data = d4open(&hub, path("F.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        TAG4* num = d4tag(data, "NUM");
        ASSERT_EQ(0, t4top(num));
        const int32_t leaf = t4block(num)->file_pos;
        ASSERT_EQ(0, d4close(data));
        {
            std::fstream cdx(path("F.CDX"), std::ios::in | std::ios::out | std::ios::binary);
            cdx.seekp(leaf + 2);
            cdx.write("\xFF\x7F", 2);
        }
        ASSERT_EQ((std::vector<int32_t>{0, 1, 0}), problems_found());

        data = d4open(&hub, path("F.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        // KEY's tag comes first and takes the new key; NUM's leaf fails.
        ASSERT_EQ(0, d4go(data, 1));
        f4assign(d4field(data, "KEY"), "changed");
        f4assign_long(d4field(data, "NUM"), 3);
        EXPECT_LT(d4flush(data), 0);
        EXPECT_EQ(e4index, hub.error_code);
        e4set(&hub, 0);
        d4blank(data);
        f4assign(d4field(data, "KEY"), "appended");
        f4assign_long(d4field(data, "NUM"), 1);
        EXPECT_LT(d4append(data), 0);
        EXPECT_EQ(e4index, hub.error_code);
        e4set(&hub, 0);
        EXPECT_EQ(3000, d4reccount(data));
        d4close(data);
        data = nullptr;
        e4set(&hub, 0);
        // The KEY tag agrees with the table, key for key; only NUM's damage
        // is reported.
        EXPECT_EQ((std::vector<int32_t>{0, 1, 0}), problems_found());
    }
}

// A full disk at each write of an append (after an append that went
// through, so that the record buffer stands on the last record stored), in
// shared and exclusive files, with and without the cache: the failure is
// reported, every record stored before it (its fields and its memo text)
// stays as it was, the count names no record that is not whole (with its
// memo text), and no tag keeps a key of a record past the count.
TEST_F(Faults, AFullDiskDuringAnAppendLeavesEveryStoredRecordAsItWas)
{
    static const FIELD4INFO fields[] = {
        {"KEY", 'C', 30, 0}, {"NUM", 'N', 8, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
    hub.memo_block_size = 64;
    DATA4* d = d4create(&hub, path("MB.DBF").c_str(), fields);
    ASSERT_NE(d, nullptr);
    for (int i = 1; i <= 300; i++)
    {
        d4blank(d);
        f4assign(d4field(d, "KEY"), ("key " + std::to_string(100000 + i * 3)).c_str());
        f4assign_long(d4field(d, "NUM"), i * 2);
        ASSERT_EQ(0, f4memo_assign(d4field(d, "NOTES"), ("notes of " + std::to_string(i)).c_str()));
        ASSERT_EQ(0, d4append(d));
    }
    ASSERT_EQ(0, d4close(d));
    ASSERT_EQ("",
              table_build::build_index(path("MB.DBF"), {{"KEY", "KEY", ""}, {"NUM", "NUM", ""}}));

    // Record n of F as stored: its fields and its memo text.
    const auto rows = [&](int32_t* count)
    {
        HUB4 h;
        d4init(&h);
        std::vector<std::string> out;
        DATA4* t = d4open(&h, path("F.DBF").c_str());
        *count = t == nullptr ? -1 : d4reccount(t);
        for (int32_t r = 1; t != nullptr && r <= *count; r++)
        {
            if (d4go(t, r) != 0) break;
            const char* text = f4memo_ptr(d4field(t, "NOTES"));
            out.push_back(std::string(t->record, t->record_width - 10) + "|" +
                          (text == nullptr ? "<unreadable>" : text));
        }
        e4set(&h, 0);
        if (t != nullptr) d4close(t);
        e4set(&h, 0);
        d4init_undo(&h);
        return out;
    };
    // The highest record number any tag of F holds; -1 when a tag cannot be walked.
    const auto highest_key = [&]
    {
        HUB4 h;
        d4init(&h);
        h.read_only = 1;
        int32_t highest = 0;
        DATA4* t = d4open(&h, path("F.DBF").c_str());
        if (t == nullptr) highest = -1;
        for (TAG4* tag = t == nullptr ? nullptr : d4tag_next(t, nullptr); tag != nullptr;
             tag = d4tag_next(t, tag))
        {
            if (t4top(tag) < 0) highest = -1;
            while (highest >= 0 && !t4eof(tag))
            {
                highest = std::max(highest, t4recno(tag));
                if (t4skip(tag, 1) != 1) break;
            }
            if (h.error_code < 0) highest = -1;
        }
        e4set(&h, 0);
        if (t != nullptr) d4close(t);
        e4set(&h, 0);
        d4init_undo(&h);
        return highest;
    };
    const auto copy = [&]
    {
        for (const char* ext : {".DBF", ".CDX", ".FPT"})
            std::filesystem::copy_file(path(std::string("MB") + ext), path(std::string("F") + ext),
                                       std::filesystem::copy_options::overwrite_existing);
    };
    const auto assign = [&](DATA4* t, int row)
    {
        d4blank(t);
        f4assign(d4field(t, "KEY"), row == 0 ? "key 100500" : "key 100200");
        f4assign_long(d4field(t, "NUM"), row == 0 ? 1001 : 401);
        return f4memo_assign(d4field(t, "NOTES"),
                             row == 0 ? "the first appended"
                                      : (std::string(300, 'x') + " the second").c_str());
    };

    // The table with both rows appended, as it should be without a fault.
    copy();
    data = d4open(&hub, path("F.DBF").c_str());
    ASSERT_NE(data, nullptr);
    for (int row = 0; row < 2; row++)
    {
        ASSERT_EQ(0, assign(data, row));
        ASSERT_EQ(0, d4append(data));
    }
    ASSERT_EQ(0, d4close(data));
    data = nullptr;
    int32_t whole_count = 0;
    const std::vector<std::string> whole = rows(&whole_count);
    ASSERT_EQ(302, whole_count);

    struct Mode
    {
        const char* name;
        bool exclusive;
        bool lock_all; // everything locked first, as the writing verbs of dbftool do
        bool cached;
    } modes[] = {{"shared", false, false, false},
                 {"shared, all locked", false, true, false},
                 {"shared, all locked, cached", false, true, true},
                 {"exclusive", true, false, false},
                 {"exclusive, cached", true, false, true}};
    for (const Mode& m : modes)
    {
        SCOPED_TRACE(m.name);
        for (int skip = 0;; skip++)
        {
            SCOPED_TRACE(skip);
            ASSERT_LT(skip, 100);
            copy();
            ASSERT_NO_FATAL_FAILURE(restart(m.cached ? cache4_test::cached : cache4_test::plain));
            hub.exclusive = m.exclusive ? 1 : 0;
            data = d4open(&hub, path("F.DBF").c_str());
            ASSERT_NE(data, nullptr) << last_text();
            if (m.lock_all)
            {
                ASSERT_EQ(0, d4lock_all(data));
            }
            ASSERT_EQ(0, assign(data, 0));
            ASSERT_EQ(0, d4append(data)) << last_text();
            ASSERT_EQ(0, d4flush(data)) << last_text();
            ASSERT_EQ(0, assign(data, 1));
            dos4fault_set(dos4fault_write, skip, dos4disk_full, -1);
            const int16_t appended = d4append(data);
            e4set(&hub, 0);
            const int16_t closed = d4close(data);
            data = nullptr;
            e4set(&hub, 0);
            const int32_t hit = dos4fault_hits(dos4fault_write);
            dos4fault_clear();

            int32_t count = 0;
            const std::vector<std::string> after = rows(&count);
            const int32_t highest = highest_key();
            const int32_t problems = check();
            if (hit == 0)
            {
                EXPECT_EQ(0, appended);
                EXPECT_EQ(0, closed);
                EXPECT_EQ(whole, after);
                break;
            }
            EXPECT_TRUE(appended < 0 || closed < 0) << appended << " " << closed;
            ASSERT_TRUE(count == 301 || count == 302) << count;
            for (int32_t r = 1; r <= count; r++)
                ASSERT_EQ(whole[static_cast<size_t>(r - 1)], after[static_cast<size_t>(r - 1)])
                    << "record " << r << " of " << count;
            if (count == 302)
            {
                EXPECT_EQ(0, appended);
            }
            // The tags hold no key of a record past the count. Held back by
            // the cache (exclusive), the index may reach the disk when the
            // table's last records did not: the check then reports the keys
            // past the count (a reindex mends them).
            EXPECT_GE(problems, 0);
            if (m.exclusive && m.cached)
                EXPECT_TRUE(highest <= count || problems > 0) << highest << " " << count;
            else
                EXPECT_LE(highest, count);
        }
    }
}

// A whole record past the header's count (an append killed between its
// record and its count): the check reports it, and a reindex cuts it, so that
// table, count and tags agree again.
TEST_F(Faults, ARecordPastTheCountIsReportedAndCutByAReindex)
{
    for (const char* f : {"PEOPLE.DBF", "PEOPLE.CDX", "PEOPLE.FPT"})
        std::filesystem::copy_file(test_support::peer_fixture(f), path(f));
    std::string dbf = test_support::read_file(path("PEOPLE.DBF"));
    const std::string as_it_was = dbf;
    const size_t header = static_cast<uint8_t>(dbf[8]) | (static_cast<uint8_t>(dbf[9]) << 8);
    ASSERT_EQ('\x1A', dbf.back());
    dbf.pop_back();
    dbf += dbf.substr(header, 70) + "\x1A";
    test_support::write_file(path("PEOPLE.DBF"), dbf);

    test_support::run_outcome r = test_support::run(DBFTOOL, {"check", "PEOPLE.DBF"}, dir.path);
    EXPECT_EQ(1, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("table: 1 problem: 1 whole record past the header's count of 3000"))
        << r.out;
    r = test_support::run(DBFTOOL, {"reindex", "PEOPLE.DBF"}, dir.path);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    r = test_support::run(DBFTOOL, {"check", "PEOPLE.DBF"}, dir.path);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    const std::string after = test_support::read_file(path("PEOPLE.DBF"));
    ASSERT_EQ(as_it_was.size(), after.size());
    EXPECT_EQ(as_it_was.substr(32), after.substr(32)); // all but the header's date
}

// A key expression with control bytes (an escape sequence, a bell) is shown
// escaped in dbftool's messages, never sent to the terminal as it is.
TEST_F(Faults, ControlBytesOfAnExpressionAreShownEscaped)
{
    std::filesystem::copy_file(test_support::peer_fixture("SMALL.DBF"), path("SMALL.DBF"));
    std::filesystem::copy_file(test_support::peer_fixture("SMALL.CDX"), path("SMALL.CDX"));
    const test_support::run_outcome r =
        test_support::run(DBFTOOL, {"eval", "NAME+\x1B[31mX\x07+", "SMALL.DBF"}, dir.path);
    EXPECT_NE(0, r.exit_code);
    EXPECT_EQ(std::string::npos, r.err.find('\x1B')) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find('\x07')) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("NAME+\\x1B[31mX\\x07+")) << r.err;
}

} // namespace
