// Tests of FILE4: create and open under the HUB4 settings, reading, writing,
// length, flushing, locking within one process, closing, work files,
// replacement and the cache registration that works while the cache is
// stopped. Real files in a temporary directory; failures that cannot be made
// for real (the tests run as root) come from the platform's fault table.

#include "tests/base/files_util.h"

#include <cstring>
#include <regex>

namespace
{
using namespace files_test;

class File4 : public TempDir
{
  protected:
    void TearDown() override
    {
        // Closing sets hub to null, and a FILE4 never opened still has its initial null, so only
        // files a test left open are closed here, before the base class finishes with the
        // directory.
        for (FILE4* f : {&a, &b})
            if (f->hub != nullptr)
            {
                // A test may end with an error pending; the close is made with the code back at 0.
                e4set(&hub, 0);
                file4close(f);
            }
        TempDir::TearDown();
    }
    // The last report, for checks of its code and texts.
    static std::string report()
    {
        const E4RECORD* r = e4record_last();
        if (r == nullptr) return "(none)";
        // The parts are joined as call, code and bracketed texts, for example "e4describe -20
        // [File Name:] [MADE.DAT]", so one comparison covers the whole report.
        std::string s = std::string(r->call) + " " + std::to_string(r->code);
        for (int i = 0; i < r->n_text; ++i)
            s += std::string(" [") + r->text[i] + "]";
        return s;
    }
    // Both start as all zeros: TearDown and the tests of closing rely on the null hub.
    FILE4 a{};
    FILE4 b{};
};

TEST_F(File4, CreateUnderSafetyAndCreateError)
{
    struct Case
    {
        // With safety on, an existing file is refused and create_error chooses the form: 1 gives
        // the error -20, 0 the soft result 60. With safety off, create_error plays no part in
        // these cases.
        int16_t safety, create_error;
        bool exists;
        int16_t rc, error_code;
        const char* content; // of the file afterwards
    } cases[] = {
        {1, 1, false, 0, 0, ""},          {1, 1, true, -20, -20, "old data"},
        {1, 0, true, 60, 60, "old data"}, {0, 1, true, 0, 0, ""}, // truncated and reused
        {0, 1, false, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.safety << c.create_error << c.exists);
        // The error-code form of remove does not throw, and both spellings go so that no case
        // inherits a file from the one before.
        std::error_code ec;
        fs::remove(dir / "made.dat", ec);
        fs::remove(dir / "MADE.DAT", ec);
        if (c.exists) write_file(path("made.dat"), "old data");
        // Each case starts from a fresh hub; the -20 left by the second case would otherwise make
        // the third return -1 instead of 60.
        d4init(&hub);
        hub.safety = c.safety;
        hub.create_error = c.create_error;
        e4record_clear();
        EXPECT_EQ(file4create(&a, &hub, "MADE.DAT", 0), c.rc);
        EXPECT_EQ(hub.error_code, c.error_code);
        // A refused create must leave the old bytes alone, while a permitted one empties the file.
        EXPECT_EQ(read_file(path("made.dat")), c.content);
        EXPECT_FALSE(fs::exists(dir / "MADE.DAT") && c.exists); // no second spelling made
        if (c.rc == 0)
        {
            EXPECT_EQ(file4open_test(&a), 1);
            EXPECT_EQ(a.on_disk, 1);
            EXPECT_EQ(file4close(&a), 0);
        }
        else
        {
            // A failed create leaves the handle at -1, which file4open_test reports as not open.
            EXPECT_EQ(a.handle, -1);
            EXPECT_EQ(file4open_test(&a), 0);
        }
        if (c.rc < 0)
        {
            EXPECT_EQ(report(), "e4describe -20 [File Name:] [MADE.DAT]");
        }
    }
    // A soft 60 does not block later work.
    hub.safety = 1;
    hub.create_error = 0;
    ASSERT_EQ(file4create(&a, &hub, "made.dat", 0), 60);
    // The next successful create also takes the soft 60 out of error_code.
    EXPECT_EQ(file4create(&b, &hub, "other.dat", 0), 0);
    EXPECT_EQ(hub.error_code, 0);
}

TEST_F(File4, OpenFailuresUnderOpenError)
{
    // The name ADIR leads to this directory, which must be refused like a missing file.
    fs::create_directory(dir / "adir");
    struct Case
    {
        const char* name;
        // As with create_error, 1 turns a failure into the error -60 and 0 into the soft result
        // 70.
        int16_t open_error;
        int16_t rc;
    } cases[] = {
        {"MISSING.DBF", 1, -60},    {"MISSING.DBF", 0, 70}, {"ADIR", 1, -60},
        {"NO\\SUCH\\FILE", 1, -60}, {"C:\\X.DBF", 0, 70},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        d4init(&hub);
        hub.open_error = c.open_error;
        e4record_clear();
        EXPECT_EQ(file4open(&a, &hub, c.name, 1), c.rc);
        EXPECT_EQ(hub.error_code, c.rc);
        EXPECT_EQ(a.handle, -1);
        // The result here reflects the hub's state, not a failed close: -1 while the negative
        // error is pending, 0 after the soft 70.
        EXPECT_EQ(file4close(&a), c.rc < 0 ? -1 : 0); // a failed open is closed already
        if (c.rc < 0)
        {
            EXPECT_EQ(report(), std::string("e4describe -60 [File Name:] [") + c.name + "]");
        }
        else
        {
            EXPECT_EQ(e4record_count(), 0);
        }
    }
}

TEST_F(File4, OpenKeepsOrCopiesTheName)
{
    write_file(path("names.dbf"), "x");
    // A writable array, because the test changes the caller's text after both opens.
    char name[] = "NAMES.DBF";
    ASSERT_EQ(file4open(&a, &hub, name, 1), 0);
    // With the last argument 0 the FILE4 keeps the caller's pointer, so the buffer must outlive
    // the open file; with 1 it owns a copy.
    ASSERT_EQ(file4open(&b, &hub, name, 0), 0);
    EXPECT_EQ(a.name_owned, 1);
    EXPECT_NE(a.name, name);
    EXPECT_EQ(b.name, name);
    // Changing the caller's buffer separates the two: the copy in a keeps its text, while b, which
    // holds the same pointer, sees the change.
    name[0] = 'X';
    EXPECT_STREQ(a.name, "NAMES.DBF");
    EXPECT_EQ(file4close(&a), 0);
    EXPECT_EQ(file4close(&b), 0);
    EXPECT_EQ(b.handle, -1);
    EXPECT_EQ(b.name, nullptr);
}

TEST_F(File4, ReadOnlyAttributeAndSettingRefuseChanges)
{
    // Two ways lead to a read-only FILE4: the attribute of the file itself, and the hub's
    // read_only setting on a file that could be written. The exclusive setting must not lift
    // either.
    write_file(path("ro.dat"), "fixed");
    ASSERT_EQ(dos4set_attrib("ro.dat", dos4attr_read_only), 0);
    write_file(path("rw.dat"), "fixed");

    struct Case
    {
        const char* name;
        int16_t read_only_setting;
        int16_t exclusive;
    } cases[] = {{"RO.DAT", 0, 0}, {"RO.DAT", 0, 1}, {"RW.DAT", 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << c.read_only_setting << c.exclusive);
        d4init(&hub);
        hub.read_only = c.read_only_setting;
        hub.exclusive = c.exclusive;
        ASSERT_EQ(file4open(&a, &hub, c.name, 0), 0);
        EXPECT_EQ(a.is_read_only, 1);
        EXPECT_EQ(a.is_exclusive, c.exclusive);
        char buf[8] = {0};
        EXPECT_EQ(file4read(&a, 0, buf, 5), 5);
        EXPECT_EQ(file4lock(&a, 0, 1), 0); // read-only files are never locked

        EXPECT_EQ(file4write(&a, 0, "X", 1), -930);
        EXPECT_EQ(report(), "e4 -930 [Attempt to write to a read-only file]");
        // Each refusal leaves -930 pending. Without this reset the next call would return -1 for
        // the pending error and never reach its own read-only check.
        e4set(&hub, 0);
        EXPECT_EQ(file4len_set(&a, 0), -930);
        EXPECT_EQ(report(), "e4 -930 [Attempt to change file length of a read-only file]");
        e4set(&hub, 0);
        // The work file is created even while hub.read_only is 1, so the refusal below comes from
        // the target a, not from b.
        ASSERT_EQ(file4temp(&b, &hub, nullptr, 1), 0);
        EXPECT_EQ(file4replace(&a, &b), -930);
        EXPECT_EQ(report(), "e4 -930 [Attempt to replace to a read-only file]");
        e4set(&hub, 0);
        file4close(&b);
        EXPECT_EQ(file4close(&a), 0);
    }
    EXPECT_EQ(read_file(path("ro.dat")), "fixed");
    EXPECT_EQ(read_file(path("rw.dat")), "fixed");
}

TEST_F(File4, ReadsWritesAndTheirFailures)
{
    ASSERT_EQ(file4create(&a, &hub, "rw.dat", 0), 0);
    EXPECT_EQ(file4write(&a, 0, "0123456789", 10), 0);
    // The first write ends at 10 and this one starts at 20, so bytes 10 to 19 are the gap and the
    // length becomes 24.
    EXPECT_EQ(file4write(&a, 20, "tail", 4), 0); // a gap reads back as zeros
    EXPECT_EQ(file4len(&a), 24);
    char buf[32];
    // Only bytes 18 to 23 exist: two zeros of the gap and the four letters of "tail".
    EXPECT_EQ(file4read(&a, 18, buf, 10), 6); // short at end of file, no error
    EXPECT_EQ(std::memcmp(buf, "\0\0tail", 6), 0);
    EXPECT_EQ(hub.error_code, 0);
    EXPECT_EQ(file4read(&a, 100, buf, 10), 0);
    EXPECT_EQ(hub.error_code, 0);
    // file4read returns the number of bytes read, file4read_all returns 0 for success, so the same
    // full read gives different results.
    EXPECT_EQ(file4read_all(&a, 5, buf, 5), 0);
    EXPECT_EQ(std::memcmp(buf, "56789", 5), 0);

    // Four of the ten bytes exist. What file4read would accept as a short read is an error for
    // file4read_all.
    EXPECT_EQ(file4read_all(&a, 20, buf, 10), -70);
    EXPECT_EQ(report(), "e4describe -70 [File Name:] [rw.dat]");
    e4set(&hub, 0);

    struct Case
    {
        uint8_t kind;
        bool write;
        int16_t code;
        const char* report;
    } cases[] = {
        {dos4fault_read, false, -70, "e4describe -70 [File Name:] [rw.dat]"},
        {dos4fault_seek, false, -70, "e4describe -70 [File Name:] [rw.dat]"},
        {dos4fault_write, true, -120, "e4 -120 [rw.dat]"},
        {dos4fault_seek, true, -120, "e4 -120 [rw.dat]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.kind));
        // The second argument is the number of calls let through before the failure, so 0 fails
        // the next one.
        dos4fault_set(c.kind, 0, dos4general_failure);
        if (c.write)
        {
            EXPECT_EQ(file4write(&a, 0, "zz", 2), c.code);
        }
        else
        {
            // A failed file4read returns 0, just as at end of file; only hub.error_code tells the
            // two apart.
            EXPECT_EQ(file4read(&a, 0, buf, 4), 0);
            e4set(&hub, 0);
            // The armed failure was used up by the read above, and its error had to be cleared, or
            // file4read_all would be refused before reaching the disk.
            dos4fault_set(c.kind, 0, dos4general_failure);
            EXPECT_EQ(file4read_all(&a, 0, buf, 4), c.code);
        }
        EXPECT_EQ(hub.error_code, c.code);
        EXPECT_EQ(report(), c.report);
        e4set(&hub, 0);
    }
    EXPECT_EQ(file4read_all(&a, 0, buf, 10), 0);
    EXPECT_EQ(std::memcmp(buf, "0123456789", 10), 0); // the failed writes wrote nothing
    EXPECT_EQ(file4write(&a, -1, "x", 1), -120);      // no such position
    e4set(&hub, 0);
    // Here too the count is 0, and the failure shows only in the error code.
    EXPECT_EQ(file4read(&a, -1, buf, 1), 0);
    EXPECT_EQ(hub.error_code, -70);
}

TEST_F(File4, FullDiskFailsTheWrite)
{
    // This device accepts an open but answers each write with a full-disk error, so the failure is
    // a real one and needs no fault table.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    ASSERT_EQ(file4open(&a, &hub, "/dev/full", 0), 0);
    EXPECT_EQ(file4write(&a, 0, "data", 4), -120);
    EXPECT_EQ(report(), "e4 -120 [/dev/full]");
}

TEST_F(File4, FlushWritesCommitsAndPassesAFailureOn)
{
    // With this setting a write is followed by a commit, and the failure of that commit becomes
    // the result of the write.
    hub.flush_writes = 1;
    ASSERT_EQ(file4create(&a, &hub, "fw.dat", 0), 0);
    // One commit is let through, so the first write succeeds and the second fails.
    dos4fault_set(dos4fault_commit, 1, dos4write_fault);
    EXPECT_EQ(file4write(&a, 0, "ab", 2), 0);
    EXPECT_EQ(dos4fault_hits(dos4fault_commit), 0);
    EXPECT_EQ(file4write(&a, 2, "cd", 2), -630);
    EXPECT_EQ(dos4fault_hits(dos4fault_commit), 1);
    EXPECT_EQ(report(), "e4 -630");
    // The second write had reached the file before its commit failed, so -630 does not mean that
    // the data is absent.
    EXPECT_EQ(read_file(path("fw.dat")), "abcd");
}

TEST_F(File4, LengthAndItsChange)
{
    ASSERT_EQ(file4create(&a, &hub, "len.dat", 0), 0);
    EXPECT_EQ(file4len(&a), 0);
    // The length can be set beyond the data as well as cut: 0 grows to 5000, then shrinks to 7.
    EXPECT_EQ(file4len_set(&a, 5000), 0);
    EXPECT_EQ(file4len(&a), 5000);
    EXPECT_EQ(file4len_set(&a, 7), 0);
    EXPECT_EQ(fs::file_size(dir / "len.dat"), 7u);

    dos4fault_set(dos4fault_length, 0, dos4general_failure);
    EXPECT_EQ(file4len(&a), -30);
    EXPECT_EQ(report(), "e4 -30 [len.dat]");
    e4set(&hub, 0);
    dos4fault_set(dos4fault_size, 0, dos4disk_full);
    // The return value is a plain -1; the cause, -40, appears only in the report. file4len above
    // differs and returns its own code, -30.
    EXPECT_EQ(file4len_set(&a, 100), -1);
    EXPECT_EQ(report(), "e4describe -40 [File Name:] [len.dat]");
    // The negative length itself causes this refusal, since a pending error would not stop the
    // call, as the next step shows.
    EXPECT_EQ(file4len_set(&a, -5), -1); // no negative length reaches the disk
    EXPECT_EQ(fs::file_size(dir / "len.dat"), 7u);

    // A pending error does not stop a length change; a soft result does.
    e4set(&hub, -70);
    EXPECT_EQ(file4len_set(&a, 3), 0);
    EXPECT_EQ(fs::file_size(dir / "len.dat"), 3u);
    e4set(&hub, 60);
    EXPECT_EQ(file4len_set(&a, 1), -1);
    EXPECT_EQ(fs::file_size(dir / "len.dat"), 3u);
}

TEST_F(File4, FlushCommitsAlsoWithAnErrorPending)
{
    ASSERT_EQ(file4create(&a, &hub, "fl.dat", 0), 0);
    e4set(&hub, -70);
    dos4fault_set(dos4fault_commit, 0, dos4write_fault);
    // Nothing has been written yet, but creating the file already counts as a change to commit.
    EXPECT_EQ(file4flush(&a), -630);
    EXPECT_EQ(dos4fault_hits(dos4fault_commit), 1);
    EXPECT_EQ(hub.error_code, -70); // the earlier error is put back
    e4set(&hub, 0);
    // The failed commit left the change outstanding, so this flush makes the commit again, now
    // with success.
    EXPECT_EQ(file4flush(&a), 0);
    EXPECT_EQ(hub.error_code, 0);
    EXPECT_EQ(file4refresh(&a), 0); // not cached: nothing to do
}

// A commit costs a disk flush: only a file that took a write or a change of
// size since its last commit is committed, so closing a table that was only
// read leaves the disk alone. Armed commit faults count the commits made.
TEST_F(File4, OnlyWhatWasWrittenIsCommitted)
{
    write_file(path("ro.dat"), "0123456789");
    ASSERT_EQ(file4open(&a, &hub, "ro.dat", 0), 0);
    char buf[4];
    dos4fault_set(dos4fault_commit, 100, dos4write_fault);
    ASSERT_EQ(file4read(&a, 2, buf, 4), 4);
    EXPECT_EQ(file4flush(&a), 0);
    EXPECT_EQ(file4close(&a), 0);
    EXPECT_EQ(dos4fault_hits(dos4fault_commit), 0);

    struct Case
    {
        const char* what;
        bool size;
    };
    for (Case c : {Case{"write", false}, Case{"size", true}})
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(file4open(&a, &hub, "ro.dat", 0), 0);
        // The file holds ten bytes: the size case grows it to 12, while the write case changes two
        // bytes and leaves the length as it was.
        ASSERT_EQ(c.size ? file4len_set(&a, 12) : file4write(&a, 0, "ab", 2), 0);
        dos4fault_set(dos4fault_commit, 0, dos4write_fault);
        EXPECT_EQ(file4flush(&a), -630); // the change is committed ...
        EXPECT_EQ(dos4fault_hits(dos4fault_commit), 1);
        // The -630 has to go first, so that the results of the next flush and of the close are
        // their own.
        e4set(&hub, 0);
        EXPECT_EQ(file4flush(&a), 0); // a failed commit is made again at the next flush
        EXPECT_EQ(file4close(&a), 0);
        dos4fault_clear();
    }
}

TEST_F(File4, LocksWithinOneProcess)
{
    write_file(path("lk.dat"), "0123456789");
    // One attempt only, so a refused lock returns 50 at once instead of being tried again.
    hub.lock_attempts = 1;
    ASSERT_EQ(file4open(&a, &hub, "lk.dat", 0), 0);
    // The other spelling opens the same file a second time. The two FILE4s must exclude each other
    // although one process holds both, which ordinary POSIX record locks, owned by the process,
    // would not do.
    ASSERT_EQ(file4open(&b, &hub, "LK.DAT", 0), 0);
    // The locked byte lies far beyond the ten bytes of the file; a lock needs no data under it.
    EXPECT_EQ(file4lock(&a, 0x7FFFFFFE, 1), 0);
    EXPECT_EQ(file4lock(&b, 0x7FFFFFFE, 1), 50);
    EXPECT_EQ(hub.error_code, 0);
    // Locks cover ranges, so bytes 0 to 9 are free for b while a holds the distant byte.
    EXPECT_EQ(file4lock(&b, 0, 10), 0);
    EXPECT_EQ(file4unlock(&a, 0x7FFFFFFE, 1), 0);
    EXPECT_EQ(file4lock(&b, 0x7FFFFFFE, 1), 0);

    struct Case
    {
        bool lock;
        int16_t dos_error;
        int16_t rc;
        const char* report;
    } cases[] = {
        {true, dos4invalid_function, 0, "(none)"}, // no file sharing: counts as locked
        {true, dos4general_failure, -50, "e4 -50 [lk.dat]"},
        {true, dos4invalid_handle, -50, "e4 -50 [lk.dat]"},
        {false, dos4invalid_function, 0, "(none)"},
        {false, dos4general_failure, -110, "e4 -110 [lk.dat]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lock << " " << c.dos_error);
        e4record_clear();
        dos4fault_set(dos4fault_lock, 0, c.dos_error);
        // b still holds bytes 0 to 9, so a real attempt by a would give 50; the results expected
        // here come from the armed failure.
        EXPECT_EQ(c.lock ? file4lock(&a, 0, 1) : file4unlock(&a, 0, 1), c.rc);
        EXPECT_EQ(report(), c.report);
        e4set(&hub, 0);
    }
}

TEST_F(File4, ExclusiveFilesAreNeverLocked)
{
    write_file(path("ex.dat"), "x");
    hub.exclusive = 1;
    ASSERT_EQ(file4open(&a, &hub, "ex.dat", 0), 0);
    EXPECT_EQ(a.is_exclusive, 1);
    // With every fault armed, a call that reached the platform would be counted; zero hits prove
    // that both functions return before that.
    arm_all_faults();
    EXPECT_EQ(file4lock(&a, 0, 1), 0);
    EXPECT_EQ(file4unlock(&a, 0, 1), 0);
    EXPECT_EQ(total_fault_hits(), 0);
    dos4fault_clear();
    // And nobody else opens it meanwhile.
    hub.exclusive = 0;
    // The faults are cleared by now, so this refusal comes from the exclusive open that a still
    // holds.
    EXPECT_EQ(file4open(&b, &hub, "ex.dat", 0), -60);
}

TEST_F(File4, PendingErrorRefusesWorkWithoutTouchingTheDisk)
{
    write_file(path("p.dat"), "0123456789");
    write_file(path("q.dat"), "abc");
    ASSERT_EQ(file4open(&a, &hub, "p.dat", 0), 0);
    // The error is set only after the files are written and a is open, since these steps would
    // themselves be refused.
    e4set(&hub, -70);
    arm_all_faults();
    char buf[8];
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to this pointer type, and the differing return types
        // are widened to int32_t so that one table holds all the calls.
        int32_t (*call)(FILE4*, HUB4*);
        int32_t rc;
    } cases[] = {
        {"create",
         [](FILE4*, HUB4* h)
         {
             // A FILE4 of its own, so that the refused call cannot disturb a, which the later
             // cases still use.
             FILE4 f{};
             return int32_t(file4create(&f, h, "new.dat", 0));
         },
         -1},
        {"open",
         [](FILE4*, HUB4* h)
         {
             FILE4 f{};
             return int32_t(file4open(&f, h, "q.dat", 0));
         },
         -1},
        {"temp",
         [](FILE4*, HUB4* h)
         {
             FILE4 f{};
             return int32_t(file4temp(&f, h, nullptr, 1));
         },
         -1},
        {"read",
         [](FILE4* f, HUB4*)
         {
             char b[4];
             return int32_t(file4read(f, 0, b, 4));
         },
         0},
        {"read_all",
         [](FILE4* f, HUB4*)
         {
             char b[4];
             return int32_t(file4read_all(f, 0, b, 4));
         },
         -1},
        {"write", [](FILE4* f, HUB4*) { return int32_t(file4write(f, 0, "x", 1)); }, -1},
        {"len", [](FILE4* f, HUB4*) { return file4len(f); }, -1},
        {"lock", [](FILE4* f, HUB4*) { return int32_t(file4lock(f, 0, 1)); }, -1},
        {"unlock", [](FILE4* f, HUB4*) { return int32_t(file4unlock(f, 0, 1)); }, -1},
        {"replace",
         [](FILE4* f, HUB4*)
         {
             // The copy shares the handle of f. This does no harm only because the call is refused
             // before it uses either file.
             FILE4 g = *f;
             return int32_t(file4replace(f, &g));
         },
         -1},
        {"seq_read",
         [](FILE4* f, HUB4*)
         {
             FILE4SEQ_READ s;
             char b[1024], d[4];
             file4seq_read_init(&s, f, 0, b, sizeof b);
             return int32_t(file4seq_read(&s, d, 4));
         },
         0},
        {"seq_write",
         [](FILE4* f, HUB4*)
         {
             FILE4SEQ_WRITE s;
             char b[1024];
             file4seq_write_init(&s, f, 0, b, sizeof b);
             int32_t rc = file4seq_write(&s, "x", 1);
             // Both steps must be refused: if the write returns anything but -1, the 99 makes the
             // case fail without trying the flush.
             return rc == -1 ? int32_t(file4seq_write_flush(&s)) : 99;
         },
         -1},
        {"seq_write_repeat",
         [](FILE4* f, HUB4*)
         {
             FILE4SEQ_WRITE s;
             char b[1024];
             file4seq_write_init(&s, f, 0, b, sizeof b);
             // The 2000 bytes exceed the 1024-byte buffer, so without the refusal this call would
             // have to write to the file.
             return int32_t(file4seq_write_repeat(&s, 2000, ' '));
         },
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(&a, &hub), c.rc);
        // A refusal must not replace the first error with one of its own.
        EXPECT_EQ(hub.error_code, -70);
    }
    EXPECT_EQ(total_fault_hits(), 0);
    dos4fault_clear();
    EXPECT_FALSE(fs::exists(dir / "new.dat"));
    EXPECT_EQ(read_file(path("p.dat")), "0123456789");
    (void)buf;

    // Closing still closes.
    EXPECT_EQ(file4close(&a), -1);
    EXPECT_EQ(a.handle, -1);
}

TEST_F(File4, CloseStates)
{
    // Never opened (all zeros), and failed open: nothing to do.
    EXPECT_EQ(file4close(&a), 0);
    EXPECT_EQ(file4close(nullptr), 0);
    hub.open_error = 0;
    ASSERT_EQ(file4open(&a, &hub, "absent", 0), 70);
    EXPECT_EQ(file4close(&a), 0);

    // A failing close reports, and the FILE4 is closed all the same.
    ASSERT_EQ(file4create(&a, &hub, "c.dat", 1), 0);
    dos4fault_set(dos4fault_close, 0, dos4general_failure);
    // The caller gets -1, and the specific code -10 is found only in the report.
    EXPECT_EQ(file4close(&a), -1);
    EXPECT_EQ(report(), "e4 -10 [c.dat]");
    EXPECT_EQ(a.handle, -1);
    EXPECT_EQ(a.name, nullptr);
    // The null hub also keeps TearDown from closing the file a second time.
    EXPECT_EQ(a.hub, nullptr);
    EXPECT_TRUE(fs::exists(dir / "c.dat"));
}

TEST_F(File4, TempNamesAndRemovalOnClose)
{
    // Twelve characters such as TEMP0042.TMP and the terminator.
    char name[13];
    ASSERT_EQ(file4temp(&a, &hub, name, 1), 0);
    EXPECT_TRUE(std::regex_match(std::string(name), std::regex("TEMP[0-9]{4}\\.TMP")));
    // The FILE4 points into the caller's buffer, which therefore has to live until the close that
    // removes the file by that name.
    EXPECT_EQ(a.name, name);
    EXPECT_EQ(a.is_temp, 1);
    EXPECT_EQ(a.is_exclusive, 1);
    EXPECT_EQ(hub.exclusive, 0); // forced for the call only
    EXPECT_EQ(hub.create_error, 1);
    EXPECT_TRUE(fs::exists(dir / name));
    EXPECT_EQ(file4write(&a, 0, "work", 4), 0);
    EXPECT_EQ(file4close(&a), 0);
    EXPECT_FALSE(fs::exists(dir / name));

    // Without the flag, and without a buffer: the name is the FILE4's own and
    // the file stays.
    ASSERT_EQ(file4temp(&a, &hub, nullptr, 0), 0);
    // Closing drops the name held by the FILE4, so it is copied for the check afterwards.
    const std::string kept = a.name;
    EXPECT_EQ(a.name_owned, 1);
    EXPECT_EQ(a.is_temp, 0);
    EXPECT_EQ(file4close(&a), 0);
    EXPECT_TRUE(fs::exists(dir / kept));
}

TEST_F(File4, TempTriesTheNextSecondWhenTheNameExists)
{
    // Names for the coming seconds are taken; the search has to wait past them.
    const int32_t now = dos4time();
    std::vector<int> taken;
    for (int i = 1; i <= 2; ++i)
    {
        char n[16];
        // The number is the second modulo 10000, padded to four digits: second 1234568 gives
        // TEMP4568.TMP.
        std::snprintf(n, sizeof n, "TEMP%04d.TMP", (now + i) % 10000);
        write_file(path(n), "taken");
        taken.push_back((now + i) % 10000);
    }
    char name[13];
    ASSERT_EQ(file4temp(&a, &hub, name, 1), 0);
    // The number starts after the four letters of TEMP, and atoi stops at the dot.
    const int number = std::atoi(name + 4);
    EXPECT_NE(number, taken[0]);
    EXPECT_NE(number, taken[1]);
    EXPECT_GE(dos4time(), now + 3);
    // Meeting names that are taken is part of the search and leaves no error behind.
    EXPECT_EQ(hub.error_code, 0);
    EXPECT_EQ(file4close(&a), 0); // while `name` still exists
    for (int t : taken)
    {
        char n[16];
        std::snprintf(n, sizeof n, "TEMP%04d.TMP", t);
        EXPECT_EQ(read_file(path(n)), "taken");
    }
}

TEST_F(File4, ReplaceByExchangeAndByCopy)
{
    // An exclusive target is replaced by exchanging the files, a shared one by copying the
    // contents into it; the results must look the same to the caller.
    for (int exclusive : {1, 0})
    {
        SCOPED_TRACE(exclusive);
        write_file(path("memo.fpt"), "old contents, longer than the new ones");
        hub.exclusive = static_cast<int16_t>(exclusive);
        ASSERT_EQ(file4open(&a, &hub, "MEMO.FPT", 1), 0);
        // The target is registered so that the checks below can show that its class survives the
        // replacement.
        ASSERT_EQ(file4optimize(&a, 1, opt4other), 0);
        char work[13];
        ASSERT_EQ(file4temp(&b, &hub, work, 1), 0);
        std::string fresh(40000, 'n'); // more than one copy buffer
        // The alphabet repeats every 26 bytes and 10000 mod 26 is 16, so a piece of 10000 bytes
        // copied to the wrong place would not match by chance.
        for (size_t i = 0; i < fresh.size(); ++i)
            fresh[i] = static_cast<char>('a' + i % 26);
        for (size_t pos = 0; pos < fresh.size(); pos += 10000)
            ASSERT_EQ(file4write(&b, static_cast<int32_t>(pos), fresh.data() + pos, 10000), 0);

        // The pointer is kept, not the text: the target must go on with the very same name buffer.
        const char* kept_name = a.name;
        ASSERT_EQ(file4replace(&a, &b), 0);
        EXPECT_EQ(b.handle, -1);
        EXPECT_FALSE(fs::exists(dir / work)); // the work file is gone either way
        EXPECT_EQ(file4open_test(&a), 1);
        EXPECT_EQ(a.name, kept_name);
        EXPECT_EQ(a.name_owned, 1);
        EXPECT_EQ(a.is_temp, 0);
        EXPECT_EQ(a.opt_type, opt4other);
        EXPECT_EQ(file4len(&a), 40000);
        std::string back(40000, '\0');
        EXPECT_EQ(file4read_all(&a, 0, back.data(), 40000), 0);
        EXPECT_TRUE(back == fresh);
        EXPECT_EQ(file4close(&a), 0);
        EXPECT_TRUE(read_file(path("memo.fpt")) == fresh); // also spelled as before
        EXPECT_FALSE(fs::exists(dir / "MEMO.FPT"));
        // Replacing must not leave a second registration; after the close the list is empty.
        EXPECT_EQ(hub.opt.files.n_link, 0);
    }
}

// A copy that fails part way must not lose the new contents: the kept file was
// emptied, so the work file is what is left of them and stays on disk.
TEST_F(File4, ReplaceByCopyThatFailsKeepsTheWorkFile)
{
    write_file(path("memo.fpt"), "old contents");
    // A shared target makes the replacement take the copying path.
    hub.exclusive = 0;
    ASSERT_EQ(file4open(&a, &hub, "MEMO.FPT", 1), 0);
    char work[13];
    ASSERT_EQ(file4temp(&b, &hub, work, 1), 0);
    const std::string fresh(40000, 'n'); // more than one copy buffer
    ASSERT_EQ(file4write(&b, 0, fresh.data(), 40000), 0);

    dos4fault_set(dos4fault_write, 1, dos4write_fault); // the second piece fails
    EXPECT_LT(file4replace(&a, &b), 0);
    dos4fault_clear();
    // The work file is closed even though the replacement failed, but the removal that normally
    // goes with closing it is left out.
    EXPECT_EQ(b.handle, -1);
    ASSERT_TRUE(fs::exists(dir / work));
    EXPECT_TRUE(read_file(path(work)) == fresh);
}

TEST_F(File4, RegistrationWhileTheCacheIsStopped)
{
    write_file(path("d.dbf"), "d");
    write_file(path("i.cdx"), "i");
    // Opened before exclusive is set, so a is shared and b, opened next, is exclusive.
    ASSERT_EQ(file4open(&a, &hub, "d.dbf", 0), 0);
    hub.exclusive = 1;
    ASSERT_EQ(file4open(&b, &hub, "i.cdx", 0), 0);

    // Mode -1: an exclusive (or read-only) file is registered, a shared one not.
    EXPECT_EQ(file4optimize(&a, -1, opt4dbf), 0);
    // The call succeeds although the shared file is passed over; only opt_type shows that it was
    // not registered.
    EXPECT_EQ(a.opt_type, opt4none);
    EXPECT_EQ(file4optimize(&b, -1, opt4index), 0);
    EXPECT_EQ(b.opt_type, opt4index);
    EXPECT_EQ(b.hash_init, -1);
    EXPECT_EQ(b.do_buffer, 0);
    EXPECT_EQ(b.write_opt, 1);     // optimize_write -1: exclusive permits write-behind
    EXPECT_EQ(b.buffer_writes, 0); // but nothing is cached yet
    // Mode 1 registers the file even though it is shared.
    EXPECT_EQ(file4optimize(&a, 1, opt4dbf), 0);
    // Registration alone does not permit delayed writes: with the setting at -1, a shared file
    // stays without them.
    EXPECT_EQ(a.write_opt, 0);
    EXPECT_EQ(hub.opt.files.n_link, 2);
    // Nodes are added at the end, so b, registered first, comes before a.
    EXPECT_EQ(l4first(&hub.opt.files), &b);
    EXPECT_EQ(l4next(&hub.opt.files, &b), &a);
    // Registering again changes the class but adds no second node.
    EXPECT_EQ(file4optimize(&a, 1, opt4other), 0);
    EXPECT_EQ(a.opt_type, opt4other);
    EXPECT_EQ(hub.opt.files.n_link, 2);

    struct Case
    {
        int16_t mode;
        // Mode 1 permits delayed writes even on a shared file, and asking twice changes nothing.
        // Mode 0 forbids them, -1 decides by the file and so gives 0 for the shared a, and a value
        // such as 7 also gives 0.
        uint8_t write_opt;
    } writes[] = {{1, 1}, {1, 1}, {0, 0}, {-1, 0}, {7, 0}};
    for (const Case& c : writes)
    {
        EXPECT_EQ(file4optimize_write(&a, c.mode), 0);
        EXPECT_EQ(a.write_opt, c.write_opt) << c.mode;
        EXPECT_EQ(a.buffer_writes, 0);
    }
    file4set_write_opt(&a, 1); // not permitted: stays off
    EXPECT_EQ(a.buffer_writes, 0);
    // b has write_opt 1, so the request takes effect; buffer_writes is the current state and
    // write_opt the permission for it.
    file4set_write_opt(&b, 1);
    EXPECT_EQ(b.buffer_writes, 1);
    file4set_write_opt(&b, 0);
    EXPECT_EQ(b.buffer_writes, 0);

    // Mode 0 takes the file off the list and sets its class back to opt4none, leaving b
    // registered.
    EXPECT_EQ(file4optimize(&a, 0, 0), 0);
    EXPECT_EQ(a.opt_type, opt4none);
    EXPECT_EQ(hub.opt.files.n_link, 1);
    EXPECT_EQ(file4optimize(&a, 0, 0), 0); // not registered: nothing
    EXPECT_EQ(file4close(&b), 0);          // closing unregisters
    EXPECT_EQ(hub.opt.files.n_link, 0);
    EXPECT_EQ(hub.opt.files.last, nullptr);
}
} // namespace
