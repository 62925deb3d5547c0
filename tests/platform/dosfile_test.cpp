// Tests of the platform file services: DOS names and case-insensitive lookup,
// wildcards and directory search, sharing modes and byte-range locks between
// handles, names on disk, the clock and the fault table; the file-name rule
// between code page 437 and host names; files that appear only when whole.

#include "tests/base/files_util.h"

#include "platform/cp437.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstring>
#include <thread>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace
{
using namespace files_test;

using DosFile = TempDir;

TEST_F(DosFile, PathsFindExistingNamesWhateverTheirCase)
{
    fs::create_directories(dir / "Sub" / "deep");
    write_file(path("Sub/deep/recaster.dbf"), "x");
    write_file(path("both"), "lower");
    write_file(path("BOTH"), "upper");

    struct Case
    {
        const char* dos;
        int16_t rc;
        const char* host; // relative to the test directory
    } cases[] = {
        {"SUB\\DEEP\\RECASTER.DBF", 0, "Sub/deep/recaster.dbf"},
        {"sub/Deep\\Recaster.Dbf", 0, "Sub/deep/recaster.dbf"},
        {"sub\\deep\\NEW.TXT", 0, "Sub/deep/NEW.TXT"}, // a new name keeps its spelling
        {"BOTH", 0, "BOTH"},                           // the exact spelling wins
        {"both", 0, "both"},
        {"sub\\\\deep\\", 0, "Sub/deep"},
        {"NOPE\\FILE", -dos4path_not_found, ""},
        {"C:\\FILE", -dos4invalid_name, ""},
        {"c:file", -dos4invalid_name, ""},
        {"", -dos4invalid_name, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dos);
        char host[dos4path_max + 1];
        ASSERT_EQ(dos4path(c.dos, host, sizeof host), c.rc);
        if (c.rc == 0)
        {
            EXPECT_STREQ(host, c.host);
        }
    }

    // Absolute DOS names reach the same file.
    std::string dos_abs = path("SUB\\DEEP\\RECASTER.DBF");
    char host[dos4path_max + 1];
    ASSERT_EQ(dos4path(dos_abs.c_str(), host, sizeof host), 0);
    EXPECT_EQ(std::string(host), path("Sub/deep/recaster.dbf"));
    // A result that does not fit the buffer is refused, not cut.
    EXPECT_EQ(dos4path("SUB\\DEEP\\RECASTER.DBF", host, 5), -dos4invalid_name);
}

TEST(DosMatch, Wildcards)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        int16_t match;
    } cases[] = {
        {"*.C", "convert.c", 1},
        {"*.C", "convert.cpp", 0},
        {"*.c", "MAIN.C", 1},
        {"*.*", "README", 1},
        {"*.*", "a.b.c", 1},
        {"*", "anything.at.all", 1},
        {"?.c", "a.c", 1},
        {"?.c", "ab.c", 0},
        {"?.c", ".c", 0},
        {"a*b*c", "axxbyyc", 1},
        {"a*b*c", "axxbyy", 0},
        {"*.DBF", "a_very_long_name.dbf", 1},
        {"TEMP????.TMP", "temp0042.tmp", 1},
        {"TEMP????.TMP", "temp042.tmp", 0},
        {"x", "X", 1},
        {"x", "xy", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos4match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Collects the names of a whole search.
std::vector<std::string> search(const char* pattern, int16_t* first_rc = nullptr)
{
    DOS4FIND find{};
    std::vector<std::string> names;
    int16_t rc = dos4find_first(&find, pattern);
    if (first_rc) *first_rc = rc;
    if (rc != 0) return names;
    while (rc == 0)
    {
        names.push_back(find.name);
        rc = dos4find_next(&find);
    }
    EXPECT_EQ(rc, -dos4no_more_files);
    EXPECT_EQ(find.state, nullptr);
    return names;
}

TEST_F(DosFile, FindReturnsOrdinaryMatchingFilesByName)
{
    const std::string long_name = "a_source_file_with_a_name_far_longer_than_eight_dot_three.c";
    for (const char* n : {"b.c", "A.C", "x.h", ".hidden.c", "README"})
        write_file(path(n), "data");
    write_file(path(long_name), "12345");
    fs::create_directory(dir / "dir.c");
    fs::create_directory(dir / "Sub");
    write_file(path("Sub/inner.C"), "x");

    EXPECT_EQ(search("*.C"), (std::vector<std::string>{"A.C", long_name, "b.c"}));
    EXPECT_EQ(search("*.*"), (std::vector<std::string>{"A.C", "README", long_name, "b.c", "x.h"}));
    EXPECT_EQ(search("SUB\\*.c"), (std::vector<std::string>{"inner.C"}));

    int16_t rc = 0;
    EXPECT_TRUE(search("*.PRG", &rc).empty());
    EXPECT_EQ(rc, -dos4no_more_files);
    EXPECT_TRUE(search("MISSING\\*.C", &rc).empty());
    EXPECT_EQ(rc, -dos4path_not_found);

    // The result describes the file found.
    DOS4FIND find{};
    ASSERT_EQ(dos4find_first(&find, "*.c"), 0);
    ASSERT_EQ(dos4find_next(&find), 0);
    EXPECT_EQ(std::string(find.name), long_name);
    EXPECT_EQ(find.size, 5u);
    EXPECT_EQ(find.attrib, 0);
    dos4find_close(&find); // stopping early releases the search
    EXPECT_EQ(find.state, nullptr);
    dos4find_close(&find);
}

TEST_F(DosFile, SharingModesBetweenHandles)
{
    write_file(path("shared.dat"), "abc");
    struct Case
    {
        uint16_t first, second;
        bool second_opens;
    } cases[] = {
        {dos4deny_none, dos4deny_none, true},   {dos4deny_none, dos4deny_all, false},
        {dos4deny_all, dos4deny_none, false},   {dos4deny_all, dos4deny_all, false},
        {dos4deny_write, dos4deny_none, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        const int16_t a = dos4open("SHARED.DAT", dos4access_read_write | c.first);
        ASSERT_GE(a, 0);
        const int16_t b = dos4open("shared.dat", dos4access_read | c.second);
        if (c.second_opens)
        {
            EXPECT_GE(b, 0);
            dos4close(b);
        }
        else
        {
            EXPECT_EQ(b, -dos4sharing_violation);
        }
        EXPECT_EQ(dos4close(a), 0);
    }
}

TEST_F(DosFile, CreateNewRefusesAnyCaseAndTruncateWaitsForTheShare)
{
    write_file(path("keep.txt"), "precious");
    EXPECT_EQ(dos4create("KEEP.TXT", dos4deny_none, dos4create_new), -dos4file_exists);
    EXPECT_EQ(read_file(path("keep.txt")), "precious");
    EXPECT_FALSE(fs::exists(dir / "KEEP.TXT"));

    // Held exclusively elsewhere: truncation must not happen.
    const int16_t holder = dos4open("keep.txt", dos4access_read_write | dos4deny_all);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(dos4create("Keep.Txt", dos4deny_none, dos4create_truncate), -dos4sharing_violation);
    EXPECT_EQ(read_file(path("keep.txt")), "precious");
    dos4close(holder);

    const int16_t h = dos4create("Keep.Txt", dos4deny_none, dos4create_truncate);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos4length(h), 0);
    dos4close(h);
    EXPECT_FALSE(fs::exists(dir / "Keep.Txt") &&
                 !fs::equivalent(dir / "Keep.Txt", dir / "keep.txt"));

    fs::create_directory(dir / "adir");
    EXPECT_EQ(dos4create("ADIR", dos4deny_none, dos4create_truncate), -dos4access_denied);
    EXPECT_EQ(dos4open("adir", dos4access_read), -dos4access_denied);
    EXPECT_EQ(dos4open("absent", dos4access_read), -dos4file_not_found);
}

TEST_F(DosFile, AFifoDoesNotStallTheOpen)
{
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0666), 0);
    const int16_t h = dos4open("PIPE", dos4access_read | dos4deny_none); // no writer anywhere
    ASSERT_GE(h, 0);
    char c;
    EXPECT_EQ(dos4read(h, &c, 1), 0);
    dos4close(h);
}

