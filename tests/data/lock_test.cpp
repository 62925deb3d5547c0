// The lock protocol: where each lock byte lies in both layouts (checked from
// another open file description, as another program would see it), which
// operation takes and gives back which lock, and two programs sharing one
// table through the helper program lock_helper.
#include "data_test.h"
#include "tests/support/peer4.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace
{

using namespace data_test;

// Whether another open file description sees a lock on the byte.
bool locked_elsewhere(const std::string& file, off_t offset)
{
    const int fd = open(file.c_str(), O_RDWR);
    if (fd < 0) return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = offset;
    probe.l_len = 1;
    const bool locked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return locked;
}

// The helper program lock_helper, driven line by line; with `cached` it runs
// with the cache started, as this side does.
struct Peer : test_support::peer_program
{
    bool start(const std::string& table, bool cached)
    {
        return peer_program::start(LOCK_HELPER, {table, cached ? "cached" : "plain"});
    }
};

class D4lock : public DataCacheTest
{
  protected:
    // Header length 98 and record width 20, with or without an index flag.
    std::string table(const std::string& name, uint8_t index_flag = 0)
    {
        Bytes b = table_image({{"NAME", 'C', 10, 0}, {"CITY", 'C', 9, 0}},
                              {" one", " two", " three"}, 0x03, index_flag);
        b.insert(b.begin() + 97, 0x00);
        put16(b, 8, 98);
        hub.auto_open = 0;
        return put(name, b);
    }
};

TEST_P(D4lock, BytesSitWhereTheProtocolSays)
{
    struct Case
    {
        uint8_t index_flag;
        off_t record1, record2;
    } cases[] = {{0, 1073741922, 1073741942}, {1, 2147483645, 2147483644}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.index_flag));
        const std::string file = table("L.DBF", c.index_flag);
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(d4lock(data, 1), 0);
        EXPECT_TRUE(locked_elsewhere(file, c.record1));
        EXPECT_FALSE(locked_elsewhere(file, c.record1 - 1));
        EXPECT_FALSE(locked_elsewhere(file, c.record1 + 1));
        ASSERT_EQ(d4lock(data, 2), 0); // replaces the lock on record 1
        EXPECT_TRUE(locked_elsewhere(file, c.record2));
        EXPECT_FALSE(locked_elsewhere(file, c.record1));
        EXPECT_EQ(d4lock_test(data, 1), 0);
        EXPECT_EQ(d4lock_test(data, 2), 1);

        ASSERT_EQ(d4lock_append(data), 0); // gives back the record locks
        EXPECT_TRUE(locked_elsewhere(file, 2147483646));
        EXPECT_FALSE(locked_elsewhere(file, c.record2));
        ASSERT_EQ(d4unlock(data), 0);
        EXPECT_FALSE(locked_elsewhere(file, 2147483646));

        ASSERT_EQ(d4lock_file(data), 0);
        for (off_t at : {0x40000000L, 0x7FFFFFFEL, c.record1})
            EXPECT_TRUE(locked_elsewhere(file, at)) << at;
        for (off_t at : {0x3FFFFFFFL, 0x7FFFFFFFL})
            EXPECT_FALSE(locked_elsewhere(file, at)) << at;
        ASSERT_EQ(d4unlock(data), 0);
        EXPECT_FALSE(locked_elsewhere(file, 0x40000000L));
        EXPECT_EQ(d4close(data), 0);
    }
}

