// The room server as a test runs it: its own process on 127.0.0.1, a free port read from its
// first line, GET requests on plain sockets, and the end by its pid (SIGTERM, then SIGKILL).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class ServerProcess {
  public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess(); // kills it if it still runs

    // Starts the program with --port 0 and `args`; waits for its first line. False on failure.
    bool start(const std::vector<std::string>& args = {}, int timeoutMs = 15000);
    // Sends `sig` and waits for the exit; the exit status, or -1 when it did not end in time
    // (then it is killed).
    int stop(int sig, int timeoutMs);
    bool running();

    uint16_t port = 0;
    pid_t pid = -1;
    std::string firstLine; // what it printed first

    // GET path: the status code, and the body in *body. 0 when the request failed.
    // `headers`, when given, gets the answer's header lines.
    int get(const std::string& path, std::string* body, int timeoutMs = 5000,
            std::string* headers = nullptr) const;
    std::string getBody(const std::string& path) const;
};

// The first number after "key": in a JSON text (after `from` when given); NaN when none.
double jsonNumber(const std::string& json, const std::string& key, size_t from = 0);
