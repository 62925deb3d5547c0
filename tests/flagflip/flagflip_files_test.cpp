// flagflip and its files: the header found whatever its case, the backup, the
// companions of an earlier run, and every failure with its message, exit code
// and the files it leaves. Failures are real where the system can be made to
// fail (a directory in the way, a file-size limit, a device that cannot be
// read); the rest goes through the fault-injection build of the program.
#include "tests/flagflip/flagflip_run.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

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
