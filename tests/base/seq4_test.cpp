// Tests of the sequential reader and writer: the size and alignment of their
// disk transfers, requests across a refill, end of file, unbuffered use,
// failures, and a round trip of random pieces through both.

#include "tests/base/files_util.h"

#include <random>

namespace
{
using namespace files_test;

// Adds one FILE4 and a predictable file content to the temporary directory. The tests share the
// member file, so one that opens it several times closes it in between.
class Seq : public TempDir
{
  protected:
    void TearDown() override
    {
        // A test may end with an error pending, so that is cleared before the close. Some tests
        // have closed the file already, and file4close must accept this second call.
        e4set(&hub, 0);
        file4close(&file);
        TempDir::TearDown();
    }
    // A file of `n` bytes whose byte i is i * 7 mod 251.
    void make_pattern_file(const char* name, size_t n)
    {
        std::string s(n, '\0');
        // 251 is prime, so the pattern does not repeat at multiples of 1024 within these files:
        // data read from a wrong aligned position differ from what is expected.
        for (size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>(i * 7 % 251);
        write_file(path(name), s);
        ASSERT_EQ(file4open(&file, &hub, name, 0), 0);
    }
    static char pattern(size_t i)
    {
        return static_cast<char>(i * 7 % 251);
    }
    FILE4 file{};
};

TEST_F(Seq, ReaderTransfersEndOn1024Boundaries)
{
    make_pattern_file("in.dat", 40000);
    // The first disk read is total less start mod 1024, so that it ends on a boundary. From 1000
    // it takes 8192 - 1000 = 7192 bytes and ends at 8192; from 2047 it takes a single byte. A
    // buffer of 5000 gives 4 * 1024 = 4096 usable bytes, and one of 200000 gives 63 * 1024 =
    // 64512.
    struct Case
    {
        int32_t start;
        uint32_t size;
        uint16_t total, first, second; // buffer used, first and second disk read
    } cases[] = {
        {0, 8192, 8192, 8192, 8192},
        {1000, 8192, 8192, 7192, 8192},
        {100, 8192, 8192, 8092, 8192},
        {1024, 8192, 8192, 8192, 8192},
        {0, 5000, 4096, 4096, 4096}, // only the largest multiple of 1024 is used
        {2047, 1024, 1024, 1, 1024},
        {0, 200000, 64512, 40000, 0}, // beyond 16 bits: the largest multiple that fits
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.size);
        std::vector<char> buffer(c.size);
        FILE4SEQ_READ seq;
        file4seq_read_init(&seq, &file, c.start, buffer.data(), c.size);
        EXPECT_EQ(seq.total, c.total);
        // `pos` is where the next disk read starts: it moves by whole transfers.
        char byte;
        // One byte is enough to cause the first disk read. The request after it takes the other
        // first - 1 bytes from the buffer without moving pos, and the next byte then forces the
        // second disk read.
        ASSERT_EQ(file4seq_read(&seq, &byte, 1), 1);
        EXPECT_EQ(byte, pattern(c.start));
        EXPECT_EQ(seq.pos, c.start + c.first);
        // A transfer may end off a boundary at the end of the file, here 40000.
        EXPECT_TRUE(seq.pos % 1024 == 0 || seq.pos == 40000);
        std::vector<char> rest(c.first);
        // For the case that starts at 2047 this asks for 0 bytes, which must return 0 and read
        // nothing.
        ASSERT_EQ(file4seq_read(&seq, rest.data(), static_cast<uint16_t>(c.first - 1)),
                  c.first - 1);
        EXPECT_EQ(seq.pos, c.start + c.first);
        ASSERT_EQ(file4seq_read(&seq, &byte, 1), c.second ? 1 : 0);
        EXPECT_EQ(seq.pos, c.start + c.first + c.second);
    }
}

TEST_F(Seq, ReaderRequestsAcrossRefillsAndEndOfFile)
{
    make_pattern_file("in.dat", 10000);
    char buffer[2048];
    FILE4SEQ_READ seq;
    file4seq_read_init(&seq, &file, 500, buffer, sizeof buffer);
    std::vector<char> out(6000);
    // Runs from 500 to 6500 with a buffer of 2048, so the pieces have to join without a gap or an
    // overlap.
    ASSERT_EQ(file4seq_read(&seq, out.data(), 6000), 6000); // several refills
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], pattern(500 + i)) << i;

    // 10000 - 6500 = 3500. A short count at the end of the file is a normal result here, so no
    // error is set.
    EXPECT_EQ(file4seq_read(&seq, out.data(), 6000), 3500); // what is left
    EXPECT_EQ(hub.error_code, 0);
    EXPECT_EQ(out[3499], pattern(9999));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(file4seq_read(&seq, out.data(), 10), 0); // and then nothing

    file4seq_read_init(&seq, &file, 9990, buffer, sizeof buffer);
    // Only 10 bytes are left from 9990. Unlike file4seq_read, the _all form takes a short count as
    // an error and reports it with the file's name.
    EXPECT_EQ(file4seq_read_all(&seq, out.data(), 20), -70);
    EXPECT_EQ(e4record_last()->code, -70);
    EXPECT_STREQ(e4record_last()->text[0], "File Name:");
    EXPECT_STREQ(e4record_last()->text[1], "in.dat");
    EXPECT_EQ(file4seq_read(&seq, out.data(), 1), 0); // refused while the error is pending
    e4set(&hub, 0);
    // Starts again at 9990, because the failed request has used up the reader. This time the 10
    // bytes asked for end exactly at the end of the file.
    file4seq_read_init(&seq, &file, 9990, buffer, sizeof buffer);
    EXPECT_EQ(file4seq_read_all(&seq, out.data(), 10), 0);
}

