// Programs sharing a table, each with its cache running and the shared table
// registered with it: what one writes under a lock the other sees once it
// holds the lock (record lock, whole-file lock, append lock), and four
// programs adding to one counter under locks lose no update.
#include "cache_test.h"
#include "tests/support/cache4_settings.h"
#include "tests/support/peer4.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace
{

using namespace cache_test;

class CacheShared : public CacheTest
{
  protected:
    // A table NAME C10, COUNT N10 with `records` records, made without the cache.
    std::string table(const std::string& file_name, int records)
    {
        const FIELD4INFO fields[] = {
            {"NAME", 'C', 10, 0}, {"COUNT", 'N', 10, 0}, {nullptr, 0, 0, 0}};
        const std::string name = path(file_name);
        DATA4* data = d4create(&hub, name.c_str(), fields);
        EXPECT_NE(data, nullptr);
        if (data == nullptr) return name;
        for (int i = 1; i <= records; i++)
        {
            d4blank(data);
            f4assign(d4field(data, "NAME"), ("R" + std::to_string(i)).c_str());
            f4assign_long(d4field(data, "COUNT"), 0);
            EXPECT_EQ(d4append(data), 0);
        }
        EXPECT_EQ(d4close(data), 0);
        return name;
    }

    // This side's cache: the tests' cached settings, the table registered.
    DATA4* open_cached(const std::string& name)
    {
        EXPECT_EQ(cache4_test::apply(&hub, cache4_test::cached), 0);
        hub.lock_attempts = 1;
        DATA4* data = d4open(&hub, name.c_str());
        EXPECT_NE(data, nullptr);
        if (data != nullptr)
        {
            EXPECT_EQ(data->file.do_buffer, 1);
        }
        return data;
    }

    static std::string name_of(DATA4* data)
    {
        std::string s(f4ptr(d4field(data, "NAME")), 10);
        return s.erase(s.find_last_not_of(' ') + 1);
    }
};

TEST_F(CacheShared, WritesUnderLocksAreSeenOnceTheLockIsHeld)
{
    const std::string name = table("S.DBF", 3);
    DATA4* data = open_cached(name);
    ASSERT_NE(data, nullptr);
    test_support::peer_program peer;
    ASSERT_TRUE(peer.start(LOCK_HELPER, {name, "cached"}));
    // Both caches hold every record now.
    for (int32_t r = 1; r <= 3; r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        ASSERT_EQ(peer.ask("read " + std::to_string(r)), "R" + std::to_string(r));
    }

    // Record lock: the other's write is read from the disk once locked.
    ASSERT_EQ(peer.ask("write 2 PEER"), "0");
    ASSERT_EQ(peer.ask("unlock"), "0");
    ASSERT_EQ(d4lock(data, 2), 0);
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(name_of(data), "PEER");
    f4assign(d4field(data, "NAME"), "OURS");
    ASSERT_EQ(d4flush(data), 0);
    ASSERT_EQ(d4unlock(data), 0);
    ASSERT_EQ(peer.ask("lock 2"), "0");
    EXPECT_EQ(peer.ask("read 2"), "OURS");
    ASSERT_EQ(peer.ask("unlock"), "0");

    // Whole-file lock: it drops what the cache holds of the file.
    ASSERT_EQ(peer.ask("write 3 FILEPEER"), "0");
    ASSERT_EQ(peer.ask("unlock"), "0");
    ASSERT_EQ(d4lock_file(data), 0);
    ASSERT_EQ(d4go(data, 3), 0);
    EXPECT_EQ(name_of(data), "FILEPEER");
    ASSERT_EQ(d4unlock(data), 0);

    // Append lock: the record count is read from the disk, and the records
    // appended on either side are read by the other under a lock.
    ASSERT_EQ(peer.ask("add NEWPEER"), "0");
    ASSERT_EQ(d4lock_append(data), 0);
    EXPECT_EQ(d4reccount(data), 4);
    d4blank(data);
    f4assign(d4field(data, "NAME"), "MINE");
    ASSERT_EQ(d4append(data), 0);
    ASSERT_EQ(d4unlock(data), 0);
    // Without a lock the other's count may come from its cached header block;
    // its append lock reads the header from the disk.
    ASSERT_EQ(peer.ask("append"), "0");
    EXPECT_EQ(peer.ask("count"), "5");
    ASSERT_EQ(peer.ask("unlock"), "0");
    ASSERT_EQ(peer.ask("lock 5"), "0");
    EXPECT_EQ(peer.ask("read 5"), "MINE");
    ASSERT_EQ(peer.ask("unlock"), "0");
    ASSERT_EQ(d4lock(data, 4), 0);
    ASSERT_EQ(d4go(data, 4), 0);
    EXPECT_EQ(name_of(data), "NEWPEER");
    EXPECT_EQ(d4close(data), 0);
}

TEST_F(CacheShared, FourProgramsCountingUnderLocksLoseNoUpdate)
{
    constexpr int programs = 4;
    constexpr int steps = 10000;
    const std::string name = table("COUNTER.DBF", 1);
    std::vector<pid_t> pids;
    for (int i = 0; i < programs; i++)
    {
        const std::string tag = "P" + std::to_string(i);
        const std::string count = std::to_string(steps);
        const pid_t pid = fork();
        if (pid == 0)
        {
            execl(CACHE_PEER, CACHE_PEER, name.c_str(), count.c_str(), tag.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
    {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    DATA4* data = d4open(&hub, name.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4reccount(data), 1 + programs * steps / 1000);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(f4long(d4field(data, "COUNT")), programs * steps);
    // Each program's appends, in its own order, each whole.
    std::vector<int32_t> last(programs, 0);
    for (int32_t r = 2; r <= d4reccount(data); r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        const std::string tag = name_of(data);
        ASSERT_EQ(tag.size(), 2u) << "record " << r;
        const int who = tag[1] - '0';
        ASSERT_TRUE(tag[0] == 'P' && who >= 0 && who < programs) << tag;
        const int32_t step = f4long(d4field(data, "COUNT"));
        EXPECT_EQ(step, last[who] + 1000) << "record " << r;
        last[who] = step;
    }
    for (int32_t l : last)
        EXPECT_EQ(l, steps);
    EXPECT_EQ(d4close(data), 0);
}

} // namespace
