#include "platform/desktop/desktop_services.h"

#include "platform/file_store.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {

// Full path of a program found in PATH, or "".
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            if (::access(full.c_str(), X_OK) == 0) return full;
        }
        start = end + 1;
    }
    return "";
}

// Starts a program with arguments (no shell), its output thrown away. 0 on failure.
pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return 0;
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The helper gets the signals as a shell gives them, not the game's own (a file size limit
    // is ignored here).
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return 0;
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
}

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

class ChildDialog : public AlertDialog {
  public:
    explicit ChildDialog(const std::string& selfHelper) {
        tool_ = "zenity";
        program_ = findProgram(tool_);
        if (program_.empty()) {
            tool_ = "kdialog";
            program_ = findProgram(tool_);
        }
        if (program_.empty() && !selfHelper.empty() && ::access(selfHelper.c_str(), X_OK) == 0) {
            tool_ = "self";
            program_ = selfHelper;
        }
    }
    ~ChildDialog() override {
        // Dialogs still open when the game ends are closed with it.
        for (auto& o : open_) {
            ::kill(o.pid, SIGTERM);
            ::waitpid(o.pid, nullptr, 0);
        }
    }

    bool available() override { return !program_.empty() && haveDisplay(); }

    bool show(const std::string& message, const std::string& title, const std::vector<std::string>& buttons,
              std::function<void(int)> onAnswer) override {
        if (!available()) return false;
        std::vector<std::string> args = dialogCommand(tool_, message, title, buttons);
        if (args.empty()) return false;
        pid_t pid = spawn(program_, args);
        if (pid == 0) return false;
        open_.push_back({pid, buttons.size(), std::move(onAnswer)});
        return true;
    }

    void poll() {
        for (size_t i = open_.size(); i-- > 0;) {
            int status = 0;
            pid_t r = ::waitpid(open_[i].pid, &status, WNOHANG);
            if (r == 0) continue;
            Open o = std::move(open_[i]);
            open_.erase(open_.begin() + long(i));
            if (r < 0 || !WIFEXITED(status)) continue; // killed or lost: no answer
            int code = WEXITSTATUS(status);
            // The exit code is the index of the button: 0 the first, 1 the second (for zenity and
            // kdialog also a closed window, which they cannot tell apart from it). Anything
            // else is no answer.
            int index = code >= 0 && size_t(code) < o.buttons ? code : -1;
            if (index >= 0 && o.onAnswer) o.onAnswer(index);
        }
    }

  private:
    struct Open {
        pid_t pid;
        size_t buttons;
        std::function<void(int)> onAnswer;
    };
    std::string tool_, program_;
    std::vector<Open> open_;
};

