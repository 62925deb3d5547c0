// Tests of the platform file services: DOS names and case-insensitive lookup,
// wildcards and directory search, sharing modes and byte-range locks between
// handles, names on disk, the clock and the fault table.

#include "tests/base/files_util.h"

#include <ctime>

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
        {"NOPE\\FILE", -DOS4_PATH_NOT_FOUND, ""},
        {"C:\\FILE", -DOS4_INVALID_NAME, ""},
        {"c:file", -DOS4_INVALID_NAME, ""},
        {"", -DOS4_INVALID_NAME, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dos);
        char host[DOS4PATH_MAX + 1];
        ASSERT_EQ(dos4path(c.dos, host, sizeof host), c.rc);
        if (c.rc == 0)
        {
            EXPECT_STREQ(host, c.host);
        }
    }

    // Absolute DOS names reach the same file.
    std::string dos_abs = path("SUB\\DEEP\\RECASTER.DBF");
    char host[DOS4PATH_MAX + 1];
    ASSERT_EQ(dos4path(dos_abs.c_str(), host, sizeof host), 0);
    EXPECT_EQ(std::string(host), path("Sub/deep/recaster.dbf"));
    // A result that does not fit the buffer is refused, not cut.
    EXPECT_EQ(dos4path("SUB\\DEEP\\RECASTER.DBF", host, 5), -DOS4_INVALID_NAME);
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
    EXPECT_EQ(rc, -DOS4_NO_MORE_FILES);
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
    EXPECT_EQ(rc, -DOS4_NO_MORE_FILES);
    EXPECT_TRUE(search("MISSING\\*.C", &rc).empty());
    EXPECT_EQ(rc, -DOS4_PATH_NOT_FOUND);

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
        {DOS4_DENY_NONE, DOS4_DENY_NONE, true},   {DOS4_DENY_NONE, DOS4_DENY_ALL, false},
        {DOS4_DENY_ALL, DOS4_DENY_NONE, false},   {DOS4_DENY_ALL, DOS4_DENY_ALL, false},
        {DOS4_DENY_WRITE, DOS4_DENY_NONE, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        const int16_t a = dos4open("SHARED.DAT", DOS4_READ_WRITE | c.first);
        ASSERT_GE(a, 0);
        const int16_t b = dos4open("shared.dat", DOS4_READ | c.second);
        if (c.second_opens)
        {
            EXPECT_GE(b, 0);
            dos4close(b);
        }
        else
        {
            EXPECT_EQ(b, -DOS4_SHARING_VIOLATION);
        }
        EXPECT_EQ(dos4close(a), 0);
    }
}

TEST_F(DosFile, CreateNewRefusesAnyCaseAndTruncateWaitsForTheShare)
{
    write_file(path("keep.txt"), "precious");
    EXPECT_EQ(dos4create("KEEP.TXT", DOS4_DENY_NONE, DOS4_CREATE_NEW), -DOS4_FILE_EXISTS);
    EXPECT_EQ(read_file(path("keep.txt")), "precious");
    EXPECT_FALSE(fs::exists(dir / "KEEP.TXT"));

    // Held exclusively elsewhere: truncation must not happen.
    const int16_t holder = dos4open("keep.txt", DOS4_READ_WRITE | DOS4_DENY_ALL);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(dos4create("Keep.Txt", DOS4_DENY_NONE, DOS4_CREATE_TRUNCATE),
              -DOS4_SHARING_VIOLATION);
    EXPECT_EQ(read_file(path("keep.txt")), "precious");
    dos4close(holder);

    const int16_t h = dos4create("Keep.Txt", DOS4_DENY_NONE, DOS4_CREATE_TRUNCATE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos4length(h), 0);
    dos4close(h);
    EXPECT_FALSE(fs::exists(dir / "Keep.Txt") &&
                 !fs::equivalent(dir / "Keep.Txt", dir / "keep.txt"));

    fs::create_directory(dir / "adir");
    EXPECT_EQ(dos4create("ADIR", DOS4_DENY_NONE, DOS4_CREATE_TRUNCATE), -DOS4_ACCESS_DENIED);
    EXPECT_EQ(dos4open("adir", DOS4_READ), -DOS4_ACCESS_DENIED);
    EXPECT_EQ(dos4open("absent", DOS4_READ), -DOS4_FILE_NOT_FOUND);
}

TEST_F(DosFile, AFifoDoesNotStallTheOpen)
{
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0666), 0);
    const int16_t h = dos4open("PIPE", DOS4_READ | DOS4_DENY_NONE); // no writer anywhere
    ASSERT_GE(h, 0);
    char c;
    EXPECT_EQ(dos4read(h, &c, 1), 0);
    dos4close(h);
}

