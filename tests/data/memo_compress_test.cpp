// Compaction (d4memo_compress): live texts kept, dead blocks dropped, the
// references following their entries; a memo file that is damaged is left
// untouched; and a compaction stopped at any moment (a process killed after
// any number of writes or at a random instant, a full disk) leaves a table
// that reads exactly as before and no other file.
#include "tests/data/memo_test.h"

#include "platform/dosfile.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace
{

using namespace memo_test;

class CompressBase : public MemoTest
{
  protected:
    // A table of `count` records with texts of various sizes, then edited so
    // that its memo file holds dead entries of every kind: texts made longer
    // (moved to the end), emptied, made shorter (kept in place).
    std::vector<std::string> edited_table(const std::string& name, int16_t block_size, int count)
    {
        std::vector<std::string> written;
        for (int i = 0; i < count; i++)
            written.push_back(i % 7 == 3 ? "" : text_of(static_cast<size_t>(i * 37 % 700), i));
        DATA4* data = make(name, block_size, written);
        EXPECT_NE(data, nullptr);
        if (data == nullptr) return {};
        FIELD4* notes = d4field(data, "NOTES");
        for (int i = 0; i < count; i++)
        {
            std::string now = written[static_cast<size_t>(i)];
            if (i % 3 == 0)
                now = text_of(now.size() + 150, 1000 + i);
            else if (i % 5 == 1)
                now.clear();
            else if (i % 4 == 2)
                now.resize(now.size() / 2);
            else
                continue;
            EXPECT_EQ(d4go(data, i + 1), 0);
            EXPECT_EQ(f4memo_assign_n(notes, now.data(), static_cast<uint32_t>(now.size())), 0);
            written[static_cast<size_t>(i)] = now;
        }
        EXPECT_EQ(d4close(data), 0);
        return written;
    }

    // Opens the table, compacts it, closes it; the result of the compaction.
    int16_t compact(const std::string& name)
    {
        DATA4* data = d4open(&hub, path(name).c_str());
        if (data == nullptr) return -9999;
        const int16_t rc = d4memo_compress(data);
        e4set(&hub, 0);
        d4close(data);
        e4set(&hub, 0);
        return rc;
    }

    // The table reads `expected`, and the folder holds the table alone.
    void expect_table(const std::string& name, const std::vector<std::string>& expected,
                      const std::string& when)
    {
        EXPECT_EQ(files(), (std::set<std::string>{name + ".DBF", name + ".FPT"})) << when;
        DATA4* data = d4open(&hub, path(name).c_str());
        ASSERT_NE(data, nullptr) << when;
        EXPECT_EQ(texts(data), expected) << when;
        EXPECT_EQ(d4close(data), 0) << when;
        EXPECT_EQ(hub.error_code, 0) << when;
    }

    // The next free block of the smallest memo file that holds the texts.
    static uint32_t packed_next_free(const std::vector<std::string>& texts, size_t block_size)
    {
        size_t block = block_size > 512 ? 1 : 512 / block_size;
        for (const std::string& t : texts)
            if (!t.empty()) block += (t.size() + 8 + block_size - 1) / block_size;
        return static_cast<uint32_t>(block);
    }
};

// Cases run with the cache stopped and started (compaction suspends it).
class Compress : public cache4_test::Cached<CompressBase>
{
};
CACHE4_MODES(Compress);

TEST_P(Compress, KeepsLiveTextsAndDropsDeadOnes)
{
    for (int16_t size : {32, 64, 512, 16384})
    {
        const std::string name = "T" + std::to_string(size);
        const std::vector<std::string> expected = edited_table(name, size, 60);
        const size_t before = read_file(path(name + ".FPT")).size();
        ASSERT_EQ(compact(name), 0) << size;
        expect_table(name, expected, "block size " + std::to_string(size));
        // The entries lie back to back; the file ends with the last one.
        const Bytes fpt = read_file(path(name + ".FPT"));
        const uint32_t next_free = packed_next_free(expected, static_cast<size_t>(size));
        EXPECT_EQ(get32_be(fpt, 0), next_free) << size;
        EXPECT_GT(fpt.size(), (next_free - 1) * static_cast<size_t>(size)) << size;
        EXPECT_LE(fpt.size(), next_free * static_cast<size_t>(size)) << size;
        EXPECT_LT(fpt.size(), before) << size;

        // Moved references carry leading zeros; empty texts blank ones; the
        // next free block follows the last entry.
        DATA4* data = d4open(&hub, path(name).c_str());
        ASSERT_NE(data, nullptr);
        int32_t last = 0;
        for (int32_t r = 1; r <= d4reccount(data); r++)
        {
            ASSERT_EQ(d4go(data, r), 0);
            const std::string ref = text(d4field(data, "NOTES"));
            if (expected[static_cast<size_t>(r - 1)].empty())
                EXPECT_EQ(ref, std::string(10, ' ')) << r;
            else
            {
                EXPECT_TRUE(ref[0] == '0' || ref[0] == ' ') << ref;
                last = block_of(data);
            }
        }
        EXPECT_GT(get32_be(fpt, 0), static_cast<uint32_t>(last));
        EXPECT_EQ(d4close(data), 0);

        // A second compaction finds nothing to do and changes no byte.
        const Bytes dbf = read_file(path(name + ".DBF"));
        ASSERT_EQ(compact(name), 0);
        EXPECT_EQ(read_file(path(name + ".FPT")), fpt);
        Bytes dbf_after = read_file(path(name + ".DBF"));
        // The close refreshes the date in the header only.
        std::copy(dbf.begin() + 1, dbf.begin() + 4, dbf_after.begin() + 1);
        EXPECT_EQ(dbf_after, dbf);
        std::filesystem::remove(path(name + ".DBF"));
        std::filesystem::remove(path(name + ".FPT"));
    }
}

TEST_P(Compress, EntryLargerThanTheGapBeforeItPassesThroughTheTail)
{
    // Record 1 (one block) moves to the end, leaving a one-block gap before
    // record 2's three blocks: record 2 cannot slide down in one copy.
    const std::vector<std::string> first = {"a", text_of(150, 2), text_of(40, 3)};
    DATA4* data = make("TAIL", 64, first);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    const std::string longer = text_of(100, 9);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), longer.c_str()), 0);
    ASSERT_EQ(d4close(data), 0);
    const std::vector<std::string> expected = {longer, first[1], first[2]};
    ASSERT_EQ(compact("TAIL"), 0);
    expect_table("TAIL", expected, "after");
    EXPECT_EQ(read_file(path("TAIL.FPT")).size(), 512u + 3 * 64 + 64 + 108);
    data = d4open(&hub, path("TAIL").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(text(d4field(data, "NOTES")), "0000000008");
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(Compress, SharedAndEmptyEntriesAndTheCurrentRecord)
{
    DATA4* data = make("SHR", 64, {"dead", "one", "two"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    // Record 1 names record 2's entry (another program's doing), so block 8
    // is dead; record 3's entry is made empty (length 0).
    Bytes dbf = read_file(path("SHR.DBF"));
    const size_t header = dbf[8] | (dbf[9] << 8);
    std::memcpy(&dbf[header + 7], "         9", 10);
    write_file(path("SHR.DBF"), dbf);
    Bytes fpt = read_file(path("SHR.FPT"));
    put32_be(fpt, 10 * 64 + 4, 0);
    write_file(path("SHR.FPT"), fpt);

    data = d4open(&hub, path("SHR").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_STREQ(f4memo_ptr(d4field(data, "NOTES")), "one");
    ASSERT_EQ(d4memo_compress(data), 0);
    // The buffer stands on record 1: its reference is the new one.
    EXPECT_EQ(text(d4field(data, "NOTES")), "0000000008");
    EXPECT_STREQ(f4memo_ptr(d4field(data, "NOTES")), "one");
    EXPECT_EQ(d4lock_test_file(data), 0);
    EXPECT_EQ(data->memo_file.locked, 0);
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(text(d4field(data, "NOTES")), "0000000008");
    ASSERT_EQ(d4go(data, 3), 0);
    EXPECT_EQ(text(d4field(data, "NOTES")), std::string(10, ' '));
    ASSERT_EQ(d4close(data), 0);
    expect_table("SHR", {"one", "one", ""}, "after");
    EXPECT_EQ(read_file(path("SHR.FPT")).size(), 512u + 8 + 3);
}

TEST_P(Compress, TableWithoutDeadSpaceOrMemoFile)
{
    const std::vector<std::string> written = {"abc", text_of(1000, 1)};
    DATA4* data = make("FULL", 512, written);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    const Bytes fpt = read_file(path("FULL.FPT"));
    ASSERT_EQ(compact("FULL"), 0);
    EXPECT_EQ(read_file(path("FULL.FPT")), fpt);

    const FIELD4INFO plain[] = {{"A", 'C', 3, 0}, {nullptr, 0, 0, 0}};
    data = d4create(&hub, path("PLAIN").c_str(), plain);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4memo_compress(data), 0);
    EXPECT_EQ(d4memo_compress(nullptr), -1);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(Compress, ReadOnlyTableIsRefused)
{
    const std::vector<std::string> expected = edited_table("RO", 64, 10);
    const Bytes fpt = read_file(path("RO.FPT"));
    hub.read_only = 1;
    DATA4* data = d4open(&hub, path("RO").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4memo_compress(data), e4parm);
    e4set(&hub, 0);
    EXPECT_EQ(d4close(data), 0);
    hub.read_only = 0;
    EXPECT_EQ(read_file(path("RO.FPT")), fpt);
    expect_table("RO", expected, "after");
}

// ---- damaged memo files --------------------------------------------------------

struct Damage
{
    const char* name;
    uint32_t record; // record whose reference is changed (0: none)
    const char* reference;
    uint32_t at; // FPT offset of a big-endian number changed (0: none)
    uint32_t value;
};

class CompressDamaged : public CompressBase, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(CompressDamaged, NothingIsWritten)
{
    const Damage p = GetParam();
    DATA4* data = make("DMG", 64, {"one", text_of(100, 1), "three", "four"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), text_of(200, 2).c_str()), 0);
    ASSERT_EQ(d4close(data), 0);
    Bytes dbf = read_file(path("DMG.DBF"));
    if (p.record > 0)
    {
        const size_t header = dbf[8] | (dbf[9] << 8);
        const size_t width = dbf[10] | (dbf[11] << 8);
        std::memcpy(&dbf[header + (p.record - 1) * width + 7], p.reference, 10);
        write_file(path("DMG.DBF"), dbf);
    }
    Bytes fpt = read_file(path("DMG.FPT"));
    if (p.at > 0)
    {
        put32_be(fpt, p.at, p.value);
        write_file(path("DMG.FPT"), fpt);
    }
    data = d4open(&hub, path("DMG").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4memo_compress(data), e4read);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_NE(std::string(e4record_last()->text[1]).find("DMG.FPT"), std::string::npos);
    e4set(&hub, 0);
    EXPECT_EQ(d4lock_test_file(data), 0);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(path("DMG.FPT")), fpt);
    Bytes dbf_after = read_file(path("DMG.DBF"));
    EXPECT_EQ(std::vector<uint8_t>(dbf_after.begin() + 4, dbf_after.end()),
              std::vector<uint8_t>(dbf.begin() + 4, dbf.end()));
}

// Blocks of the table above (block size 64): record 2 at 9 (2 blocks), 3 at
// 11, 4 at 12, record 1 moved to 13 (4 blocks).
INSTANTIATE_TEST_SUITE_P(Kinds, CompressDamaged,
                         ::testing::Values(Damage{"BlockPastTheEnd", 3, "     99999", 0, 0},
                                           Damage{"LengthPastTheEnd", 0, "", 12 * 64 + 4, 5000},
                                           Damage{"EntryInsideTheHeader", 2, "         3", 0, 0},
                                           Damage{"EntriesOverlap", 3, "        10", 0, 0},
                                           Damage{"LengthOverlapsNext", 0, "", 9 * 64 + 4, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stopped part-way ------------------------------------------------------------

// Runs a compaction in a child process that dies as if killed once `writes`
// writes have reached the disk (every later write and length change fails,
// then the process ends without closing anything). Returns whether the
// compaction needed more writes than that (false: it completed).
bool compaction_stopped_after(const std::string& table, int32_t writes, bool cut_fails,
                              const cache4_test::Mode& mode)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        HUB4 hub;
        d4init(&hub);
        if (cache4_test::apply(&hub, mode) != 0) _exit(3);
        DATA4* data = d4open(&hub, table.c_str());
        if (data == nullptr) _exit(3);
        dos4fault_set(dos4fault_write, writes, dos4write_fault, -1);
        if (cut_fails) dos4fault_set(dos4fault_size, 0, dos4write_fault, -1);
        d4memo_compress(data);
        _exit(dos4fault_hits(dos4fault_write) > 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_P(Compress, ProcessKilledAfterAnyWriteLeavesTheTableReadable)
{
    const std::vector<std::string> expected = edited_table("KILL", 32, 24);
    const Bytes dbf = read_file(path("KILL.DBF"));
    const Bytes fpt = read_file(path("KILL.FPT"));
    // The next free block a complete compaction gives, for the check after
    // each stop.
    ASSERT_EQ(compact("KILL"), 0);
    const uint32_t packed = get32_be(read_file(path("KILL.FPT")), 0);

    int32_t writes = 0;
    for (bool more = true; more; writes++)
    {
        for (bool cut_fails : {false, true})
        {
            write_file(path("KILL.DBF"), dbf);
            write_file(path("KILL.FPT"), fpt);
            more = compaction_stopped_after(path("KILL"), writes, cut_fails, GetParam());
            const std::string when = "stopped after " + std::to_string(writes) + " writes" +
                                     (cut_fails ? ", before the cut" : "");
            expect_table("KILL", expected, when);
            // What is left is a sound memo file: compacting it again gives
            // the packed result.
            ASSERT_EQ(compact("KILL"), 0) << when;
            expect_table("KILL", expected, when + ", compacted again");
            EXPECT_EQ(get32_be(read_file(path("KILL.FPT")), 0), packed) << when;
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(writes, 20);
}

TEST_P(Compress, ProcessKilledAtRandomMomentsLeavesTheTableReadable)
{
    const std::vector<std::string> expected = edited_table("RND", 64, 3000);
    const Bytes dbf = read_file(path("RND.DBF"));
    const Bytes fpt = read_file(path("RND.FPT"));
    std::mt19937 random(20261220);

    // How long a whole compaction takes here, counted from the child's signal.
    auto run = [&](int64_t kill_after_us)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0)
        {
            close(ready[0]);
            HUB4 hub;
            d4init(&hub);
            if (cache4_test::apply(&hub, GetParam()) != 0) _exit(3);
            DATA4* data = d4open(&hub, (dir / "RND").string().c_str());
            if (data == nullptr) _exit(3);
            const char go = 1;
            if (write(ready[1], &go, 1) != 1) _exit(4);
            const int16_t rc = d4memo_compress(data);
            _exit(rc == 0 ? 0 : 5);
        }
        close(ready[1]);
        char go = 0;
        EXPECT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        const auto start = std::chrono::steady_clock::now();
        if (kill_after_us >= 0)
        {
            usleep(static_cast<useconds_t>(kill_after_us));
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (kill_after_us < 0)
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    const int64_t whole = run(-1);
    expect_table("RND", expected, "complete");
    // Kills at random moments until enough of them hit a compaction under
    // way: on a loaded machine a kill can come before the child has begun,
    // so the count of trials is not fixed.
    int killed = 0;
    for (int trial = 0; trial < 80 && killed <= 8; trial++)
    {
        write_file(path("RND.DBF"), dbf);
        write_file(path("RND.FPT"), fpt);
        const int64_t at = std::uniform_int_distribution<int64_t>(0, whole)(random);
        run(at);
        if (read_file(path("RND.FPT")) != fpt) killed++;
        expect_table("RND", expected, "killed after " + std::to_string(at) + " us");
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(killed, 8);
}

TEST_P(Compress, FullDiskAtAnyWriteLeavesTheTableReadable)
{
    const std::vector<std::string> expected = edited_table("DISK", 64, 20);
    const Bytes dbf = read_file(path("DISK.DBF"));
    const Bytes fpt = read_file(path("DISK.FPT"));
    ASSERT_EQ(compact("DISK"), 0);
    const uint32_t packed = get32_be(read_file(path("DISK.FPT")), 0);
    bool failed = true;
    for (int32_t writes = 0; failed; writes++)
    {
        write_file(path("DISK.DBF"), dbf);
        write_file(path("DISK.FPT"), fpt);
        DATA4* data = d4open(&hub, path("DISK").c_str());
        ASSERT_NE(data, nullptr);
        dos4fault_set(dos4fault_write, writes, dos4disk_full, -1);
        const int16_t rc = d4memo_compress(data);
        failed = dos4fault_hits(dos4fault_write) > 0;
        dos4fault_clear();
        EXPECT_EQ(rc < 0, failed) << writes;
        e4set(&hub, 0);
        d4close(data);
        e4set(&hub, 0);
        const std::string when = "disk full after " + std::to_string(writes) + " writes";
        expect_table("DISK", expected, when);
        ASSERT_EQ(compact("DISK"), 0) << when;
        EXPECT_EQ(get32_be(read_file(path("DISK.FPT")), 0), packed) << when;
        if (::testing::Test::HasFailure()) return;
    }
}

} // namespace