TEST_F(Seq, SmallAndNoBuffersReadAndWriteEveryByte)
{
    // 0 is unbuffered; 1 to 1023 is treated the same rather than moving nothing.
    for (uint32_t size : {0u, 1u, 512u, 1023u})
    {
        SCOPED_TRACE(size);
        // The writes at the end of each round change the file, so it is made anew; the close at
        // the bottom lets it be opened again.
        make_pattern_file("in.dat", 3000);
        // One byte more than needed, because data() of an empty vector may be null and size 0 is
        // one of the cases.
        std::vector<char> buffer(size + 1);
        FILE4SEQ_READ rd;
        file4seq_read_init(&rd, &file, 10, buffer.data(), size);
        EXPECT_EQ(rd.buffer, nullptr);
        std::vector<char> out(3000);
        EXPECT_EQ(file4seq_read(&rd, out.data(), 1000), 1000);
        // The reader began at 10, so 3000 - 10 - 1000 = 1990 bytes are left. The last of them is
        // out[2989], file byte 2999.
        EXPECT_EQ(file4seq_read(&rd, out.data() + 1000, 5000), 1990);
        EXPECT_EQ(out[1989 + 1000], pattern(2999));

        FILE4SEQ_WRITE wr;
        file4seq_write_init(&wr, &file, 100, buffer.data(), size);
        EXPECT_EQ(wr.buffer, nullptr);
        EXPECT_EQ(file4seq_write(&wr, "abc", 3), 0);
        EXPECT_EQ(read_file(path("in.dat")).substr(100, 3), "abc"); // written at once
        EXPECT_EQ(file4seq_write(&wr, "de", 2), 0);
        EXPECT_EQ(file4seq_write_flush(&wr), 0);
        // Takes one byte on either side of the five written at 100 to 104, so a write that is too
        // long or misplaced shows up as a changed neighbour.
        EXPECT_EQ(read_file(path("in.dat")).substr(99, 7),
                  std::string(1, pattern(99)) + "abcde" + pattern(105));
        file4close(&file);
    }
}

