// support.cpp: the shared test support of support.h.

#include "tests/support/support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace test_support
{

// Gives tests a scratch directory, whole-file input and output, directory snapshots and a way to
// run a program with its streams captured. A scratch directory whose creation fails keeps an empty
// path, which its destructor takes as nothing to remove. Running a program forks a child whose
// input comes from a file or /dev/null, and the parent collects both output streams until they end
// before it waits for the exit status.
scratch_dir::scratch_dir(const char* prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

scratch_dir::~scratch_dir()
{
    if (!path.empty()) remove_tree(path);
}

std::string scratch_dir::operator/(const std::string& name) const
{
    return (path / name).string();
}

void remove_tree(const fs::path& dir)
{
    std::error_code ec;
    // The root comes first because it must be readable before it can be listed. Each subdirectory
    // likewise gets its bits in the loop body, before the iterator's next step enters it.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // Setting permissions follows a symbolic link, so links are skipped to keep files outside the
    // tree unchanged.
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        if (!e.is_symlink(ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::string read_file(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(dir))
    {
        std::string name = e.path().filename().string();
        // The link test must come first, since is_directory follows links and would report a link
        // to a directory as "<dir>". Subdirectories are not entered.
        if (e.is_symlink())
            files[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            files[name] = "<dir>";
        else
            files[name] = read_file(e.path());
    }
    return files;
}

run_outcome run(const std::string& binary, const std::vector<std::string>& args,
                const fs::path& dir, const run_options& opt)
{
    int out_pipe[2], err_pipe[2];
    int master = -1, slave = -1;
    if (pipe(err_pipe) != 0) return {"", "pipe failed", -1};
    if (opt.stdout_terminal)
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return {"", "openpty failed", -1};
        // The terminal's two ends take the places of a pipe's read and write ends, so the code
        // below needs no second case.
        out_pipe[0] = master;
        out_pipe[1] = slave;
    }
    else if (pipe(out_pipe) != 0)
        return {"", "pipe failed", -1};
    // Standard input comes from an unlinked temporary file holding the whole
    // input, so that no size of input can block the child or this process.
    const bool feed = opt.use_input || !opt.input.empty();
    int input_fd = -1;
    if (feed)
    {
        std::FILE* held = std::tmpfile();
        if (held == nullptr) return {"", "tmpfile failed", -1};
        // The duplicate keeps the unlinked file alive after fclose has released the stdio handle.
        input_fd = dup(fileno(held));
        std::fclose(held);
        size_t done = 0;
        while (done < opt.input.size())
        {
            ssize_t put = write(input_fd, opt.input.data() + done, opt.input.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return {"", "writing the input failed", -1};
            done += static_cast<size_t>(put);
        }
        // The child shares this file offset; without the rewind it would start at the end and read
        // nothing.
        lseek(input_fd, 0, SEEK_SET);
    }

    std::vector<char*> argv;
    std::string name = binary;
    argv.push_back(name.data());
    // execv wants pointers to non-const characters, so the arguments are copied. The copies are
    // complete before the fork and must not be resized once argv points into them.
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0)
    {
        // The directory changes before execv, so a relative binary path is resolved against dir.
        // Status 127 stands for a failed chdir as well as a failed exec, and _exit keeps the child
        // from flushing stdio buffers inherited from the parent.
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (auto& [key, value] : opt.environment)
            setenv(key.c_str(), value.c_str(), 1);
        if (opt.file_size_limit >= 0)
        {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(opt.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (feed)
            dup2(input_fd, 0);
        else
        {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent must give up its write ends, or the reads below would not see the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (input_fd >= 0) close(input_fd);

    run_outcome result{"", "", -1};
    // Both streams are drained together: reading one to its end first could leave the child
    // blocked on the other's full pipe.
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0)
    {
        // No time limit of its own: a slow child on a loaded machine must
        // not lose its output (ctest's timeout ends a program that hangs).
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
            {
                // A pseudo-terminal reports EIO once the child has closed it.
                close(fds[i].fd);
                // poll ignores a negative descriptor, and the cleanup after the loop uses the same
                // mark to avoid closing it twice.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal keeps the initial -1.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

} // namespace test_support
