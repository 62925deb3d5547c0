// Tests of the rollback journal (jnl4.h) on three plain files standing for a
// table's data, memo and index file: one operation of overwrites, growth,
// shortening and sequential runs (through file4write, the sequential writer
// and file4len_set) is committed, rolled back, cut by a simulated power loss
// at every one of its disk writes, and hit by a full disk at every write;
// afterwards the files are exactly as before or as after, never between.
// Journals that are damaged, belong to another table or whose writer still
// runs are never applied. Each case runs without and with the cache
// (write-behind on).

#include "tests/base/files_util.h"
#include "tests/support/cache4_modes.h"

#include <set>

namespace
{
using namespace files_test;

const char* const names[3] = {"T.DBF", "T.FPT", "T.CDX"};

// Bytes of a given length, different for every seed.
std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
    for (char& c : s)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>('A' + x % 26);
    }
    return s;
}

class Journal : public TempDir, public ::testing::WithParamInterface<cache4_test::Mode>
{
  protected:
    void SetUp() override
    {
        TempDir::SetUp();
        ASSERT_EQ(cache4_test::apply(&hub, GetParam()), 0);
        hub.exclusive = 0;
        write_file(dir / names[0], pattern(9000, 1));
        write_file(dir / names[1], pattern(3000, 2));
        write_file(dir / names[2], pattern(5120, 3));
        before = snapshot();
    }
    void TearDown() override
    {
        e4set(&hub, 0);
        for (FILE4& f : files)
            file4close(&f);
        d4init_undo(&hub);
        TempDir::TearDown();
    }

    std::vector<std::string> snapshot() const
    {
        std::vector<std::string> s;
        for (const char* n : names)
            s.push_back(fs::exists(dir / n) ? read_file(dir / n) : std::string("(none)"));
        return s;
    }

    void open_files()
    {
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_EQ(file4open(&files[i], &hub, names[i], 0), 0);
            if (GetParam().started)
            {
                file4optimize(&files[i], 1, opt4other);
                file4optimize_write(&files[i], 1);
            }
        }
    }

    // The operation: a header rewrite, an overwrite across a page boundary,
    // a run of sequential record writes, growth past the old end, a memo
    // file cut short and grown with new bytes, index blocks rewritten out of
    // order and a sequential writer. 0, or the first failure's code.
    int16_t operation()
    {
        FILE4* d = &files[0];
        FILE4* m = &files[1];
        FILE4* x = &files[2];
        const std::string a = pattern(7000, 10);
        int16_t rc = file4write(d, 0, "HEADER##", 8);
        if (rc == 0) rc = file4write(d, 500, a.data(), 30);
        for (int r = 0; r < 60 && rc == 0; ++r)
            rc = file4write(d, 1000 + 97 * r, a.data() + r, 97);
        if (rc == 0) rc = file4write(d, 8990, a.data(), 3000);
        if (rc == 0) rc = file4len_set(m, 1000);
        if (rc == 0) rc = file4write(m, 1000, a.data() + 50, 2500);
        for (int b : {7, 2, 9, 0, 4})
            if (rc == 0) rc = file4write(x, 512 * b, a.data() + b, 512);
        if (rc == 0)
        {
            char buffer[2048];
            FILE4SEQ_WRITE seq;
            file4seq_write_init(&seq, x, 1200, buffer, sizeof buffer);
            rc = file4seq_write(&seq, a.data(), 6000);
            if (rc == 0) rc = file4seq_write_flush(&seq);
        }
        return rc;
    }

    int16_t begin()
    {
        FILE4* list[3] = {&files[0], &files[1], &files[2]};
        return jnl4begin(&journal, &hub, list, 3);
    }

    // The files as the operation leaves them, made once in a directory of
    // their own.
    std::vector<std::string> after_state()
    {
        open_files();
        EXPECT_EQ(begin(), 0);
        EXPECT_EQ(operation(), 0);
        EXPECT_EQ(jnl4commit(&journal), 0);
        for (FILE4& f : files)
            file4close(&f);
        std::vector<std::string> s = snapshot();
        for (int i = 0; i < 3; ++i)
            write_file(dir / names[i], before[i]);
        return s;
    }

    bool journal_left() const
    {
        return fs::exists(dir / "T.JNL");
    }

    FILE4 files[3]{};
    JOURNAL4 journal{};
    std::vector<std::string> before;
};

