// Two programs sharing a table with a memo file under the lock protocol (the
// second is memo_helper): a text written by one is read by the other; a
// program whose buffer still holds a reference the other has moved (and
// compacted over) rewrites the right entry; both rewriting texts at once
// never place two entries at one block; a program of another engine that
// holds byte 0 of the memo file (its memo lock) holds back every entry placed.
#include "tests/data/memo_test.h"
#include "tests/support/peer4.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <thread>

namespace
{

using namespace memo_test;

// memo_helper serving one table through its standard input and output.
struct Helper
{
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;

    bool start(const std::string& table)
    {
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return false;
        pid = fork();
        if (pid == 0)
        {
            dup2(down[0], 0);
            dup2(up[1], 1);
            close(down[1]);
            close(up[0]);
            execl(MEMO_HELPER, MEMO_HELPER, "serve", table.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(down[0]);
        close(up[1]);
        to = fdopen(down[1], "w");
        from = fdopen(up[0], "r");
        return pid > 0;
    }

    std::string ask(const std::string& command)
    {
        send(command);
        return answer();
    }

    void send(const std::string& command)
    {
        std::fprintf(to, "%s\n", command.c_str());
        std::fflush(to);
    }

    std::string answer()
    {
        std::string line;
        for (int c; (c = std::fgetc(from)) != EOF && c != '\n';)
            line += static_cast<char>(c);
        return line;
    }

    ~Helper()
    {
        if (to != nullptr)
        {
            std::fprintf(to, "quit\n");
            std::fclose(to);
        }
        if (from != nullptr) std::fclose(from);
        if (pid > 0)
        {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
};

std::string repeated(const std::string& word, int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += word;
    return out;
}

TEST_F(MemoTest, TextWrittenByOneProgramIsReadByTheOther)
{
    DATA4* data = make("SHARE", 64, {"one", "two", "three"});
    ASSERT_NE(data, nullptr);
    FIELD4* notes = d4field(data, "NOTES");
    Helper helper;
    ASSERT_TRUE(helper.start(path("SHARE")));
    EXPECT_EQ(helper.ask("read 2"), "two");

    ASSERT_EQ(d4go(data, 2), 0);
    ASSERT_EQ(f4memo_assign(notes, repeated("written here ", 20).c_str()), 0);
    ASSERT_EQ(d4flush(data), 0);
    ASSERT_EQ(d4unlock(data), 0);
    EXPECT_EQ(helper.ask("read 2"), repeated("written here ", 20));

    EXPECT_EQ(helper.ask("write 3 there 30"), "0");
    hub.read_lock = 1;
    ASSERT_EQ(d4go(data, 3), 0);
    EXPECT_EQ(std::string(f4memo_ptr(notes)), repeated("there", 30));
    ASSERT_EQ(d4unlock(data), 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_F(MemoTest, StaleReferenceIsNotWrittenThrough)
{
    // This program reads record 1 and keeps it in its buffer, unlocked. The
    // other makes record 1 longer (its entry moves to the end) and compacts:
    // record 2's entry slides down over record 1's old blocks. Rewriting
    // record 1 here in place through the old reference would destroy record
    // 2's text; the references are checked against the disk first.
    DATA4* data = make("STALE", 64, {repeated("a", 100), repeated("b", 100), "c"});
    ASSERT_NE(data, nullptr);
    FIELD4* notes = d4field(data, "NOTES");
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(std::string(f4memo_ptr(notes)), repeated("a", 100));
    const int32_t old_block = block_of(data);

    Helper helper;
    ASSERT_TRUE(helper.start(path("STALE")));
    EXPECT_EQ(helper.ask("write 1 x 400"), "0");
    EXPECT_EQ(helper.ask("compact"), "0");

    ASSERT_EQ(f4memo_assign(notes, "short"), 0);
    ASSERT_EQ(d4flush(data), 0);
    EXPECT_NE(block_of(data), old_block);
    ASSERT_EQ(d4unlock(data), 0);
    EXPECT_EQ(helper.ask("read 1"), "short");
    EXPECT_EQ(helper.ask("read 2"), repeated("b", 100));
    EXPECT_EQ(helper.ask("read 3"), "c");
    EXPECT_EQ(d4close(data), 0);
}

TEST_F(MemoTest, TwoProgramsPlacingEntriesAtOnce)
{
    std::vector<std::string> first;
    for (int i = 0; i < 400; i++)
        first.push_back("x");
    DATA4* data = make("BOTH", 32, first);
    ASSERT_NE(data, nullptr);
    FIELD4* notes = d4field(data, "NOTES");
    Helper helper;
    ASSERT_TRUE(helper.start(path("BOTH")));
    // Every rewrite is longer: each places a new entry at the end.
    helper.send("rewrite 201 400 helper 7");
    for (int32_t r = 1; r <= 200; r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        const std::string text = repeated("here" + std::to_string(r), 7);
        ASSERT_EQ(f4memo_assign(notes, text.c_str()), 0);
        ASSERT_EQ(d4flush(data), 0);
        ASSERT_EQ(d4unlock(data), 0);
    }
    EXPECT_EQ(helper.answer(), "0");
    ASSERT_EQ(d4close(data), 0);

    data = d4open(&hub, path("BOTH").c_str());
    ASSERT_NE(data, nullptr);
    std::vector<std::string> expected;
    for (int32_t r = 1; r <= 400; r++)
        expected.push_back(repeated((r <= 200 ? "here" : "helper") + std::to_string(r), 7));
    EXPECT_EQ(texts(data), expected);
    std::set<int32_t> blocks;
    for (int32_t r = 1; r <= 400; r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        blocks.insert(block_of(data));
    }
    EXPECT_EQ(blocks.size(), 400u);
    EXPECT_EQ(d4close(data), 0);
}

// Whether another open file holds a lock on the byte at `offset` of the file.
bool byte_locked(const std::string& file, off_t offset)
{
    const int fd = open(file.c_str(), O_RDWR);
    if (fd < 0) return false;
    struct flock query
    {
    };
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = offset;
    query.l_len = 1;
    const bool held = fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    close(fd);
    return held;
}

// Other xBase programs lock byte 0 of the memo file to place an entry. While
// one holds it, this engine's writer waits (holding its own byte, taken
// first); when it lets go, the entry is placed.
TEST_F(MemoTest, ByteZeroHeldByAnotherProgramHoldsBackNewEntries)
{
    DATA4* data = make("OTHER", 64, {"one", "two"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    const std::string fpt = path("OTHER.FPT");
    const uint32_t next_free = get32_be(read_file(fpt), 0);

    test_support::peer_program holder;
    ASSERT_TRUE(holder.start(FILES_HOLDER, {"lock", fpt, "0", "1"}));
    ASSERT_EQ(holder.answer(), "ready");
    // The writer started next must not inherit the pipe whose end lets the
    // holder go.
    fcntl(fileno(holder.to), F_SETFD, FD_CLOEXEC);
    Helper writer;
    ASSERT_TRUE(writer.start(path("OTHER")));
    writer.send("write 1 longer 40"); // longer: a new entry at the next free block

    // The writer takes this engine's byte and then waits for byte 0; it
    // answers only once it has written.
    pollfd answer{fileno(writer.from), POLLIN, 0};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < give_up)
    {
        ASSERT_EQ(poll(&answer, 1, 0), 0) << "the entry was placed while byte 0 was held";
        waiting = byte_locked(fpt, 0x7FFFFFFE);
        if (!waiting) usleep(1000);
    }
    ASSERT_TRUE(waiting);
    EXPECT_EQ(get32_be(read_file(fpt), 0), next_free);
    EXPECT_EQ(poll(&answer, 1, 0), 0);

    std::fclose(holder.to); // the holder lets go
    holder.to = nullptr;
    EXPECT_EQ(writer.answer(), "0");
    EXPECT_GT(get32_be(read_file(fpt), 0), next_free);
    EXPECT_EQ(writer.ask("read 1"), repeated("longer", 40));
    EXPECT_FALSE(byte_locked(fpt, 0));
    EXPECT_FALSE(byte_locked(fpt, 0x7FFFFFFE));
}

} // namespace