TEST_F(DosFile, ByteRangeLocksBelongToTheHandle)
{
    write_file(path("locks.dat"), "0123456789");
    const int16_t a = dos4open("locks.dat", dos4access_read_write | dos4deny_none);
    const int16_t b = dos4open("locks.dat", dos4access_read_write | dos4deny_none);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    const uint32_t far = 0x7FFFFFFEu; // beyond any data, where data files lock
    ASSERT_EQ(dos4lock(a, far, 1), 0);
    ASSERT_EQ(dos4lock(a, 2, 3), 0);
    EXPECT_EQ(dos4lock(a, 2, 3), 0); // the holder may lock again
    struct Case
    {
        uint32_t offset, length;
        int16_t rc;
    } cases[] = {
        {far, 1, -dos4access_denied},
        {4, 10, -dos4access_denied},
        {0, 3, -dos4access_denied},
        {5, 5, 0},
        {0, 2, 0},
        {far - 1, 1, 0},
        {100, 0, 0}, // zero length locks nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos4lock(b, c.offset, c.length), c.rc) << c.offset << "+" << c.length;

    // Closing another handle of the same file keeps a's locks (classic fcntl
    // locks would be dropped here).
    const int16_t c = dos4open("locks.dat", dos4access_read | dos4deny_none);
    ASSERT_GE(c, 0);
    dos4close(c);
    EXPECT_EQ(dos4lock(b, far, 1), -dos4access_denied);

    EXPECT_EQ(dos4unlock(a, far, 1), 0);
    EXPECT_EQ(dos4lock(b, far, 1), 0);
    EXPECT_EQ(dos4unlock(a, 1000, 10), 0); // nothing locked there: still fine
    dos4close(a);
    EXPECT_EQ(dos4lock(b, 2, 3), 0); // closing a released its locks
    dos4close(b);
    EXPECT_EQ(dos4lock(b, 0, 1), -dos4invalid_handle);
}

// A wait for a range held elsewhere ends when the holder lets go, or at its
// deadline; another signal reaching the waiting thread does not end it.
TEST_F(DosFile, LockWaitsEndWhenTheHolderLetsGoOrAtTheDeadline)
{
    write_file(path("waits.dat"), "0123456789");
    const int16_t a = dos4open("waits.dat", dos4access_read_write | dos4deny_none);
    const int16_t b = dos4open("waits.dat", dos4access_read_write | dos4deny_none);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const uint32_t far = 0x7FFFFFFEu;
    using clock = std::chrono::steady_clock;
    auto ms_since = [](clock::time_point t)
    { return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count(); };

    ASSERT_EQ(dos4lock(a, far, 1), 0);
    EXPECT_EQ(dos4lock_wait(b, far, 1, 0), -dos4access_denied); // one attempt
    auto start = clock::now();
    EXPECT_EQ(dos4lock_wait(b, far, 1, 300), -dos4access_denied);
    EXPECT_GE(ms_since(start), 290);
    EXPECT_LT(ms_since(start), 5000);

    // The program's own signals (here SIGUSR1, caught without SA_RESTART)
    // interrupt the request, and the wait goes on.
    struct sigaction act, old;
    memset(&act, 0, sizeof act);
    act.sa_handler = [](int) {};
    sigemptyset(&act.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &act, &old), 0);
    for (const int32_t wait : {10000, -1})
    {
        ASSERT_EQ(dos4lock(a, far, 1), 0);
        const pthread_t waiter = pthread_self();
        std::thread holder(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                pthread_kill(waiter, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                dos4unlock(a, far, 1);
            });
        start = clock::now();
        EXPECT_EQ(dos4lock_wait(b, far, 1, wait), 0) << wait;
        EXPECT_GE(ms_since(start), 150) << wait;
        EXPECT_LT(ms_since(start), 5000) << wait;
        holder.join();
        EXPECT_EQ(dos4lock(a, far, 1), -dos4access_denied); // b holds it now
        EXPECT_EQ(dos4unlock(b, far, 1), 0);
    }
    sigaction(SIGUSR1, &old, nullptr);
    dos4close(a);
    dos4close(b);
}

