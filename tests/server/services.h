// Servers for the tests of the room server's operations, each in a temporary folder of its own,
// on unix sockets and 127.0.0.1 only, each stopped by its pid: PostgreSQL (started as the
// postgres user when the test runs as root, which PostgreSQL refuses) and Redis.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace svc {

// Starts argv[0] (looked up in PATH) with its output into `log`, as the user `as` if given; the
// child's pid.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& log = "/dev/null",
                   const passwd* as = nullptr) {
    std::vector<char*> a;
    std::vector<std::string> copy = argv;
    for (auto& s : copy) a.push_back(s.data());
    a.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::setpgid(0, 0); // a group of its own: a terminal's ^C reaches the test, not it
        if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->pw_gid) != 0 || ::setuid(as->pw_uid) != 0))
            ::_exit(126);
        // It ends with a test that crashed or was killed (set after the change of user, which
        // clears it).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a child of ours for at most `ms`; its exit status, or -1 if it is still running.
inline int waitChild(pid_t pid, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -2;
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends a child of ours: `sig`, at most `ms` for it to go, then SIGKILL.
inline void stopChild(pid_t pid, int ms, int sig = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    if (waitChild(pid, ms) == -1) {
        ::kill(pid, SIGKILL);
        waitChild(pid, 5000);
    }
}

// Runs a command to its end, at most `ms` (then kills it); its exit status.
inline int run(const std::vector<std::string>& argv, int ms, const std::string& log = "/dev/null") {
    const pid_t pid = spawn(argv, log);
    const int status = waitChild(pid, ms);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        waitChild(pid, 5000);
    }
    return status;
}

// Runs a command and gives what it printed on standard output.
inline std::string output(const std::vector<std::string>& argv, int ms, int* status = nullptr) {
    char name[] = "/tmp/qs_out.XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    const int s = run(argv, ms, name);
    if (status) *status = s;
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(name);
    return ss.str();
}

// Stops a process that is not our child (a server that a launcher started): `sig`, then waits
// for its pid to go, at most `ms`, then SIGKILL.
inline void stopPid(pid_t pid, int sig, int ms) {
    if (pid <= 0 || ::kill(pid, sig) != 0) return;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool killed = false;
    while (::kill(pid, 0) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            if (killed) return; // past SIGKILL too: nothing more a test can do
            ::kill(pid, SIGKILL);
            killed = true;
            end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A port of 127.0.0.1 that nothing listened on a moment ago.
inline int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline std::string tempDir(const char* prefix) {
    std::string t = std::string("/tmp/") + prefix + ".XXXXXX";
    return ::mkdtemp(t.data()) ? t : std::string();
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// PostgreSQL in a folder of its own: initdb, then pg_ctl start on a unix socket in the folder
// and on 127.0.0.1 at a free port; trust authentication for the superuser "qs", which exists
// only in this folder.
class Postgres {
  public:
    Postgres() {
        glob_t g{};
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
            bin_ = std::filesystem::path(g.gl_pathv[g.gl_pathc - 1]).parent_path().string();
        ::globfree(&g);
        dir_ = tempDir("qs_pg");
        if (bin_.empty() || dir_.empty()) return;
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) return;
            if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
            as_postgres_ = true;
            user_ = *pw;
        }
        port_ = freePort();
        initialised_ = run(asUser({bin_ + "/initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "qs", "-E",
                                   "UTF8", "--locale=C", "--no-sync"}),
                           120000, dir_ + "/initdb.log") == 0;
    }
    ~Postgres() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool ready() const { return initialised_; }
    std::string why() const {
        if (bin_.empty())
            return "no PostgreSQL server under /usr/lib/postgresql (scripts/deps.sh installs it)";
        return "initdb failed: " + readFile(dir_ + "/initdb.log");
    }

    // The server as a child of the test, not a daemon, so that it ends with a test that crashed
    // or was killed; ready once it accepts connections.
    bool start() {
        pid_ = spawn({bin_ + "/postgres", "-D", dir_ + "/data", "-k", dir_, "-h", "127.0.0.1", "-p",
                      std::to_string(port_), "-c", "fsync=off", "-c", "max_connections=40"},
                     dir_ + "/server.log", as_postgres_ ? &user_ : nullptr);
        for (int i = 0; i < 600; ++i) {
            if (run({bin_ + "/pg_isready", "-q", "-h", dir_, "-p", std::to_string(port_)}, 10000) == 0)
                return true;
            if (waitChild(pid_, 0) != -1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop();
        return false;
    }
    // A fast shutdown: the sessions are ended at once, as when a database goes away.
    void stop() {
        stopChild(pid_, 30000, SIGINT);
        pid_ = -1;
    }

    std::string conninfo() const {
        return "host=" + dir_ + " port=" + std::to_string(port_) + " user=qs dbname=postgres";
    }
    std::string tcpConninfo() const {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " user=qs dbname=postgres";
    }
    // psql's unaligned, tuples-only answer to `sql`, through the unix socket.
    std::string psql(const std::string& sql) const {
        return output({"psql", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-d", conninfo(), "-c", sql}, 30000);
    }
    std::string log() const { return readFile(dir_ + "/server.log"); }
    int port() const { return port_; }
    const std::string& dir() const { return dir_; }

  private:
    std::vector<std::string> asUser(std::vector<std::string> argv) const {
        if (as_postgres_) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
        return argv;
    }
    std::string bin_, dir_;
    passwd user_{};
    bool as_postgres_ = false, initialised_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Redis on a unix socket only, nothing saved.
class Redis {
  public:
    Redis() {
        dir_ = tempDir("qs_redis");
        socket_ = dir_ + "/redis.sock";
    }
    ~Redis() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool start() {
        pid_ = spawn({"redis-server", "--port", "0", "--unixsocket", socket_, "--save", "", "--appendonly",
                      "no", "--dir", dir_},
                     dir_ + "/redis.log");
        // The socket's file is there from its bind, a moment before Redis listens on it: ready
        // once it answers.
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(socket_) && cli({"PING"}) == "PONG\n") return true;
            if (waitChild(pid_, 0) != -1) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void stop() {
        stopChild(pid_, 10000);
        pid_ = -1;
    }
    std::string cli(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"redis-cli", "-s", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        return output(argv, 10000);
    }
    const std::string& socket() const { return socket_; }
    std::string log() const { return readFile(dir_ + "/redis.log"); }

  private:
    std::string dir_, socket_;
    pid_t pid_ = -1;
};

} // namespace svc
