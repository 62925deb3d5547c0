// The index lock taken shared by readers and exclusive by writers; walks in
// a tag's order while another program (index_writer churn) appends records,
// changes their keys and deletes and recalls them. Under the index lock, taken shared
// (d4lock_index_read, and `dbftool dump --tag`, which takes it for its walk), every walk meets each
// record that has a key in the tag exactly once, in key order, and the record read agrees with the
// key it is listed under: its key evaluated again, and its filter.
#include "tests/index/index_test.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace
{

using namespace index_test;

// A table of 300 records with the tags AMT (filtered: .NOT. DELETED()), DAY
// and ID (unique).
class Locks : public IndexTest
{
  protected:
    std::string table;

    void SetUp() override
    {
        IndexTest::SetUp();
        table = path("W.DBF");
        ASSERT_EQ(0, finish(start({INDEX_WRITER, "make", table, "300"})));
    }

    // The table opened in a context of its own (its own handles, so its locks
    // meet the others'), taking each lock at one attempt (lock_attempts 0).
    DATA4* open_in(HUB4& hub, bool read_only)
    {
        d4init(&hub);
        hub.read_only = read_only ? 1 : 0;
        hub.lock_attempts = 0;
        return d4open(&hub, table.c_str());
    }
};

// The shared index lock against the exclusive one, between three programs:
// two readers (one opened read-only, whose d4lock_index is the shared lock)
// and a writer.
TEST_F(Locks, SharedIndexLocksAdmitEachOtherAndHoldKeyChangesOff)
{
    HUB4 ha, hb, hw;
    DATA4* a = open_in(ha, true);
    DATA4* b = open_in(hb, false);
    DATA4* w = open_in(hw, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(w, nullptr);

    ASSERT_EQ(d4lock_index(a), 0);
    EXPECT_EQ(d4lock_test_index(a), 1);
    ASSERT_EQ(d4lock_index_read(b), 0);
    EXPECT_EQ(d4lock_test_index(b), 0); // shared: b may not change the index
    EXPECT_EQ(d4lock_test_index_read(b), 1);
    EXPECT_EQ(d4lock_index(w), r4locked);
    EXPECT_EQ(d4lock_test_index_read(w), 0);

    // A key change waits for the readers (refused here, after one attempt,
    // with the record and every tag as they were); a change of a field no
    // key is made of needs the record's lock only.
    ASSERT_EQ(d4go(w, 7), 0);
    const std::string name = f4str(d4field(w, "NAME"));
    f4assign(d4field(w, "ID"), "X7");
    EXPECT_EQ(d4write(w, 7), r4locked);
    d4changed(w, 0); // the refused change is given up
    d4tag_select(w, d4tag(w, "ID"));
    EXPECT_NE(d4seek(w, "X7"), 0);
    ASSERT_EQ(d4go(w, 7), 0);
    f4assign(d4field(w, "NAME"), "renamed");
    EXPECT_EQ(d4write(w, 7), 0);
    EXPECT_EQ(d4unlock(w), 0);

    // The last reader gone, the writer gets in, and keeps readers out.
    EXPECT_EQ(d4unlock_index(a), 0);
    EXPECT_EQ(d4lock_index(w), r4locked);
    EXPECT_EQ(d4unlock_index(b), 0);
    ASSERT_EQ(d4lock_index(w), 0);
    EXPECT_EQ(d4lock_index_read(a), r4locked);
    EXPECT_EQ(d4lock_index_read(b), r4locked);
    EXPECT_EQ(d4unlock_index(w), 0);

    // A shared lock made exclusive: at once when nobody else shares it; with
    // another reader in, refused with nothing held (two readers waiting for
    // each other under their shared locks would wait for ever).
    ASSERT_EQ(d4lock_index_read(w), 0);
    ASSERT_EQ(d4lock_index_read(b), 0);
    EXPECT_EQ(d4lock_index(w), r4locked);
    EXPECT_EQ(d4lock_test_index_read(w), 0);
    EXPECT_EQ(d4unlock_index(b), 0);
    ASSERT_EQ(d4lock_index_read(w), 0);
    ASSERT_EQ(d4lock_index(w), 0);
    EXPECT_EQ(d4lock_test_index(w), 1);
    EXPECT_EQ(d4lock_index_read(a), r4locked);

    // The key change lands under it and is seen by the readers afterwards.
    ASSERT_EQ(d4go(w, 7), 0);
    f4assign(d4field(w, "ID"), "X7");
    EXPECT_EQ(d4write(w, 7), 0);
    EXPECT_EQ(d4unlock(w), 0);
    ASSERT_EQ(d4lock_index_read(a), 0);
    d4tag_select(a, d4tag(a, "ID"));
    ASSERT_EQ(d4seek(a, "X7"), 0);
    EXPECT_EQ(d4recno(a), 7);
    EXPECT_STREQ(f4str(d4field(a, "NAME")), "renamed     ");
    EXPECT_NE(name, "renamed     ");

    for (DATA4* d : {a, b, w})
        EXPECT_EQ(d4close(d), 0);
    for (HUB4* h : {&ha, &hb, &hw})
        d4init_undo(h);
}

// And a writer changing it until the test stops it.
class Walks : public Locks
{
  protected:
    pid_t writer = -1;

    void SetUp() override
    {
        Locks::SetUp();
        writer = start({INDEX_WRITER, "churn", table, "1", "5", "1000", path("STOP")});
        ASSERT_GT(writer, 0);
    }

    void TearDown() override
    {
        if (writer > 0) stop_writer();
        Locks::TearDown();
    }

    int stop_writer()
    {
        test_support::write_file(path("STOP"), "");
        const int status = finish(writer);
        writer = -1;
        return status;
    }
};

// One walk of the tag under the shared index lock; what is wrong with it, or
// nothing. `records` gets the table's record count.
std::string walk_once(DATA4* data, TAG4* tag, int32_t& records)
{
    if (d4lock_index_read(data) != 0) return "no index lock";
    std::vector<int32_t> met;
    std::string last_key;
    std::string problem;
    d4tag_select(data, tag);
    int16_t rc = d4top(data);
    for (; rc == 0 && problem.empty(); rc = d4skip(data, 1))
    {
        const int32_t r = d4recno(data);
        uint8_t* key = nullptr;
        if (t4expr_key(tag, &key) < 0) return "key not evaluated";
        const std::string now(reinterpret_cast<char*>(key), t4key_len(tag));
        const uint8_t* entry = t4key(tag);
        if (entry == nullptr || std::memcmp(entry, key, t4key_len(tag)) != 0)
            problem = "record " + std::to_string(r) + " read with another key than listed";
        else if (tag->filter != nullptr && expr4true(tag->filter) != 1)
            problem = "record " + std::to_string(r) + " listed but outside the filter";
        else if (!met.empty() && (now < last_key || (now == last_key && r <= met.back())))
            problem = "record " + std::to_string(r) + " out of order";
        met.push_back(r);
        last_key = now;
    }
    if (rc != r4eof && problem.empty()) problem = "walk ended with " + std::to_string(rc);
    // Still under the lock: the records the tag must hold, read one by one.
    records = d4reccount(data);
    d4tag_select(data, nullptr);
    std::set<int32_t> wanted;
    for (int32_t r = 1; r <= records && problem.empty(); r++)
    {
        if (d4go(data, r) != 0) return "record " + std::to_string(r) + " not read";
        if (tag->filter == nullptr || expr4true(tag->filter) == 1) wanted.insert(r);
    }
    if (d4unlock_index(data) != 0 && problem.empty()) problem = "unlock failed";
    const std::set<int32_t> distinct(met.begin(), met.end());
    if (problem.empty() && distinct.size() != met.size()) problem = "a record met twice";
    if (problem.empty() && distinct != wanted)
        problem = std::to_string(met.size()) + " records met, " + std::to_string(wanted.size()) +
                  " with a key in the tag";
    return problem;
}

// Opened for reading only (the lock shared on a read-only handle) and for
// writing (shared by d4lock_index_read), walks of each tag by turns.
TEST_F(Walks, UnderTheSharedIndexLockEveryWalkMeetsEachRecordOnceInKeyOrder)
{
    for (const int read_only : {1, 0})
    {
        SCOPED_TRACE(read_only ? "read-only" : "read-write");
        HUB4 reader;
        d4init(&reader);
        reader.read_only = static_cast<int16_t>(read_only);
        reader.lock_pause = 1000;
        DATA4* w = d4open(&reader, table.c_str());
        ASSERT_NE(w, nullptr);
        // Walks with pauses between them, until the writer has appended 30
        // records.
        int32_t first = 0, last = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int walk = 0; walk < 60 || last < first + 30; walk++)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the writer stood still";
            usleep(2000);
            TAG4* tag = d4tag(w, walk % 3 == 0 ? "AMT" : walk % 3 == 1 ? "DAY" : "ID");
            ASSERT_NE(tag, nullptr);
            int32_t records = 0;
            const std::string problem = walk_once(w, tag, records);
            ASSERT_EQ(problem, "") << "walk " << walk << " of " << tag->alias;
            if (walk == 0) first = records;
            last = records;
        }
        EXPECT_EQ(d4close(w), 0);
        d4init_undo(&reader);
    }
    EXPECT_EQ(stop_writer(), 0);
    EXPECT_EQ(0, test_support::run(DBFTOOL, {"check", "W"}, dir.path).exit_code);
}