TEST_P(D4lock, GroupHoldsEveryRecordUntilReleased)
{
    const std::string file = table("G.DBF");
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    const int32_t recnos[] = {1, 2, 3};
    ASSERT_EQ(d4lock_group(data, recnos, 3), 0);
    EXPECT_EQ(data->lock_count, 3);
    for (int32_t r : recnos)
    {
        EXPECT_EQ(d4lock_test(data, r), 1);
        EXPECT_TRUE(locked_elsewhere(file, 1073741922 + 20 * (r - 1)));
    }
    // Moving onto a locked record keeps the locks; onto another gives them back.
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(data->lock_count, 3);
    EXPECT_EQ(data->old_recno, 2);
    EXPECT_EQ(data->old_locked, 1);
    hub.go_error = 0;
    EXPECT_EQ(d4go(data, 9), r4no_record);
    EXPECT_EQ(data->lock_count, 0);
    EXPECT_FALSE(locked_elsewhere(file, 1073741922));
    const int32_t bad[] = {1, 0};
    EXPECT_EQ(d4lock_group(data, bad, 2), -1);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4lock, FileLockOrExclusiveUseCountsAsEveryLock)
{
    const std::string file = table("F.DBF");
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4lock_file(data), 0);
    for (int32_t r : {1, 2, 3, 1000})
        EXPECT_EQ(d4lock_test(data, r), 1);
    EXPECT_EQ(d4lock_test_append(data), 1);
    const int32_t recnos[] = {1, 2};
    EXPECT_EQ(d4lock_group(data, recnos, 2), 0);
    EXPECT_EQ(d4lock(data, 2), 0);
    EXPECT_EQ(data->lock_count, 0);
    ASSERT_EQ(d4go(data, 3), 0); // a file lock is never given back by moving
    EXPECT_EQ(d4lock_test_file(data), 1);
    EXPECT_EQ(d4unlock(data), 0);
    EXPECT_EQ(d4lock_test_file(data), 0);
    // Without index and memo files locking everything is the file lock.
    EXPECT_EQ(d4lock_test_index(data), 1);
    EXPECT_EQ(d4lock_index(data), 0);
    ASSERT_EQ(d4lock_all(data), 0);
    EXPECT_EQ(d4lock_test_file(data), 1);
    EXPECT_TRUE(locked_elsewhere(file, 0x40000000L));
    EXPECT_EQ(d4unlock(data), 0);
    EXPECT_EQ(d4close(data), 0);

    hub.exclusive = 1;
    data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4lock_test(data, 2), 1);
    EXPECT_EQ(d4lock_test_file(data), 1);
    EXPECT_EQ(d4lock(data, 2), 0);
    EXPECT_EQ(d4lock_file(data), 0);
    EXPECT_FALSE(locked_elsewhere(file, 1073741942));
    EXPECT_FALSE(locked_elsewhere(file, 0x40000000L));
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4lock, ReadLockLocksEachRecordReached)
{
    const std::string file = table("R.DBF");
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    hub.read_lock = 1;
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(d4lock_test(data, 2), 1);
    EXPECT_TRUE(locked_elsewhere(file, 1073741942));
    ASSERT_EQ(d4go(data, 3), 0);
    EXPECT_EQ(d4lock_test(data, 2), 0);
    EXPECT_EQ(d4lock_test(data, 3), 1);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_FALSE(locked_elsewhere(file, 1073741962));
}

class D4shared : public D4lock
{
  protected:
    Peer peer;
    std::string file;
    DATA4* data = nullptr;

    void open_both(uint8_t index_flag = 0)
    {
        file = table("S.DBF", index_flag);
        ASSERT_TRUE(peer.start(file, GetParam().started));
        hub.lock_attempts = 1;
        data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);
    }

    void TearDown() override
    {
        if (data != nullptr) d4close(data);
        D4lock::TearDown();
    }
};

TEST_P(D4lock, LocksConflictBetweenPrograms)
{
    for (uint8_t index_flag : {0, 1})
    {
        SCOPED_TRACE(int(index_flag));
        const std::string file = table("S.DBF", index_flag);
        Peer peer;
        ASSERT_TRUE(peer.start(file, GetParam().started));
        hub.lock_attempts = 1;
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);

        ASSERT_EQ(peer.ask("lock 1"), "0");
        EXPECT_EQ(d4lock(data, 1), 50);
        EXPECT_EQ(d4lock_file(data), 50); // the file range covers record 1's byte
        EXPECT_EQ(d4lock(data, 2), 0);
        EXPECT_EQ(d4lock_append(data), 0);
        EXPECT_EQ(peer.ask("append"), "50");
        ASSERT_EQ(d4unlock(data), 0);
        EXPECT_EQ(peer.ask("append"), "0");
        EXPECT_EQ(d4lock_append(data), 50);
        EXPECT_EQ(peer.ask("unlock"), "0");

        ASSERT_EQ(d4lock_file(data), 0);
        EXPECT_EQ(peer.ask("lock 3"), "50");
        EXPECT_EQ(peer.ask("append"), "50");
        EXPECT_EQ(peer.ask("file"), "50");
        ASSERT_EQ(d4unlock(data), 0);
        EXPECT_EQ(peer.ask("lock 3"), "0");
        EXPECT_EQ(d4close(data), 0);
    }
}

