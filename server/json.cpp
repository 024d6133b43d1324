// A small JSON writer (see json.h).
#include "server/json.h"

#include <cmath>
#include <cstdio>

namespace srv {

// Appends JSON to one string, settling the comma before each element rather than after it. Keys,
// values and opening brackets go through comma(), which writes nothing for the first element of a
// container or right after a key. In {"a":1,"b":2} the key a clears first_, the 1 uses up
// afterKey_, and the key b gets the comma. Callers must pair the begin and end calls themselves.
void Json::comma() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_) s_ += ',';
    first_ = false;
}

Json& Json::open(char c) {
    comma();
    s_ += c;
    first_ = true;
    return *this;
}

Json& Json::close(char c) {
    s_ += c;
    // The closed container is itself an element of its parent, so the next sibling needs a comma
    // even if the container was empty.
    first_ = false;
    return *this;
}

Json& Json::key(const char* k) {
    value(std::string(k));
    s_ += ':';
    afterKey_ = true;
    return *this;
}

Json& Json::value(const std::string& v) {
    comma();
    s_ += '"';
    for (unsigned char c : v) {
        switch (c) {
        case '"':
            s_ += "\\\"";
            break;
        case '\\':
            s_ += "\\\\";
            break;
        case '\n':
            s_ += "\\n";
            break;
        case '\r':
            s_ += "\\r";
            break;
        case '\t':
            s_ += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char b[8];
                std::snprintf(b, sizeof b, "\\u%04x", c);
                s_ += b;
            } else {
                s_ += char(c); // names are checked UTF-8 already
            }
        }
    }
    s_ += '"';
    return *this;
}

Json& Json::value(double v) {
    comma();
    if (!std::isfinite(v)) {
        s_ += "null";
        return *this;
    }
    char b[32];
    // Six significant digits are kept: 1234567.0 comes out as 1.23457e+06.
    std::snprintf(b, sizeof b, "%.6g", v);
    s_ += b;
    return *this;
}

Json& Json::value(int64_t v) {
    comma();
    s_ += std::to_string(v);
    return *this;
}

Json& Json::value(uint64_t v) {
    comma();
    s_ += std::to_string(v);
    return *this;
}

Json& Json::value(bool v) {
    comma();
    s_ += v ? "true" : "false";
    return *this;
}

} // namespace srv