// One column of the log: a tab, a line break or another control byte in a value becomes a
// space, so every line keeps its three columns.
std::string logColumn(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

class FileTracker : public AnalyticsTracker {
  public:
    FileTracker(std::string path, std::string id, bool demo)
        : path_(std::move(path)), id_(logColumn(id)), demo_(demo) {}
    void reportView(const std::string& name) override {
        ignoreFileSizeSignal();
        // Keep the log small: past 1 MiB it starts afresh, the previous one kept beside it.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > (1 << 20))
            ::rename(path_.c_str(), (path_ + ".1").c_str());
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
        std::string line =
            std::string(when) + "\t" + id_ + "\t" + logColumn(name) + (demo_ ? " (demo)" : "") + "\n";
        // Only a plain file of the data folder's own is appended to: a link is not followed, a
        // pipe or a device is not waited on, and a file with a second name elsewhere is left
        // alone. Any of them is refused, and the game plays on.
        int fd = ::open(path_.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            ::close(fd);
            return;
        }
        ssize_t n = ::write(fd, line.data(), line.size());
        // Half a line (the disk or the file size limit ran out in it) is taken back, so the log
        // holds whole lines only.
        if (n > 0 && size_t(n) < line.size()) (void)!::ftruncate(fd, st.st_size);
        ::close(fd);
    }

  private:
    std::string path_, id_;
    bool demo_; // the attract mode's views
};

class FileAnalytics : public Analytics {
  public:
    FileAnalytics(std::string dataDir, bool demo, bool writable)
        : dataDir_(std::move(dataDir)), demo_(demo), writable_(writable) {}
    bool supported() override {
        struct stat st {};
        return writable_ && !dataDir_.empty() && ::stat(dataDir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::unique_ptr<AnalyticsTracker> tracker(const std::string& id) override {
        if (id.empty() || !supported()) return nullptr;
        return std::make_unique<FileTracker>(dataDir_ + "/analytics.log", id, demo_);
    }

  private:
    std::string dataDir_;
    bool demo_;
    bool writable_; // false: nothing is written to the data folder
};

class DesktopServices : public Services {
  public:
    DesktopServices(std::string dataDir, const std::string& dialogHelper, bool demo, bool writable)
        : dataDir_(std::move(dataDir)), dialog_(dialogHelper), analytics_(dataDir_, demo, writable) {}
    ~DesktopServices() override {
        // A link opener may wait for the browser it started: reap what is done, leave the rest.
        for (pid_t p : helpers_) ::waitpid(p, nullptr, WNOHANG);
    }
    AlertDialog& alertDialog() override { return dialog_; }
    Analytics& analytics() override { return analytics_; }
    bool networkUp() override { return desktopNetworkUp(); }
    bool openLink(const std::string& url) override {
        std::string opener = findProgram("xdg-open");
        if (opener.empty()) return false;
        pid_t pid = spawn(opener, {url});
        if (pid == 0) return false;
        helpers_.push_back(pid);
        return true;
    }
    void poll() override {
        dialog_.poll();
        for (size_t i = helpers_.size(); i-- > 0;)
            if (::waitpid(helpers_[i], nullptr, WNOHANG) != 0) helpers_.erase(helpers_.begin() + long(i));
    }
    std::string dataDir() override { return dataDir_; }

  private:
    std::string dataDir_;
    ChildDialog dialog_;
    FileAnalytics analytics_;
    std::vector<pid_t> helpers_;
};

std::string readSmall(const char* path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    std::string text;
    char buf[4096];
    while (in && text.size() < (1 << 20)) {
        in.read(buf, sizeof buf);
        text.append(buf, size_t(in.gcount()));
    }
    return text;
}

} // namespace

std::vector<std::string> dialogCommand(const std::string& tool, const std::string& message,
                                       const std::string& title, const std::vector<std::string>& buttons) {
    if (buttons.empty() || buttons.size() > 2) return {};
    if (tool == "zenity") {
        std::vector<std::string> a;
        a.push_back(buttons.size() == 2 ? "--question" : "--info");
        a.insert(a.end(), {"--no-markup", "--title", title, "--text", message, "--ok-label", buttons[0]});
        if (buttons.size() == 2) a.insert(a.end(), {"--cancel-label", buttons[1]});
        return a;
    }
    if (tool == "kdialog") {
        if (buttons.size() == 1) return {"--title", title, "--ok-label", buttons[0], "--msgbox", message};
        return {"--title", title, "--yes-label", buttons[0], "--no-label", buttons[1], "--yesno", message};
    }
    if (tool == "self") {
        std::vector<std::string> a = {kAlertDialogFlag, title, message};
        a.insert(a.end(), buttons.begin(), buttons.end());
        return a;
    }
    return {};
}

bool routeTablesHaveRoute(const std::string& ipv4, const std::string& ipv6) {
    // IPv4: any route through an interface other than loopback (the first line is a header).
    std::istringstream v4(ipv4);
    std::string line;
    std::getline(v4, line);
    while (std::getline(v4, line)) {
        std::istringstream ss(line);
        std::string iface;
        if (ss >> iface && iface != "lo") return true;
    }
    // IPv6: a default route (::/0) through an interface other than loopback.
    std::istringstream v6(ipv6);
    while (std::getline(v6, line)) {
        std::istringstream ss(line);
        std::string dest, plen, src, slen, hop, metric, ref, use, flags, iface;
        if (ss >> dest >> plen >> src >> slen >> hop >> metric >> ref >> use >> flags >> iface &&
            plen == "00" && dest == std::string(32, '0') && iface != "lo")
            return true;
    }
    return false;
}

bool desktopNetworkUp() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool address = false;
    for (ifaddrs* a = list; a && !address; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        unsigned f = a->ifa_flags;
        if (!(f & IFF_UP) || !(f & IFF_RUNNING) || (f & IFF_LOOPBACK)) continue;
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            address = (ntohl(in->sin_addr.s_addr) >> 24) != 127;
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            address = !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) && !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
        }
    }
    ::freeifaddrs(list);
    if (!address) return false;
    bool have4 = false, have6 = false;
    std::string v4 = readSmall("/proc/net/route", &have4), v6 = readSmall("/proc/net/ipv6_route", &have6);
    // Without the route tables (not Linux) an address is all we can tell.
    return (!have4 && !have6) || routeTablesHaveRoute(v4, v6);
}

std::unique_ptr<Services> makeDesktopServices(const std::string& dataDir, const std::string& dialogHelper,
                                              bool demo, bool writable) {
    return std::make_unique<DesktopServices>(dataDir, dialogHelper, demo, writable);
}

} // namespace plat
