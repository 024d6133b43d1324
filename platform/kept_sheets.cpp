/*
 * Turns a set of atlas sheets into one block of 32-bit words and back. The writer lays down a
 * header, the key, the canvas answers, the places and the packed sheets, then a checksum over all
 * of it. The decoder compares the checksum first and then reads the same fields in the same order,
 * giving up at the first one that does not fit. Writer and decoder must therefore change together.
 * Words are stored in the machine's own byte order.
 */
#include "platform/kept_sheets.h"

#include <cstring>

namespace plat {

namespace {

constexpr uint32_t kSheetsMagic = 0x3153'4B51; // "QKS1" in the first word
constexpr int kMaxSheetSide = 8192;            // larger than any sheet
constexpr uint32_t kMaxSheets = 16;

uint64_t sumRotl(uint64_t v, int r) {
    return (v << r) | (v >> (64 - r));
}

constexpr uint64_t kSumP1 = 0x9E3779B185EBCA87ull, kSumP2 = 0xC2B2AE3D27D4EB4Full,
                   kSumP3 = 0x165667B19E3779F9ull;

uint64_t sumRound(uint64_t acc, uint64_t in) {
    return sumRotl(acc + in * kSumP2, 31) * kSumP1;
}

// Each step can be undone, the multipliers being odd, so different inputs never give the same
// output.
uint64_t sumAvalanche(uint64_t h) {
    h ^= h >> 33;
    h *= kSumP2;
    h ^= h >> 29;
    h *= kSumP3;
    h ^= h >> 32;
    return h;
}

class SheetWriter {
  public:
    void word(uint32_t v) { out.push_back(v); }
    void number(double v) {
        uint32_t w[2];
        std::memcpy(w, &v, sizeof w);
        word(w[0]), word(w[1]);
    }
    // The length in bytes, then the bytes padded with zeros to whole words: 5 bytes take 1 + (5 +
    // 3) / 4 = 3 words.
    void text(const std::string& s) {
        word(uint32_t(s.size()));
        const size_t at = out.size();
        out.resize(at + (s.size() + 3) / 4, 0);
        if (!s.empty()) std::memcpy(out.data() + at, s.data(), s.size());
    }
    std::vector<uint32_t> out;
};

// Reads words it does not own, so they must outlive it. at_ never passes n_, or n_ - at_ would
// wrap to a huge count.
class SheetReader {
  public:
    SheetReader(const uint32_t* w, size_t n) : w_(w), n_(n) {}
    bool word(uint32_t& v) {
        if (at_ >= n_) return false;
        v = w_[at_++];
        return true;
    }
    bool number(double& v) {
        uint32_t w[2];
        if (!word(w[0]) || !word(w[1])) return false;
        std::memcpy(&v, w, sizeof v);
        return true;
    }
    bool text(std::string& s) {
        uint32_t len = 0;
        if (!word(len) || (size_t(len) + 3) / 4 > n_ - at_) return false;
        s.assign(reinterpret_cast<const char*>(w_ + at_), len);
        at_ += (size_t(len) + 3) / 4;
        return true;
    }
    // `count` words taken as they are; false when fewer remain.
    const uint32_t* words(size_t count) {
        if (count > n_ - at_) return nullptr;
        const uint32_t* p = w_ + at_;
        at_ += count;
        return p;
    }
    size_t left() const { return n_ - at_; }

  private:
    const uint32_t* w_;
    size_t n_, at_ = 0;
};

} // namespace

// Compares bits, so 0.0 and -0.0 differ while a NaN equals its own copy.
bool CanvasAnswer::operator==(const CanvasAnswer& o) const {
    return none == o.none && std::memcmp(v, o.v, sizeof v) == 0;
}

bool KeptPlace::operator==(const KeptPlace& o) const {
    return sheet == o.sheet && x == o.x && y == o.y && width == o.width && height == o.height;
}

void keptSheetsChecksum(const uint32_t* words, size_t count, uint32_t sum[4]) {
    const auto* p = reinterpret_cast<const uint8_t*>(words);
    const size_t n = count * 4;
    // Four lanes a 32-byte block, so the multiplications of one block do not wait on each other.
    uint64_t h[4] = {kSumP1 + kSumP2, kSumP2, 0, 0 - kSumP1};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        for (int k = 0; k < 4; ++k) h[k] = sumRound(h[k], w[k]);
    }
    // The rest, padded with zeros, takes one more round even when nothing is left. Ten words are
    // 40 bytes: one block, then 8 bytes and 24 zeros. Mixing in n tells that padding from real
    // zeros.
    uint8_t tail[32] = {};
    std::memcpy(tail, p + i, n - i);
    uint64_t w[4];
    std::memcpy(w, tail, sizeof w);
    for (int k = 0; k < 4; ++k) h[k] = sumRound(h[k], w[k] ^ uint64_t(n));
    const uint64_t out[2] = {
        sumAvalanche(sumRotl(h[0], 1) + sumRotl(h[1], 7) + sumRotl(h[2], 12) + sumRotl(h[3], 18)),
        sumAvalanche(sumRotl(h[3], 3) ^ sumRotl(h[2], 11) ^ sumRotl(h[1], 23) ^ (h[0] * kSumP3))};
    std::memcpy(sum, out, sizeof out);
}

