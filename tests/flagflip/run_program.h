// Process-level test support for the command-line programs (flagflip and
// argsieve): a fresh temporary directory, a run of the built binary in it
// with its standard output and standard error captured apart, and a snapshot
// of the files left behind to compare byte for byte.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_run
{

struct options
{
    long file_size_limit = -1; // bytes, -1 = none (RLIMIT_FSIZE in the child)
    std::vector<std::pair<std::string, std::string>> environment; // set in the child
    bool stdout_terminal = false; // standard output on a pseudo-terminal
};

struct outcome
{
    std::string out; // standard output
    std::string err; // standard error
    int exit_code;   // -1 when the program did not exit normally
};

// A temporary directory, removed with everything in it at the end of scope.
struct temp_dir
{
    std::filesystem::path path;
    temp_dir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "runXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~temp_dir()
    {
        std::error_code ec;
        // Make read-only things removable first.
        for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every entry of dir: regular files with their bytes, directories as "<dir>",
// symbolic links as "-> target".
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> files;
    for (auto& e : std::filesystem::directory_iterator(dir))
    {
        std::string name = e.path().filename().string();
        if (e.is_symlink())
            files[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_directory())
            files[name] = "<dir>";
        else
            files[name] = read_file(e.path());
    }
    return files;
}

// Runs binary with args in dir and waits for it.
inline outcome run(const std::string& binary, const std::vector<std::string>& args,
                   const std::filesystem::path& dir, const options& opt = {})
{
    int out_pipe[2], err_pipe[2];
    int master = -1, slave = -1;
    if (pipe(err_pipe) != 0) return {"", "pipe failed", -1};
    if (opt.stdout_terminal)
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return {"", "openpty failed", -1};
        out_pipe[0] = master;
        out_pipe[1] = slave;
    }
    else if (pipe(out_pipe) != 0)
        return {"", "pipe failed", -1};

    std::vector<char*> argv;
    std::string name = binary;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (auto& [key, value] : opt.environment)
            setenv(key.c_str(), value.c_str(), 1);
        if (opt.file_size_limit >= 0)
        {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(opt.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    outcome result{"", "", -1};
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0)
    {
        if (poll(fds, 2, 10000) <= 0) break;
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
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

} // namespace test_run
