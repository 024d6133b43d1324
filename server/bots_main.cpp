// quorlsnake-bots: M computer-played clients of a room server, in one thread, for load tests and
// to keep a test room busy. Each plays from what it is sent alone; a bot whose snake died or
// whose socket ended joins again after a pause. At the end (--seconds, or SIGTERM / SIGINT) one
// JSON line sums up what they got.
#include "server/bot.h"
#include "server/clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs many bots from one loop. main() reads the options and gives each slot a start time; each
// round then creates the bots that are due, services them and sleeps in poll() for at most 5 ms. A
// bot that is Dead or Ended goes into the totals through account() and is dropped, and its slot
// waits to join again. With a lobby set, askLobby() fetches the host, port and token inside that
// same loop before a join. A signal or the time limit ends the loop, the bots still there are
// counted, and one JSON line is printed.
const char* kHelp = R"(usage: quorlsnake-bots --server HOST:PORT [options]
  --server HOST:PORT   the room server (an IPv4 address; default 127.0.0.1:8765)
  --clients M          clients to play (default 10)
  --stalled N          of them, clients that stop reading after their welcome (default 0)
  --seconds S          stop after S seconds (default 0: until SIGTERM or SIGINT)
  --connect-rate R     new connections a second at most (default 50)
  --no-rejoin          a client whose snake died or whose socket ended stays out
  --reckless           the clients head straight for the deadly edge (games that end soon)
  --tls CAFILE         wss: trust the authorities in CAFILE and check the server's name
  --lobby HOST:PORT    ask this lobby (GET /match) where to play before each join; --server
                       is then not used
  --aspect A           view width / height in thousandths (default 1778)
  --home R             the clients keep within R units of the arena's centre (a crowded room)
  --seed N             the clients' own choices (default 1)
  --help               this list
)";

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler. The main loop reads it at the start of each round.
std::atomic<bool> g_stop{false};
void onSignal(int) {
    g_stop = true;
}

// Takes a whole decimal number within lo to hi. "12x" fails because end stops at the x, an empty
// text because end never moves, and an overflow through errno; on failure *out keeps its old
// value, so defaults survive.
bool number(const char* s, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (errno || !end || *end || end == s || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A blocking GET on 127.0.0.1-style IPv4 addresses, at most `ms`: the body of a 200, else empty.
std::string httpGet(const std::string& host, int port, const std::string& path, int ms) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limits
    // hold for each blocking send or receive on its own, not for their sum.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    std::string answer;
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // "Connection: close" has the server end the connection after its answer, which is what
        // lets the loop below read until recv() returns 0.
        const std::string req =
            "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
            char buf[4096];
            ssize_t n;
            // The size is checked before each read, so the answer may pass 65536 by up to 4095
            // bytes. An error or a timeout also ends the loop, and what came so far is kept.
            while (answer.size() < 65536 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                answer.append(buf, size_t(n));
        }
    }
    ::close(fd);
    // A failed connect or send leaves the answer empty, which ends here too.
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0) return {};
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// A text field of a flat JSON answer.
std::string jsonText(const std::string& json, const std::string& key) {
    // A plain text search, not a parser: key, colon and value must stand without spaces between
    // them, and the value ends at the next quote, with escapes left as they are. A missing key
    // gives an empty text.
    const std::string k = "\"" + key + "\":\"";
    const size_t at = json.find(k);
    if (at == std::string::npos) return {};
    const size_t end = json.find('"', at + k.size());
    return end == std::string::npos ? std::string() : json.substr(at + k.size(), end - at - k.size());
}

// Where the lobby sends a new player: host, port and the upgrade's path with the token.
bool askLobby(const std::string& lobbyHost, int lobbyPort, std::string& host, long long& port,
              std::string& path) {
    const std::string body = httpGet(lobbyHost, lobbyPort, "/match", 2000);
    // A failed request gives an empty body, so both fields come out empty and the check below
    // returns false.
    const std::string conn = jsonText(body, "connection"), token = jsonText(body, "token");
    const size_t scheme = conn.find("://");
    if (scheme == std::string::npos || token.empty()) return false;
    // From "host:9000/play" come the host, port 9000 and the path "/play", to which the token is
    // added. The scheme is dropped here: whether a bot uses TLS depends on --tls alone.
    const std::string rest = conn.substr(scheme + 3);
    const size_t colon = rest.find(':'), slash = rest.find('/');
    if (colon == std::string::npos) return false;
    host = rest.substr(0, colon);
    // atoll() stops at the slash and gives 0 when there are no digits, which the range check at
    // the end turns down. The outputs are already written by then, so callers must use them only
    // on true.
    port = std::atoll(rest.c_str() + colon + 1);
    path = (slash == std::string::npos ? std::string("/play") : rest.substr(slash)) + "?token=" + token;
    return port > 0 && port < 65536;
}

