// A lobby and three room servers around one Redis (scripts/run_servers.sh), played by clients
// that ask the lobby where to go: one server is killed mid-game and its players are back in
// another room within 15 s, its rooms gone from the directory.
#include "server_process.h"
#include "services.h"

#include <cmath>
#include <map>
#include <regex>

namespace {

// Read from the steady clock, so a change of the system time can't stretch or shrink a measured
// span; the value has meaning only as a difference from another call.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A GET on 127.0.0.1:port: the body, empty on failure.
std::string get(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A receive waits at most 2 s, so a server that connects but stays silent can't hang the
    // polling loops below.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // The read loop runs until the server closes, hence `Connection: close`; on a connection
        // kept open it would end only at the receive timeout.
        const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. A partial send counts as a failure.
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
        }
    }
    ::close(fd);
    // The body starts 4 bytes after the start of the blank line ending the headers. The status is
    // not looked at, so an error page's body is returned too.
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

struct Launched {
    int lobby = 0;
    std::map<std::string, std::pair<int, pid_t>> servers; // id: port, pid
};

// Reads the whole log again on each call, so it can be polled while the launcher writes. Servers
// are keyed by id: a second reading overwrites entries and the count stays at 3.
bool readLaunch(const std::string& log, Launched& l) {
    const std::string text = svc::readFile(log);
    std::smatch m;
    if (std::regex_search(text, m, std::regex("lobby 127\\.0\\.0\\.1:(\\d+) pid (\\d+)")))
        l.lobby = std::stoi(m[1]);
    const std::regex server("server (s\\d) 127\\.0\\.0\\.1:(\\d+) pid (\\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), server); it != std::sregex_iterator(); ++it)
        l.servers[(*it)[1]] = {std::stoi((*it)[2]), pid_t(std::stol((*it)[3]))};
    return l.lobby && l.servers.size() == 3;
}

TEST(SeveralServers, AKilledServersPlayersAreBackInAnotherRoomWithin15Seconds) {
    const std::string dir = svc::tempDir("qs_several");
    const std::string log = dir + "/launch.log";
    const pid_t launcher = svc::spawn({"bash", QS_SOURCE_DIR "/scripts/run_servers.sh", "--bin", QS_BIN_DIR,
                                       "--no-restart", "--", "--max-rooms", "2", "--room-capacity", "20"},
                                      log);
    // Cleans up on a failed ASSERT too, as that returns from the test. Being declared before
    // `stopBots` it is destroyed after it: the bots end first, then the launcher, and the folder
    // with both logs goes last.
    struct StopAll {
        pid_t pid;
        std::string dir;
        ~StopAll() {
            svc::stopChild(pid, 30000);
            std::filesystem::remove_all(dir);
        }
    } stopAll{launcher, dir};
    Launched l;
    for (int i = 0; i < 300 && !readLaunch(log, l); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(readLaunch(log, l)) << svc::readFile(log);
    for (int i = 0; i < 100 && get(l.lobby, "/health").find("\"servers\":3") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(get(l.lobby, "/health").find("\"servers\":3"), std::string::npos) << get(l.lobby, "/health");

    // The servers ask for the lobby's token.
    EXPECT_NE(get(l.servers.begin()->second.first, "/health").find("\"tokens_asked\":true"),
              std::string::npos);

    constexpr int kClients = 24;
    const pid_t bots = svc::spawn({QS_BOTS_PROGRAM, "--lobby", "127.0.0.1:" + std::to_string(l.lobby),
                                   "--clients", std::to_string(kClients), "--seconds", "300"},
                                  dir + "/bots.log");
    struct StopBots {
        pid_t pid;
        ~StopBots() { svc::stopChild(pid, 10000); }
    } stopBots{bots};
    // Sums the players the servers report, leaving out `except`; an empty string matches no id, so
    // all three count. A server without a readable number adds nothing, so an outage lowers the
    // sum.
    auto playing = [&](const std::string& except) {
        int n = 0;
        for (auto& [id, s] : l.servers) {
            if (id == except) continue;
            const double p = jsonNumber(get(s.first, "/health"), "players");
            if (!std::isnan(p)) n += int(p);
        }
        return n;
    };
    for (int i = 0; i < 300 && playing("") < kClients; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(playing(""), kClients);

    // The fullest server is killed mid-game, with no chance to say goodbye.
    std::string victim;
    // Starting at -1 lets a count of 0 be chosen too; on a tie the first id in map order stays.
    int most = -1;
    for (auto& [id, s] : l.servers) {
        const int p = int(jsonNumber(get(s.first, "/health"), "players"));
        if (p > most) {
            most = p;
            victim = id;
        }
    }
    // The wait below needs this: with 10 of 24 on the victim the others start at 14 and must gain
    // 10, while with 0 they would already have 24 and nothing would be measured.
    ASSERT_GT(most, 0);
    const int64_t t0 = steadyMs();
    ASSERT_EQ(::kill(l.servers[victim].second, SIGKILL), 0);
    int64_t back = -1;
    // Waits twice the allowed 15 s, so a late return fails with its measured time; `back` stays -1
    // only if the players never all return.
    while (steadyMs() - t0 < 30000) {
        if (playing(victim) == kClients) {
            back = steadyMs() - t0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(back, 0) << "only " << playing(victim) << " of " << kClients << " back after 30 s";
    EXPECT_LE(back, 15000) << most << " players of " << victim << " took " << back << " ms";
    std::printf("%d players of the killed server back in another room after %lld ms\n", most,
                (long long)back);
    // Its rooms are gone from the directory once its entry expired.
    for (int i = 0; i < 60 && get(l.lobby, "/health").find("\"servers\":2") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(get(l.lobby, "/health").find("\"servers\":2"), std::string::npos) << get(l.lobby, "/health");
}

} // namespace