// Shared locks: readers hold one together, also on handles opened for
// reading only, and each keeps every exclusive lock of the byte out, as an
// exclusive lock keeps them out; the holder alone turns its lock exclusive.
TEST_F(DosFile, SharedLocksAdmitEachOtherAndKeepExclusiveLocksOut)
{
    write_file(path("shared.dat"), "0123456789");
    const int16_t reader = dos4open("shared.dat", dos4access_read | dos4deny_none);
    const int16_t other = dos4open("shared.dat", dos4access_read | dos4deny_none);
    const int16_t writer = dos4open("shared.dat", dos4access_read_write | dos4deny_none);
    ASSERT_GE(reader, 0);
    ASSERT_GE(other, 0);
    ASSERT_GE(writer, 0);
    const uint32_t far = 0x7FFFFFFEu;

    EXPECT_NE(dos4lock(reader, far, 1), 0); // a read-only handle has no exclusive lock
    ASSERT_EQ(dos4lock_shared_wait(reader, far, 1, 0), 0);
    EXPECT_EQ(dos4lock_shared_wait(other, far, 1, 0), 0);
    EXPECT_EQ(dos4lock(writer, far, 1), -dos4access_denied);
    EXPECT_EQ(dos4unlock(reader, far, 1), 0);
    EXPECT_EQ(dos4lock(writer, far, 1), -dos4access_denied); // `other` still reads
    EXPECT_EQ(dos4unlock(other, far, 1), 0);
    ASSERT_EQ(dos4lock(writer, far, 1), 0);
    EXPECT_EQ(dos4lock_shared_wait(reader, far, 1, 0), -dos4access_denied);

    // The writer's lock turned shared lets readers in, and back again once
    // they have gone.
    ASSERT_EQ(dos4lock_shared_wait(writer, far, 1, 0), 0);
    EXPECT_EQ(dos4lock_shared_wait(reader, far, 1, 0), 0);
    EXPECT_EQ(dos4lock(writer, far, 1), -dos4access_denied);
    EXPECT_EQ(dos4unlock(reader, far, 1), 0);
    EXPECT_EQ(dos4lock(writer, far, 1), 0);
    EXPECT_EQ(dos4lock_shared_wait(other, far, 1, 0), -dos4access_denied);

    // A shared wait ends when the writer lets go.
    std::thread letting_go(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            dos4unlock(writer, far, 1);
        });
    EXPECT_EQ(dos4lock_shared_wait(other, far, 1, 5000), 0);
    letting_go.join();
    EXPECT_EQ(dos4lock_shared_wait(reader, far, 1, 0), 0);
    for (const int16_t h : {reader, other, writer})
        dos4close(h);
}

TEST_F(DosFile, TransfersPositionsAndLength)
{
    const int16_t h = dos4create("data.bin", dos4deny_none, dos4create_new);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos4write(h, "hello world", 11), 11);
    EXPECT_EQ(dos4seek(h, 0, dos4seek_cur), 11);
    EXPECT_EQ(dos4write_at(h, 6, "WORLD", 5), 5);
    EXPECT_EQ(dos4seek(h, 0, dos4seek_cur), 11); // positioned calls leave the position
    EXPECT_EQ(dos4seek(h, 0, dos4seek_set), 0);
    char buf[32] = {0};
    EXPECT_EQ(dos4read(h, buf, sizeof buf), 11); // short only at end of file
    EXPECT_STREQ(buf, "hello WORLD");
    EXPECT_EQ(dos4read_at(h, 20, buf, 4), 0);
    EXPECT_EQ(dos4seek(h, -1, dos4seek_set), -dos4seek_error);
    EXPECT_EQ(dos4seek(h, -2, dos4seek_end), 9);

    EXPECT_EQ(dos4set_size(h, 3000), 0);
    EXPECT_EQ(dos4length(h), 3000);
    EXPECT_EQ(dos4set_size(h, 5), 0);
    EXPECT_EQ(dos4length(h), 5);
    EXPECT_EQ(dos4commit(h), 0);
    EXPECT_EQ(dos4close(h), 0);
    EXPECT_EQ(read_file(path("data.bin")), "hello");
    EXPECT_EQ(dos4close(h), -dos4invalid_handle);
    EXPECT_EQ(dos4length(-1), -dos4invalid_handle);
}

TEST_F(DosFile, FullDiskIsAWriteFailure)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const int16_t h = dos4open("/dev/full", dos4access_write | dos4deny_none);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos4write(h, "x", 1), -dos4disk_full);
    dos4close(h);
}

TEST_F(DosFile, NamesOnDisk)
{
    write_file(path("old.txt"), "1");
    write_file(path("taken.txt"), "2");
    EXPECT_EQ(dos4rename("OLD.TXT", "TAKEN.TXT"), -dos4access_denied); // never replaces
    EXPECT_EQ(dos4rename("OLD.TXT", "new.txt"), 0);
    EXPECT_EQ(read_file(path("new.txt")), "1");
    EXPECT_EQ(dos4rename("OLD.TXT", "other.txt"), -dos4file_not_found);

    EXPECT_EQ(dos4remove("NEW.TXT"), 0);
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(dos4remove("NEW.TXT"), -dos4file_not_found);

    EXPECT_EQ(dos4is_dir("CONVERT"), 0);
    EXPECT_EQ(dos4mkdir("CONVERT"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "CONVERT"));
    EXPECT_EQ(dos4is_dir("convert\\"), 1);
    EXPECT_EQ(dos4mkdir("convert"), -dos4access_denied);
    EXPECT_EQ(dos4remove("convert"), -dos4access_denied);
    EXPECT_EQ(dos4is_dir("TAKEN.TXT"), 0);
    EXPECT_EQ(dos4mkdir("NO\\SUCH\\DIR"), -dos4path_not_found);

    EXPECT_EQ(dos4get_attrib("convert"), dos4attr_directory);
    EXPECT_EQ(dos4get_attrib("TAKEN.TXT"), 0);
    EXPECT_EQ(dos4set_attrib("TAKEN.TXT", dos4attr_read_only), 0);
    EXPECT_EQ(dos4get_attrib("taken.txt"), dos4attr_read_only);
    EXPECT_EQ(fs::status(dir / "taken.txt").permissions() & fs::perms::owner_write,
              fs::perms::none);
    EXPECT_EQ(dos4set_attrib("TAKEN.TXT", 0), 0);
    EXPECT_EQ(dos4get_attrib("taken.txt"), 0);
    EXPECT_EQ(dos4get_attrib("absent"), -dos4file_not_found);
}