TEST_F(DosFile, ByteRangeLocksBelongToTheHandle)
{
    write_file(path("locks.dat"), "0123456789");
    const int16_t a = dos4open("locks.dat", DOS4_READ_WRITE | DOS4_DENY_NONE);
    const int16_t b = dos4open("locks.dat", DOS4_READ_WRITE | DOS4_DENY_NONE);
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
        {far, 1, -DOS4_ACCESS_DENIED},
        {4, 10, -DOS4_ACCESS_DENIED},
        {0, 3, -DOS4_ACCESS_DENIED},
        {5, 5, 0},
        {0, 2, 0},
        {far - 1, 1, 0},
        {100, 0, 0}, // zero length locks nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos4lock(b, c.offset, c.length), c.rc) << c.offset << "+" << c.length;

    // Closing another handle of the same file keeps a's locks (classic fcntl
    // locks would be dropped here).
    const int16_t c = dos4open("locks.dat", DOS4_READ | DOS4_DENY_NONE);
    ASSERT_GE(c, 0);
    dos4close(c);
    EXPECT_EQ(dos4lock(b, far, 1), -DOS4_ACCESS_DENIED);

    EXPECT_EQ(dos4unlock(a, far, 1), 0);
    EXPECT_EQ(dos4lock(b, far, 1), 0);
    EXPECT_EQ(dos4unlock(a, 1000, 10), 0); // nothing locked there: still fine
    dos4close(a);
    EXPECT_EQ(dos4lock(b, 2, 3), 0); // closing a released its locks
    dos4close(b);
    EXPECT_EQ(dos4lock(b, 0, 1), -DOS4_INVALID_HANDLE);
}

TEST_F(DosFile, TransfersPositionsAndLength)
{
    const int16_t h = dos4create("data.bin", DOS4_DENY_NONE, DOS4_CREATE_NEW);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos4write(h, "hello world", 11), 11);
    EXPECT_EQ(dos4seek(h, 0, DOS4_SEEK_CUR), 11);
    EXPECT_EQ(dos4write_at(h, 6, "WORLD", 5), 5);
    EXPECT_EQ(dos4seek(h, 0, DOS4_SEEK_CUR), 11); // positioned calls leave the position
    EXPECT_EQ(dos4seek(h, 0, DOS4_SEEK_SET), 0);
    char buf[32] = {0};
    EXPECT_EQ(dos4read(h, buf, sizeof buf), 11); // short only at end of file
    EXPECT_STREQ(buf, "hello WORLD");
    EXPECT_EQ(dos4read_at(h, 20, buf, 4), 0);
    EXPECT_EQ(dos4seek(h, -1, DOS4_SEEK_SET), -DOS4_SEEK_ERROR);
    EXPECT_EQ(dos4seek(h, -2, DOS4_SEEK_END), 9);

    EXPECT_EQ(dos4set_size(h, 3000), 0);
    EXPECT_EQ(dos4length(h), 3000);
    EXPECT_EQ(dos4set_size(h, 5), 0);
    EXPECT_EQ(dos4length(h), 5);
    EXPECT_EQ(dos4commit(h), 0);
    EXPECT_EQ(dos4close(h), 0);
    EXPECT_EQ(read_file(path("data.bin")), "hello");
    EXPECT_EQ(dos4close(h), -DOS4_INVALID_HANDLE);
    EXPECT_EQ(dos4length(-1), -DOS4_INVALID_HANDLE);
}

TEST_F(DosFile, FullDiskIsAWriteFailure)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const int16_t h = dos4open("/dev/full", DOS4_WRITE | DOS4_DENY_NONE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos4write(h, "x", 1), -DOS4_DISK_FULL);
    dos4close(h);
}

