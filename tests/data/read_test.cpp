// Moving through a table and reading it: positioning, the end of the file,
// bof and eof, the record count and when it is trusted, deletion flags, and
// finding fields by name.
#include "data_test.h"

namespace
{

using namespace data_test;

// The fixture is parameterized over the cache being stopped or started, which a case can ask
// through GetParam().started. The cases expect the same answers in both modes; only the moment at
// which a change on the disk becomes visible differs.
class D4read : public DataCacheTest
{
  protected:
    // Each record image is 9 bytes: the deletion flag, 6 bytes of FROM and 2 of low. The three
    // flags differ (blank, '*', 'x') for the deletion case, and the second field name is in lower
    // case for the lookup case.
    DATA4* open_people()
    {
        return d4open(&hub, put("P.DBF", table_image({{"FROM", 'C', 6, 0}, {"low", 'C', 2, 0}},
                                                     {" first ab", "*secondcd", "xthird ef"}))
                                .c_str());
    }
};

TEST_P(D4read, GoReadsEachRecord)
{
    DATA4* data = open_people();
    ASSERT_NE(data, nullptr);
    FIELD4* from = d4field(data, "FROM");
    const char* expected[] = {"first ", "second", "third "};
    // Out of file order, so each answer has to come from positioning and not from stepping on.
    for (int32_t r : {3, 1, 2})
    {
        ASSERT_EQ(d4go(data, r), 0);
        EXPECT_EQ(d4recno(data), r);
        EXPECT_EQ(text(from), expected[r - 1]);
        EXPECT_EQ(d4bof(data), 0);
        EXPECT_EQ(d4eof(data), 0);
    }
    EXPECT_EQ(d4reccount(data), 3);
    // The header takes 32 bytes, two field descriptors of 32 and one terminator, 97 in all; two
    // records of 9 bytes come before record 3, which therefore starts at 115.
    EXPECT_EQ(d4record_position(data, 3), 97u + 2 * 9);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, GoOutsideTheTable)
{
    DATA4* data = open_people();
    ASSERT_NE(data, nullptr);
    // One past the last record, the two values just below the first, and the largest 32-bit
    // number.
    for (int32_t r : {4, 0, -1, 2147483647})
    {
        SCOPED_TRACE(r);
        // Starting from a good record shows that the failed move itself blanks the buffer and
        // loses the position.
        ASSERT_EQ(d4go(data, 1), 0);
        EXPECT_EQ(d4go(data, r), -70);
        EXPECT_EQ(e4record_last()->code, -70);
        EXPECT_EQ(d4recno(data), -1);
        EXPECT_EQ(std::string(d4record(data), 9), std::string(9, ' '));
        EXPECT_EQ(d4eof(data), -1); // the error is pending
        e4set(&hub, 0);
        EXPECT_EQ(d4eof(data), 0);
        // With go_error off the same miss is only a return code: no error becomes pending, so
        // nothing has to be reset before the next call. It is switched on again for the next
        // number.
        hub.go_error = 0;
        EXPECT_EQ(d4go(data, r), r4no_record);
        EXPECT_EQ(hub.error_code, 0);
        hub.go_error = 1;
    }
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, TopBottomAndEndOfFile)
{
    DATA4* data = open_people();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4top(data), 0);
    EXPECT_EQ(d4recno(data), 1);
    EXPECT_EQ(d4bottom(data), 0);
    EXPECT_EQ(d4recno(data), 3);
    EXPECT_EQ(d4go_eof(data), r4eof);
    // The end of the file counts as the position after the last record, 3 + 1, with a blank record
    // in the buffer.
    EXPECT_EQ(d4recno(data), 4);
    EXPECT_EQ(d4eof(data), 1);
    EXPECT_EQ(d4bof(data), 0);
    EXPECT_EQ(std::string(d4record(data), 9), std::string(9, ' '));
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, EmptyTableTopAndBottomReachBothEnds)
{
    DATA4* data = d4open(&hub, put("E.DBF", table_image({{"A", 'C', 3, 0}}, {})).c_str());
    ASSERT_NE(data, nullptr);
    // With no records both moves end at position 0 + 1, where bof and eof hold together. This is
    // an ordinary result, so no error is recorded.
    for (auto move : {d4top, d4bottom})
    {
        EXPECT_EQ(move(data), r4eof);
        EXPECT_EQ(d4bof(data), 1);
        EXPECT_EQ(d4eof(data), 1);
        EXPECT_EQ(d4recno(data), 1);
    }
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(hub.error_code, 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, DeletionFlag)
{
    DATA4* data = open_people();
    ASSERT_NE(data, nullptr);
    const int16_t deleted[] = {0, 1, 1}; // ' ', '*', and 'x' counts as deleted
    for (int32_t r = 1; r <= 3; r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        EXPECT_EQ(d4deleted(data), deleted[r - 1]) << r;
    }
    // Passing 0 clears the changed mark and passing -1 only asks for it. The mark is cleared
    // before a step so that the next query tells whether that step altered the record: deleting
    // turns 'x' into '*' and sets it, deleting again finds '*' and leaves it clear. Recalling
    // works the same way.
    d4changed(data, 0);
    d4delete(data); // any flag but '*' becomes '*'
    EXPECT_EQ(d4changed(data, -1), 1);
    EXPECT_EQ(d4record(data)[0], '*');
    d4changed(data, 0);
    d4delete(data);
    EXPECT_EQ(d4changed(data, -1), 0);
    d4recall(data);
    EXPECT_EQ(d4record(data)[0], ' ');
    EXPECT_EQ(d4changed(data, -1), 1);
    d4changed(data, 0);
    d4recall(data);
    EXPECT_EQ(d4changed(data, -1), 0);
    d4delete(data);
    EXPECT_EQ(d4record(data)[0], '*');
    EXPECT_EQ(d4changed(data, -1), 1);
    // Blanking covers the flag byte too, so the '*' set just above is gone.
    d4blank(data);
    EXPECT_EQ(std::string(d4record(data), 9), std::string(9, ' '));
    d4changed(data, 0); // keep the file as it is
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, FieldsByName)
{
    DATA4* data = open_people();
    ASSERT_NE(data, nullptr);
    // Case and trailing blanks of the name asked for do not matter, but a leading blank or a mere
    // prefix does not match. The field stored as low is found under neither spelling.
    struct Case
    {
        const char* name;
        int16_t number;
    } cases[] = {{"FROM", 1}, {"from ", 1}, {"From", 1}, {" FROM", -1},
                 {"low", -1}, {"LOW", -1},  {"FRO", -1}, {"", -1}};
    for (const Case& c : cases)
    {
        e4record_clear();
        EXPECT_EQ(d4field_number(data, c.name), c.number) << c.name;
        if (c.number < 0)
        {
            ASSERT_NE(e4record_last(), nullptr) << c.name;
            EXPECT_EQ(e4record_last()->code, -210);
            EXPECT_STREQ(e4record_last()->text[0], c.name);
            EXPECT_EQ(d4field(data, c.name), nullptr);
        }
        // The failed lookup raised an error; it is reset so that the next name starts without one
        // pending.
        e4set(&hub, 0);
    }
    hub.field_name_error = 0;
    e4record_clear();
    EXPECT_EQ(d4field(data, "NOPE"), nullptr);
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(d4field_number(nullptr, "FROM"), 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, CountIsReadAgainUnlessTheAppendLockIsHeld)
{
    const std::string file = put("C.DBF", table_image({{"A", 'C', 1, 0}}, {" a", " b"}));
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    // Changes only the count at offset 4 of the header, behind the engine's back. No records are
    // added, so an answer of 5 or 7 can only come from the header and not from the file's size.
    auto set_count = [&](uint32_t n)
    {
        Bytes b = read_file(file);
        put32(b, 4, n);
        write_file(file, b);
    };
    // With the cache running the header block of a shared file is read from
    // the disk again when the append lock is taken, and not before.
    auto see_disk = [&]
    {
        if (!GetParam().started) return;
        ASSERT_EQ(d4lock_append(data), 0);
        ASSERT_EQ(d4unlock_append(data), 0);
    };
    EXPECT_EQ(d4reccount(data), 2);
    set_count(5);
    see_disk();
    EXPECT_EQ(d4reccount(data), 5);
    EXPECT_EQ(data->count_seen, 5);

    ASSERT_EQ(d4lock_append(data), 0);
    EXPECT_EQ(d4reccount(data), 5);
    // Written while the lock is held, so the engine must go on answering 5 until it lets go.
    set_count(7);
    EXPECT_EQ(d4reccount(data), 5); // trusted while the lock is held
    ASSERT_EQ(d4unlock_append(data), 0);
    see_disk();
    EXPECT_EQ(d4reccount(data), 7);
    // Puts back the count that matches the two records before the table is closed.
    set_count(2);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, ReadingAheadAnswersAsReadingRecordByRecord)
{
    // 40,000 records of 9 bytes: a walk in record order crosses the
    // read-ahead's end several times, once in the middle of a record.
    std::vector<std::string> records;
    for (int r = 1; r <= 40000; r++)
    {
        char image[10];
        // A blank flag and eight digits make the 9 bytes; the tenth holds the terminating NUL.
        std::snprintf(image, sizeof image, " %08d", r);
        records.emplace_back(image);
    }
    const std::string file = put("R.DBF", table_image({{"N", 'C', 8, 0}}, records));
    // Exclusive, the write takes no lock: only the write itself tells.
    for (int16_t exclusive : {1, 0})
    {
        SCOPED_TRACE(exclusive);
        hub.exclusive = exclusive;
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);
        FIELD4* n = d4field(data, "N");
        int32_t seen = 0;
        for (int16_t rc = d4top(data); rc == 0; rc = d4skip(data, 1))
        {
            seen++;
            ASSERT_EQ(d4recno(data), seen);
            if (seen == 100)
            {
                // A write through this table between two steps is read back.
                ASSERT_EQ(d4go(data, 101), 0);
                f4assign(n, exclusive ? "CHANGED" : "AGAIN");
                // Leaving record 101 writes the assigned text, and the walk then resumes from 100,
                // so the next skip must deliver the new text and not bytes read earlier.
                ASSERT_EQ(d4go(data, 100), 0);
            }
            // The passes write different words, so the second cannot succeed on what the first
            // left in the file. Both are padded with blanks to the field's 8 bytes.
            const std::string want = seen != 101 ? records[seen - 1].substr(1)
                                     : exclusive ? "CHANGED "
                                                 : "AGAIN   ";
            ASSERT_EQ(text(n), want) << seen;
        }
        EXPECT_EQ(seen, 40000);
        EXPECT_EQ(d4close(data), 0);
    }
    // The loop ended with exclusive at 0, so this open is shared and the append lock below
    // refreshes the count.
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    FIELD4* n = d4field(data, "N");

    // A count made smaller on the disk is seen once a lock refreshes it.
    Bytes b = read_file(file);
    put32(b, 4, 30001);
    write_file(file, b);
    ASSERT_EQ(d4go(data, 29999), 0);
    ASSERT_EQ(d4skip(data, 1), 0);
    ASSERT_EQ(d4lock_append(data), 0);
    ASSERT_EQ(d4unlock_append(data), 0);
    ASSERT_EQ(d4skip(data, 1), 0);
    EXPECT_EQ(text(n), "00030001");
    // Records 30002 to 40000 still lie in the file; only the smaller count ends the walk here.
    EXPECT_EQ(d4skip(data, 1), r4eof);
    EXPECT_EQ(d4close(data), 0);
}

// The old image has its own buffer and record number, filled here without any move to a record. A
// number beyond the end gives blanks and success, and 0 is accepted as well, while a pending error
// makes the read fail.
TEST_P(D4read, OldRecordImage)
{
    DATA4* data = open_people();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4read_old(data, 2), 0);
    EXPECT_EQ(data->old_recno, 2);
    EXPECT_EQ(std::string(data->old_record, 9), "*secondcd");
    EXPECT_EQ(d4read_old(data, 9), 0); // beyond the end: blanks
    EXPECT_EQ(std::string(data->old_record, 9), std::string(9, ' '));
    EXPECT_EQ(d4read_old(data, 0), 0);
    EXPECT_EQ(data->old_recno, 0);
    e4set(&hub, -1);
    EXPECT_EQ(d4read_old(data, 1), -1);
    e4set(&hub, 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4read, PendingErrorStopsReading)
{
    DATA4* data = open_people();
    ASSERT_NE(data, nullptr);
    e4set(&hub, -1);
    char buffer[16];
    EXPECT_EQ(d4go(data, 1), -1);
    EXPECT_EQ(d4go_data(data, 1), -1);
    EXPECT_EQ(d4top(data), -1);
    EXPECT_EQ(d4reccount(data), -1);
    EXPECT_EQ(d4read(data, 1, buffer), -1);
    EXPECT_EQ(d4bof(data), -1);
    EXPECT_EQ(d4recno(data), -1);
    e4set(&hub, 0);
    // The error has been reset, so these -1 answers come from the null table alone.
    EXPECT_EQ(d4go_data(nullptr, 1), -1);
    EXPECT_EQ(d4go(nullptr, 1), -1);
    EXPECT_EQ(d4close(data), 0);
}

CACHE4_MODES(D4read);

} // namespace
