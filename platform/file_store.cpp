#include "platform/file_store.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

uint32_t crc32(const char* p, size_t n) {
    const auto& t = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = t[(c ^ uint8_t(p[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

const char kHex[] = "0123456789abcdef";

void escapeInto(const std::string& s, std::string& out) {
    for (char ch : s) {
        auto c = uint8_t(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(const std::string& s, size_t begin, size_t end, std::string& out) {
    out.clear();
    for (size_t i = begin; i < end; ++i) {
        char c = s[i];
        if (uint8_t(c) < 0x20 || c == 0x7F) return false; // raw control bytes are never written
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= end) return false;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            if (end - i < 3) return false;
            int h = hexDigit(s[i + 1]), l = hexDigit(s[i + 2]);
            if (h < 0 || l < 0) return false;
            out += char(h * 16 + l);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

const char kMagic[] = "QSSTORE 1\n";

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Reads at most `cap` + 1 bytes; false when the file is missing, unreadable or larger than cap.
bool readCapped(const std::string& path, size_t cap, std::string* out) {
    // Non-blocking, so that a named pipe put in the file's place cannot hold the game up; it is
    // refused below like anything else that is not a plain file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out->clear();
    char buf[16384];
    bool ok = true;
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out->append(buf, size_t(n));
        if (out->size() > cap) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) out->clear();
    return ok;
}

bool makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = dir.find('/', pos + 1);
        path = dir.substr(0, next);
        pos = next;
        if (path.empty() || path == "/") continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FileStore : public MapStore {
public:
    FileStore(std::string dir, const std::string& name)
        : dir_(std::move(dir)), path_(dir_ + "/" + storeFileName(name) + ".store"),
          tmp_(dir_ + "/" + storeFileName(name) + ".store.tmp") {
        std::string text;
        if (readCapped(path_, kMaxStoreFileBytes, &text)) decodeStore(text, &values);
    }


    bool flush() override {
        std::string text = encodeStore(values);
        if (text.size() > kMaxStoreFileBytes) return false; // it could not be read back
        int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (ok) ok = ::rename(tmp_.c_str(), path_.c_str()) == 0;
        if (!ok) {
            ::unlink(tmp_.c_str());
            return false;
        }
        // The rename is on the device once the folder itself is synced.
        int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    }

private:
    std::string dir_, path_, tmp_;
};

} // namespace

std::string storeFileName(const std::string& name) {
    std::string out;
    for (char ch : name) {
        auto c = uint8_t(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (out.empty()) out = "%";
    return out;
}

std::string encodeStore(const std::map<std::string, std::string>& values) {
    std::string out = kMagic;
    for (const auto& kv : values) {
        escapeInto(kv.first, out);
        out += '\t';
        escapeInto(kv.second, out);
        out += '\n';
    }
    char trailer[64];
    std::snprintf(trailer, sizeof trailer, "END %zu %08x\n", values.size(), unsigned(crc32(out.data(), out.size())));
    return out + trailer;
}

bool decodeStore(const std::string& text, std::map<std::string, std::string>* values) {
    values->clear();
    const size_t magicLen = sizeof kMagic - 1;
    if (text.size() < magicLen || text.compare(0, magicLen, kMagic) != 0) return false;
    if (text.empty() || text.back() != '\n') return false;
    // The trailer is the last line.
    size_t trailerStart = text.rfind('\n', text.size() - 2);
    if (trailerStart == std::string::npos || trailerStart + 1 < magicLen) return false;
    ++trailerStart;
    std::string trailer = text.substr(trailerStart, text.size() - 1 - trailerStart);
    size_t count = 0;
    unsigned crc = 0;
    char extra = 0;
    if (trailer.size() > 40 || std::sscanf(trailer.c_str(), "END %zu %8x%c", &count, &crc, &extra) != 2) return false;
    char expect[64];
    std::snprintf(expect, sizeof expect, "END %zu %08x", count, crc);
    if (trailer != expect) return false;
    if (crc32(text.data(), trailerStart) != crc) return false;

    std::map<std::string, std::string> parsed;
    size_t pos = magicLen;
    std::string key, value;
    while (pos < trailerStart) {
        size_t eol = text.find('\n', pos);
        size_t tab = text.find('\t', pos);
        if (eol == std::string::npos || eol >= trailerStart || tab == std::string::npos || tab > eol) return false;
        if (!unescape(text, pos, tab, key) || !unescape(text, tab + 1, eol, value)) return false;
        if (!parsed.emplace(key, value).second) return false; // a key twice: not a file we wrote
        pos = eol + 1;
    }
    if (parsed.size() != count) return false;
    *values = std::move(parsed);
    return true;
}

std::unique_ptr<KeyValueStore> openFileStore(const std::string& dir, const std::string& name) {
    if (!makeDirs(dir)) return nullptr;
    try {
        return std::make_unique<FileStore>(dir, name);
    } catch (...) {
        return nullptr;
    }
}

} // namespace plat