// The dump's rows: record number, deletion mark, and the field `column` (by
// header name). False when the output is not that.
bool dumped(const std::string& csv, const std::string& column,
            std::vector<std::tuple<int32_t, bool, std::string>>& rows)
{
    std::istringstream in(csv);
    std::string line;
    if (!std::getline(in, line)) return false;
    std::vector<std::string> names;
    std::stringstream header(line);
    for (std::string name; std::getline(header, name, ',');)
        names.push_back(name);
    size_t at = 0;
    while (at < names.size() && names[at] != column)
        at++;
    if (at == names.size() || names[0] != "_recno") return false;
    while (std::getline(in, line))
    {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        if (cells.size() <= at) cells.resize(at + 1);
        rows.emplace_back(std::atoi(cells[0].c_str()), cells[1] == "*", cells[at]);
    }
    return true;
}

// dbftool dump --tag: each record once, in the order of the values shown;
// DAY (no filter) lists every record of the table, AMT (.NOT. DELETED())
// none that shows deleted.
TEST_F(Walks, DumpInTagOrderListsEachRecordOnceInTheOrderOfItsValues)
{
    // Until the writer has appended 30 records between the first and the
    // last dump by DAY, which lists them all.
    int32_t first = 0, last = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int dump = 0; dump < 30 || last < first + 30; dump++)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the writer stood still";
        const bool by_day = dump % 2 == 0;
        const char* tag = by_day ? "DAY" : "AMT";
        SCOPED_TRACE(std::string("dump ") + std::to_string(dump) + " --tag " + tag);
        const test_support::run_outcome r = test_support::run(
            DBFTOOL, {"dump", "W", "--tag", tag, "--format", "csv", "--iso-dates"}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::tuple<int32_t, bool, std::string>> rows;
        ASSERT_TRUE(dumped(r.out, tag, rows)) << r.out.substr(0, 200);
        ASSERT_GT(rows.size(), 100u);
        std::set<int32_t> seen;
        for (size_t i = 0; i < rows.size(); i++)
        {
            const auto& [recno, deleted, value] = rows[i];
            ASSERT_TRUE(seen.insert(recno).second) << "record " << recno << " listed twice";
            if (!by_day)
            {
                ASSERT_FALSE(deleted) << "record " << recno;
            }
            if (i == 0) continue;
            const auto& [before_recno, before_deleted, before] = rows[i - 1];
            // Dates as YYYY-MM-DD (blank first) order as texts; amounts as numbers.
            const int order = by_day ? before.compare(value)
                                     : (std::atof(before.c_str()) < std::atof(value.c_str())   ? -1
                                        : std::atof(before.c_str()) > std::atof(value.c_str()) ? 1
                                                                                               : 0);
            ASSERT_TRUE(order < 0 || (order == 0 && before_recno < recno))
                << "record " << recno << " (" << value << ") after " << before_recno << " ("
                << before << ")";
        }
        if (!by_day) continue;
        ASSERT_EQ(*seen.rbegin(), static_cast<int32_t>(seen.size())) << "a record left out";
        if (first == 0) first = *seen.rbegin();
        last = *seen.rbegin();
    }
    EXPECT_EQ(stop_writer(), 0);
}

} // namespace
