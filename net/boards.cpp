// The stored boards' answer, read with bounds (see boards.h).
#include "net/boards.h"

#include "net/json_reader.h"
#include "platform/websocket.h"

#include <limits>

namespace net {

namespace {

// Rows stay in the order the answer gives them. A row without a string name or a whole score from
// 0 to the int32_t maximum is passed over and does not count towards kBoardRows. With three bad
// rows followed by twelve good ones, the first ten good ones are kept.
void readBoard(const JsonValue* v, std::vector<BoardRow>& out) {
    out.clear();
    if (!v || !v->isArray()) return;
    for (const JsonValue& e : v->items) {
        if (out.size() >= kBoardRows) break;
        const JsonValue* name = e.get("name");
        const JsonValue* score = e.get("score");
        int64_t s = 0;
        if (!name || !name->isString() || !score ||
            !score->wholeNumber(0, std::numeric_limits<int32_t>::max(), s))
            continue;
        out.push_back({boardName(name->text), int32_t(s)});
    }
}

// Accepted places start at 1, which leaves 0 free to mean that the place is absent, not a number
// or out of range.
int64_t placeOf(const JsonValue* place, const char* key) {
    const JsonValue* v = place ? place->get(key) : nullptr;
    int64_t p = 0;
    return v && v->wholeNumber(1, 1000000000000LL, p) ? p : 0;
}

} // namespace

std::string boardName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (out.size() >= kBoardNameChars) break;
        // The limit counts kept characters only. A letter encoded in several UTF-8 bytes vanishes
        // whole, since none of its bytes lies between space and tilde.
        if (c >= ' ' && c <= '~') out += c;
    }
    return out;
}

bool parseBoards(std::string_view body, StoredBoards& out) {
    out = StoredBoards{};
    JsonLimits limits;
    limits.maxText = kBoardAnswerBytes;
    JsonValue root;
    if (!parseJson(body, root, limits) || !root.isObject()) return false;
    const JsonValue* today = root.get("today");
    const JsonValue* allTime = root.get("all_time");
    // One array is enough for the answer to count. readBoard then turns the other, if missing or
    // of another kind, into an empty board.
    if (!(today && today->isArray()) && !(allTime && allTime->isArray())) return false;
    readBoard(today, out.today);
    readBoard(allTime, out.allTime);
    const JsonValue* place = root.get("place");
    out.placeToday = placeOf(place, "today");
    out.placeAllTime = placeOf(place, "all_time");
    return true;
}

std::string boardsUrl(const std::string& wsUrl, const std::string& name) {
    plat::WebSocketAddress a;
    if (!plat::parseWebSocketUrl(wsUrl, a)) return "";
    // A colon inside the host means an IPv6 address, which needs square brackets so its colons are
    // not read as the start of the port.
    const bool v6 = a.host.find(':') != std::string::npos;
    std::string url = std::string(a.secure ? "https://" : "http://") + (v6 ? "[" + a.host + "]" : a.host) +
                      ":" + a.port + "/leaderboard";
    if (!name.empty()) {
        // Percent-encoded, every byte but the unreserved ones.
        static const char* const kHex = "0123456789ABCDEF";
        url += "?name=";
        // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127, so it can index kHex.
        // A space becomes %20 and the byte 0xC3 becomes %C3.
        for (unsigned char c : name) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~') {
                url += char(c);
            } else {
                url += '%';
                url += kHex[c >> 4];
                url += kHex[c & 15];
            }
        }
    }
    return url;
}

} // namespace net