TEST(DosTime, WaitsForTheNextWholeSecondAndBreaksTimeDown)
{
    const int32_t before = dos4time();
    dos4wait_next_second();
    const int32_t after = dos4time();
    EXPECT_GE(after, before + 1);
    EXPECT_LE(after, before + 2);

    // 2026-12-20 04:09:27 UTC was a Sunday.
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    DOS4DATE d{};
    dos4local_date(1797739767, &d);
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 20);
    EXPECT_EQ(d.hour, 4);
    EXPECT_EQ(d.minute, 9);
    EXPECT_EQ(d.second, 27);
    EXPECT_EQ(d.weekday, 0);
}

TEST_F(DosFile, FaultsFailTheChosenCallOnly)
{
    write_file(path("f.dat"), "0123456789");
    const int16_t h = dos4open("f.dat", dos4access_read_write | dos4deny_none);
    ASSERT_GE(h, 0);
    char buf[4];

    // Two reads pass, the third fails, the fourth works again.
    dos4fault_set(dos4fault_read, 2, dos4read_fault);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), 4);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), 4);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), -dos4read_fault);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), 4);
    EXPECT_EQ(dos4fault_hits(dos4fault_read), 1);

    struct Case
    {
        uint8_t kind;
        int32_t (*call)(int16_t);
        int32_t expected;
    } cases[] = {
        {dos4fault_write, [](int16_t f) { return dos4write_at(f, 0, "x", 1); }, -dos4disk_full},
        {dos4fault_seek, [](int16_t f) { return dos4seek(f, 0, dos4seek_set); }, -dos4disk_full},
        {dos4fault_seek,
         [](int16_t f)
         {
             char b;
             return dos4read_at(f, 0, &b, 1);
         },
         -dos4seek_error},
        {dos4fault_seek, [](int16_t f) { return dos4write_at(f, 0, "x", 1); }, -dos4seek_error},
        {dos4fault_lock, [](int16_t f) { return int32_t(dos4lock(f, 0, 1)); }, -dos4disk_full},
        {dos4fault_lock, [](int16_t f) { return int32_t(dos4unlock(f, 0, 1)); }, -dos4disk_full},
        {dos4fault_commit, [](int16_t f) { return int32_t(dos4commit(f)); }, -dos4disk_full},
        {dos4fault_size, [](int16_t f) { return int32_t(dos4set_size(f, 10)); }, -dos4disk_full},
        {dos4fault_length, [](int16_t f) { return dos4length(f); }, -dos4disk_full},
    };
    for (const Case& c : cases)
    {
        dos4fault_set(c.kind, 0, dos4disk_full);
        EXPECT_EQ(c.call(h), c.expected) << int(c.kind);
        EXPECT_GE(c.call(h), 0) << int(c.kind); // disarmed after one failure
    }

    dos4fault_set(dos4fault_create, 0, dos4access_denied);
    EXPECT_EQ(dos4create("new.dat", dos4deny_none, dos4create_new), -dos4access_denied);
    EXPECT_FALSE(fs::exists(dir / "new.dat"));
    dos4fault_set(dos4fault_open, 0, dos4too_many_open);
    EXPECT_EQ(dos4open("f.dat", dos4access_read), -dos4too_many_open);

    // A lasting fault keeps failing until cleared.
    dos4fault_set(dos4fault_read, 0, dos4read_fault, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dos4read_at(h, 0, buf, 1), -dos4read_fault);
    dos4fault_clear();
    EXPECT_EQ(dos4read_at(h, 0, buf, 1), 1);

    // A close fault still closes the handle.
    dos4fault_set(dos4fault_close, 0, dos4general_failure);
    EXPECT_EQ(dos4close(h), -dos4general_failure);
    EXPECT_EQ(dos4length(h), -dos4invalid_handle);
}

// A power cut keeps what the last commit of each file left (through any of
// its handles), loses every later write and change of size, lands the write
// in progress only up to its last 512-byte boundary and ends the program.
TEST_F(DosFile, PowerCutKeepsOnlyCommittedWrites)
{
    const std::string base(2000, '0');
    write_file(path("a.dat"), base);
    write_file(path("b.dat"), base);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        const int16_t a = dos4open("a.dat", dos4access_read_write | dos4deny_none);
        const int16_t a2 = dos4open("a.dat", dos4access_read_write | dos4deny_none);
        const int16_t b = dos4open("b.dat", dos4access_read_write | dos4deny_none);
        dos4power_cut_set(4);           // the fifth change is cut
        dos4write_at(a, 0, "kept", 4);  // committed below through a2
        dos4write_at(b, 10, "lost", 4); // never committed
        dos4commit(a2);
        dos4set_size(b, 100);              // lost: b keeps 2000 bytes
        dos4write_at(a, 1000, "gone", 4);  // after the commit: lost
        const std::string torn(1200, 'T'); // 300 .. 1500: lands 300 .. 1024
        dos4write_at(b, 300, torn.data(), 1200);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), dos4power_cut_status);
    EXPECT_EQ(read_file(path("a.dat")), "kept" + base.substr(4));
    EXPECT_EQ(read_file(path("b.dat")),
              base.substr(0, 300) + std::string(724, 'T') + base.substr(1024));
}
} // namespace

