// batch_test.cpp: the batch mode, run as a script would run it: the program
// in a scratch folder with --table, --dest and --pattern, its lines, its
// summary and its exit status; the copies are those of the screens' rule,
// the same whatever the number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/support.h"

namespace fs = std::filesystem;
using namespace test_support;

namespace
{

class Batch : public ::testing::Test
{
  protected:
    scratch_dir dir{"recaster-batch"};
    void SetUp() override
    {
        write_file(dir / "table.csv", "FROM,TO\nd4open,d4open_data\nCODE4,HUB4\n");
        table("RECASTER.DBF", "table.csv");
        write_file(dir / "a.c", "CODE4 cb; d4open(&cb);\n");
        write_file(dir / "b.C", "int x;\r\n");
        write_file(dir / "notes.txt", "CODE4");
        fs::create_directory(dir.path / "src");
        write_file(dir / "src/s.c", "CODE4");
    }
    void table(const char* name, const char* csv)
    {
        const run_outcome made =
            run(DBFTOOL_EXE, {"create", name, "FROM C 20, TO C 20", csv}, dir.path);
        ASSERT_EQ(0, made.exit_code) << made.err;
    }
    run_outcome recaster(std::vector<std::string> args)
    {
        return run(RECASTER_EXE, args, dir.path);
    }
    // Starts recaster with `args`, its standard output into a pipe whose
    // reading end goes to *out; the process, or -1.
    static pid_t start(std::vector<std::string> args, int* out)
    {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), RECASTER_EXE);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, RECASTER_EXE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        *out = fds[0];
        return pid;
    }
    // Everything left on the pipe, until the program closes it.
    static std::string drain(int fd, std::string output = "")
    {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<size_t>(n));
        close(fd);
        return output;
    }
};

TEST_F(Batch, ConvertsEveryMatchingFileAndSaysSo)
{
    const run_outcome r =
        recaster({"--table", "RECASTER.DBF", "--dest", "out", "--pattern", "*.C"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("a.c: converted into out/a.c\n"
              "b.C: converted into out/b.C\n"
              "2 converted, 0 refused\n",
              r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("HUB4 cb; d4open_data(&cb);\n", read_file(dir / "out/a.c"));
    EXPECT_EQ("int x;\r\n", read_file(dir / "out/b.C"));
    EXPECT_FALSE(fs::exists(dir.path / "out/notes.txt"));

    // Again: every copy exists, none is touched, and the status says so.
    write_file(dir / "out/a.c", "mine");
    const run_outcome again = recaster({"--dest=out/", "--jobs", "3"});
    EXPECT_EQ(1, again.exit_code);
    EXPECT_EQ("a.c: refused: out/a.c: A file of that name exists already.\n"
              "b.C: refused: out/b.C: A file of that name exists already.\n"
              "0 converted, 2 refused: existing copies\n",
              again.out);
    EXPECT_EQ("mine", read_file(dir / "out/a.c"));

    // --quiet: only what went wrong.
    fs::remove(dir.path / "out/b.C");
    const run_outcome quiet = recaster({"--dest", "out", "--quiet"});
    EXPECT_EQ(1, quiet.exit_code);
    EXPECT_EQ("a.c: refused: out/a.c: A file of that name exists already.\n", quiet.out);
    EXPECT_EQ("int x;\r\n", read_file(dir / "out/b.C"));
}

// A pattern naming another folder, a destination whose parents are missing,
// and the same bytes whatever the number of workers.
TEST_F(Batch, FoldersAndWorkers)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; i++)
    {
        const std::string name = "src/m" + std::to_string(10 + i) + ".c";
        write_file(dir / name, std::string(static_cast<size_t>(i * 997), 'x') + "CODE4 d4open");
        names.push_back(name.substr(4));
    }
    for (const char* jobs : {"1", "5"})
    {
        SCOPED_TRACE(jobs);
        const std::string dest = std::string("new/") + jobs + "/deep";
        const run_outcome r =
            recaster({"--pattern", "src/*.c", "--dest", dest, "--jobs", jobs, "--quiet"});
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ("HUB4", read_file(dir / (dest + "/s.c")));
        for (int i = 0; i < 30; i++)
            EXPECT_EQ(std::string(static_cast<size_t>(i * 997), 'x') + "HUB4 d4open_data",
                      read_file(dir / (dest + "/" + names[size_t(i)])));
    }
    EXPECT_EQ(snapshot(dir.path / "new/1/deep"), snapshot(dir.path / "new/5/deep"));
}

// Failures at the start end the program with the status the screens give,
// one line on standard error, and no copy.
TEST_F(Batch, StartUpFailures)
{
    write_file(dir / "blank.csv", "FROM,TO\na,b\n,c\n");
    table("BLANK.DBF", "blank.csv");
    write_file(dir / "file", "");
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"--table", "NOPE.DBF"},
         256 - 60,
         "recaster: Error Number: -60, Opening File: File Name: NOPE.DBF\n"},
        {{"--table", "BLANK.DBF"},
         1,
         "recaster: Conversion data file cannot contain blank from fields. The FROM field of "
         "record 2 of BLANK.DBF is blank.\n"},
        {{"--dest", "file/sub"},
         256 - 950 % 256,
         "recaster: Error Number: -950: Creating output directory: file (a file of that name "
         "is in the way)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[1]);
        const run_outcome r = recaster(c.args);
        EXPECT_EQ(c.status, r.exit_code);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
    }
    EXPECT_FALSE(fs::exists(dir.path / "CONVERT"));
}