TEST_F(Seq, WriterHoldsDataUntilTheBufferIsFullOrFlushed)
{
    ASSERT_EQ(file4create(&file, &hub, "out.dat", 0), 0);
    char buffer[4096];
    FILE4SEQ_WRITE seq;
    file4seq_write_init(&seq, &file, 100, buffer, sizeof buffer);
    // 4096 - 100 = 3996. working is the size of the current cycle and avail the room left in it,
    // so working - avail bytes are being held.
    EXPECT_EQ(seq.working, 3996);             // the first cycle ends at 4096
    EXPECT_EQ(file4seq_write_flush(&seq), 0); // nothing gathered: nothing written
    EXPECT_EQ(seq.working, 3996);
    EXPECT_EQ(fs::file_size(dir / "out.dat"), 0u);

    std::string data(8192, 'x');
    EXPECT_EQ(file4seq_write(&seq, data.data(), 1), 0);
    EXPECT_EQ(file4seq_write(&seq, data.data(), 3995), 0);
    EXPECT_EQ(seq.avail, 0);
    EXPECT_EQ(fs::file_size(dir / "out.dat"), 0u); // exactly full: still held
    EXPECT_EQ(file4seq_write(&seq, "y", 1), 0);    // the next write sends it
    EXPECT_EQ(fs::file_size(dir / "out.dat"), 4096u);
    EXPECT_EQ(seq.pos, 4096);
    EXPECT_EQ(seq.working, 4096);

    // A flush in the middle of a cycle keeps later transfers aligned.
    EXPECT_EQ(file4seq_write_flush(&seq), 0);
    // The flush wrote the one held byte: 4096 + 1 = 4097. The next cycle is a byte shorter, 4095,
    // so that it ends at 8192.
    EXPECT_EQ(seq.pos, 4097);
    EXPECT_EQ(seq.working, 4095);
    EXPECT_EQ(file4seq_write(&seq, data.data(), 3000), 0);
    EXPECT_EQ(file4seq_write_flush(&seq), 0);
    EXPECT_EQ(seq.pos, 7097);

    // The next cycle ends on a 1024-byte position again: 7097 + 3143 = 10240.
    EXPECT_EQ(seq.working, 3143);
    EXPECT_EQ(file4seq_write(&seq, data.data(), 1000), 0);
    EXPECT_EQ(file4seq_write(&seq, data.data(), 2143), 0); // full: held
    EXPECT_EQ(fs::file_size(dir / "out.dat"), 7097u);
    EXPECT_EQ(file4seq_write(&seq, "z", 1), 0);
    EXPECT_EQ(fs::file_size(dir / "out.dat"), 10240u);
    // Together with the "z" this fills the cycle from 10240 to 14336 exactly, so it is held until
    // the next write.
    EXPECT_EQ(file4seq_write(&seq, data.data(), 4095), 0);

    // Data that fill whole cycles of an empty buffer go out at once, straight
    // from the caller, in the transfers the buffer would have made.
    EXPECT_EQ(file4seq_write(&seq, data.data(), 8192), 0);
    EXPECT_EQ(fs::file_size(dir / "out.dat"), 22528u);
    EXPECT_EQ(seq.pos, 22528);
    // Zero bytes held: the data bypassed the buffer.
    EXPECT_EQ(seq.working - seq.avail, 0);
    EXPECT_EQ(file4seq_write(&seq, "!", 1), 0);
    EXPECT_EQ(file4seq_write_flush(&seq), 0);

    const std::string back = read_file(path("out.dat"));
    ASSERT_EQ(back.size(), 22529u);
    // The writer began at 100, so nothing was written here; a file extended past a gap reads as
    // zeros there.
    EXPECT_EQ(back.substr(0, 100), std::string(100, '\0'));
    EXPECT_EQ(back.substr(100, 3996), std::string(3996, 'x'));
    EXPECT_EQ(back[4096], 'y');
    EXPECT_EQ(back.substr(4097, 6143), std::string(6143, 'x'));
    EXPECT_EQ(back[10240], 'z');
    // The 4095 bytes that followed the "z" and the 8192 sent directly: 12287.
    EXPECT_EQ(back.substr(10241, 12287), std::string(12287, 'x'));
    EXPECT_EQ(back[22528], '!');
}