// ---- the file-name boundary ---------------------------------------------------

namespace
{
using namespace files_test;

using DosNames = TempDir;

// Host names beyond ASCII: each is found by the search under its DOS-side
// form, and that form opens the very file it came from.
TEST_F(DosNames, SearchGivesDosSideNamesThatOpenTheirFiles)
{
    struct Case
    {
        const char* host;
        const char* dos; // the form the search gives back
    } cases[] = {
        {"caf\xC3\xA9.c", "caf\x82.c"}, // é is 82h
        {"\xC3\x9C"
         "ber.c",
         "\x9A"
         "ber.c"},                                // Ü is 9Ah
        {"\xE6\x97\xA5.c", "\x1F\xE6\x97\xA5.c"}, // a character CP437 lacks
        {"a\\b.c", "a\x1F\\b.c"},                 // '\' would be a separator
        {"x:y.c", "x\x1F:y.c"},                   // ':' would be a drive
        {"bad\xFF.c", "bad\x1E\xFF.c"},           // not UTF-8
        {"\xE2\x98\xBA.c", "\x1F\xE2\x98\xBA.c"}, // CP437 01h: not a name byte
        {"\xC3\xA9\xE6\x97\xA5\xC3.c", "\x82\x1F\xE6\x97\xA5\x1E\xC3.c"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases)
    {
        write_file(path(c.host), c.host);
        expected.push_back(c.dos);
    }
    std::vector<std::string> found = search("*.c");
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.host);
        int16_t h = dos4open(c.dos, dos4access_read | dos4deny_none);
        ASSERT_GE(h, 0);
        char buf[64] = {0};
        EXPECT_EQ(dos4read(h, buf, sizeof buf - 1), int32_t(std::strlen(c.host)));
        EXPECT_STREQ(buf, c.host);
        dos4close(h);
        // The escape is one character to '?' and to a screen.
        EXPECT_EQ(dos4match("*.c", c.dos), 1);
    }
    EXPECT_EQ(search("?.c").size(), 2u); // the two single characters behind escapes
    EXPECT_EQ(cp4name_shown("\x1F\xE6\x97\xA5.c"), "?.c");
}

// DOS-side text typed on the screen (code page 437) names the host file
// spelled in UTF-8, for every call that takes a name.
TEST_F(DosNames, TypedNamesBecomeUtf8OnDisk)
{
    ASSERT_EQ(dos4mkdir("R\x90"), 0); // "RÉ"
    EXPECT_TRUE(fs::is_directory(dir / "R\xC3\x89"));
    int16_t h = dos4create("R\x90\\caf\x82.c", dos4deny_none, dos4create_new);
    ASSERT_GE(h, 0);
    dos4close(h);
    EXPECT_TRUE(fs::exists(dir / "R\xC3\x89" / "caf\xC3\xA9.c"));
    // Case folds for the accented letters code page 437 has in both cases.
    EXPECT_EQ(dos4create("r\x82\\CAF\x90.C", dos4deny_none, dos4create_new), -dos4file_exists);
    EXPECT_EQ(dos4is_dir("r\x82"), 1);
    char host[dos4path_max + 1];
    ASSERT_EQ(dos4path("r\x82\\CAF\x90.C", host, sizeof host), 0);
    EXPECT_STREQ(host, "R\xC3\x89/caf\xC3\xA9.c");
    ASSERT_EQ(dos4rename("R\x90\\caf\x82.c", "R\x90\\\x9A.c"), 0);
    EXPECT_TRUE(fs::exists(dir / "R\xC3\x89" / "\xC3\x9C.c"));
    EXPECT_EQ(dos4remove("r\x82\\\x81.C"), 0);
    EXPECT_TRUE(fs::is_empty(dir / "R\xC3\x89"));
}

TEST(DosNameRule, BothDirectionsAgree)
{
    // Host names, each of which must come back from its DOS-side form.
    const char* hosts[] = {
        "plain.c",
        "caf\xC3\xA9.c",
        "\xE2\x95\x94\xE2\x95\x90.txt",
        "\xE6\x97\xA5\xE6\x9C\xAC",
        "a\\b",
        "c:",
        "\x01\x1F\x7F",
        "\xFF\xFE",
        "\xC3",
        "\xE6\x97",
        "\xF0\x9F\x98\x80 smile",
        "\xC3\xC3\xA9",
        "sub/dir/\xC3\xA9",
        "\xED\xA0\x80",
        "\xC0\xAF",
    };
    for (const char* h : hosts)
    {
        SCOPED_TRACE(h);
        std::string dos = cp4name_from_host(h);
        EXPECT_EQ(cp4name_to_host(dos), h);
        // No byte below 20h but the escapes; '\' and ':' only inside them.
        size_t chars = 0;
        for (const char* p = dos.c_str(); *p; p += cp4name_char_len(p), ++chars)
            if (cp4name_char_len(p) == 1)
            {
                EXPECT_GE(uint8_t(*p), 0x20);
                EXPECT_NE(*p, '\\');
                EXPECT_NE(*p, ':');
            }
        EXPECT_EQ(cp4name_shown(dos.c_str()).size(), chars);
    }
    // Box drawing stays box drawing; code page 437 text goes out as UTF-8.
    EXPECT_EQ(cp4name_from_host("\xE2\x95\x94"), "\xC9");
    EXPECT_EQ(cp4name_to_host("\xC9\x82\\x"), "\xE2\x95\x94\xC3\xA9\\x");
}

// ---- files that appear whole --------------------------------------------------

using Staged = TempDir;