TEST_F(DosFile, NamesOnDisk)
{
    write_file(path("old.txt"), "1");
    write_file(path("taken.txt"), "2");
    EXPECT_EQ(dos4rename("OLD.TXT", "TAKEN.TXT"), -DOS4_ACCESS_DENIED); // never replaces
    EXPECT_EQ(dos4rename("OLD.TXT", "new.txt"), 0);
    EXPECT_EQ(read_file(path("new.txt")), "1");
    EXPECT_EQ(dos4rename("OLD.TXT", "other.txt"), -DOS4_FILE_NOT_FOUND);

    EXPECT_EQ(dos4remove("NEW.TXT"), 0);
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(dos4remove("NEW.TXT"), -DOS4_FILE_NOT_FOUND);

    EXPECT_EQ(dos4is_dir("CONVERT"), 0);
    EXPECT_EQ(dos4mkdir("CONVERT"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "CONVERT"));
    EXPECT_EQ(dos4is_dir("convert\\"), 1);
    EXPECT_EQ(dos4mkdir("convert"), -DOS4_ACCESS_DENIED);
    EXPECT_EQ(dos4remove("convert"), -DOS4_ACCESS_DENIED);
    EXPECT_EQ(dos4is_dir("TAKEN.TXT"), 0);
    EXPECT_EQ(dos4mkdir("NO\\SUCH\\DIR"), -DOS4_PATH_NOT_FOUND);

    EXPECT_EQ(dos4get_attrib("convert"), DOS4_ATTR_DIRECTORY);
    EXPECT_EQ(dos4get_attrib("TAKEN.TXT"), 0);
    EXPECT_EQ(dos4set_attrib("TAKEN.TXT", DOS4_ATTR_READ_ONLY), 0);
    EXPECT_EQ(dos4get_attrib("taken.txt"), DOS4_ATTR_READ_ONLY);
    EXPECT_EQ(fs::status(dir / "taken.txt").permissions() & fs::perms::owner_write,
              fs::perms::none);
    EXPECT_EQ(dos4set_attrib("TAKEN.TXT", 0), 0);
    EXPECT_EQ(dos4get_attrib("taken.txt"), 0);
    EXPECT_EQ(dos4get_attrib("absent"), -DOS4_FILE_NOT_FOUND);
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
    const int16_t h = dos4open("f.dat", DOS4_READ_WRITE | DOS4_DENY_NONE);
    ASSERT_GE(h, 0);
    char buf[4];

    // Two reads pass, the third fails, the fourth works again.
    dos4fault_set(DOS4FAULT_READ, 2, DOS4_READ_FAULT);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), 4);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), 4);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), -DOS4_READ_FAULT);
    EXPECT_EQ(dos4read_at(h, 0, buf, 4), 4);
    EXPECT_EQ(dos4fault_hits(DOS4FAULT_READ), 1);

    struct Case
    {
        uint8_t kind;
        int32_t (*call)(int16_t);
        int32_t expected;
    } cases[] = {
        {DOS4FAULT_WRITE, [](int16_t f) { return dos4write_at(f, 0, "x", 1); }, -DOS4_DISK_FULL},
        {DOS4FAULT_SEEK, [](int16_t f) { return dos4seek(f, 0, DOS4_SEEK_SET); }, -DOS4_DISK_FULL},
        {DOS4FAULT_SEEK,
         [](int16_t f)
         {
             char b;
             return dos4read_at(f, 0, &b, 1);
         },
         -DOS4_SEEK_ERROR},
        {DOS4FAULT_SEEK, [](int16_t f) { return dos4write_at(f, 0, "x", 1); }, -DOS4_SEEK_ERROR},
        {DOS4FAULT_LOCK, [](int16_t f) { return int32_t(dos4lock(f, 0, 1)); }, -DOS4_DISK_FULL},
        {DOS4FAULT_LOCK, [](int16_t f) { return int32_t(dos4unlock(f, 0, 1)); }, -DOS4_DISK_FULL},
        {DOS4FAULT_COMMIT, [](int16_t f) { return int32_t(dos4commit(f)); }, -DOS4_DISK_FULL},
        {DOS4FAULT_SIZE, [](int16_t f) { return int32_t(dos4set_size(f, 10)); }, -DOS4_DISK_FULL},
        {DOS4FAULT_LENGTH, [](int16_t f) { return dos4length(f); }, -DOS4_DISK_FULL},
    };
    for (const Case& c : cases)
    {
        dos4fault_set(c.kind, 0, DOS4_DISK_FULL);
        EXPECT_EQ(c.call(h), c.expected) << int(c.kind);
        EXPECT_GE(c.call(h), 0) << int(c.kind); // disarmed after one failure
    }

    dos4fault_set(DOS4FAULT_CREATE, 0, DOS4_ACCESS_DENIED);
    EXPECT_EQ(dos4create("new.dat", DOS4_DENY_NONE, DOS4_CREATE_NEW), -DOS4_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(dir / "new.dat"));
    dos4fault_set(DOS4FAULT_OPEN, 0, DOS4_TOO_MANY_OPEN);
    EXPECT_EQ(dos4open("f.dat", DOS4_READ), -DOS4_TOO_MANY_OPEN);

    // A lasting fault keeps failing until cleared.
    dos4fault_set(DOS4FAULT_READ, 0, DOS4_READ_FAULT, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dos4read_at(h, 0, buf, 1), -DOS4_READ_FAULT);
    dos4fault_clear();
    EXPECT_EQ(dos4read_at(h, 0, buf, 1), 1);

    // A close fault still closes the handle.
    dos4fault_set(DOS4FAULT_CLOSE, 0, DOS4_GENERAL_FAILURE);
    EXPECT_EQ(dos4close(h), -DOS4_GENERAL_FAILURE);
    EXPECT_EQ(dos4length(h), -DOS4_INVALID_HANDLE);
}
} // namespace
