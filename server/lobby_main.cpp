// quorlsnake-lobby: answers "which room" for the room servers of one directory (Redis), with a
// server's address and a token signed for it (see server/match_lobby.h). Listens on 127.0.0.1
// unless told another address; prints "listening ADDR:PORT" once bound; SIGTERM or SIGINT ends it.
#include "server/address_gate.h"
#include "server/assignment.h"
#include "server/limits.h"
#include "server/match_lobby.h"
#include "server/transport.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns the command line and environment into a running HTTP service around one MatchLobby.
// Configuration is settled first, and a bad or absent setting ends the process with 2 before
// anything is opened. Then the lobby, the address gate and the listener are built in that order,
// and GET requests flow from the listener through hooks.get to the lobby's answer. The main thread
// stays in the io_context until a signal stops it.
const char* kHelp = R"(usage: quorlsnake-lobby --redis WHERE [options]
  --listen ADDR          address to listen on (default 127.0.0.1)
  --port N               port (default 7300; 0: a free one, printed)
  --redis WHERE          the room directory: unix:/path or host:port (else QS_REDIS)
  --token-secret-file F  the secret the room servers check tokens with (else the variable
                         QS_TOKEN_SECRET); at least 32 bytes
  --token-seconds N      how long a token is good for (default 30)
  --help                 this list
Endpoints: GET /match (an assignment: server, room, address, token), GET /health.
)";

} // namespace

int main(int argc, char** argv) {
    srv::ListenOptions listen;
    listen.port = 7300;
    std::string redis, secretFile;
    long long tokenSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // The options from here on take a value, so --help has to be handled above or it would be
        // refused as the last argument.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quorlsnake-lobby: %s needs a value (--help lists the options)\n",
                         a.c_str());
            return 2;
        }
        const std::string v = argv[++i];
        char* end = nullptr;
        if (a == "--listen") {
            listen.address = v;
        } else if (a == "--port") {
            const long p = std::strtol(v.c_str(), &end, 10);
            // Trailing text such as "80x" leaves end at the x and is refused. A number too large
            // for long is clamped by strtol and then fails the range test.
            if (*end || p < 0 || p > 65535) {
                std::fprintf(stderr, "quorlsnake-lobby: --port takes 0 to 65535\n");
                return 2;
            }
            listen.port = uint16_t(p);
        } else if (a == "--redis") {
            redis = v;
        } else if (a == "--token-secret-file") {
            secretFile = v;
        } else if (a == "--token-seconds") {
            tokenSeconds = std::strtoll(v.c_str(), &end, 10);
            if (*end || tokenSeconds < 1 || tokenSeconds > 3600) {
                std::fprintf(stderr, "quorlsnake-lobby: --token-seconds takes 1 to 3600\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "quorlsnake-lobby: unknown option %s (--help lists them)\n", a.c_str());
            return 2;
        }
    }
    // The command line wins; the variable is read only when --redis gave nothing.
    if (redis.empty())
        if (const char* r = std::getenv("QS_REDIS")) redis = r;
    if (redis.empty()) {
        std::fprintf(stderr, "quorlsnake-lobby: no directory: give --redis or set QS_REDIS\n");
        return 2;
    }
    std::string error;
    const std::string secret = srv::loadSecret(secretFile, "QS_TOKEN_SECRET", error);
    if (secret.empty()) {
        std::fprintf(stderr, "quorlsnake-lobby: %s\n", error.c_str());
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);

    srv::MatchLobby::Options o;
    o.redis = redis;
    o.secret = secret;
    // Seconds become milliseconds: the default 30 gives 30000, the largest accepted value
    // 3,600,000.
    o.tokenMs = tokenSeconds * 1000;
    // The constructor already reads the directory once, so the first request finds a list if Redis
    // answered.
    srv::MatchLobby lobby(o);

    boost::asio::io_context ioc;
    srv::Limits limits;
    // New connections get ten times the room server's allowance, 200 a second with a burst of 1000
    // by default, while the cap on open ones stays at 64.
    srv::AddressGate gate(srv::AddressGate::Settings{
        limits.maxOpenPerAddress, limits.newPerAddressSecond * 10, limits.newPerAddressBurst * 10, 100000});
    srv::TransportStats stats;
    srv::TransportHooks hooks;
    // No peer is given a handler; this process does its work through hooks.get alone.
    hooks.open = [](const std::shared_ptr<srv::Peer>&) { return std::shared_ptr<srv::PeerHandler>(); };
    // The lambda holds the lobby by reference, so the lobby must outlive the listener. Being
    // declared earlier, it is destroyed later.
    hooks.get = [&lobby](const std::string& path, const std::string& query) {
        const srv::LobbyAnswer a = lobby.answer(path, query);
        return srv::HttpAnswer{a.status, "application/json", a.body};
    };
    auto listener = srv::Listener::start(ioc, listen, limits, hooks, gate, stats, &error);
    if (!listener) {
        std::fprintf(stderr, "quorlsnake-lobby: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening %s:%u\n", listener->address().c_str(), unsigned(listener->port()));
    // Standard output into a pipe is buffered in full, so without the flush a parent process
    // waiting for this line would not see it.
    std::fflush(stdout);
    boost::asio::signal_set signals(ioc, SIGTERM, SIGINT);
    // Runs inside ioc.run() below. Stopping the context makes run() return, then main ends and the
    // lobby's destructor joins its refresh thread.
    signals.async_wait([&](const boost::system::error_code&, int) {
        listener->stop();
        ioc.stop();
    });
    ioc.run();
    return 0;
}
