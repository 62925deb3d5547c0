// peer4.h: a second program driven through its standard input and output,
// one command line down and one answer line up, for the tests where two
// programs share a file (the data layer's lock helper, the cache's sharing
// tests). Header only: it needs nothing but POSIX.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_support
{

struct peer_program
{
    pid_t pid = -1;
    FILE* to = nullptr;   // the program's standard input
    FILE* from = nullptr; // its standard output

    // Starts binary with args; false when the pipes or the fork failed.
    bool start(const std::string& binary, const std::vector<std::string>& args)
    {
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return false;
        pid = fork();
        if (pid == 0)
        {
            dup2(down[0], 0);
            dup2(up[1], 1);
            close(down[1]);
            close(up[0]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(down[0]);
        close(up[1]);
        to = fdopen(down[1], "w");
        from = fdopen(up[0], "r");
        return pid > 0;
    }

    // Sends one command and returns its answer.
    std::string ask(const std::string& command)
    {
        std::fprintf(to, "%s\n", command.c_str());
        std::fflush(to);
        return answer();
    }

    // The next answer line without its line end; "<no answer>" at the end.
    std::string answer()
    {
        char line[256];
        if (std::fgets(line, sizeof line, from) == nullptr) return "<no answer>";
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    // Sends "quit", closes the pipes and waits for the program.
    ~peer_program()
    {
        if (to != nullptr)
        {
            std::fprintf(to, "quit\n");
            std::fclose(to);
        }
        if (from != nullptr) std::fclose(from);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

} // namespace test_support
