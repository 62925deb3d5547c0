// Writing records back: a changed buffer reaches the file when the buffer
// moves, is flushed or the table is closed, and only then; the header date
// is refreshed by a close after writing; failures leave the file as it was.
#include "data_test.h"

#include "platform/dosfile.h"

namespace
{

using namespace data_test;

class D4write : public DataCacheTest
{
  protected:
    std::string file;

    void SetUp() override
    {
        DataTest::SetUp();
        file = put("W.DBF", table_image({{"NAME", 'C', 4, 0}}, {" aaaa", " bbbb", " cccc"}));
    }

    void TearDown() override
    {
        // A fault set by a test is cleared before the base class tears down, so that it cannot
        // strike there or in a later test.
        dos4fault_clear();
        DataTest::TearDown();
    }

    // Reads the file itself instead of asking the table, so it shows what has reached the disk.
    // The header is 32 + 32 + 1 = 65 bytes and a record 1 + 4 = 5, so record 2 is bytes 70 to 74.
    std::string record_on_disk(int32_t r)
    {
        const Bytes b = read_file(file);
        return std::string(b.begin() + 65 + (r - 1) * 5, b.begin() + 65 + r * 5);
    }
};

TEST_P(D4write, ChangedRecordIsWrittenWhenTheBufferMoves)
{
    using Move = int16_t (*)(DATA4*);
    // Every entry is one way for a changed buffer to get written. The lambda only supplies the
    // record number that d4go needs on top of the table.
    const struct
    {
        const char* what;
        Move move;
    } moves[] = {
        {"go", [](DATA4* d) { return d4go(d, 3); }},
        {"top", d4top},
        {"bottom", d4bottom},
        {"go_eof", d4go_eof},
        {"flush", d4flush},
        {"update", d4update},
        {"close", d4close},
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE(m.what);
        // Each move starts from a fresh file, since the one before it has changed record 2.
        file = put("W.DBF", table_image({{"NAME", 'C', 4, 0}}, {" aaaa", " bbbb", " cccc"}));
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(d4go(data, 2), 0);
        f4assign(d4field(data, "NAME"), "XY");
        EXPECT_EQ(record_on_disk(2), " bbbb"); // not yet
        const int16_t rc = m.move(data);
        // Not compared with 0, because d4go_eof answers r4eof when it succeeds.
        EXPECT_GE(rc, 0);
        EXPECT_EQ(record_on_disk(2), " XY  ");
        // After d4close the table can no longer be asked, so only the file is checked for that
        // move.
        if (m.move != d4close)
        {
            EXPECT_EQ(d4changed(data, -1), 0);
            // Flush and update stay on the record and keep its lock, while the moves to another
            // position leave none.
            EXPECT_EQ(data->lock_count, m.move == d4flush || m.move == d4update ? 1 : 0);
            EXPECT_EQ(d4close(data), 0);
        }
        EXPECT_EQ(record_on_disk(1), " aaaa");
        EXPECT_EQ(record_on_disk(3), " cccc");
    }
}

TEST_P(D4write, CloseRefreshesTheDateOnlyAfterWriting)
{
    const Bytes before = read_file(file);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    // Reading alone must not touch the file: moving over two records and closing leaves each byte
    // as it was, the date included.
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), before);

    data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    d4delete(data);
    EXPECT_EQ(d4close(data), 0);
    const Bytes after = read_file(file);
    uint8_t today[3];
    u4yymmdd(today);
    EXPECT_EQ(after[0], 0x03);
    // Bytes 1 to 3 of the header hold the date, in the form u4yymmdd gives it.
    EXPECT_EQ(Bytes(after.begin() + 1, after.begin() + 4), Bytes(today, today + 3));
    EXPECT_EQ(Bytes(after.begin() + 4, after.end()).size(), before.size() - 4);
    EXPECT_EQ(record_on_disk(1), "*aaaa");
    EXPECT_EQ(get32(after, 4), 3u); // the count is left alone
}