// Ctrl-C (SIGINT) stops a run as on the screens: the copies named so far are
// whole, the rest are not there, the summary says so and the status is 130.
TEST_F(Batch, InterruptedByCtrlC)
{
    const int files = 3000;
    for (int i = 0; i < files; i++)
        write_file(dir / ("src/i" + std::to_string(10000 + i) + ".c"),
                   "CODE4 " + std::to_string(i));
    int out = -1;
    const pid_t pid = start({"--table", dir / "RECASTER.DBF", "--pattern", dir / "src/i*.c",
                             "--dest", dir / "out", "--jobs", "2"},
                            &out);
    ASSERT_GT(pid, 0);
    // The first line comes with the first batch named; then Ctrl-C.
    std::string output;
    char buffer[4096];
    ssize_t n;
    while (output.find('\n') == std::string::npos && (n = read(out, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    kill(pid, SIGINT);
    output = drain(out, output);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    int copies = 0;
    for (const auto& e : fs::directory_iterator(dir.path / "out"))
    {
        const std::string name = e.path().filename().string();
        EXPECT_EQ("HUB4 " + std::to_string(std::atoi(name.c_str() + 1) - 10000),
                  read_file(e.path()))
            << name;
        copies++;
    }
    if (WEXITSTATUS(status) == 0)
    {
        // Done before the signal came: every copy is there.
        EXPECT_EQ(files, copies);
        return;
    }
    EXPECT_EQ(130, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos,
              output.find(std::to_string(copies) + " converted, 0 refused; stopped by Ctrl-C\n"))
        << output.substr(output.size() > 300 ? output.size() - 300 : 0);
    EXPECT_LT(copies, files);
}

// Ctrl-C while a long file is being converted: that copy is dropped, with
// no name and nothing of it left, and the copies before it are named whole.
TEST_F(Batch, CtrlCDropsTheLongFileInFlight)
{
    for (int i = 0; i < 20; i++)
        write_file(dir / ("src/a" + std::to_string(100 + i) + ".c"), "CODE4 " + std::to_string(i));
    std::string long_source;
    for (int i = 0; i < 1000000; i++)
        long_source += "CODE4 *v; /* CODE4 */\n"; // 22 MB, a FROM text every 11 bytes
    write_file(dir / "src/z.c", long_source);
    int out = -1;
    // One worker: once it reads z.c, every file before it has been converted.
    const pid_t pid = start({"--table", dir / "RECASTER.DBF", "--pattern", dir / "src/*.c",
                             "--dest", dir / "out", "--jobs", "1"},
                            &out);
    ASSERT_GT(pid, 0);
    // z.c is in flight while the program holds it open (a worker closes a
    // source when it has read it through).
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    auto reading_z = [&]
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec))
            if (fs::read_symlink(e.path(), ec).filename() == "z.c") return true;
        return false;
    };
    bool seen = false;
    for (int tries = 0; tries < 20000 && !seen; tries++)
    {
        seen = reading_z();
        if (!seen) usleep(200);
    }
    const bool in_flight = seen && reading_z();
    kill(pid, SIGINT);
    const std::string output = drain(out);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path / "out"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (!in_flight)
    {
        // The machine converted it all before the signal: nothing to see.
        EXPECT_TRUE(names.size() == 21 || names.size() == 22) << names.size();
        return;
    }
    EXPECT_EQ(130, WEXITSTATUS(status));
    ASSERT_EQ(21u, names.size()) << output; // the fixture's s.c too; no z.c, no work name
    EXPECT_EQ("HUB4", read_file(dir / "out/s.c"));
    for (int i = 0; i < 20; i++)
        EXPECT_EQ("HUB4 " + std::to_string(i),
                  read_file(dir / ("out/a" + std::to_string(100 + i) + ".c")))
            << i;
    EXPECT_NE(std::string::npos, output.find("21 converted, 0 refused; stopped by Ctrl-C\n"))
        << output;
    EXPECT_EQ(std::string::npos, output.find("z.c")) << output;
}

} // namespace