TEST_F(Staged, TheNameAppearsOnlyWhenPublished)
{
    int16_t h = dos4create_staged("COPY.C", dos4deny_write);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos4write(h, "hello", 5), 5);
    // Written but not published: no file of that name, nothing else visible.
    EXPECT_FALSE(fs::exists(dir / "COPY.C"));
    EXPECT_EQ(search("*.*"), std::vector<std::string>{});
    ASSERT_EQ(dos4publish(h), 0);
    EXPECT_EQ(read_file(path("COPY.C")), "hello");
    // Afterwards the handle is an ordinary one.
    EXPECT_EQ(dos4publish(h), -dos4invalid_handle);
    ASSERT_EQ(dos4write(h, "!", 1), 1);
    EXPECT_EQ(dos4close(h), 0);
    EXPECT_EQ(read_file(path("COPY.C")), "hello!");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Staged, NothingIsReplacedAndUnpublishedDataGoes)
{
    write_file(path("old.c"), "kept");
    fs::create_directory(dir / "sub");
    EXPECT_EQ(dos4create_staged("OLD.C", dos4deny_write), -dos4file_exists);
    EXPECT_EQ(dos4create_staged("NONE\\X.C", dos4deny_write), -dos4path_not_found);
    EXPECT_EQ(dos4create_staged("OLD.C\\X.C", dos4deny_write), -dos4path_not_found);

    // A file of the name that appears while the copy is written wins.
    int16_t h = dos4create_staged("sub\\new.c", dos4deny_write);
    ASSERT_GE(h, 0);
    dos4write(h, "copy", 4);
    write_file(path("sub/new.c"), "theirs");
    EXPECT_EQ(dos4publish(h), -dos4file_exists);
    dos4close(h);
    EXPECT_EQ(read_file(path("sub/new.c")), "theirs");

    // Closed unpublished: gone without a trace; a failed commit publishes nothing.
    h = dos4create_staged("sub\\other.c", dos4deny_write);
    ASSERT_GE(h, 0);
    dos4write(h, "part", 4);
    dos4fault_set(dos4fault_commit, 0, dos4disk_full);
    EXPECT_EQ(dos4publish(h), -dos4disk_full);
    dos4close(h);
    EXPECT_FALSE(fs::exists(dir / "sub" / "other.c"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);

    // Without write permission on the directory: refused at create.
    fs::permissions(dir / "sub", fs::perms::owner_write, fs::perm_options::remove);
    if (geteuid() != 0)
    {
        EXPECT_EQ(dos4create_staged("sub\\third.c", dos4deny_write), -dos4access_denied);
    }
    fs::permissions(dir / "sub", fs::perms::owner_write, fs::perm_options::add);
}

// A process that dies before publishing leaves nothing behind.
TEST_F(Staged, AKilledWriterLeavesNoFile)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        int16_t h = dos4create_staged("DYING.C", dos4deny_write);
        if (h < 0) _exit(3);
        std::string block(65536, 'x');
        for (int i = 0; i < 16; i++)
            dos4write(h, block.data(), uint32_t(block.size()));
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::is_empty(dir));
}

// Copies published on several threads at once: of those whose names differ
// only in case exactly one takes its name, however the threads meet, while
// copies of other names are created, named and closed beside them.
TEST_F(Staged, OneOfTheSpellingsOfANameFromManyThreads)
{
    const char* spellings[] = {"same.c", "SAME.C", "Same.c", "sAmE.C"};
    constexpr int n = 4;
    for (int round = 0; round < 20; round++)
    {
        const std::string folder = "R" + std::to_string(round);
        fs::create_directory(dir / folder);
        int16_t handles[n];
        for (int i = 0; i < n; i++)
        {
            handles[i] = dos4create_staged((folder + "\\" + spellings[i]).c_str(), dos4deny_write);
            ASSERT_GE(handles[i], 0);
            ASSERT_EQ(dos4write(handles[i], spellings[i], 6), 6);
        }
        std::atomic<int> ready{0}, given{0}, others{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; i++)
            threads.emplace_back(
                [&, i]
                {
                    ready++;
                    while (ready.load() < n)
                    {
                    }
                    if (dos4publish_committed(handles[i]) == 0) given++;
                    const std::string other = folder + "\\other" + std::to_string(i) + ".c";
                    const int16_t h = dos4create_staged(other.c_str(), dos4deny_write);
                    if (h >= 0 && dos4publish_committed(h) == 0) others++;
                    if (h >= 0) dos4close(h);
                });
        for (std::thread& t : threads)
            t.join();
        for (int16_t h : handles)
            dos4close(h);
        EXPECT_EQ(given.load(), 1) << round;
        EXPECT_EQ(others.load(), n) << round;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / folder), fs::directory_iterator()),
                  n + 1);
    }
}
} // namespace

namespace
{
using namespace files_test;
using StagedWorkName = TempDir;

// Where a file system has no unnamed files, a hidden work name takes the
// bytes: the search never shows it, and it is gone once the file is
// published, closed unpublished, or the program exits.
TEST_F(StagedWorkName, TheWorkNameIsHiddenAndNeverStays)
{
    auto entries = [this]
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    dos4fault_set(dos4fault_unnamed, 0, dos4invalid_function, -1);
    int16_t h = dos4create_staged("caf\x82.c", dos4deny_write);
    ASSERT_GE(h, 0);
    dos4write(h, "whole", 5);
    std::vector<std::string> during = entries();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind(".caf\xC3\xA9.c.", 0), 0u) << during[0];
    EXPECT_EQ(search("*.*"), std::vector<std::string>{});
    // Not yet a name: another copy may start, but only one gets the name,
    // in whatever case it is spelled.
    int16_t rival = dos4create_staged("CAF\x90.C", dos4deny_write);
    ASSERT_GE(rival, 0);
    ASSERT_EQ(dos4publish(h), 0);
    EXPECT_EQ(dos4publish(rival), -dos4file_exists);
    dos4close(rival);
    dos4close(h);
    EXPECT_EQ(entries(), std::vector<std::string>{"caf\xC3\xA9.c"});
    EXPECT_EQ(read_file(path("caf\xC3\xA9.c")), "whole");

    h = dos4create_staged("other.c", dos4deny_write);
    ASSERT_GE(h, 0);
    dos4close(h);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        dos4create_staged("left.c", dos4deny_write);
        std::exit(0); // handles still open, nothing published
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(entries(), std::vector<std::string>{"caf\xC3\xA9.c"});
}
} // namespace

