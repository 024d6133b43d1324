// Starting the real quorlsnake program (or the settings writer made of it) from a test: its own environment,
// a pipe on its standard output that the test reads line by line, and its standard error kept in a file.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct Program {
    pid_t pid = -1;
    int out = -1;       // read end of its standard output
    std::string buffer; // read but not yet taken as lines
    bool eof = false;
    std::string path = QS_PROGRAM; // the program to start

    // Starts the program with `args`, the test's environment without a display plus `env`,
    // standard error into `errFile`, and every signal at its default and none blocked, as a
    // shell starts it. `fileSizeLimit` >= 0 caps the size of files it writes, as `ulimit -f`
    // does (a write past it raises SIGXFSZ, which ends a program that does not see to it).
    // `inChild` runs in the new process before the program is loaded (false: exit 126 instead).
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& errFile, long fileSizeLimit = -1,
               const std::function<bool()>& inChild = {}) {
        std::vector<std::string> e;
        for (char** p = environ; *p; ++p) {
            const std::string kv = *p;
            if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                kv.rfind("SDL_VIDEODRIVER=", 0) == 0)
                continue;
            e.push_back(kv);
        }
        e.push_back("SDL_VIDEODRIVER=offscreen");
        e.insert(e.end(), env.begin(), env.end());
        std::vector<char*> envp, argv;
        for (auto& s : e) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string prog = path;
        std::vector<std::string> a = args;
        argv.push_back(prog.data());
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, 2);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr); // SIGKILL and SIGSTOP refuse: fine
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (fileSizeLimit >= 0) {
                struct rlimit r {
                    rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)
                };
                ::setrlimit(RLIMIT_FSIZE, &r);
            }
            if (inChild && !inChild()) ::_exit(126);
            ::execve(prog.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out = fds[0];
        return pid > 0;
    }

    // The next whole line of output, waiting at most `ms`; false on timeout or end of output.
    bool line(std::string& l, int ms) {
        while (true) {
            const size_t nl = buffer.find('\n');
            if (nl != std::string::npos) {
                l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return true;
            }
            if (eof) return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) return false;
            char buf[65536];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0)
                eof = true;
            else
                buffer.append(buf, size_t(n));
        }
    }

    // Kills it with SIGKILL (if still running) and reaps it; returns the wait status.
    int kill() {
        ::kill(pid, SIGKILL);
        return wait();
    }
    int wait() {
        int st = 0;
        ::waitpid(pid, &st, 0);
        return st;
    }
    // Waits at most `ms` for it to end; false (still running) on timeout.
    bool waitFor(int ms, int* status) {
        for (int waited = 0; waited <= ms; waited += 10) {
            if (::waitpid(pid, status, WNOHANG) == pid) return true;
            ::usleep(10000);
        }
        return false;
    }
    ~Program() {
        if (out >= 0) ::close(out);
    }
};
