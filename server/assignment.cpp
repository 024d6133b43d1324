// Signing and checking the lobby's assignments (see assignment.h).
#include "server/assignment.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace srv {

namespace {

// A character's position is its 6-bit value, for encoding and decoding alike, so the order must
// not change.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Three bytes become four characters, with no "=" padding: "v1|" gives "djF8". One byte left over
// gives two characters, two give three.
std::string b64url(const unsigned char* data, size_t n) {
    std::string out;
    out.reserve((n * 4 + 2) / 3);
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0) |
                           (i + 2 < n ? uint32_t(data[i + 2]) : 0);
        out += kB64[v >> 18 & 63];
        out += kB64[v >> 12 & 63];
        if (i + 1 < n) out += kB64[v >> 6 & 63];
        if (i + 2 < n) out += kB64[v & 63];
    }
    return out;
}

bool b64urlDecode(const std::string& in, std::string& out) {
    out.clear();
    // A single character left over carries 6 bits, too few for a byte, so no encoding has that
    // length.
    if (in.size() % 4 == 1) return false;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : in) {
        // strchr would match the terminating zero of kB64, so a zero character is ruled out first.
        const char* p = ch ? std::strchr(kB64, ch) : nullptr;
        if (!p) return false;
        // Old bits may run off the top of acc; only the low `bits` of it, at most 12 here, are
        // still to be used.
        acc = acc << 6 | uint32_t(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(acc >> bits & 0xff);
        }
    }
    // For example "QQ" decodes to "A" with four zero bits over, while "QR" leaves 0001 and is
    // refused. Otherwise several texts would stand for the same bytes.
    return (acc & ((1u << bits) - 1)) == 0; // the unused low bits are zero in a canonical text
}

// Returns the raw 32 bytes of the mac, not hex; an empty string means that HMAC failed.
std::string macOf(const std::string& payload, const std::string& secret) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), secret.data(), int(secret.size()),
              reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac, &len))
        return {};
    return std::string(reinterpret_cast<char*>(mac), len);
}

// Empty parts are kept, so there is one more part than separators. An assignment without a room
// still splits into five fields.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts(1);
    for (char ch : s) {
        if (ch == sep)
            parts.emplace_back();
        else
            parts.back() += ch;
    }
    return parts;
}

} // namespace

bool validAssignmentId(const std::string& id, bool mayBeEmpty) {
    if (id.empty()) return mayBeEmpty;
    if (id.size() > 64) return false;
    // The separator "|" is not among the allowed characters, so an id cannot shift the payload's
    // fields. The unsigned type matters: isalnum is undefined for negative values.
    for (unsigned char ch : id)
        if (!(std::isalnum(ch) || ch == '.' || ch == '_' || ch == '-' || ch == ':')) return false;
    return true;
}

std::string signAssignment(const Assignment& a, const std::string& secret) {
    if (secret.empty() || !validAssignmentId(a.ticket) || !validAssignmentId(a.serverId) ||
        !validAssignmentId(a.room, true) || a.expiresMs <= 0)
        return {};
    const std::string payload =
        "v1|" + a.ticket + "|" + a.serverId + "|" + a.room + "|" + std::to_string(a.expiresMs);
    const std::string mac = macOf(payload, secret);
    // "." is not in the base64url alphabet, so the one between the halves is unambiguous even when
    // ids contain dots.
    return b64url(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) + "." +
           b64url(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

const char* tokenCheckName(TokenCheck c) {
    switch (c) {
    case TokenCheck::ok:
        return "ok";
    case TokenCheck::malformed:
        return "malformed";
    case TokenCheck::badSignature:
        return "bad signature";
    case TokenCheck::expired:
        return "expired";
    case TokenCheck::otherServer:
        return "for another server";
    }
    return "?";
}

// A token for another server is reported as such even if it has also expired. `out` is written
// only on ok. Single use is not checked here: that is TicketLedger::firstUse.
TokenCheck checkAssignment(const std::string& token, const std::string& secret, const std::string& serverId,
                           int64_t nowMs, Assignment* out) {
    if (token.size() > 512 || secret.empty()) return TokenCheck::malformed;
    const size_t dot = token.find('.');
    if (dot == std::string::npos || token.find('.', dot + 1) != std::string::npos)
        return TokenCheck::malformed;
    std::string payload, mac;
    if (!b64urlDecode(token.substr(0, dot), payload) || !b64urlDecode(token.substr(dot + 1), mac))
        return TokenCheck::malformed;
    // The mac first: nothing of a payload is believed before it is known to be the lobby's.
    const std::string want = macOf(payload, secret);
    // CRYPTO_memcmp reads the same length wherever the first difference lies, so timing does not
    // tell how much of a mac matched. It needs equal sizes, hence the test before it.
    if (want.empty() || mac.size() != want.size() || CRYPTO_memcmp(mac.data(), want.data(), want.size()) != 0)
        return TokenCheck::badSignature;
    const std::vector<std::string> f = split(payload, '|');
    // Eighteen digits always fit in an int64_t, so strtoll below cannot overflow, and a sign or a
    // space is refused.
    if (f.size() != 5 || f[0] != "v1" || !validAssignmentId(f[1]) || !validAssignmentId(f[2]) ||
        !validAssignmentId(f[3], true) || f[4].empty() || f[4].size() > 18 ||
        f[4].find_first_not_of("0123456789") != std::string::npos)
        return TokenCheck::malformed;
    Assignment a{f[1], f[2], f[3], std::strtoll(f[4].c_str(), nullptr, 10)};
    if (a.serverId != serverId) return TokenCheck::otherServer;
    // A token is still good in the very millisecond it expires.
    if (nowMs > a.expiresMs) return TokenCheck::expired;
    if (out) *out = a;
    return TokenCheck::ok;
}

// A named file decides alone: if it is unreadable or empty, the environment variable is not tried
// instead.
std::string loadSecret(const std::string& file, const char* envName, std::string& error) {
    std::string secret;
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            error = "cannot read the secret file " + file;
            return {};
        }
        std::stringstream ss;
        ss << in.rdbuf();
        secret = ss.str();
        // The line feed goes first, so that a "\r\n" ending is dropped whole. A value from the
        // environment is kept as it is.
        if (!secret.empty() && secret.back() == '\n') secret.pop_back();
        if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    } else if (const char* v = envName ? std::getenv(envName) : nullptr) {
        secret = v;
    }
    if (secret.empty()) {
        error = std::string("no secret: give a file, or set ") + (envName ? envName : "its variable");
        return {};
    }
    // Counted after the line ending is dropped: 31 characters and a newline are too short.
    if (secret.size() < 32) {
        error = "the secret is shorter than 32 bytes";
        return {};
    }
    return secret;
}

// Each call first drops the expired tickets, which keeps the map from growing without end. nowMs
// must be on the same clock as expiresMs, ms since 1970.
bool TicketLedger::firstUse(const std::string& ticket, int64_t expiresMs, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = seen_.begin(); it != seen_.end();)
        it = it->second < nowMs ? seen_.erase(it) : std::next(it);
    // emplace leaves an existing entry alone and reports false, so looking up and recording are
    // one step under the lock.
    return seen_.emplace(ticket, expiresMs).second;
}

size_t TicketLedger::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
}

} // namespace srv
