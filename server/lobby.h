// What a connection asks of the server as a whole: a room for its hello.
#pragma once

#include "net/protocol.h"

#include <cstdint>
#include <memory>

namespace srv {

class Client;

class Lobby {
  public:
    virtual ~Lobby() = default;
    // Places a checked hello: a room and a snake, the snake its token names, or a REJECT.
    // Called on the client's socket strand.
    virtual void place(const std::shared_ptr<Client>& client, const net::Hello& hello) = 0;
    virtual uint32_t rulesHash() const = 0; // what a hello's rules hash must be
};

} // namespace srv