TEST_P(D4shared, GroupLockGivesUpAfterItsRoundsAndHoldsNothing)
{
    open_both();
    ASSERT_EQ(peer.ask("lock 3"), "0");
    hub.lock_attempts = 2;
    const int32_t recnos[] = {1, 2, 3};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d4lock_group(data, recnos, 3), 50);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Two waits for the next whole second: three rounds. The second wait is
    // a full second of time(), whose coarse clock flips up to a tick late,
    // and not always equally late: measured here it may come out a few
    // milliseconds short.
    EXPECT_GT(waited, 0.9);
    EXPECT_LT(waited, 4.0);
    EXPECT_EQ(hub.lock_attempts, 2);
    EXPECT_EQ(data->lock_count, 0);
    EXPECT_FALSE(locked_elsewhere(file, 1073741922));
    EXPECT_FALSE(locked_elsewhere(file, 1073741942));
}

TEST_P(D4shared, UnlimitedAttemptsWaitForTheOtherProgram)
{
    open_both();
    std::fprintf(peer.to, "lock_for 1 2\n");
    std::fflush(peer.to);
    ASSERT_EQ(peer.answer(), "0");
    hub.lock_attempts = -1;
    EXPECT_EQ(d4lock(data, 1), 0);
    EXPECT_EQ(peer.answer(), "0"); // the peer let go before we got it
}

TEST_P(D4shared, RecordsWrittenByOneAreReadByTheOther)
{
    // Reads without a lock see the other's writes only when they reach the
    // disk: a shared file registered with a running cache is read from its
    // blocks until a lock refreshes them (the cached case is in
    // tests/cache/shared_test.cpp).
    if (GetParam().started) GTEST_SKIP() << "unlocked reads of a cached shared file may be stale";
    open_both();
    ASSERT_EQ(peer.ask("write 2 HELLO"), "0");
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(text(d4field(data, "NAME")), "HELLO     ");

    ASSERT_EQ(d4go(data, 3), 0);
    f4assign(d4field(data, "NAME"), "WORLD");
    ASSERT_EQ(d4flush(data), 0);
    EXPECT_EQ(peer.ask("read 3"), "WORLD");
    EXPECT_EQ(peer.ask("write 3 X"), "50"); // we still hold record 3
    ASSERT_EQ(d4unlock(data), 0);
    EXPECT_EQ(peer.ask("write 3 X"), "0");

    d4blank(data);
    f4assign(d4field(data, "NAME"), "FOURTH");
    ASSERT_EQ(d4append(data), 0);
    EXPECT_EQ(peer.ask("count"), "4");
    EXPECT_EQ(peer.ask("read 4"), "FOURTH");
    EXPECT_EQ(peer.ask("add FIFTH"), "0");
    EXPECT_EQ(d4reccount(data), 5);
    ASSERT_EQ(d4go(data, 5), 0);
    EXPECT_EQ(text(d4field(data, "NAME")), "FIFTH     ");
    ASSERT_EQ(d4go(data, 3), 0);
    EXPECT_EQ(text(d4field(data, "NAME")), "X         ");
}

// A record that cannot be written because another program holds its lock
// stays in the buffer, still changed; the buffer does not move.
TEST_P(D4shared, RecordLockedElsewhereStaysPending)
{
    open_both();
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(peer.ask("lock 1"), "0");
    f4assign(d4field(data, "NAME"), "MINE");
    EXPECT_EQ(d4go(data, 2), 50);
    EXPECT_EQ(d4recno(data), 1);
    EXPECT_EQ(d4changed(data, -1), 1);
    EXPECT_EQ(text(d4field(data, "NAME")), "MINE      ");
    EXPECT_EQ(d4flush(data), 50);
    EXPECT_EQ(peer.ask("unlock"), "0");
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(peer.ask("read 1"), "MINE");

    ASSERT_EQ(peer.ask("lock 2"), "0");
    f4assign(d4field(data, "NAME"), "LOST");
    EXPECT_EQ(d4close(data), 50);
    data = nullptr;
    EXPECT_EQ(peer.ask("read 2"), "two");
}

