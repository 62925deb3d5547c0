// flagflip and its files: the header found whatever its case, the backup, the
// companions of an earlier run, and every failure with its message, exit code
// and the files it leaves. Failures are real where the system can be made to
// fail (a directory in the way, a file-size limit, a device that cannot be
// read); the rest goes through the fault-injection build of the program.
#include "tests/flagflip/flagflip_run.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace flagflip_test
{
namespace
{

namespace fs = std::filesystem;

const std::string header_in = "/* #define S4X */\n#define S4Y\n";
const std::string header_out = "#define S4X \n/* #define S4Y */\n";
const std::vector<std::string> backup_args = {"/b", "ON", "S4X", "OFF", "S4Y"};
const std::vector<std::string> plain_args = {"ON", "S4X", "OFF", "S4Y"};

auto make_dir(const std::string& name)
{
    return [name](const fs::path& dir)
    {
        fs::create_directory(dir / name);
        test_support::write_file(dir / name / "inside", "x");
    };
}

auto make_read_only(const std::string& name)
{
    return [name](const fs::path& dir) { chmod((dir / name).c_str(), 0444); };
}

// A header bigger than the file-size limit in the child, so that writing the
// copy fails like on a full disk.
std::string big_header(std::size_t lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += "#define S4Y" + std::to_string(i) + "\n";
    return text;
}
const std::string big = big_header(1000);
const std::string small = big_header(100);

run_case with_limit(run_case c, long limit)
{
    c.options.file_size_limit = limit;
    return c;
}

class HeaderFiles : public testing::TestWithParam<run_case>
{
};
TEST_P(HeaderFiles, Run)
{
    check(GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Flagflip, HeaderFiles,
    testing::Values(
        run_case{"NoBackupWithoutOption",
                 plain_args,
                 {{"SWHDR.H", header_in}, {"SWHDRBAK.H", "old\n"}, {"SWHDRTMP.H", "old\n"}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", header_out}}},
        run_case{"BackupHoldsHeaderBefore",
                 backup_args,
                 {{"SWHDR.H", header_in}, {"SWHDRBAK.H", "old\n"}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", header_out}, {"SWHDRBAK.H", header_in}}},
        run_case{"ReadOnlyBackupReplaced",
                 backup_args,
                 {{"SWHDR.H", header_in}, {"SWHDRBAK.H", "old\n"}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", header_out}, {"SWHDRBAK.H", header_in}},
                 make_read_only("SWHDRBAK.H")},
        run_case{"ReadOnlyBackupRemoved",
                 plain_args,
                 {{"SWHDR.H", header_in}, {"SWHDRBAK.H", "old\n"}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", header_out}},
                 make_read_only("SWHDRBAK.H")},
        run_case{"ReadOnlyBackupSurvivesHelp",
                 {},
                 {{"SWHDR.H", header_in}, {"SWHDRBAK.H", "old\n"}},
                 help_part1 + help_part2,
                 "",
                 1,
                 {{"SWHDR.H", header_in}, {"SWHDRBAK.H", "old\n"}},
                 make_read_only("SWHDRBAK.H")},
        run_case{"LowerCaseHeaderKeepsItsName",
                 backup_args,
                 {{"swhdr.h", header_in}},
                 "",
                 "",
                 0,
                 {{"swhdr.h", header_out}, {"SWHDRBAK.H", header_in}}},
        run_case{"ExactNameFirst",
                 plain_args,
                 {{"SWHDR.H", header_in}, {"swhdr.h", header_in}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", header_out}, {"swhdr.h", header_in}}},
        run_case{"FirstOfSeveralCaseVariants",
                 plain_args,
                 {{"Swhdr.h", header_in}, {"swhdr.H", header_in}},
                 "",
                 "",
                 0,
                 {{"Swhdr.h", header_out}, {"swhdr.H", header_in}}},
        // A read-only header is refused though its directory would allow
        // the rename, and nothing is made.
        run_case{"ReadOnlyHeaderRefused",
                 backup_args,
                 {{"SWHDR.H", header_in}},
                 "SWHDR.H\n",
                 "Error. Writing file: ",
                 1,
                 {{"SWHDR.H", header_in}},
                 make_read_only("SWHDR.H")},
        // A link is kept: the file it leads to is edited, and the backup
        // stands beside that file.
        run_case{"LinkedHeaderKeepsTheLink",
                 backup_args,
                 {{"real.h", header_in}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", "-> real.h"}, {"real.h", header_out}, {"SWHDRBAK.H", header_in}},
                 [](const fs::path& dir) { fs::create_symlink("real.h", dir / "SWHDR.H"); }},
        run_case{"LinkToReadOnlyHeaderRefused",
                 plain_args,
                 {{"real.h", header_in}},
                 "SWHDR.H\n",
                 "Error. Writing file: ",
                 1,
                 {{"SWHDR.H", "-> real.h"}, {"real.h", header_in}},
                 [](const fs::path& dir)
                 {
                     fs::create_symlink("real.h", dir / "SWHDR.H");
                     chmod((dir / "real.h").c_str(), 0444);
                 }},
        run_case{"LinkLeadingNowhere",
                 plain_args,
                 {},
                 "SWHDR.H\n",
                 "Error. Opening file: ",
                 1,
                 {{"SWHDR.H", "-> gone.h"}},
                 [](const fs::path& dir) { fs::create_symlink("gone.h", dir / "SWHDR.H"); }},
        run_case{"MissingHeader",
                 plain_args,
                 {{"SWHDRTMP.H", "old\n"}, {"SWHDRBAK.H", "old\n"}},
                 "SWHDR.H\n",
                 "Error. Opening file: ",
                 1,
                 {}},
        run_case{"HeaderIsDirectory",
                 plain_args,
                 {},
                 "SWHDR.H\n",
                 "Error. Opening file: ",
                 1,
                 {{"SWHDR.H", "<dir>"}},
                 make_dir("SWHDR.H")},
        run_case{"TempCannotBeCreated",
                 plain_args,
                 {{"SWHDR.H", header_in}},
                 "SWHDRTMP.H\n",
                 "Error. Opening file: ",
                 1,
                 {{"SWHDR.H", header_in}, {"SWHDRTMP.H", "<dir>"}},
                 make_dir("SWHDRTMP.H")},
        run_case{"ReadOnlyTempCannotBeCreated",
                 plain_args,
                 {{"SWHDR.H", header_in}, {"SWHDRTMP.H", "old\n"}},
                 "SWHDRTMP.H\n",
                 "Error. Opening file: ",
                 1,
                 {{"SWHDR.H", header_in}, {"SWHDRTMP.H", "old\n"}},
                 make_read_only("SWHDRTMP.H")},
        run_case{"BackupCannotBeMade",
                 backup_args,
                 {{"SWHDR.H", header_in}},
                 "Cannot back-up SWHDR.H to SWHDRBAK.H\n",
                 "Error. Renaming files: ",
                 1,
                 {{"SWHDR.H", header_in}, {"SWHDRBAK.H", "<dir>"}},
                 make_dir("SWHDRBAK.H")},
        with_limit(run_case{"WriteFailsMidway",
                            {"OFF", "S4Y1"},
                            {{"SWHDR.H", big}},
                            "SWHDRTMP.H\n",
                            "Error. Writing file: ",
                            1,
                            {{"SWHDR.H", big}}},
                   1024),
        with_limit(run_case{"WriteFailsAtLastFlush",
                            {"OFF", "S4Y1"},
                            {{"SWHDR.H", small}},
                            "SWHDRTMP.H\n",
                            "Error. Writing file: ",
                            1,
                            {{"SWHDR.H", small}}},
                   512),
        // Reading this device fails at once: the copy must not go on as if
        // the header had ended there.
        run_case{"ReadFails",
                 plain_args,
                 {},
                 "SWHDR.H\n",
                 "Error. Reading file: ",
                 1,
                 {{"SWHDR.H", "-> /proc/self/mem"}},
                 [](const fs::path& dir)
                 { fs::create_symlink("/proc/self/mem", dir / "SWHDR.H"); }}),
    case_name);

run_case with_faults(run_case c, std::string faults)
{
    c.binary = FLAGFLIP_FAULTS_BIN;
    c.options.environment = {{"FLAGFLIP_FAULT", std::move(faults)}};
    return c;
}

class InjectedFaults : public testing::TestWithParam<run_case>
{
};
TEST_P(InjectedFaults, Run)
{
    check(GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Flagflip, InjectedFaults,
    testing::Values(with_faults({"OutOfMemory",
                                 plain_args,
                                 {{"SWHDR.H", header_in}, {"SWHDRTMP.H", "old\n"}},
                                 "\n",
                                 "Error. Out of memory.",
                                 1,
                                 {{"SWHDR.H", header_in}}},
                                "alloc"),
                    with_faults({"RenameFails",
                                 backup_args,
                                 {{"SWHDR.H", header_in}},
                                 "Cannot rename SWHDRTMP.H to SWHDR.H\n",
                                 "Error. Renaming files: ",
                                 1,
                                 {{"SWHDR.H", header_in}}},
                                "rename"),
                    with_faults({"NoHardLinksBackupCopied",
                                 backup_args,
                                 {{"SWHDR.H", header_in}},
                                 "",
                                 "",
                                 0,
                                 {{"SWHDR.H", header_out}, {"SWHDRBAK.H", header_in}}},
                                "link"),
                    with_faults({"NoHardLinksRenameFails",
                                 backup_args,
                                 {{"SWHDR.H", header_in}},
                                 "Cannot rename SWHDRTMP.H to SWHDR.H\n",
                                 "Error. Renaming files: ",
                                 1,
                                 {{"SWHDR.H", header_in}}},
                                "link,rename"),
                    with_faults({"BackupCopyFails",
                                 backup_args,
                                 {{"SWHDR.H", header_in}},
                                 "Cannot back-up SWHDR.H to SWHDRBAK.H\n",
                                 "Error. Renaming files: ",
                                 1,
                                 {{"SWHDR.H", header_in}}},
                                "link,copy")),
    case_name);

// Moves this test process into mount namespace of its own (and, for an
// ordinary user, a user namespace in which it is root), so that it may mount
// a small file system that nothing else sees. False where the system allows
// neither.
bool private_mounts()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0)
    {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        test_support::write_file("/proc/self/setgroups", "deny");
        test_support::write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        test_support::write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A truly full disk: the header fits on a 64 KiB file system, its copy does
// not.
TEST(FlagflipFiles, DiskFull)
{
    test_support::scratch_dir dir;
    if (!private_mounts() ||
        mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "no private tmpfs mount here";
    std::string header = big_header(3500);
    ASSERT_GT(header.size(), 32u * 1024);
    check_in({"DiskFull",
              {"OFF", "S4Y1"},
              {{"SWHDR.H", header}},
              "SWHDRTMP.H\n",
              "Error. Writing file: ",
              1,
              {{"SWHDR.H", header}}},
             dir.path);
    umount2(dir.path.c_str(), MNT_DETACH);
}

// A header reached through a link to another directory is edited there:
// the work file and the backup are made beside it, the link stays.
TEST(FlagflipFiles, LinkedHeaderIsEditedWhereItLives)
{
    test_support::scratch_dir dir;
    fs::create_directories(dir.path / "inc");
    fs::create_directories(dir.path / "run");
    test_support::write_file(dir.path / "inc" / "config.h", header_in);
    fs::create_symlink("../inc/config.h", dir.path / "run" / "SWHDR.H");

    test_support::run_outcome r = test_support::run(FLAGFLIP_BIN, backup_args, dir.path / "run");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test_support::snapshot(dir.path / "run"), (files{{"SWHDR.H", "-> ../inc/config.h"}}));
    EXPECT_EQ(test_support::snapshot(dir.path / "inc"),
              (files{{"config.h", header_out}, {"SWHDRBAK.H", header_in}}));

    // Without /b the backup beside the header goes again.
    r = test_support::run(FLAGFLIP_BIN, {"OFF", "S4X"}, dir.path / "run");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test_support::snapshot(dir.path / "inc"),
              (files{{"config.h", "/* #define S4X  */\n/* #define S4Y */\n"}}));
}

// A FIFO in the header's place: refused at once with the reading message,
// never waited on. Should the program wait in its open anyway, a writer
// comes after a while so that the test ends and shows what happened.
TEST(FlagflipFiles, FifoIsRefusedWithoutBlocking)
{
    test_support::scratch_dir dir;
    const fs::path fifo = dir.path / "SWHDR.H";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (!done)
            {
                int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    test_support::run_outcome r = test_support::run(FLAGFLIP_BIN, plain_args, dir.path);
    done = true;
    writer.join();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "SWHDR.H\n");
    EXPECT_EQ(r.err, "Error. Reading file: ");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(fs::exists(dir.path / "SWHDRTMP.H"));
}

// The new header keeps the permissions of the old one; the old one, kept as
// the backup, is the very file that was there (not a copy).
TEST(FlagflipFiles, PermissionsKeptAndBackupIsTheOldFile)
{
    test_support::scratch_dir dir;
    test_support::write_file(dir.path / "SWHDR.H", header_in);
    chmod((dir.path / "SWHDR.H").c_str(), 0640);
    struct stat before;
    ASSERT_EQ(stat((dir.path / "SWHDR.H").c_str(), &before), 0);

    test_support::run_outcome r = test_support::run(FLAGFLIP_BIN, backup_args, dir.path);
    ASSERT_EQ(r.exit_code, 0);

    struct stat header, backup;
    ASSERT_EQ(stat((dir.path / "SWHDR.H").c_str(), &header), 0);
    ASSERT_EQ(stat((dir.path / "SWHDRBAK.H").c_str(), &backup), 0);
    EXPECT_EQ(header.st_mode & 0777, 0640u);
    EXPECT_EQ(backup.st_ino, before.st_ino);
    EXPECT_NE(header.st_ino, before.st_ino);
}

// The shipped example and the command line the run script gives it.
TEST(FlagflipFiles, ShippedExample)
{
    std::string example = test_support::read_file(FLAGFLIP_EXAMPLE);
    ASSERT_FALSE(example.empty());
    std::string expected = example;
    auto replace = [&](const std::string& from, const std::string& to)
    {
        std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("\n#define S4OFF_MEMO     /* no memo fields */\n",
            "\n/* #define S4OFF_MEMO      *//* no memo fields */\n");
    replace("\n/* #define E4DEBUG */\n", "\n#define E4DEBUG \n");

    check({"ShippedExample",
           {"/b", "ON", "E4DEBUG", "OFF", "S4OFF_MEMO"},
           {{"SWHDR.H", example}},
           "",
           "",
           0,
           {{"SWHDR.H", expected}, {"SWHDRBAK.H", example}}});
}

} // namespace
} // namespace flagflip_test
