// The room server as a test runs it (see server_process.h).
#include "server_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the server as a child process, reads its port from a pipe, and queries it over blocking
// sockets. The pid ties the methods together: it is positive while there is a child to reap and
// goes back to -1 once waitpid has collected it, so that no signal reaches a process that later
// gets the same number. Deadlines use the steady clock, which changes of the system time do not
// move.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ServerProcess::~ServerProcess() {
    if (pid > 0) stop(SIGKILL, 5000);
}

bool ServerProcess::start(const std::vector<std::string>& args, int timeoutMs) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> all = {QS_SERVER_PROGRAM, "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    // Points into the strings of `all`, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The copy on descriptor 1 does not inherit close-on-exec, so it survives execv while both
        // pipe ends close.
        dup2(out[1], 1);
        // Every signal at its default, none blocked: as a shell starts it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGTERM, SIGINT, SIGPIPE}) signal(s, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With this end still open, the read below would never see the end of the pipe if the child
    // died early.
    close(out[1]);
    std::string line;
    const int64_t until = nowMs() + timeoutMs;
    while (line.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        const int64_t left = until - nowMs();
        if (left <= 0 || poll(&p, 1, int(left)) != 1) break;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, size_t(n));
    }
    close(out[0]); // the server prints nothing more it needs read
    firstLine = line.substr(0, line.find('\n'));
    const std::string prefix = "listening 127.0.0.1:";
    // On a wrong line the child may still be running; pid is kept, so the destructor ends it.
    if (firstLine.compare(0, prefix.size(), prefix) != 0) return false;
    port = uint16_t(std::atoi(firstLine.c_str() + prefix.size()));
    return port != 0;
}

bool ServerProcess::running() {
    if (pid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        // The exit status is dropped here, so a later stop() returns -1.
        pid = -1;
        return false;
    }
    return true;
}

int ServerProcess::stop(int sig, int timeoutMs) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    const int64_t until = nowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (nowMs() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        usleep(20000);
    }
}

int ServerProcess::get(const std::string& path, std::string* body, int timeoutMs,
                       std::string* headers) const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // 1500 ms becomes 1 s and 500000 us. The limit holds for each send or receive, not for the
    // whole exchange.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return 0;
    }
    // Asking the server to close the connection is what ends the receive loop.
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // Without MSG_NOSIGNAL, a closed connection would raise SIGPIPE in the test itself.
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) {
        close(fd);
        return 0;
    }
    std::string all;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, size_t(n));
    }
    close(fd);
    if (all.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    const size_t end = all.find("\r\n\r\n");
    if (body) *body = end == std::string::npos ? std::string() : all.substr(end + 4);
    // With no blank line found, `end` is npos and the whole answer counts as headers.
    if (headers) *headers = all.substr(0, end);
    return std::atoi(all.c_str() + 9);
}

std::string ServerProcess::getBody(const std::string& path) const {
    std::string b;
    get(path, &b);
    return b;
}

double jsonNumber(const std::string& json, const std::string& key, size_t from) {
    const std::string k = "\"" + key + "\":";
    const size_t at = json.find(k, from);
    if (at == std::string::npos) return NAN;
    const char* p = json.c_str() + at + k.size();
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // No digits were read, as with a quoted value, so the result is NaN and not 0.
    return end == p ? NAN : v;
}