// ---- the folder index ---------------------------------------------------------
//
// Names not spelled as on disk are found through an index of each folder's
// names. These tests change folders behind the layer's back (plain POSIX
// calls, another process) between two lookups, a few microseconds apart, and
// expect every lookup to see the folder as it is now. Each runs three times:
// with the change watch the index normally has; without one, as where the
// system grants none (dos4fault_watch); and with the watch but with stamps
// that never move (dos4fault_stamp), as on a file system whose clock ticks
// slower than the changes come, where only the watch can tell.

namespace
{
using namespace files_test;

struct IndexMode
{
    const char* name;
    bool watched;
    bool frozen; // stamps look unchanged: only the watch can tell
};
void PrintTo(const IndexMode& mode, std::ostream* os)
{
    *os << mode.name;
}
const IndexMode index_modes[] = {
    {"watched", true, false}, {"unwatched", false, false}, {"frozen_stamps", true, true}};

class FolderIndex : public TempDir, public ::testing::WithParamInterface<IndexMode>
{
  protected:
    void SetUp() override
    {
        TempDir::SetUp();
        if (!GetParam().watched) dos4fault_set(dos4fault_watch, 0, dos4invalid_function, -1);
        if (GetParam().frozen) dos4fault_set(dos4fault_stamp, 0, dos4invalid_function, -1);
    }
    // The last component of the host path a DOS name resolves to.
    static std::string on_disk(const std::string& dos)
    {
        char host[dos4path_max + 1];
        if (dos4path(dos.c_str(), host, sizeof host) != 0) return "?";
        return fs::path(host).filename().string();
    }
    // The bytes of the file a DOS name opens, or the negated DOS error.
    static std::string opened(const std::string& dos)
    {
        int16_t h = dos4open(dos.c_str(), dos4access_read | dos4deny_none);
        if (h < 0) return std::to_string(h);
        char buf[64] = {0};
        dos4read(h, buf, sizeof buf - 1);
        dos4close(h);
        return buf;
    }
    static int16_t create_new(const std::string& dos)
    {
        int16_t h = dos4create(dos.c_str(), dos4deny_none, dos4create_new);
        if (h < 0) return h;
        dos4write(h, dos.data(), uint32_t(dos.size()));
        return dos4close(h);
    }
    std::vector<std::string> names_in(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

const std::string not_found = std::to_string(-dos4file_not_found);

TEST_P(FolderIndex, ChangesBehindTheLayersBackAreSeenAtTheNextLookup)
{
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE(round);
        const std::string host = "r" + std::to_string(round);
        const std::string d = "R" + std::to_string(round) + "\\";
        fs::create_directory(dir / host);
        const fs::path at = dir / host;

        EXPECT_EQ(opened(d + "NOTE.TXT"), not_found); // the folder's index is made
        write_file(at / "note.txt", "theirs");
        EXPECT_EQ(opened(d + "NOTE.TXT"), "theirs");
        EXPECT_EQ(create_new(d + "Note.Txt"), -dos4file_exists);
        EXPECT_EQ(dos4create_staged((d + "NOTE.txt").c_str(), dos4deny_write), -dos4file_exists);

        fs::rename(at / "note.txt", at / "memo.txt");
        EXPECT_EQ(opened(d + "NOTE.TXT"), not_found);
        EXPECT_EQ(opened(d + "MEMO.TXT"), "theirs");

        fs::remove(at / "memo.txt");
        ASSERT_EQ(create_new(d + "MEMO.TXT"), 0); // no other spelling left
        // Right after this program's own change, another spelling appears:
        // the first in byte order is the one found, until it goes.
        write_file(at / "Memo.txt", "second");
        EXPECT_EQ(on_disk(d + "memo.txt"), "MEMO.TXT");
        fs::remove(at / "MEMO.TXT");
        EXPECT_EQ(on_disk(d + "memo.txt"), "Memo.txt");
        EXPECT_EQ(create_new(d + "MEMO.TXT"), -dos4file_exists);

        // Another process that inherited this one's indexes changes the
        // folder through the layer and looks up more names there before it
        // ends.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            int code = dos4remove((d + "MEMO.TXT").c_str()) != 0        ? 1
                       : create_new(d + "LAST.TXT") != 0                ? 2
                       : opened(d + "NONE.TXT") != not_found            ? 3
                       : create_new(d + "last.txt") != -dos4file_exists ? 4
                                                                        : 0;
            _exit(code);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(create_new(d + "Last.Txt"), -dos4file_exists);
        EXPECT_EQ(opened(d + "last.txt"), d + "LAST.TXT");
        EXPECT_EQ(create_new(d + "memo.txt"), 0);
        EXPECT_EQ(names_in(host), (std::vector<std::string>{"LAST.TXT", "memo.txt"}));
    }
}

TEST_P(FolderIndex, AFolderReplacedUnderItsNameIsAnotherFolder)
{
    fs::create_directory(dir / "box");
    write_file(dir / "box" / "a.txt", "a");
    EXPECT_EQ(opened("BOX\\A.TXT"), "a");
    EXPECT_EQ(opened("BOX\\B.TXT"), not_found);

    fs::rename(dir / "box", dir / "box.old");
    fs::create_directory(dir / "box");
    write_file(dir / "box" / "b.txt", "b");
    EXPECT_EQ(opened("BOX\\A.TXT"), not_found);
    EXPECT_EQ(opened("BOX\\B.TXT"), "b");

    // Removed and made again: the new folder may even get the old one's
    // inode number.
    fs::remove_all(dir / "box");
    fs::create_directory(dir / "box");
    write_file(dir / "box" / "c.txt", "c");
    EXPECT_EQ(opened("BOX\\B.TXT"), not_found);
    EXPECT_EQ(opened("BOX\\C.TXT"), "c");
    EXPECT_EQ(create_new("box\\C.txt"), -dos4file_exists);

    // A link to another folder in its place.
    fs::create_directory(dir / "other");
    write_file(dir / "other" / "d.txt", "d");
    fs::remove_all(dir / "box");
    fs::create_directory_symlink("other", dir / "box");
    EXPECT_EQ(opened("BOX\\C.TXT"), not_found);
    EXPECT_EQ(opened("BOX\\D.TXT"), "d");
    EXPECT_EQ(opened("box.old\\A.TXT"), "a");
}

// Many creates in one folder, then every name in another case; removes and
// renames through the layer, then the same again.
TEST_P(FolderIndex, ManyCreatesThenEachNameInAnotherCase)
{
    // Unwatched, a busy folder is read whole at each lookup.
    const int count = GetParam().watched ? 3000 : 300;
    auto name = [](const char* form, int i)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, form, i);
        return std::string(buf);
    };
    fs::create_directory(dir / "many");
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(create_new(name("many\\f%05d.c", i)), 0) << i;
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ(opened(name("MANY\\F%05d.C", i)), name("many\\f%05d.c", i));
        ASSERT_EQ(create_new(name("Many\\F%05d.c", i)), -dos4file_exists) << i;
    }
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i)
    {
        if (i % 3 == 0)
            ASSERT_EQ(dos4remove(name("MANY\\F%05d.C", i).c_str()), 0) << i;
        else if (i % 3 == 1)
        {
            ASSERT_EQ(
                dos4rename(name("Many\\F%05d.C", i).c_str(), name("MANY\\G%05d.C", i).c_str()), 0)
                << i;
            expected.push_back(name("G%05d.C", i));
        }
        else
            expected.push_back(name("f%05d.c", i));
    }
    for (int i = 0; i < count; ++i)
    {
        const std::string text = i % 3 == 0 ? not_found : name("many\\f%05d.c", i);
        ASSERT_EQ(opened(name("MANY\\F%05d.C", i)), i % 3 == 2 ? text : not_found) << i;
        ASSERT_EQ(opened(name("many\\g%05d.c", i)), i % 3 == 1 ? text : not_found) << i;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in("many"), expected);
}

