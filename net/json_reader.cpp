// The bounded JSON reader (see json_reader.h): recursive descent over the text, one pass.
#include "net/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace net {

namespace {

// Turns JSON text into a tree of JsonValue nodes, with one cursor, at_, that moves forward over
// the text. parseJson makes a JsonText for a single call. value() looks at one character to pick a
// reader, and object() and array() call it again for what they hold. A false from any reader is
// passed straight up, so the first fault ends the whole read. The tree is built in a local value
// and moved to the caller only after document() has accepted the text to its end. Callers then
// look into it with get() and wholeNumber().
class JsonText {
  public:
    // Neither the text nor the limits are copied, so both must outlive the reader.
    JsonText(std::string_view t, const JsonLimits& l) : t_(t), l_(l) {}

    // The cursor must end on the last byte: "[1] x" reads a good array and is still refused.
    bool document(JsonValue& out) {
        space();
        if (!value(out, 0)) return false;
        space();
        return at_ == t_.size();
    }

  private:
    void space() {
        while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r'))
            ++at_;
    }
    // substr shortens itself at the end of the text, so a cut-off word compares unequal. The
    // cursor moves only on a match.
    bool literal(std::string_view word) {
        if (t_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Expects white space already skipped and a fresh `out`, as only the kind and its own field
    // are set. Containers count as values too: [1,2] uses three of maxValues. Keys do not count.
    bool value(JsonValue& out, int depth) {
        if (++values_ > l_.maxValues) return false;
        if (at_ >= t_.size()) return false;
        const char c = t_[at_];
        if (c == '{') return object(out, depth + 1);
        if (c == '[') return array(out, depth + 1);
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = JsonValue::Kind::Bool;
            out.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out.kind = JsonValue::Kind::Null;
            return literal("null");
        }
        // Whatever starts no other kind lands here, and number() refuses it unless it is a digit
        // or a minus sign.
        out.kind = JsonValue::Kind::Number;
        return number(out.number);
    }

    bool object(JsonValue& out, int depth) {
        // The outermost container has depth 1, so a maxDepth of 16 takes sixteen levels and
        // refuses the seventeenth. This also bounds the recursion, and so the stack.
        if (depth > l_.maxDepth) return false;
        out.kind = JsonValue::Kind::Object;
        ++at_; // {
        space();
        // The empty object is handled apart because the loop below demands a key on each round,
        // which is what makes {"a":1,} fail.
        if (at_ < t_.size() && t_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            space();
            if (at_ >= t_.size() || t_[at_] != '"') return false;
            std::string key;
            if (!string(key)) return false;
            space();
            if (at_ >= t_.size() || t_[at_] != ':') return false;
            ++at_;
            space();
            // The member is added first and filled in place. The reference to it holds during the
            // call, since nested values grow only their own vectors.
            out.members.emplace_back(std::move(key), JsonValue{});
            if (!value(out.members.back().second, depth)) return false;
            space();
            if (at_ >= t_.size()) return false;
            if (t_[at_] == '}') {
                ++at_;
                return true;
            }
            if (t_[at_] != ',') return false;
            ++at_;
        }
    }

    bool array(JsonValue& out, int depth) {
        if (depth > l_.maxDepth) return false;
        out.kind = JsonValue::Kind::Array;
        ++at_; // [
        space();
        if (at_ < t_.size() && t_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            space();
            out.items.emplace_back();
            // After a trailing comma, as in [1,], value() meets the bracket and refuses it.
            if (!value(out.items.back(), depth)) return false;
            space();
            if (at_ >= t_.size()) return false;
            if (t_[at_] == ']') {
                ++at_;
                return true;
            }
            if (t_[at_] != ',') return false;
            ++at_;
        }
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Reads exactly four hex digits, "00e9" giving 0xE9, and moves the cursor only when all four
    // are good.
    bool hex4(uint32_t& v) {
        if (at_ + 4 > t_.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(t_[at_ + size_t(i)]);
            if (h < 0) return false;
            v = v * 16 + uint32_t(h);
        }
        at_ += 4;
        return true;
    }
    // Relies on string() to pass no surrogate halves. For example 0xE9 takes two bytes: 0xC0 | 3
    // and 0x80 | 0x29, that is C3 A9.
    static void utf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // Starts on the opening quote and appends, so `out` must come in empty.
    bool string(std::string& out) {
        ++at_; // "
        for (;;) {
            if (at_ >= t_.size()) return false;
            const char c = t_[at_++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false; // raw control characters are not JSON
            if (c != '\\') {
                out += c;
            } else {
                if (at_ >= t_.size()) return false;
                const char e = t_[at_++];
                switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) { // a pair of surrogates makes one character
                        uint32_t low;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Each half carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return false; // a lone second half
                    }
                    utf8(cp, out);
                    break;
                }
                default:
                    return false;
                }
            }
            // Checked after each character, so `out` passes the limit by at most one character's
            // bytes before the read fails.
            if (out.size() > l_.maxString) return false;
        }
    }

    // Walks the JSON grammar itself because strtod accepts more, such as "inf", hex figures or a
    // leading plus. After a leading 0 no digit is taken: "012" stops at the 1, which the caller
    // then refuses.
    bool number(double& out) {
        const size_t start = at_;
        if (at_ < t_.size() && t_[at_] == '-') ++at_;
        if (at_ >= t_.size()) return false;
        if (t_[at_] == '0') {
            ++at_;
        } else if (t_[at_] >= '1' && t_[at_] <= '9') {
            while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
        } else {
            return false;
        }
        if (at_ < t_.size() && t_[at_] == '.') {
            ++at_;
            const size_t digits = at_;
            while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
            if (at_ == digits) return false;
        }
        if (at_ < t_.size() && (t_[at_] == 'e' || t_[at_] == 'E')) {
            ++at_;
            if (at_ < t_.size() && (t_[at_] == '+' || t_[at_] == '-')) ++at_;
            const size_t digits = at_;
            while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
            if (at_ == digits) return false;
        }
        if (at_ - start > 64) return false; // no real figure is this long
        // strtod needs a terminating zero, which a view into the text does not have.
        const std::string copy(t_.substr(start, at_ - start));
        out = std::strtod(copy.c_str(), nullptr);
        // A figure too large for a double, such as 1e999, comes back infinite and is refused.
        return std::isfinite(out);
    }

    std::string_view t_;
    const JsonLimits& l_;
    size_t at_ = 0;
    size_t values_ = 0;
};

} // namespace

// The pointer leads into `members`, so it holds only while that vector is left unchanged.
const JsonValue* JsonValue::get(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

bool JsonValue::wholeNumber(int64_t lo, int64_t hi, int64_t& out) const {
    // Doubles hold every whole number up to 2^53 exactly; past it a bound would round.
    lo = std::max(lo, -(int64_t(1) << 53));
    hi = std::min(hi, int64_t(1) << 53);
    // Written as negated comparisons so that a NaN, which fails every comparison, is refused too.
    if (kind != Kind::Number || !(number >= double(lo)) || !(number <= double(hi))) return false;
    // With bounds 0 and 100, 42.0 gives 42, while 42.5 stops here and leaves `out` untouched.
    if (number != std::floor(number)) return false;
    out = int64_t(number);
    return true;
}

bool parseJson(std::string_view text, JsonValue& out, const JsonLimits& limits) {
    // Cleared before the text is read, so `text` must not be a view into `out`.
    out = JsonValue{};
    if (text.size() > limits.maxText) return false;
    JsonText r(text, limits);
    JsonValue v;
    if (!r.document(v)) return false;
    out = std::move(v);
    return true;
}

} // namespace net