TEST_F(Seq, WriteRepeat)
{
    // A negative count writes nothing and still succeeds. 100000 is more than the 16-bit length of
    // a single file4seq_write can express, so the repeat has to be made of several pieces.
    struct Case
    {
        int32_t count;
        size_t expected;
    } cases[] = {{1300, 1300}, {0, 0}, {512, 512}, {513, 513}, {-5, 0}, {100000, 100000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        std::error_code ec;
        // Creating does not replace a file by default, so the one from the round before has to go
        // first. The error_code form keeps fs::remove from throwing.
        fs::remove(dir / "rep.dat", ec);
        ASSERT_EQ(file4create(&file, &hub, "rep.dat", 0), 0);
        char buffer[2048];
        FILE4SEQ_WRITE seq;
        file4seq_write_init(&seq, &file, 0, buffer, sizeof buffer);
        EXPECT_EQ(file4seq_write_repeat(&seq, c.count, '*'), 0);
        EXPECT_EQ(file4seq_write_flush(&seq), 0);
        EXPECT_EQ(read_file(path("rep.dat")), std::string(c.expected, '*'));
        file4close(&file);
    }
}

TEST_F(Seq, FailuresReportAndStopFurtherWork)
{
    make_pattern_file("f.dat", 5000);
    char buffer[1024];
    // The code follows the operation and not the step that failed: a failed seek gives -70 while
    // reading and -120 while writing.
    struct Case
    {
        uint8_t kind;
        bool write;
        int16_t code;
    } cases[] = {
        {dos4fault_read, false, -70},
        {dos4fault_seek, false, -70},
        {dos4fault_write, true, -120},
        {dos4fault_seek, true, -120},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.kind) << c.write);
        // All cases share hub, and a pending error makes the next call refuse to work, so it would
        // hide the fault set below.
        e4set(&hub, 0);
        char out[2000];
        if (c.write)
        {
            FILE4SEQ_WRITE seq;
            file4seq_write_init(&seq, &file, 0, buffer, sizeof buffer);
            // Set after the initialisation, so that the fault meets the writer's first transfer.
            // 1500 bytes do not fit the buffer of 1024, which forces one within this call.
            dos4fault_set(c.kind, 0, dos4write_fault);
            EXPECT_EQ(file4seq_write(&seq, out, 1500), -1); // the full buffer is sent
            EXPECT_EQ(hub.error_code, c.code);
            // The fault has done its work by now; this write and the flush are refused because the
            // error is still pending.
            EXPECT_EQ(file4seq_write(&seq, out, 1), -1);
            EXPECT_EQ(file4seq_write_flush(&seq), -1);
        }
        else
        {
            FILE4SEQ_READ seq;
            file4seq_read_init(&seq, &file, 0, buffer, sizeof buffer);
            dos4fault_set(c.kind, 0, dos4read_fault);
            // 0 is also the answer at the end of the file, so only error_code tells a failure from
            // that.
            EXPECT_EQ(file4seq_read(&seq, out, 10), 0);
            EXPECT_EQ(hub.error_code, c.code);
            EXPECT_EQ(file4seq_read_all(&seq, out, 10), -1);
        }
        EXPECT_EQ(e4record_last()->code, c.code);
    }
    e4set(&hub, 0);
    std::string back = read_file(path("f.dat"));
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], pattern(i)); // no failed write changed the file
}

TEST_F(Seq, RoundTripOfRandomPieces)
{
    // A fixed seed gives the same pieces on every run, so a failure can be repeated.
    std::mt19937 rng(20261220);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        std::error_code ec;
        fs::remove(dir / "rt.dat", ec);
        ASSERT_EQ(file4create(&file, &hub, "rt.dat", 0), 0);
        const int32_t start = static_cast<int32_t>(rng() % 3000);
        // Between 1024 and 9215 bytes, mostly no multiple of 1024, so part of the buffer goes
        // unused. The reader's size is drawn separately, and its transfers need not match the
        // writer's.
        const uint32_t wsize = 1024u * (1 + rng() % 8) + rng() % 1024;
        const uint32_t rsize = 1024u * (1 + rng() % 8) + rng() % 1024;
        std::string data(50000 + rng() % 20000, '\0');
        for (char& ch : data)
            ch = static_cast<char>(rng());

        std::vector<char> wbuf(wsize), rbuf(rsize);
        FILE4SEQ_WRITE wr;
        file4seq_write_init(&wr, &file, start, wbuf.data(), wsize);
        for (size_t pos = 0; pos < data.size();)
        {
            // Up to 4999 bytes, which fits the 16-bit length. A piece may be empty: the writer
            // must accept it, and the loop just draws again.
            const size_t n = std::min<size_t>(data.size() - pos, rng() % 5000);
            ASSERT_EQ(file4seq_write(&wr, data.data() + pos, static_cast<uint16_t>(n)), 0);
            pos += n;
        }
        // The last bytes may still be in wbuf; without the flush the file would be too short for
        // the length check and for the reader.
        ASSERT_EQ(file4seq_write_flush(&wr), 0);
        // The length counts from the start of the file, so the gap before start is part of it.
        ASSERT_EQ(file4len(&file), start + static_cast<int32_t>(data.size()));

        FILE4SEQ_READ rd;
        file4seq_read_init(&rd, &file, start, rbuf.data(), rsize);
        std::string back;
        char piece[5000];
        for (;;)
        {
            // Asks for 1 to 4999 bytes: less than piece holds, and not 0, because a result of 0 is
            // what ends the loop.
            const uint16_t n = file4seq_read(&rd, piece, static_cast<uint16_t>(1 + rng() % 4999));
            if (n == 0) break;
            back.append(piece, n);
        }
        EXPECT_EQ(back, data);
        // A failed read would also have ended the loop with 0, so this confirms that it stopped at
        // the end of the file.
        EXPECT_EQ(hub.error_code, 0);
        file4close(&file);
    }
}
} // namespace
