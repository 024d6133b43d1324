// quorlsnake-server: the room server of online play. Listens on 127.0.0.1 unless told another
// address; prints "listening ADDR:PORT" once bound (with --port 0, on a free port); SIGTERM or
// SIGINT takes no more players and lets the rooms run until empty (or --drain-seconds), then
// exits 0.
#include "server/online.h"
#include "server/server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Parses the options into two structures, one for the room server and one for the online services
// around it, then starts both. Numbers pass through one range-checked parser, and a bad option
// ends the process with 2 before a server exists. After the loop the order matters: environment,
// preparation, server, services, binding, the printed address, and only then the notice to the
// services that the server listens. The result of server.run() becomes the exit status.
const char* kHelp = R"(usage: quorlsnake-server [options]
  --listen ADDR          address to listen on (default 127.0.0.1; 0.0.0.0 or :: for every one)
  --port N               port (default 8765; 0: a free one, printed)
  --threads N            threads serving the sockets (default 2)
  --room-threads N       threads stepping the rooms (default 1)
  --room-capacity N      players a room takes (default 50)
  --room-snakes N        snakes a room is filled to with computer snakes (default 100)
  --room-food N          pellets kept over a room's arena (default 25000)
  --bot-rooms N          rooms of computer snakes alone, taking no players (default 0)
  --min-rooms N          rooms kept open with nobody in them (default 1)
  --max-rooms N          rooms at most (default 64)
  --drain-seconds N      after SIGTERM, how long rooms with players run on (default 120)
  --max-per-address N    open connections one address may hold (default 64)
  --new-per-address N    new connections a second one address may open (default 20, burst 5x)
  --join-radius P        players join within P percent of the arena's radius of its centre
                         (default 80; a small one makes a dense room)
  --stall-seconds N      a write that has not finished for N s: the client is dropped (default 10)
  --send-buffer N        a socket's send buffer, bytes (default 65536)
  --resume-seconds N     how long a lost player's snake waits for its resume token (default 15)
  --seed N               the rooms' seeds come from N (default: the clock)
  --tls-cert FILE        wss: the certificate chain (PEM); with --tls-key
  --tls-key FILE         wss: the certificate's key (PEM)
  --database CONNINFO    scores in PostgreSQL (a libpq string or URI; else QS_DATABASE_URL;
                         the password from ~/.pgpass or PGPASSWORD, never on the command line)
  --score-queue N        finished games waiting for the database at most (default 4096)
  --redis WHERE          the room directory in Redis: unix:/path or host:port (else QS_REDIS)
  --server-id ID         this server's name in the directory and tokens (else QS_SERVER_ID;
                         default host-pid)
  --public-address URL   the address the directory lists (default ws[s]://ADDR:PORT/play)
  --token-secret-file F  ask for the lobby's token, signed with the secret in F (else the
                         variable QS_TOKEN_SECRET; neither: no token asked)
  --fleet                report to the fleet's local SDK (AGONES_SDK_HTTP_PORT, default 9358)
  --help                 this list
Endpoints: GET /health, GET /rooms, GET /leaderboard (JSON); WebSocket /play (binary).
)";