TEST_P(Journal, CommitKeepsTheChangesAndRemovesTheJournal)
{
    const std::vector<std::string> after = after_state();
    EXPECT_NE(after, before);
    EXPECT_EQ(after[0].substr(0, 8), "HEADER##");
    EXPECT_EQ(after[1].size(), 3500u);
    EXPECT_FALSE(journal_left());
}

TEST_P(Journal, RollbackPutsBackEveryByteAndLength)
{
    open_files();
    ASSERT_EQ(begin(), 0);
    ASSERT_EQ(operation(), 0);
    EXPECT_TRUE(journal_left());
    ASSERT_EQ(jnl4rollback(&journal), 0);
    EXPECT_FALSE(journal_left());
    for (FILE4& f : files)
        file4close(&f);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(Journal, AnOperationThatWritesNothingMakesNoJournal)
{
    open_files();
    ASSERT_EQ(begin(), 0);
    EXPECT_EQ(jnl4commit(&journal), 0);
    EXPECT_FALSE(journal_left());
    ASSERT_EQ(begin(), 0);
    EXPECT_EQ(jnl4rollback(&journal), 0);
    EXPECT_EQ(snapshot(), before);
}

// Appends copy nothing of what lies past the old ends: a journal of only
// growth holds its header and no record.
TEST_P(Journal, GrowthPastTheOldEndIsUndoneByCutting)
{
    open_files();
    ASSERT_EQ(begin(), 0);
    const std::string more = pattern(4000, 20);
    ASSERT_EQ(file4write(&files[0], 9000, more.data(), 4000), 0);
    ASSERT_EQ(file4flush(&files[0]), 0);
    EXPECT_EQ(fs::file_size(dir / "T.JNL"), static_cast<uintmax_t>(jnl4header_size));
    ASSERT_EQ(jnl4rollback(&journal), 0);
    for (FILE4& f : files)
        file4close(&f);
    EXPECT_EQ(snapshot(), before);
}

// The power goes at each disk write of the operation in turn (a child
// process ends there, its uncommitted writes lost, the last one torn); the
// next recovery gives the files as before or as after.
TEST_P(Journal, PowerCutAtEveryWriteGivesBeforeOrAfter)
{
    const std::vector<std::string> after = after_state();
    int cuts = 0, befores = 0;
    for (int32_t k = 0; k < 400; ++k)
    {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            open_files();
            dos4power_cut_set(k);
            int16_t rc = begin();
            if (rc == 0) rc = operation();
            if (rc == 0) rc = jnl4commit(&journal);
            _exit(rc == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) break; // the operation ended before write k
        ASSERT_EQ(WEXITSTATUS(status), dos4power_cut_status) << "cut at write " << k;
        ++cuts;
        dos4power_cut_set(1 << 30); // the rollback on the simulated disk: no fsync
        const int16_t rc = jnl4recover(&hub, names[0]);
        dos4power_cut_clear();
        ASSERT_GE(rc, 0) << "cut at write " << k;
        EXPECT_FALSE(journal_left());
        const std::vector<std::string> now = snapshot();
        ASSERT_TRUE(now == before || now == after) << "cut at write " << k;
        if (now == before) ++befores;
        for (int i = 0; i < 3; ++i)
            write_file(dir / names[i], before[i]);
    }
    EXPECT_GT(cuts, 20);
    EXPECT_GT(befores, 0);
}

// A disk that refuses one write (the n-th) fails the operation; rolling back
// gives the files as before.
TEST_P(Journal, FullDiskAtEveryWriteRollsBack)
{
    open_files();
    int failures = 0;
    for (int32_t n = 0; n < 400; ++n)
    {
        e4set(&hub, 0);
        ASSERT_EQ(begin(), 0);
        dos4fault_set(dos4fault_write, n, dos4disk_full);
        int16_t rc = operation();
        if (rc == 0) rc = jnl4commit(&journal);
        const bool failed = dos4fault_hits(dos4fault_write) > 0;
        dos4fault_clear();
        if (!failed)
        {
            ASSERT_EQ(rc, 0);
            break;
        }
        ++failures;
        EXPECT_NE(rc, 0) << "write " << n;
        EXPECT_EQ(jnl4rollback(&journal), 0) << "write " << n;
        EXPECT_FALSE(journal_left());
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(read_file(dir / names[i]), before[i]) << "write " << n << " file " << i;
    }
    EXPECT_GT(failures, 10);
}

// A journal left by a cut part-way, then spoiled in three ways: it is never
// applied, the files stay as they are and the journal stays in place.
TEST_P(Journal, DamagedOrForeignJournalsAreNotApplied)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        open_files();
        dos4power_cut_set(40);
        if (begin() == 0 && operation() == 0) jnl4commit(&journal);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), dos4power_cut_status);
    ASSERT_TRUE(journal_left());
    const std::string good = read_file(dir / "T.JNL");
    const std::vector<std::string> cut = snapshot();

    struct Spoil
    {
        const char* what;
        size_t at; // byte changed
    } spoils[] = {
        {"header", 12}, {"first record's bytes", 512 + 16 + 3}, {"a record's page", 512 + 5}};
    for (const Spoil& s : spoils)
    {
        std::string bad = good;
        bad[s.at] = static_cast<char>(bad[s.at] ^ 0x40);
        write_file(dir / "T.JNL", bad);
        e4set(&hub, 0);
        EXPECT_LT(jnl4recover(&hub, names[0]), 0) << s.what;
        EXPECT_EQ(snapshot(), cut) << s.what;
        EXPECT_EQ(read_file(dir / "T.JNL"), bad) << s.what;
    }

    // Headers whose checksum holds but whose names would lead the rollback to
    // another file (a path, the journal itself, one file twice, the data
    // file's pages onto the memo file).
    struct Misnamed
    {
        size_t at; // the entry's extension: 28 + 16 x file
        const char ext[8];
    } misnamed[] = {{28 + 16, "DBF"}, {28 + 32, "JNL"}, {28 + 16, "/../X"}, {28, "FPT"}};
    for (const Misnamed& m : misnamed)
    {
        std::string bad = good;
        std::memcpy(&bad[m.at], m.ext, 8);
        uint8_t sum[4];
        x4put32(sum, x4fnv1a(reinterpret_cast<const uint8_t*>(bad.data()), 508));
        std::memcpy(&bad[508], sum, 4);
        write_file(dir / "T.JNL", bad);
        e4set(&hub, 0);
        EXPECT_LT(jnl4recover(&hub, names[0]), 0) << m.ext;
        EXPECT_EQ(snapshot(), cut) << m.ext;
        EXPECT_TRUE(journal_left()) << m.ext;
    }

    // The sound journal beside another table of the same files.
    write_file(dir / "T.JNL", good);
    for (int i = 0; i < 3; ++i)
        fs::rename(dir / names[i], dir / (std::string("U") + (names[i] + 1)));
    fs::rename(dir / "T.JNL", dir / "U.JNL");
    e4set(&hub, 0);
    EXPECT_LT(jnl4recover(&hub, "U.DBF"), 0);
    EXPECT_TRUE(fs::exists(dir / "U.JNL"));
    EXPECT_EQ(read_file(dir / "U.DBF"), cut[0]);
}

