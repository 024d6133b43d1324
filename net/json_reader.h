// A small JSON reader for answers the game and the server take from outside (the stored boards,
// the fleet's description of a game server). Nothing it reads is trusted: the text, the depth,
// the number of values and every string's length are bounded, and anything past a bound or not
// JSON is refused whole rather than half read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

struct JsonLimits {
    size_t maxText = 64 * 1024; // bytes of the whole text
    int maxDepth = 16;          // arrays and objects inside each other
    size_t maxValues = 20000;   // values of every kind, all told
    size_t maxString = 4096;    // bytes of one string or key, once unescaped
};

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;                                       // a string's bytes (UTF-8)
    std::vector<JsonValue> items;                           // an array's values
    std::vector<std::pair<std::string, JsonValue>> members; // an object's, in their order

    // The member of that name (the first when a key repeats); nullptr when absent or not an object.
    const JsonValue* get(std::string_view key) const;
    bool isNumber() const { return kind == Kind::Number; }
    bool isString() const { return kind == Kind::String; }
    bool isArray() const { return kind == Kind::Array; }
    bool isObject() const { return kind == Kind::Object; }
    // A number that is a whole one within [lo, hi], into `out`; false otherwise.
    bool wholeNumber(int64_t lo, int64_t hi, int64_t& out) const;
};

// Reads one JSON value (surrounding white space allowed, nothing after it). False, with `out`
// left as Null, when the text is not JSON or breaks a limit.
bool parseJson(std::string_view text, JsonValue& out, const JsonLimits& limits = {});

} // namespace net