TEST_P(D4write, WriteDataOutsideTheTableWritesNothing)
{
    const Bytes before = read_file(file);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    // d4write_data takes record 0 or a null table as nothing to do and answers 0, while d4write
    // refuses record 0 with -1.
    EXPECT_EQ(d4write_data(data, 0), 0);
    EXPECT_EQ(d4write_data(nullptr, 1), 0);
    EXPECT_EQ(d4write(data, 0), -1);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), before);
}

// A record number whose position passes 32-bit file offsets would wrap onto
// another record: it is refused and nothing is written.
TEST_P(D4write, RecordBeyondFilePositionsIsNeverWritten)
{
    const Bytes before = read_file(file);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    // 65 + (858993459 - 1) * 5 passes 2^32 and would wrap to 60, inside the header.
    for (int32_t r : {858993459, 2147483647})
    {
        EXPECT_EQ(d4write_data(data, r), -930) << r;
        EXPECT_EQ(e4record_last()->code, -930);
        // Cleared so that the second record number is judged without an error pending.
        e4set(&hub, 0);
    }
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), before);
}

TEST_P(D4write, ChangedFlag)
{
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4changed(data, -1), 0);
    // d4changed answers the state before the call, so setting it gives 0 here; any non-zero value
    // such as 5 is then reported as 1.
    EXPECT_EQ(d4changed(data, 5), 0);
    EXPECT_EQ(d4changed(data, -1), 1);
    EXPECT_EQ(d4changed(data, 0), 1);
    EXPECT_EQ(d4changed(data, -1), 0);
    // A changed buffer with no current record is dropped, never written.
    d4changed(data, 1);
    const Bytes before = read_file(file);
    EXPECT_EQ(d4update_record(data, 1), 0);
    EXPECT_EQ(d4changed(data, -1), 0);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), before);
}

TEST_P(D4write, FailedWriteIsReportedAndLeavesTheRecordOnDisk)
{
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    f4assign(d4field(data, "NAME"), "ZZZZ");
    // The move to record 2 has to write the changed record 1 first, so the simulated full disk
    // makes the move itself fail, with -120.
    dos4fault_set(dos4fault_write, 0, dos4disk_full);
    EXPECT_LT(d4go(data, 2), 0);
    EXPECT_EQ(hub.error_code, -120);
    EXPECT_EQ(record_on_disk(1), " aaaa");
    e4set(&hub, 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4write, PendingErrorStopsWriting)
{
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    // The buffer is changed before the error is set, so the calls below do have something to write
    // and must hold it back.
    f4assign(d4field(data, "NAME"), "QQ");
    e4set(&hub, -1);
    EXPECT_EQ(d4write(data, 1), -1);
    EXPECT_EQ(d4write_data(data, 1), -1);
    EXPECT_EQ(d4update_record(data, 0), -1);
    EXPECT_EQ(d4update(data), -1);
    EXPECT_EQ(d4lock(data, 1), -1);
    EXPECT_EQ(d4unlock(data), -1);
    e4set(&hub, 0);
    EXPECT_EQ(record_on_disk(1), " aaaa");
    // Drops the change, otherwise the close would write it.
    d4changed(data, 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4write, FlushFilesWritesEveryTable)
{
    const std::string other = put("O.DBF", table_image({{"NAME", 'C', 4, 0}}, {" oooo"}));
    DATA4* a = d4open(&hub, file.c_str());
    DATA4* b = d4open(&hub, other.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    d4go(a, 3);
    f4assign(d4field(a, "NAME"), "A3");
    d4go(b, 1);
    f4assign(d4field(b, "NAME"), "B1");
    // Both tables have a changed buffer, each on a record of its own, and one call writes the two.
    EXPECT_EQ(d4flush_files(&hub), 0);
    EXPECT_EQ(record_on_disk(3), " A3  ");
    const Bytes b_bytes = read_file(other);
    EXPECT_EQ(std::string(b_bytes.begin() + 65, b_bytes.begin() + 70), " B1  ");
    // Flushing keeps the record locks, so they are released separately; the sum below is zero only
    // when neither table holds one.
    EXPECT_EQ(d4unlock_files(&hub), 0);
    EXPECT_EQ(a->lock_count + b->lock_count, 0);
    EXPECT_EQ(d4close_all(&hub), 0);
}

CACHE4_MODES(D4write);

} // namespace