TEST_P(D4shared, ReadingInRecordOrderSeesWhatTheLockRulesPromise)
{
    // A walk in record order reads ahead; what it answers is what reading
    // one record at a time answers: another program's append is seen, a
    // record read under its lock is the disk's, and this table's own writes
    // are read back. (The cache reads ahead itself, and its header block may
    // keep the old count: RecordsWrittenByOneAreReadByTheOther.)
    if (GetParam().started) GTEST_SKIP() << "unlocked reads of a cached shared file may be stale";
    open_both();
    FIELD4* name = d4field(data, "NAME");
    ASSERT_EQ(d4top(data), 0);
    ASSERT_EQ(d4skip(data, 1), 0); // record 2: records 2 and 3 read ahead
    EXPECT_EQ(text(name), "two       ");
    EXPECT_EQ(peer.ask("add FOURTH"), "0"); // past the read-ahead's end
    ASSERT_EQ(d4skip(data, 1), 0);
    EXPECT_EQ(text(name), "three     ");
    ASSERT_EQ(d4skip(data, 1), 0);
    EXPECT_EQ(text(name), "FOURTH    ");
    EXPECT_EQ(d4skip(data, 1), r4eof);

    ASSERT_EQ(d4top(data), 0);
    ASSERT_EQ(d4skip(data, 1), 0); // records 2 to 4 read ahead
    EXPECT_EQ(peer.ask("write 3 PEER"), "0");
    EXPECT_EQ(peer.ask("unlock"), "0");
    hub.read_lock = 1;
    ASSERT_EQ(d4skip(data, 1), 0); // record 3 read under its lock
    EXPECT_EQ(text(name), "PEER      ");
    f4assign(name, "MINE");
    hub.read_lock = 0;
    ASSERT_EQ(d4skip(data, 1), 0); // writes record 3, reads record 4
    ASSERT_EQ(d4unlock(data), 0);
    ASSERT_EQ(d4go(data, 2), 0);
    ASSERT_EQ(d4skip(data, 1), 0);
    EXPECT_EQ(text(name), "MINE      ");
    EXPECT_EQ(peer.ask("read 3"), "MINE");
}

TEST_P(D4shared, ARecordNotYetReadIsReadUnderTheLocksThatKeptOthersFromIt)
{
    // d4go stands on a record without reading it; the record is read when it
    // is first needed, with the locks held then. A lock that kept other
    // programs from it is not given up before it is read: the buffer holds
    // what the move would have read.
    open_both();
    FIELD4* name = d4field(data, "NAME");
    ASSERT_EQ(d4reccount(data), 3);
    ASSERT_EQ(d4lock_file(data), 0);
    ASSERT_EQ(d4go(data, 2), 0);
    ASSERT_EQ(data->record_unread, 1) << "the move read the record";
    ASSERT_EQ(d4unlock(data), 0);
    EXPECT_EQ(peer.ask("write 2 LATER"), "0");
    EXPECT_EQ(peer.ask("unlock"), "0");
    EXPECT_EQ(text(name), "two       ");

    // A record lock taken after the move: the record is read under it, from
    // the disk, and a change is written over what it read.
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(data->record_unread, 1);
    EXPECT_EQ(peer.ask("write 1 PEER"), "0");
    EXPECT_EQ(peer.ask("unlock"), "0");
    ASSERT_EQ(d4lock(data, 1), 0);
    ASSERT_EQ(d4lock_record(data, 3), 0); // gives up record 1's lock: read first
    EXPECT_EQ(peer.ask("write 1 LAST"), "0");
    EXPECT_EQ(peer.ask("unlock"), "0");
    EXPECT_EQ(text(name), "PEER      ");
    EXPECT_EQ(hub.error_code, 0);
}

TEST_P(D4shared, ARecordGoneBeforeItIsReadIsReported)
{
    // The file cut by another program after the move and before the read:
    // the read reports it (the move had answered that the record was there).
    if (GetParam().started) GTEST_SKIP() << "the cache may still hold the record cut off";
    open_both();
    FIELD4* name = d4field(data, "NAME");
    ASSERT_EQ(d4reccount(data), 3);
    ASSERT_EQ(d4go(data, 3), 0);
    ASSERT_EQ(data->record_unread, 1);
    std::filesystem::resize_file(file, 98 + 2 * 20);
    EXPECT_EQ(text(name), "          ");
    EXPECT_EQ(hub.error_code, e4read);
    EXPECT_EQ(d4recno(data), -1);
    e4set(&hub, 0);
    EXPECT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(text(name), "two       ");
}

CACHE4_MODES(D4lock);
CACHE4_MODES(D4shared);

} // namespace
