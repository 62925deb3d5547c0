// Several programs writing one table with its index at once (index_writer):
// four writers, each 10,000 random operations (appends, key changes,
// deletions and recalls) on a table with a unique character tag, a filtered
// numeric tag and a date tag, with a lock pause of a millisecond; a reader
// seeking records by their keys all the while. Afterwards no update is lost
// (every append is there once, every record's VERSION counts every change
// made to it), `dbftool check` passes, and the reader never met a record
// that does not match its key under the record's lock.
#include "tests/index/index_test.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{

using namespace index_test;

class Writers : public IndexTest
{
};

TEST_F(Writers, FourWritersAndAReaderKeepTheTableAndItsIndexTrue)
{
    constexpr int writers = 4;
    constexpr int operations = 10000;
    constexpr int initial = 500;
    const std::string table = path("MW.DBF");
    ASSERT_EQ(0, finish(start({INDEX_WRITER, "make", table, std::to_string(initial)})));

    const std::string stop = path("STOP");
    const pid_t reader = start({INDEX_WRITER, "read", table, stop, "99", path("reader.log")});
    ASSERT_GT(reader, 0);
    std::vector<pid_t> pids;
    for (int p = 1; p <= writers; p++)
        pids.push_back(
            start({INDEX_WRITER, "write", table, std::to_string(p), std::to_string(operations),
                   std::to_string(p * 7), "1000", path("writer" + std::to_string(p) + ".log")}));
    for (const pid_t pid : pids)
        EXPECT_EQ(0, finish(pid));
    test_support::write_file(stop, "");
    EXPECT_EQ(0, finish(reader));

    // What the writers did.
    std::set<std::string> appended;
    std::map<int32_t, int> changes;
    double slowest = 0;
    for (int p = 1; p <= writers; p++)
    {
        std::ifstream log(path("writer" + std::to_string(p) + ".log"));
        ASSERT_TRUE(log) << p;
        std::string kind;
        while (log >> kind)
        {
            if (kind == "A")
            {
                std::string id;
                log >> id;
                EXPECT_TRUE(appended.insert(id).second) << id;
            }
            else if (kind == "U")
            {
                int32_t recno;
                int n;
                log >> recno >> n;
                changes[recno] += n;
            }
            else
            {
                int ops;
                double seconds;
                log >> ops >> seconds;
                slowest = std::max(slowest, seconds);
            }
        }
    }
    std::ifstream reader_log(path("reader.log"));
    std::string first_line;
    std::getline(reader_log, first_line);
    const std::string faults((std::istreambuf_iterator<char>(reader_log)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ("", faults);
    std::printf("[ writers  ] %d x %d operations in %.2f s: %.0f operations/s; reader: %s\n",
                writers, operations, slowest, writers * operations / slowest, first_line.c_str());

    // No update lost.
    data = d4open(&hub, table.c_str());
    ASSERT_NE(data, nullptr) << last_text();
    ASSERT_EQ(static_cast<int32_t>(initial + appended.size()), d4reccount(data));
    std::set<std::string> ids;
    for (int32_t r = 1; r <= d4reccount(data); r++)
    {
        ASSERT_EQ(0, d4go(data, r));
        EXPECT_EQ(1 + changes[r], f4long(d4field(data, "VERSION"))) << "record " << r;
        std::string id = f4str(d4field(data, "ID"));
        while (!id.empty() && id.back() == ' ')
            id.pop_back();
        EXPECT_TRUE(ids.insert(id).second) << "ID " << id << " twice";
        if (r > initial)
        {
            const int owner = static_cast<int>(f4long(d4field(data, "OWNER")));
            EXPECT_GE(owner, 1);
        }
    }
    size_t found = 0;
    for (const std::string& id : appended)
        found += ids.count(id);
    // Appended IDs may have been changed since by key changes; every record
    // that still holds its first ID is there once.
    EXPECT_GT(found, appended.size() / 2);
    ASSERT_EQ(0, d4close(data));
    data = nullptr;

    const test_support::run_outcome check = test_support::run(DBFTOOL, {"check", "MW"}, dir.path);
    EXPECT_EQ(0, check.exit_code) << check.out << check.err;
    std::printf("%s", check.out.c_str());
}

} // namespace
