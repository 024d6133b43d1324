/*
 * Turns the program's arguments into a CommandLine and holds the text shown for --help. The parser
 * makes one pass from left to right: it separates an option from its value, checks that the option
 * may have one, then validates the value and stores it. The first bad argument ends the pass with
 * a reason, which the callers print before they exit with status 2, so a half-filled result is not
 * used.
 */
#include "app/command_line.h"

#include "net/server_address.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace {

// Whole decimal numbers only: no sign, no spaces, no trailing text, no overflow.
bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
    // 18446744073709551615, the largest 64-bit value, has 20 digits; anything longer is refused,
    // even if it is only leading zeros.
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char ch : s) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        const uint64_t d = uint64_t(ch - '0');
        // Tested before the multiplication, so v cannot wrap. With max 16384 and "16385", the last
        // step has v = 1638 and d = 5; (16384 - 5) / 10 is 1637, so it is refused. max must be at
        // least 9, or max - d could itself wrap.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

constexpr int kMaxWindowSide = 16384;

} // namespace

std::string usageText() {
    return "Usage: quorlsnake [options]\n"
           "\n"
           "  --seed N            fix the random source (whole number); default: from the time\n"
           "  --data-dir DIR      keep saved settings and the best score in DIR\n"
           "  --window WxH        window size in pixels, e.g. 1280x720 (default 854x480)\n"
           "  --fullscreen        fill the screen\n"
           "  --frames N          stop after N frames\n"
           "  --screenshot FILE   write the last frame to FILE as PNG\n"
           "  --demo              attract mode: the snake steers itself\n"
           "  --dump-atlas DIR    write every atlas sheet to DIR/sheet<N>.png and exit\n"
           "  --server HOST:PORT  PLAY ONLINE plays on that game server (or a ws:// or wss:// address)\n"
           "  --server-ca FILE    trust a wss:// server whose certificate these authorities (PEM) signed;\n"
           "                      default: the system's authorities\n"
           "  --help              show this and exit\n"
           "\n"
           "Without a display: SDL_VIDEODRIVER=offscreen quorlsnake --frames 60 --screenshot out.png\n";
}

// A repeated option overwrites its earlier value. --help does not end the pass, so a bad option
// after it is still reported.
std::string parseCommandLine(int argc, const char* const* argv, CommandLine& out) {
    out = CommandLine{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            // The first '=' splits, so "--data-dir=a=b" gives the folder "a=b".
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                // Kept apart from value being empty: "--data-dir=" must reach its own empty check,
                // not take the next argument.
                inlineValue = true;
            }
        }
        // An option with a value must be listed here as well as in the chain below, or its value
        // would be read as the next option.
        const bool takesValue = arg == "--seed" || arg == "--data-dir" || arg == "--window" ||
                                arg == "--frames" || arg == "--screenshot" || arg == "--dump-atlas" ||
                                arg == "--server" || arg == "--server-ca";
        if (takesValue && !inlineValue) {
            if (i + 1 >= argc) return arg + " needs a value";
            value = argv[++i];
        } else if (!takesValue && inlineValue) {
            return arg + " takes no value";
        }

        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--fullscreen") {
            out.fullscreen = true;
        } else if (arg == "--demo") {
            out.demo = true;
        } else if (arg == "--seed") {
            if (!parseUnsigned(value, std::numeric_limits<uint64_t>::max(), out.seed))
                return "--seed wants a whole number from 0 to 18446744073709551615, not '" + value + "'";
            out.hasSeed = true;
        } else if (arg == "--frames") {
            uint64_t n = 0;
            // Zero is refused because frames == 0 means no limit to the main loop.
            if (!parseUnsigned(value, uint64_t(std::numeric_limits<int>::max()), n) || n == 0)
                return "--frames wants a whole number of at least 1, not '" + value + "'";
            out.frames = int(n);
        } else if (arg == "--window") {
            // Only the first x splits: "1280x720x2" leaves "720x2" as the height, which
            // parseUnsigned refuses.
            const size_t x = value.find_first_of("xX");
            uint64_t w = 0, h = 0;
            if (x == std::string::npos || !parseUnsigned(value.substr(0, x), kMaxWindowSide, w) ||
                !parseUnsigned(value.substr(x + 1), kMaxWindowSide, h) || w == 0 || h == 0)
                return "--window wants WIDTHxHEIGHT in pixels (1 to 16384 each), e.g. 1280x720, not '" +
                       value + "'";
            out.windowWidth = int(w);
            out.windowHeight = int(h);
        } else if (arg == "--data-dir") {
            if (value.empty()) return "--data-dir wants a folder";
            out.dataDir = value;
        } else if (arg == "--dump-atlas") {
            if (value.empty()) return "--dump-atlas wants a folder";
            out.dumpAtlas = value;
        } else if (arg == "--server") {
            std::string why;
            out.server = net::serverUrl(value, &why);
            if (out.server.empty()) return "--server wants HOST:PORT or a ws:// or wss:// address: " + why;
        } else if (arg == "--server-ca") {
            if (value.empty()) return "--server-ca wants a file of authorities (PEM)";
            // Opened only to report an unreadable file at once; just the path is kept.
            std::FILE* f = std::fopen(value.c_str(), "rb");
            if (!f) return "--server-ca cannot read '" + value + "'";
            std::fclose(f);
            out.serverCa = value;
        } else if (arg == "--screenshot") {
            if (value.empty()) return "--screenshot wants a file name";
            out.screenshot = value;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    return {};
}
