// The lobby's answer and the proof a room server asks for: an assignment (which server, which
// room, until when) signed with HMAC-SHA256 under a secret that the lobby and the room servers
// share. It has the shape of a matchmaker's ticket and assignment, so a real matchmaker can
// take the lobby's place by signing the same token.
//
// A token is `base64url(payload) "." base64url(mac)`, the payload `v1|ticket|server|room|expires`
// (expires in ms since 1970). A room server accepts a token whose mac matches, whose server is
// itself, that has not expired, and whose ticket it has not seen before (TicketLedger).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace srv {

struct Assignment {
    std::string ticket;    // the ticket's id: one player's one request
    std::string serverId;  // the room server that is to take the player
    std::string room;      // the room there; empty: the server chooses
    int64_t expiresMs = 0; // the token is refused after this, ms since 1970
};

// Ids of tickets, servers and rooms: 1 to 64 of A-Z a-z 0-9 . _ - :
bool validAssignmentId(const std::string& id, bool mayBeEmpty = false);

// The signed token; empty when a field is not a valid id or the secret is empty.
std::string signAssignment(const Assignment& a, const std::string& secret);

enum class TokenCheck { ok, malformed, badSignature, expired, otherServer };
const char* tokenCheckName(TokenCheck c);

// Checks a token for this server at `nowMs`; fills `out` when ok.
TokenCheck checkAssignment(const std::string& token, const std::string& secret, const std::string& serverId,
                           int64_t nowMs, Assignment* out = nullptr);

// The shared secret: the contents of `file` (one trailing newline dropped) when given, else the
// environment variable `envName`. Empty with `error` said when there is none or it is shorter
// than 32 bytes. The secret is never printed.
std::string loadSecret(const std::string& file, const char* envName, std::string& error);

// The tickets a room server has taken, kept until they expire, so that a token is good once.
class TicketLedger {
  public:
    // True the first time a ticket is shown before it expires; false after.
    bool firstUse(const std::string& ticket, int64_t expiresMs, int64_t nowMs);
    size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, int64_t> seen_; // ticket -> expiry
};

} // namespace srv