// Accepts s only if the whole text is one decimal number within lo and hi, both included. An empty
// string leaves end at s and "12x" leaves it at the x, so both fail. On failure *out keeps its old
// value.
bool number(const char* s, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover error would
    // otherwise refuse a good number.
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (errno || !end || *end || end == s || v < lo || v > hi) return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    srv::ServerOptions o;
    srv::OnlineOptions online;
    o.listen.port = 8765;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // A flag without a value has to be taken before the check below, or it would swallow the
        // next option as its value.
        if (a == "--fleet") {
            online.fleet = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quorlsnake-server: %s needs a value (--help lists the options)\n",
                         a.c_str());
            return 2;
        }
        const char* v = argv[++i];
        long long n = 0;
        // Checks the current option's value, stores it in n and prints the message on failure,
        // which leaves each branch only the return of 2. It captures by reference, so n is valid
        // to read only after it returned true.
        auto num = [&](long long lo, long long hi) {
            if (number(v, lo, hi, &n)) return true;
            std::fprintf(stderr, "quorlsnake-server: %s takes a whole number from %lld to %lld, not \"%s\"\n",
                         a.c_str(), lo, hi, v);
            return false;
        };
        if (a == "--listen") {
            o.listen.address = v;
        } else if (a == "--port") {
            if (!num(0, 65535)) return 2;
            // The cast loses nothing, as the range check above has already limited n to 16 bits.
            // The other narrowing casts in this chain rely on their checks in the same way.
            o.listen.port = uint16_t(n);
        } else if (a == "--threads") {
            if (!num(1, 256)) return 2;
            o.socketThreads = int(n);
        } else if (a == "--room-threads") {
            if (!num(1, 256)) return 2;
            o.roomThreads = int(n);
        } else if (a == "--room-capacity") {
            if (!num(1, 500)) return 2;
            o.roomCapacity = int(n);
        } else if (a == "--room-snakes") {
            if (!num(0, 2000)) return 2;
            o.roomSnakes = int(n);
        } else if (a == "--room-food") {
            if (!num(0, 100000)) return 2;
            o.roomFood = int(n);
        } else if (a == "--bot-rooms") {
            if (!num(0, 64)) return 2;
            o.botRooms = int(n);
        } else if (a == "--min-rooms") {
            if (!num(0, 64)) return 2;
            o.minRooms = int(n);
        } else if (a == "--max-rooms") {
            if (!num(1, 1024)) return 2;
            o.maxRooms = int(n);
        } else if (a == "--drain-seconds") {
            if (!num(0, 86400)) return 2;
            // n is a long long, so even the largest value, 86400 s, becomes 86,400,000 ms without
            // overflow.
            o.drainMs = n * 1000;
        } else if (a == "--max-per-address") {
            if (!num(1, 100000)) return 2;
            o.limits.maxOpenPerAddress = int(n);
        } else if (a == "--new-per-address") {
            if (!num(1, 100000)) return 2;
            o.limits.newPerAddressSecond = double(n);
            // The burst follows the rate at five to one, the same ratio as the defaults of 20 and
            // 100: a rate of 50 allows 250 at once.
            o.limits.newPerAddressBurst = double(n) * 5;
        } else if (a == "--join-radius") {
            if (!num(0, 100)) return 2;
            // The option is a percentage and the field a fraction: 80 becomes 0.8.
            o.joinRadius = double(n) / 100;
        } else if (a == "--stall-seconds") {
            if (!num(1, 3600)) return 2;
            o.limits.stallMs = n * 1000;
        } else if (a == "--send-buffer") {
            // The upper bound is 67,108,864 bytes, or 64 MiB.
            if (!num(1024, 1 << 26)) return 2;
            o.limits.sendBufferBytes = size_t(n);
        } else if (a == "--resume-seconds") {
            if (!num(0, 3600)) return 2;
            o.limits.resumeMs = n * 1000;
        } else if (a == "--seed") {
            // The LL suffix matters: shifting a plain int by 62 would be undefined.
            if (!num(0, (1LL << 62))) return 2;
            o.seed = uint64_t(n);
        } else if (a == "--tls-cert") {
            online.tlsCert = v;
        } else if (a == "--tls-key") {
            online.tlsKey = v;
        } else if (a == "--database") {
            online.database = v;
        } else if (a == "--score-queue") {
            if (!num(1, 10000000)) return 2;
            online.scoreQueue = int(n);
        } else if (a == "--redis") {
            online.redis = v;
        } else if (a == "--server-id") {
            online.serverId = v;
        } else if (a == "--public-address") {
            online.publicAddress = v;
        } else if (a == "--token-secret-file") {
            // Only the file's name is kept here, so the secret itself does not appear among the
            // process's arguments.
            online.tokenSecretFile = v;
        } else {
            std::fprintf(stderr, "quorlsnake-server: unknown option %s (--help lists them)\n", a.c_str());
            return 2;
        }
    }
    // A write to a socket, a database or a Redis that went away fails; it does not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Comes after the option loop because the variables are fallbacks for options that were not
    // given.
    srv::onlineFromEnvironment(online);
    std::string error;
    // Has to run before the Server is built, since it is handed the same o that the constructor
    // takes next.
    if (!srv::Online::prepare(online, o, &error)) {
        std::fprintf(stderr, "quorlsnake-server: %s\n", error.c_str());
        return 2;
    }
    srv::Server server(o);
    // Refers to server and so must be declared after it: locals are destroyed in reverse order,
    // which ends the services while the server still exists.
    srv::Online services(server, online);
    if (!server.listen(&error)) {
        std::fprintf(stderr, "quorlsnake-server: %s\n", error.c_str());
        // Status 1 means the address could not be listened on; 2 is kept for a bad configuration,
        // so a script can tell them apart.
        return 1;
    }
    // The port is asked of the server, not taken from o, because with --port 0 the real one is
    // known only after binding.
    std::printf("listening %s:%u\n", server.address().c_str(), unsigned(server.port()));
    std::fflush(stdout);
    // Must follow a successful listen(), when the address and port are settled.
    services.listening();
    return server.run();
}
