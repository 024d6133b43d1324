// The web picture cache's C++ half: digests and checksums here, the storage in web/qs_web.js.
#include "platform/web/web_picture_cache.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// The kept entry for `digest`: its size (false when there is none, or its size is not its
// pixels'), then its pixels and the checksum stored beside them (16 hex digits).
EM_JS(int, qs_js_kept_size, (const char* digest, int* w, int* h), {
    var e = QS.keptPicture(UTF8ToString(digest));
    if (!e) return 0;
    HEAP32[w >> 2] = e.w;
    HEAP32[h >> 2] = e.h;
    return 1;
});
// Called only after qs_js_kept_size has found the entry, as it is not tested for here; rgba must
// have room for w * h * 4 bytes. The 17 is 16 digits and the closing zero.
EM_JS(void, qs_js_kept_read, (const char* digest, uint8_t* rgba, char* sum), {
    var e = QS.keptPicture(UTF8ToString(digest));
    HEAPU8.set(new Uint8Array(e.px), rgba);
    stringToUTF8(e.sum, sum, 17);
});
// Whether the entry read was whole (its checksum matched) and taken.
EM_JS(void, qs_js_kept_taken, (const char* digest, int ok), { QS.keptTaken(UTF8ToString(digest), ok); });
// slice copies the pixels out of the heap, so the kept buffer stays whole when the C++ side frees
// or reuses its memory.
EM_JS(void, qs_js_keep_picture, (const char* digest, int w, int h, const uint8_t* rgba, const char* sum), {
    QS.keepPicture(UTF8ToString(digest), w, h, HEAPU8.slice(rgba, rgba + w * h * 4).buffer,
                   UTF8ToString(sum));
});
// The string is allocated on the C heap and belongs to the caller, who frees it.
EM_JS(char*, qs_js_user_agent, (void), {
    var s = "web " + (navigator.userAgent || "");
    var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});

constexpr int kMaxSide = 8192; // larger than any sheet: a bigger entry is foreign

// Multiplying carries changes only towards the higher bits; the shifts bring them back down. Each
// step can be undone, so two different inputs never meet here.
uint64_t mix(uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

// The length goes into the starting value, so inputs that differ only in zero bytes at the end
// start apart. For 20 bytes the loop takes two words of 8 and the tail the last 4.
uint64_t hashBytes(const unsigned char* p, size_t n, uint64_t seed) {
    uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // Copied because p need not be aligned for a 64-bit read.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    for (size_t k = 0; i + k < n; ++k) tail |= uint64_t(p[i + k]) << (8 * k);
    h = ((h ^ tail) * 0x9E3779B97F4A7C15ull) ^ (h >> 29);
    return mix(h);
}

// Leading zeros keep the width fixed: 255 gives 00000000000000ff.
std::string hex64(uint64_t v) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return std::string(out, 16);
}

class WebPictureCache : public PictureCache {
  public:
    explicit WebPictureCache(std::string identity) : identity_(std::move(identity)) {}

    std::shared_ptr<Bitmap> find(const std::string& key) override {
        const std::string digest = webPictureDigest(identity_, key);
        int w = 0, h = 0;
        if (!qs_js_kept_size(digest.c_str(), &w, &h)) return nullptr;
        // The size comes from storage, so it is bounded before a bitmap is allocated from it.
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
        auto b = std::make_shared<Bitmap>(w, h);
        char sum[17] = {};
        qs_js_kept_read(digest.c_str(), reinterpret_cast<uint8_t*>(b->pixels.data()), sum);
        // A damaged entry counts as a miss: the storage is told, and the caller gets null as if
        // nothing had been kept.
        const bool whole = webPictureChecksum(*b) == std::string(sum);
        qs_js_kept_taken(digest.c_str(), whole ? 1 : 0);
        return whole ? b : nullptr;
    }

    void keep(const std::string& key, const Bitmap& b) override {
        // The same bounds as in find, so nothing is stored that find would turn down. The pixel
        // count must match because the copy into storage reads width * height * 4 bytes from the
        // pointer.
        if (b.width <= 0 || b.height <= 0 || b.width > kMaxSide || b.height > kMaxSide ||
            b.pixels.size() != size_t(b.width) * size_t(b.height))
            return;
        const std::string digest = webPictureDigest(identity_, key);
        qs_js_keep_picture(digest.c_str(), b.width, b.height,
                           reinterpret_cast<const uint8_t*>(b.pixels.data()), webPictureChecksum(b).c_str());
    }

  private:
    std::string identity_;
};

} // namespace

// The zero byte between the parts keeps "ab" with "c" apart from "a" with "bc". Two hashes with
// different seeds make 32 hex digits, and another identity leads to other digests, so its entries
// are not found.
std::string webPictureDigest(const std::string& identity, const std::string& key) {
    std::string all = identity;
    all += '\0';
    all += key;
    const auto* p = reinterpret_cast<const unsigned char*>(all.data());
    return hex64(hashBytes(p, all.size(), 0x243F6A8885A308D3ull)) +
           hex64(hashBytes(p, all.size(), 0x13198A2E03707344ull));
}

std::string webPictureChecksum(const Bitmap& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.pixels.data());
    // Width in the high half, height in the low: 2 by 8 and 4 by 4 pictures with the same 16
    // pixels get different seeds.
    const uint64_t size = uint64_t(uint32_t(b.width)) << 32 | uint32_t(b.height);
    return hex64(hashBytes(p, b.pixels.size() * 4, 0xA4093822299F31D0ull ^ size));
}

std::string webCanvasIdentity() {
    char* s = qs_js_user_agent();
    std::string out = s ? s : "web";
    // Pairs with the _malloc in qs_js_user_agent; out already holds its own copy.
    std::free(s);
    return out;
}

std::unique_ptr<PictureCache> openWebPictureCache(const std::string& identity) {
    return std::make_unique<WebPictureCache>(identity);
}

} // namespace plat