// One place for a client, kept for the whole run while its bots come and go. bot is null while the
// slot waits for startAtMs, and joins makes each new bot's skin and seed differ from the last.
struct Slot {
    std::unique_ptr<srv::Bot> bot;
    int64_t startAtMs = 0; // when to (re)connect
    bool stalled = false;
    int joins = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    long long port = 8765, clients = 10, stalled = 0, seconds = 0, rate = 50, aspect = 1778, seed = 1;
    bool rejoin = true, reckless = false;
    long long home = 0;
    std::string caFile, lobbyHost;
    long long lobbyPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // Options without a value must be handled before the check below, which takes the next
        // argument for whatever is left.
        if (a == "--no-rejoin") {
            rejoin = false;
            continue;
        }
        if (a == "--reckless") {
            reckless = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quorlsnake-bots: %s needs a value (--help lists the options)\n", a.c_str());
            return 2;
        }
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--server") {
            const std::string s = v;
            const size_t c = s.rfind(':');
            // Without a colon c is npos, so host takes the whole text, and the test of c comes
            // first so that c + 1 is never used as an offset.
            host = s.substr(0, c);
            ok = c != std::string::npos && number(s.c_str() + c + 1, 1, 65535, &port);
        } else if (a == "--tls") {
            caFile = v;
        } else if (a == "--lobby") {
            const std::string s = v;
            const size_t c = s.rfind(':');
            lobbyHost = s.substr(0, c);
            ok = c != std::string::npos && number(s.c_str() + c + 1, 1, 65535, &lobbyPort);
        } else if (a == "--clients") {
            ok = number(v, 1, 20000, &clients);
        } else if (a == "--stalled") {
            ok = number(v, 0, 20000, &stalled);
        } else if (a == "--seconds") {
            ok = number(v, 0, 1000000, &seconds);
        } else if (a == "--connect-rate") {
            ok = number(v, 1, 100000, &rate);
        } else if (a == "--aspect") {
            ok = number(v, 250, 4000, &aspect);
        } else if (a == "--home") {
            ok = number(v, 1, 1000000, &home);
        } else if (a == "--seed") {
            ok = number(v, 0, 1LL << 31, &seed);
        } else {
            std::fprintf(stderr, "quorlsnake-bots: unknown option %s (--help lists them)\n", a.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "quorlsnake-bots: bad value for %s: %s\n", a.c_str(), v);
            return 2;
        }
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Writing to a socket the server has closed would otherwise end the whole process; now the
    // write just fails for that one bot.
    std::signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<SSL_CTX> tls;
    // One TLS context is made up front and shared by all the bots. A bad CA file stops the program
    // here instead of failing each join.
    if (!caFile.empty()) {
        std::string error;
        tls = srv::wsClientTls(caFile, error);
        if (!tls) {
            std::fprintf(stderr, "quorlsnake-bots: %s\n", error.c_str());
            return 2;
        }
    }
    uint64_t lobbyFails = 0;
    const uint32_t rules = srv::botRulesHash();
    std::vector<Slot> slots(static_cast<size_t>(clients));
    const int64_t t0 = srv::steadyNowNs() / srv::kNsPerMs;
    for (size_t i = 0; i < slots.size(); ++i) {
        // Spreads the first joins: at a rate of 50 they are 20 ms apart, so slot 10 starts after
        // 200 ms.
        slots[i].startAtMs = t0 + int64_t(i) * 1000 / rate;
        // The last slots are the stalled ones: of 10 clients with 3 stalled, slots 7 to 9. More
        // stalled than clients makes the bound negative, and then all of them are.
        slots[i].stalled = int64_t(i) >= clients - stalled;
    }
    uint64_t connectFails = 0, rejects = 0, deaths = 0, packets = 0, ticks = 0, missed = 0, bad = 0,
             joins = 0;
    uint64_t closes[8] =
        {}; // close codes by kind: 0 none, 1 normal, 2 going away, 3 silent, 4 flood, 5 stalled, 6 other
    // Adds a bot's counters to the totals. It must run exactly once for each bot, just before the
    // bot is dropped or after the loop, or its numbers count twice or get lost.
    auto account = [&](srv::Bot& b) {
        packets += b.packets;
        ticks += b.ticks;
        missed += b.ticksMissed;
        bad += b.badPackets;
        if (b.rejected) ++rejects;
        if (b.died) ++deaths;
        const uint16_t c = b.closeCode;
        // Kind 0 also takes bots that never got a close frame, such as failed connects; it is
        // counted but not printed.
        ++closes[c == 0      ? 0
                 : c == 1000 ? 1
                 : c == 1001 ? 2
                 : c == 4000 ? 3
                 : c == 4001 ? 4
                 : c == 4003 ? 5
                             : 6];
    };

    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    while (!g_stop) {
        const int64_t now = srv::steadyNowNs() / srv::kNsPerMs;
        if (seconds > 0 && now - t0 >= seconds * 1000) break;
        fds.clear();
        owners.clear();
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            if (!s.bot) {
                if (now < s.startAtMs) continue;
                srv::BotSettings bs;
                bs.host = host;
                bs.port = uint16_t(port);
                bs.name = "bot" + std::to_string(i);
                // Slots step through the skins by 7 and each join moves on by one: slot 3 on its
                // second join gets (21 + 1) % 40 = 22.
                bs.skin = uint8_t((i * 7 + size_t(s.joins)) % 40);
                bs.aspect = uint16_t(aspect);
                bs.rules = rules;
                bs.stalled = s.stalled;
                bs.home = double(home);
                // A small receive buffer fills soon once the bot stops reading, so the server's
                // sends back up early.
                bs.rcvbuf = s.stalled ? 4096 : 0;
                bs.seed = uint32_t(seed * 7919 + i * 104729 + size_t(s.joins));
                bs.reckless = reckless;
                bs.tls = tls;
                if (!lobbyHost.empty()) {
                    long long p = 0;
                    // The lobby's host and path go straight into the settings. On failure these
                    // settings are thrown away, and the slot builds new ones at its next try.
                    if (!askLobby(lobbyHost, int(lobbyPort), bs.host, p, bs.path)) {
                        ++lobbyFails;
                        s.startAtMs = now + 1000; // no place now: ask again in a second
                        continue;
                    }
                    bs.port = uint16_t(p);
                }
                s.bot = std::make_unique<srv::Bot>(bs);
                ++s.joins;
                ++joins;
                // A failed start leaves the bot Ended, so it falls through to the check below, is
                // accounted and tries again like any other. joins therefore counts attempts, not
                // welcomes.
                if (!s.bot->start()) ++connectFails;
            }
            srv::Bot& b = *s.bot;
            b.service(now);
            if (b.state() == srv::Bot::State::Ended || b.state() == srv::Bot::State::Dead) {
                account(b);
                s.bot.reset();
                // INT64_MAX is a time that never comes, so without rejoining the slot stays empty.
                s.startAtMs = rejoin ? now + 1000 : INT64_MAX;
                continue;
            }
            // Write readiness is asked for only while bytes are queued. A socket can nearly always
            // be written to, so asking each time would make poll() return at once and the loop
            // spin.
            fds.push_back({b.fd(), short(POLLIN | (b.socket().queued() ? POLLOUT : 0)), 0});
            owners.push_back(i);
        }
        ::poll(fds.data(), fds.size(), 5);
    }
    // Bots that died or ended were accounted and reset in the loop; only those still connected are
    // left.
    for (Slot& s : slots)
        if (s.bot) account(*s.bot);
    const double secs = double(srv::steadyNowNs() / srv::kNsPerMs - t0) / 1000;
    // The casts match %llu on platforms where uint64_t is unsigned long.
    std::printf(
        "{\"clients\":%lld,\"stalled\":%lld,\"seconds\":%.1f,\"joins\":%llu,\"connect_fails\":%llu,"
        "\"rejects\":%llu,\"deaths\":%llu,\"packets\":%llu,\"ticks\":%llu,\"ticks_missed\":%llu,"
        "\"bad_packets\":%llu,\"closed_normal\":%llu,\"closed_going_away\":%llu,\"closed_silent\":%llu,"
        "\"closed_flood\":%llu,\"closed_stalled\":%llu,\"closed_other\":%llu,\"lobby_fails\":%llu}\n",
        clients, stalled, secs, (unsigned long long)joins, (unsigned long long)connectFails,
        (unsigned long long)rejects, (unsigned long long)deaths, (unsigned long long)packets,
        (unsigned long long)ticks, (unsigned long long)missed, (unsigned long long)bad,
        (unsigned long long)closes[1], (unsigned long long)closes[2], (unsigned long long)closes[3],
        (unsigned long long)closes[4], (unsigned long long)closes[5], (unsigned long long)closes[6],
        (unsigned long long)lobbyFails);
    std::fflush(stdout);
    return 0;
}
