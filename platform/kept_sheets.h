// Whole atlas sheets kept between starts, so that a later start neither decodes the art nor draws
// a picture. What is kept is what one build of every picture gave: the sheets' pixels, each
// picture's place on them, and what the drawing asked of the canvas that decided the pictures'
// sizes (the clips' bounds, the texts' extents), for laying the pictures out again without the
// art. It is kept under a key that spells out everything that went into it, in one encoding with
// a checksum of all of it: bytes that are damaged, cut short or of another key are never taken.
#pragma once

#include "platform/packed_bitmap.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// What the canvas answered while the pictures were laid out: a clip's bounds (x, y, width,
// height), or `none` when the clip did not load; a text's extent (width, height).
struct CanvasAnswer {
    bool none = false;
    double v[4] = {0, 0, 0, 0};
    bool operator==(const CanvasAnswer& o) const;
};

// A picture's place: its sheet and its box on it, pixels.
struct KeptPlace {
    int32_t sheet = 0, x = 0, y = 0, width = 0, height = 0;
    bool operator==(const KeptPlace& o) const;
};

struct KeptSheets {
    std::string key;                             // what went into them
    std::map<std::string, CanvasAnswer> answers; // by question, as the game words it
    std::vector<KeptPlace> places;               // every picture's, in the order they were queued
    std::vector<PackedBitmap> sheets;            // the sheets' pixels, by index
};

// Kept sheets come to at most this many bytes encoded (the game's come to about 9 MiB); more
// are not kept.
constexpr size_t kMaxKeptSheetBytes = size_t(48) << 20;

// The one encoding: 32-bit words, the last four a 128-bit checksum of all the others. Empty when
// the encoding would pass kMaxKeptSheetBytes. Unsealed, the checksum's words are left 0 for
// sealKeptSheets (the two are a pass each over the pixels).
std::vector<uint32_t> encodeKeptSheets(const KeptSheets& k, bool sealed = true);
void sealKeptSheets(std::vector<uint32_t>& words);
// The sheets those words keep; nullopt when they are not whole (the checksum), are of another
// key, or are not laid out as the encoding lays them out.
std::optional<KeptSheets> decodeKeptSheets(const uint32_t* words, size_t count, const std::string& key);

// The checksum the encoding ends with, of `count` words, as four words.
void keptSheetsChecksum(const uint32_t* words, size_t count, uint32_t out[4]);

// Where a platform keeps sheets between starts (the browser: IndexedDB).
class SheetCache {
  public:
    virtual ~SheetCache() = default;
    // The kept sheets of this key, whole; nullopt when none are kept (or not whole, or of
    // another key). `key` is the game's: what the drawing code and the art give; the platform
    // adds what it draws with.
    virtual std::optional<KeptSheets> find(const std::string& key) = 0;
    // Whether find() may give any (the key is not worked out for a start that has none).
    virtual bool holdsSheets() const = 0;
    // Whether keep() can store anything (false when the storage is refused or full): a start
    // with nowhere to keep its sheets does not make them ready for keeping.
    virtual bool canKeep() const = 0;
    // The key kept sheets are stored under for the game's `key` (the platform adds what it
    // draws with).
    virtual std::string keyOf(const std::string& key) const = 0;
    // Keeps these sheets (their sealed encoding, under keyOf a game's key), replacing any kept
    // before, in the background; failures are swallowed (the next start draws everything again).
    virtual void keep(std::vector<uint32_t> words) = 0;
    // The sheets found were whole but do not fit this build's pictures: they are dropped.
    virtual void refuse() = 0;
};

} // namespace plat