// Names made by another thread while lookups run: each is found in another
// case as soon as it exists, however its change and its event fall around a
// lookup's look at the folder; a name never made is never found.
TEST_P(FolderIndex, NamesMadeWhileLookupsRunAreFoundAsSoonAsTheyExist)
{
    const int count = GetParam().watched ? 2000 : 200;
    auto name = [](int i)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "f%05d.c", i);
        return std::string(buf);
    };
    auto upper = [](std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    fs::create_directory(dir / "busy");
    EXPECT_EQ(on_disk("BUSY\\NEVER.C"), "NEVER.C"); // the folder's index is made
    std::atomic<int> made{0};
    std::thread maker(
        [&]
        {
            for (int i = 0; i < count; ++i)
            {
                write_file(dir / "busy" / name(i), "x");
                made.store(i + 1, std::memory_order_release);
            }
        });
    int wrong = 0;
    for (int seen = 0; seen < count;)
    {
        seen = made.load(std::memory_order_acquire);
        if (seen > 0 && on_disk("BUSY\\" + upper(name(seen - 1))) != name(seen - 1)) wrong++;
        if (on_disk("BUSY\\NEVER.C") != "NEVER.C") wrong++;
    }
    maker.join();
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(on_disk("BUSY\\" + upper(name(i))), name(i)) << i;
}

// More folders than the index keeps, used in turns while others change them.
TEST_P(FolderIndex, MoreFoldersThanTheIndexKeeps)
{
    const int folders = 12;
    for (int f = 0; f < folders; ++f)
        fs::create_directory(dir / ("d" + std::to_string(f)));
    for (int round = 0; round < 4; ++round)
        for (int f = 0; f < folders; ++f)
        {
            SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(f));
            const std::string d = "D" + std::to_string(f) + "\\";
            const std::string mine = "MINE" + std::to_string(round) + ".TXT";
            const std::string theirs = "theirs" + std::to_string(round) + ".txt";
            EXPECT_EQ(create_new(d + mine), 0);
            write_file(dir / ("d" + std::to_string(f)) / theirs, theirs);
            EXPECT_EQ(opened(d + "THEIRS" + std::to_string(round) + ".TXT"), theirs);
            EXPECT_EQ(create_new(d + "mine" + std::to_string(round) + ".txt"), -dos4file_exists);
            if (round > 0)
            { // last round's names, found again after the index moved on
                EXPECT_EQ(opened(d + "Theirs" + std::to_string(round - 1) + ".TXT"),
                          "theirs" + std::to_string(round - 1) + ".txt");
                fs::remove(dir / ("d" + std::to_string(f)) /
                           ("MINE" + std::to_string(round - 1) + ".TXT"));
                EXPECT_EQ(create_new(d + "mine" + std::to_string(round - 1) + ".txt"), 0);
            }
        }
}

// More changes behind the layer's back than the event queue holds: the
// events that would tell are lost, so the indexes must go.
TEST_P(FolderIndex, AnOverflowingEventQueueDropsTheIndexes)
{
    if (!GetParam().watched) GTEST_SKIP() << "no event queue without a watch";
    const std::string limit = read_file("/proc/sys/fs/inotify/max_queued_events");
    const long queued = std::atol(limit.c_str());
    if (queued <= 0 || queued > 100000) GTEST_SKIP() << "event queue of " << queued;
    fs::create_directory(dir / "flood");
    EXPECT_EQ(opened("FLOOD\\ANY.TXT"), not_found);
    const long count = queued + 100;
    for (long i = 0; i < count; ++i)
    {
        const std::string name = (dir / "flood" / ("n" + std::to_string(i))).string();
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    EXPECT_EQ(opened("FLOOD\\N" + std::to_string(count - 1)), "");
    EXPECT_EQ(create_new("FLOOD\\N" + std::to_string(count - 2)), -dos4file_exists);
    EXPECT_EQ(opened("FLOOD\\ANY.TXT"), not_found);
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderIndex, ::testing::ValuesIn(index_modes),
                         [](const ::testing::TestParamInfo<IndexMode>& info)
                         { return std::string(info.param.name); });
} // namespace