// While its writer runs (holding the journal lock) a journal is not taken
// for one left behind.
TEST_P(Journal, ALiveJournalIsLeftToItsWriter)
{
    open_files();
    ASSERT_EQ(begin(), 0);
    ASSERT_EQ(file4write(&files[0], 0, "LIVE", 4), 0);
    ASSERT_EQ(file4flush(&files[0]), 0);
    ASSERT_TRUE(journal_left());
    hub.lock_attempts = 1;
    EXPECT_EQ(jnl4recover(&hub, names[0]), 0);
    EXPECT_TRUE(journal_left());
    EXPECT_EQ(read_file(dir / names[0]).substr(0, 4), "LIVE");
    // A second operation waits for the first.
    JOURNAL4 other{};
    FILE4 again{};
    ASSERT_EQ(file4open(&again, &hub, names[0], 0), 0);
    FILE4* list[1] = {&again};
    EXPECT_EQ(jnl4begin(&other, &hub, list, 1), r4locked);
    file4close(&again);
    EXPECT_EQ(jnl4commit(&journal), 0);
    EXPECT_FALSE(journal_left());
}

INSTANTIATE_TEST_SUITE_P(Cache, Journal, ::testing::Values(cache4_test::plain, cache4_test::cached),
                         cache4_test::case_name);

} // namespace
