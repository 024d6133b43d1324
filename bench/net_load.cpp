// The room server under load: the server as its own process on 127.0.0.1 and M computer-played
// clients (quorlsnake-bots, another process) playing it over real WebSockets. After a warm-up
// it measures, from the server's own figures (GET /health and /rooms):
//   - the server's CPU (its getrusage, user + system) a player, and players a core;
//   - beside it, the CPU of the same run's bots-only room (computer snakes alone, no sockets,
//     the same number of snakes as a players' room): what the simulation costs without players;
//   - bytes down a player a second, counted at the server (WebSocket frames; TCP/IP not included);
//   - tick lateness p50 and p99 (how long after its deadline a room's tick began), the worst
//     room's; packets skipped for clients whose last write had not finished;
//   - from the clients: room ticks they never saw.
//
// Usage: net_load M [--stalled N] [--dense] [--tls] [--seconds S] [--warm S] [--threads T] [--food N]
//   net_load 200               200 players in sparse rooms (players join anywhere in the arena)
//   net_load 200 --dense       players join within 5 % of the arena's radius of its centre and stay
//                              within 1500 units of it (crowded views)
//   net_load 200 --tls         the same over wss (a test authority made for the run, TLS 1.3)
//   net_load 200 --stalled 20  20 of the 200 stop reading after their welcome (and are dropped
//                              after 10 s, then join again as stalled), beside 180 healthy ones
//   net_load 200 --food 12000  every room keeps 12000 pellets (the server's --room-food)
// Build the release preset for meaningful figures:
//   cmake --preset release && cmake --build --preset release && build/release/bench/net_load 200
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
};

Child spawn(const std::vector<std::string>& args) {
    int fds[2];
    Child c;
    if (pipe2(fds, O_CLOEXEC) != 0) return c;
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        dup2(fds[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    c.out = fds[0];
    return c;
}

std::string readLine(int fd, int timeoutMs) {
    std::string s;
    while (s.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) break;
        char b[512];
        const ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) break;
        s.append(b, size_t(n));
    }
    return s.substr(0, s.find('\n'));
}

SSL_CTX* g_tls = nullptr; // the figures' GETs speak TLS when the server does

std::string get(uint16_t port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return {};
    }
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string all;
    char b[8192];
    if (g_tls) {
        SSL* s = SSL_new(g_tls);
        SSL_set_fd(s, fd);
        if (SSL_connect(s) == 1 && SSL_write(s, req.data(), int(req.size())) > 0) {
            int n;
            while ((n = SSL_read(s, b, sizeof b)) > 0) all.append(b, size_t(n));
        }
        SSL_free(s);
    } else {
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        ssize_t n;
        while ((n = recv(fd, b, sizeof b, 0)) > 0) all.append(b, size_t(n));
    }
    close(fd);
    const size_t at = all.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : all.substr(at + 4);
}

double num(const std::string& j, const std::string& key, size_t from = 0) {
    const size_t at = j.find("\"" + key + "\":", from);
    if (at == std::string::npos) return NAN;
    return std::strtod(j.c_str() + at + key.size() + 3, nullptr);
}

// Per room of /rooms: the fields the bench reads.
struct RoomLine {
    int id = 0;
    bool botsOnly = false;
    double players = 0, snakes = 0, p50 = 0, p99 = 0, max = 0, cpuUs = 0, bytes = 0, skipped = 0, packets = 0,
           tick = 0, dropped = 0, behind = 0;
};

std::vector<RoomLine> rooms(const std::string& j) {
    std::vector<RoomLine> out;
    size_t at = 0;
    while ((at = j.find("{\"id\":", at)) != std::string::npos) {
        RoomLine r;
        r.id = int(num(j, "id", at));
        r.botsOnly = j.compare(j.find("\"bots_only\":", at) + 12, 4, "true") == 0;
        r.players = num(j, "players", at);
        r.snakes = num(j, "snakes", at);
        r.p50 = num(j, "p50", at);
        r.p99 = num(j, "p99", at);
        r.max = num(j, "max", at);
        r.cpuUs = num(j, "cpu_us", at);
        r.bytes = num(j, "bytes_out", at);
        r.skipped = num(j, "skipped", at);
        r.packets = num(j, "packets", at);
        r.tick = num(j, "tick", at);
        r.dropped = num(j, "dropped_ticks", at);
        r.behind = num(j, "behind", at);
        out.push_back(r);
        ++at;
    }
    return out;
}

