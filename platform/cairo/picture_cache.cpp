// The picture cache as files: "QSPICT2\n", the 64 hex digits of the key's SHA-256, width and
// height (4 bytes each, little-endian), the premultiplied pixels, then a 64-bit checksum of the
// pixels (16 hex digits). The checksum only has to catch damage, not forgery, and a start reads
// megabytes of pixels: a word-at-a-time multiply-xorshift hash, far quicker than SHA-256 here.
#include "platform/picture_cache.h"

#include <cairo.h>
#include <glib.h>
#include <librsvg/rsvg.h>
#include <pango/pango.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// Stores drawn pictures on disk and finds them again by key, one file for each digest. Keeping a
// picture hashes its key, builds the header, sums the pixels and writes all of it to a temporary
// file that is then renamed into place. Finding hashes the key the same way, opens the file of
// that name and hands back a bitmap only when header, length and checksum all agree. Failures are
// silent: a lookup gives null, and a store leaves no new picture. The writer and the reader must
// agree on the layout byte for byte.
constexpr char kMagic[8] = {'Q', 'S', 'P', 'I', 'C', 'T', '2', '\n'};
constexpr size_t kDigestHex = 64, kSumHex = 16;

std::string sha256Hex(const void* data, size_t n) {
    gchar* s = g_compute_checksum_for_data(G_CHECKSUM_SHA256, static_cast<const guchar*>(data), gsize(n));
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

std::string pixelSum(const std::vector<uint32_t>& px) {
    // The pixel count seeds the hash, so it counts as well as the values.
    uint64_t h = 0x243F6A8885A308D3ull ^ px.size();
    size_t i = 0;
    // Two pixels go in per step, the first in the low half: {1, 2} becomes 0x0000000200000001.
    // Writing i + 1 < size, not i < size - 1, keeps an empty vector from wrapping around.
    for (; i + 1 < px.size(); i += 2) {
        h = (h ^ (uint64_t(px[i]) | uint64_t(px[i + 1]) << 32)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    if (i < px.size()) h = ((h ^ px[i]) * 0x9E3779B97F4A7C15ull) ^ (h >> 29);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    char out[kSumHex + 1];
    // Zero padding keeps the sum at exactly 16 digits, which the fixed file length relies on.
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return std::string(out, kSumHex);
}

bool readAll(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        // End of file before n bytes counts as failure, so a caller never uses a half-filled
        // buffer.
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* from, size_t n) {
    const auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

void putU32(std::vector<char>& out, uint32_t v) {
    // Low byte first on every machine: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

uint32_t getU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class FilePictureCache : public PictureCache {
  public:
    FilePictureCache(std::string dir, std::string identity)
        : dir_(std::move(dir)), identity_(std::move(identity)) {}

    std::shared_ptr<Bitmap> find(const std::string& key) override {
        const std::string digest = digestOf(key);
        // Never waited on: a named pipe put in a picture's place reads as no picture kept.
        const int fd =
            ::open(pathOf(digest).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        std::shared_ptr<Bitmap> out = readPicture(fd, digest);
        ::close(fd);
        return out;
    }

    void keep(const std::string& key, const Bitmap& b) override {
        // The reader works out the pixel bytes from width and height, so a bitmap whose pixel
        // count disagrees is not stored.
        if (b.width <= 0 || b.height <= 0 || b.pixels.size() != size_t(b.width) * size_t(b.height)) return;
        if (!makeDir()) return;
        const std::string digest = digestOf(key);
        std::vector<char> head(kMagic, kMagic + sizeof kMagic);
        head.insert(head.end(), digest.begin(), digest.end());
        putU32(head, uint32_t(b.width));
        putU32(head, uint32_t(b.height));
        const size_t bytes = b.pixels.size() * 4;
        const std::string sum = pixelSum(b.pixels);
        // A name of its own (mkstemp opens it new, so no link is followed), then renamed over the
        // old file: a reader sees the whole old file or the whole new one.
        std::string tmp = dir_ + "/." + digest.substr(0, 16) + ".XXXXXX";
        // mkstemp replaces the X's inside tmp itself, so the later rename and unlink use the real
        // name.
        const int fd = ::mkstemp(tmp.data());
        if (fd < 0) return;
        bool ok = writeAll(fd, head.data(), head.size()) && writeAll(fd, b.pixels.data(), bytes) &&
                  writeAll(fd, sum.data(), sum.size());
        // The close comes first in the condition so that it runs even after a failed write; it can
        // also report a late write error.
        ok = ::close(fd) == 0 && ok;
        if (!ok || ::rename(tmp.c_str(), pathOf(digest).c_str()) != 0) ::unlink(tmp.c_str());
    }

  private:
    std::string digestOf(const std::string& key) const {
        std::string all = identity_;
        // The zero byte keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise
        // hash alike.
        all += '\0';
        all += key;
        return sha256Hex(all.data(), all.size());
    }
    std::string pathOf(const std::string& digest) const { return dir_ + "/" + digest + ".pict"; }

    bool makeDir() const {
        struct stat st;
        if (::lstat(dir_.c_str(), &st) == 0) return S_ISDIR(st.st_mode); // a link or a file: no cache
        // One level is made; a missing parent means no cache.
        return ::mkdir(dir_.c_str(), 0700) == 0 ||
               (errno == EEXIST && ::lstat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }

    static std::shared_ptr<Bitmap> readPicture(int fd, const std::string& digest) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        unsigned char head[sizeof kMagic + kDigestHex + 8];
        if (!readAll(fd, head, sizeof head)) return nullptr;
        if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return nullptr;
        if (std::memcmp(head + sizeof kMagic, digest.data(), kDigestHex) != 0) return nullptr;
        const uint32_t w = getU32(head + sizeof kMagic + kDigestHex),
                       h = getU32(head + sizeof kMagic + kDigestHex + 4);
        // Caps the pixels at 8192 * 8192 * 4 bytes (256 MiB) and lets both sizes fit an int.
        if (w == 0 || h == 0 || w > 8192 || h > 8192) return nullptr;
        const size_t bytes = size_t(w) * size_t(h) * 4;
        // Checked before the bitmap is allocated, so damaged sizes cost no memory. A 2 by 3
        // picture takes 80 + 24 + 16 = 120 bytes.
        if (uint64_t(st.st_size) != sizeof head + bytes + kSumHex) return nullptr; // cut short or grown
        auto b = std::make_shared<Bitmap>(int(w), int(h));
        char sum[kSumHex];
        if (!readAll(fd, b->pixels.data(), bytes) || !readAll(fd, sum, sizeof sum)) return nullptr;
        if (pixelSum(b->pixels) != std::string(sum, sizeof sum)) return nullptr;
        return b;
    }

    std::string dir_, identity_;
};

} // namespace

std::unique_ptr<PictureCache> openFilePictureCache(const std::string& dir, const std::string& identity) {
    // Without a folder there is no cache, so callers must expect null.
    if (dir.empty()) return nullptr;
    return std::make_unique<FilePictureCache>(dir, identity);
}

// Used as the cache's identity, this changes every digest when a library version, pointer width or
// byte order changes, so older files are no longer found. Byte order matters because pixels are
// stored as they lie in memory.
std::string cairoCanvasIdentity() {
    return std::string("cairo ") + cairo_version_string() + ", librsvg " +
           std::to_string(rsvg_major_version) + "." + std::to_string(rsvg_minor_version) + "." +
           std::to_string(rsvg_micro_version) + ", pango " + pango_version_string() + ", " +
           std::to_string(sizeof(void*) * 8) + "-bit " +
           (G_BYTE_ORDER == G_LITTLE_ENDIAN ? "little" : "big") + "-endian";
}

} // namespace plat