std::vector<uint32_t> encodeKeptSheets(const KeptSheets& k, bool sealed) {
    // Turned away before anything is copied; the texts, places and answers are counted only in the
    // test on the finished length.
    size_t runs = 0;
    for (const PackedBitmap& s : k.sheets) runs += s.runs().size() + s.rowStarts().size();
    if (runs * 4 > kMaxKeptSheetBytes || k.sheets.size() > kMaxSheets) return {};
    SheetWriter w;
    w.out.reserve(runs + k.places.size() * 5 + k.answers.size() * 24 + 64);
    w.word(kSheetsMagic);
    w.word(0); // the length, filled in below
    w.text(k.key);
    w.word(uint32_t(k.answers.size()));
    for (const auto& [question, a] : k.answers) {
        w.text(question);
        w.word(a.none ? 1 : 0);
        for (double v : a.v) w.number(v);
    }
    w.word(uint32_t(k.places.size()));
    for (const KeptPlace& p : k.places) {
        for (int32_t v : {p.sheet, p.x, p.y, p.width, p.height}) w.word(uint32_t(v));
    }
    w.word(uint32_t(k.sheets.size()));
    for (const PackedBitmap& s : k.sheets) {
        w.word(uint32_t(s.width()));
        w.word(uint32_t(s.height()));
        w.word(uint32_t(s.runs().size()));
        // height + 1 starts, whose number is not written because the decoder takes it from the
        // height.
        for (size_t start : s.rowStarts()) w.word(uint32_t(start));
        const size_t at = w.out.size();
        w.out.resize(at + s.runs().size());
        if (!s.runs().empty()) std::memcpy(w.out.data() + at, s.runs().data(), s.runs().size() * 4);
    }
    const size_t n = w.out.size();
    if ((n + 4) * 4 > kMaxKeptSheetBytes) return {};
    // The length counts the checksum too and goes in before sealing, since the checksum covers it.
    w.out[1] = uint32_t(n + 4);
    w.out.resize(n + 4);
    if (sealed) sealKeptSheets(w.out);
    // A member is not moved implicitly on return; without std::move the words would be copied.
    return std::move(w.out);
}

void sealKeptSheets(std::vector<uint32_t>& words) {
    // Leaves an empty result of encodeKeptSheets alone, and keeps size() - 4 from wrapping.
    if (words.size() >= 6)
        keptSheetsChecksum(words.data(), words.size() - 4, words.data() + words.size() - 4);
}

std::optional<KeptSheets> decodeKeptSheets(const uint32_t* words, size_t n, const std::string& key) {
    if (!words || n < 6 || n * 4 > kMaxKeptSheetBytes) return std::nullopt;
    uint32_t sum[4];
    keptSheetsChecksum(words, n - 4, sum);
    if (std::memcmp(sum, words + n - 4, sizeof sum) != 0) return std::nullopt;
    SheetReader r(words, n - 4);
    uint32_t magic = 0, length = 0, count = 0;
    KeptSheets k;
    if (!r.word(magic) || magic != kSheetsMagic || !r.word(length) || length != n || !r.text(k.key) ||
        k.key != key || !r.word(count) || count > r.left())
        return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        std::string question;
        CanvasAnswer a;
        uint32_t none = 0;
        if (!r.text(question) || !r.word(none) || none > 1) return std::nullopt;
        a.none = none == 1;
        for (double& v : a.v)
            if (!r.number(v)) return std::nullopt;
        k.answers[question] = a;
    }
    // Dividing cannot overflow as count * 5 could, and the bound means words(5) below never
    // returns nullptr.
    if (!r.word(count) || count > r.left() / 5) return std::nullopt;
    k.places.resize(count);
    for (KeptPlace& p : k.places) {
        const uint32_t* v = r.words(5);
        p = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), int32_t(v[4])};
    }
    if (!r.word(count) || count > kMaxSheets) return std::nullopt;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t w = 0, h = 0, runs = 0;
        if (!r.word(w) || !r.word(h) || !r.word(runs) || w > uint32_t(kMaxSheetSide) ||
            h > uint32_t(kMaxSheetSide))
            return std::nullopt;
        const uint32_t* starts = r.words(size_t(h) + 1);
        // words(0) still gives a pointer, so a sheet without runs is not taken for a failure.
        const uint32_t* data = starts ? r.words(runs) : nullptr;
        if (!data) return std::nullopt;
        std::optional<PackedBitmap> sheet =
            PackedBitmap::fromRuns(int(w), int(h), std::vector<size_t>(starts, starts + h + 1),
                                   std::vector<uint32_t>(data, data + runs));
        if (!sheet) return std::nullopt;
        k.sheets.push_back(std::move(*sheet));
    }
    // The places come before the sheets in the words, so their boxes can only be checked now. The
    // sums are 64-bit because x = 2147483647 with width 1 would overflow an int32_t; a box ending
    // exactly at the sheet's edge passes.
    for (const KeptPlace& p : k.places)
        if (p.sheet < 0 || size_t(p.sheet) >= k.sheets.size() || p.x < 0 || p.y < 0 || p.width < 0 ||
            p.height < 0 || int64_t(p.x) + p.width > k.sheets[size_t(p.sheet)].width() ||
            int64_t(p.y) + p.height > k.sheets[size_t(p.sheet)].height())
            return std::nullopt;
    // Words left over mean another layout, even with a matching checksum.
    if (r.left() != 0) return std::nullopt;
    return k;
}

} // namespace plat