// The machine's load average over the last minute (it shares its cores with other work).
std::string loadAverage() {
    char b[64] = {};
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f) {
        if (!std::fgets(b, sizeof b, f)) b[0] = 0;
        std::fclose(f);
    }
    std::string s(b);
    return s.substr(0, s.find(' '));
}

double cpuUs(const std::string& health) {
    return num(health, "cpu_user_us") + num(health, "cpu_sys_us");
}

} // namespace

int main(int argc, char** argv) {
    int m = 0, stalled = 0, seconds = 30, warm = 10, threads = 2;
    bool dense = false, tls = false;
    std::string food; // --food N: the server's --room-food (else its default)
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stalled" && i + 1 < argc)
            stalled = std::atoi(argv[++i]);
        else if (a == "--dense")
            dense = true;
        else if (a == "--tls")
            tls = true;
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--warm" && i + 1 < argc)
            warm = std::atoi(argv[++i]);
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--food" && i + 1 < argc)
            food = argv[++i];
        else if (m == 0 && std::atoi(a.c_str()) > 0)
            m = std::atoi(a.c_str());
        else {
            std::fprintf(
                stderr,
                "usage: net_load M [--stalled N] [--dense] [--tls] [--seconds S] [--warm S] [--threads T] "
                "[--food N]\n");
            return 2;
        }
    }
    if (m <= 0 || stalled > m || seconds * 33 > 2048) {
        std::fprintf(stderr, "net_load: M players (> 0), at most M stalled, at most 62 seconds measured\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string load0 = loadAverage();
    std::vector<std::string> sargs = {QS_SERVER_PROGRAM,
                                      "--port",
                                      "0",
                                      "--bot-rooms",
                                      "1",
                                      "--threads",
                                      std::to_string(threads),
                                      "--max-per-address",
                                      std::to_string(m * 2 + 16),
                                      "--new-per-address",
                                      std::to_string(std::max(20, m)),
                                      "--seed",
                                      "7"};
    if (dense) sargs.insert(sargs.end(), {"--join-radius", "5"});
    if (!food.empty()) sargs.insert(sargs.end(), {"--room-food", food});
    std::vector<std::string> bargs; // the clients' own options
    if (dense) bargs = {"--home", "1500"};
    std::string caDir;
    if (tls) {
        char dir[] = "/tmp/qs_net_load_ca.XXXXXX";
        if (!mkdtemp(dir)) return 1;
        caDir = dir;
        const std::string make = "bash " QS_SOURCE_DIR "/scripts/make_test_ca.sh " + caDir + " >/dev/null";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "net_load: could not make the test authority\n");
            return 1;
        }
        sargs.insert(sargs.end(), {"--tls-cert", caDir + "/server.pem", "--tls-key", caDir + "/server.key"});
        bargs.insert(bargs.end(), {"--tls", caDir + "/ca.pem"});
        g_tls = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(g_tls, (caDir + "/ca.pem").c_str(), nullptr);
        SSL_CTX_set_verify(g_tls, SSL_VERIFY_PEER, nullptr);
    }
    Child server = spawn(sargs);
    const std::string first = readLine(server.out, 15000);
    if (first.rfind("listening 127.0.0.1:", 0) != 0) {
        std::fprintf(stderr, "net_load: the server did not start (%s)\n", first.c_str());
        return 1;
    }
    const uint16_t port = uint16_t(std::atoi(first.c_str() + 20));
    const int total = warm + seconds + 2;
    std::vector<std::string> all = {QS_BOTS_PROGRAM,
                                    "--server",
                                    "127.0.0.1:" + std::to_string(port),
                                    "--clients",
                                    std::to_string(m),
                                    "--stalled",
                                    std::to_string(stalled),
                                    "--seconds",
                                    std::to_string(total),
                                    "--connect-rate",
                                    "100"};
    all.insert(all.end(), bargs.begin(), bargs.end());
    Child bots = spawn(all);

    std::this_thread::sleep_for(std::chrono::seconds(warm));
    const std::string h1 = get(port, "/health"), r1 = get(port, "/rooms");
    const auto t1 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::string window = std::to_string(int(seconds * 32.5));
    const std::string h2 = get(port, "/health"), r2 = get(port, "/rooms?window=" + window);
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const std::string load1 = loadAverage();

    const std::string report = readLine(bots.out, (total - warm - seconds + 20) * 1000);
    int status = 0;
    waitpid(bots.pid, &status, 0);
    kill(server.pid, SIGTERM);
    // Its players are gone: SIGTERM ends it once their resume time is up, or kill it.
    for (int i = 0; i < 200 && waitpid(server.pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(server.pid, &status, WNOHANG) == 0) {
        kill(server.pid, SIGKILL);
        waitpid(server.pid, &status, 0);
    }

    // Rooms by id: one opened during the run counts from nothing, one closed is left out.
    const std::vector<RoomLine> a0 = rooms(r1), b = rooms(r2);
    std::vector<RoomLine> a;
    for (const RoomLine& r : b) {
        RoomLine before;
        before.id = r.id;
        before.botsOnly = r.botsOnly;
        for (const RoomLine& o : a0)
            if (o.id == r.id) before = o;
        a.push_back(before);
    }
    if (b.empty()) {
        std::fprintf(stderr, "net_load: no rooms\n");
        return 1;
    }
    double cores = (cpuUs(h2) - cpuUs(h1)) / 1e6 / dt;
    double botRoomCpu = 0, playerRoomsCpu = 0, bytes = 0, skipped = 0, packets = 0, players = 0, p50 = 0,
           p99 = 0, worst = 0, dropped = 0, behind = 0, botSnakes = 0, roomSnakes = 0;
    int playerRooms = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double cpu = (b[i].cpuUs - a[i].cpuUs) / 1e6 / dt;
        if (b[i].botsOnly) {
            botRoomCpu += cpu;
            botSnakes = b[i].snakes;
            continue;
        }
        ++playerRooms;
        playerRoomsCpu += cpu;
        bytes += b[i].bytes - a[i].bytes;
        skipped += b[i].skipped - a[i].skipped;
        packets += b[i].packets - a[i].packets;
        players += b[i].players;
        roomSnakes += b[i].snakes;
        p50 = std::max(p50, b[i].p50);
        p99 = std::max(p99, b[i].p99);
        worst = std::max(worst, b[i].max);
        dropped += b[i].dropped - a[i].dropped;
        behind += b[i].behind - a[i].behind;
    }
    const double kbit = bytes * 8 / 1000 / dt / std::max(1.0, players);
    if (!caDir.empty()) std::system(("rm -rf " + caDir).c_str());
    std::printf("net_load %d%s%s%s: %.0f s measured after %d s, %d rooms of players and 1 bots-only room\n",
                m, dense ? " --dense" : "", tls ? " --tls" : "",
                stalled ? (" --stalled " + std::to_string(stalled)).c_str() : "", dt, warm, playerRooms);
    std::printf("  players connected            %.0f (snakes in their rooms %.0f; bots-only room %.0f)\n",
                players, roomSnakes, botSnakes);
    std::printf("  server CPU                   %.3f cores: %.2f ms a second a player, %.0f players a core\n",
                cores, cores * 1000 / std::max(1.0, players), players / std::max(1e-9, cores));
    std::printf("  rooms' own CPU (step, views) %.3f cores for %d rooms; the bots-only room %.3f cores\n",
                playerRoomsCpu, playerRooms, botRoomCpu);
    std::printf("  down a player                %.1f kbit/s (%.0f bytes a packet)\n", kbit,
                bytes / std::max(1.0, packets));
    std::printf("  tick lateness                p50 %.0f us, p99 %.0f us, max %.0f us (worst room)\n", p50,
                p99, worst);
    std::printf(
        "  ticks                        %.0f packets skipped (write in flight), %.0f ticks behind, %.0f "
        "dropped\n",
        skipped, behind, dropped);
    std::printf("  clients' report              %s\n", report.c_str());
    std::printf("  machine load average         %s before, %s at the end (%u cores)\n", load0.c_str(),
                load1.c_str(), std::thread::hardware_concurrency());
    return 0;
}
