// Kept sheets' encoding: what is written comes back whole, and bytes that are damaged, cut
// short, of another key or laid out wrongly (with a checksum that matches) are never taken.
#include "platform/kept_sheets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

plat::KeptSheets sample() {
    plat::Bitmap a(40, 30), b(16, 16, 0x80402010u);
    for (int x = 3; x < 25; ++x) a.at(x, 7) = 0xFF000000u | uint32_t(x);
    a.at(39, 29) = 0x01020304u;
    plat::KeptSheets k;
    k.key = "code 1 art 2\nweb Chromium";
    k.answers["clip\n/assets/TitleLogo.svg"] = {false, {-1.5, 2, 700.25, 220}};
    k.answers["clip\n/assets/Gone.svg"] = {true, {}};
    k.answers["text\nfont.woff2\n52\n|A|"] = {false, {41.0625, 60.5}};
    k.places = {{0, 3, 7, 22, 1}, {1, 0, 0, 16, 16}, {0, 39, 29, 1, 1}};
    k.sheets.emplace_back(a);
    k.sheets.emplace_back(b);
    return k;
}

// Where `pattern` first stands in `w`, the word `at` past its start set to `v`.
bool findAndSet(std::vector<uint32_t>& w, std::vector<uint32_t> pattern, size_t at, uint32_t v) {
    for (size_t i = 0; i + pattern.size() <= w.size() && i + at < w.size(); ++i)
        if (std::equal(pattern.begin(), pattern.end(), w.begin() + std::ptrdiff_t(i))) {
            w[i + at] = v;
            return true;
        }
    return false;
}

void reseal(std::vector<uint32_t>& w) {
    plat::keptSheetsChecksum(w.data(), w.size() - 4, w.data() + w.size() - 4);
}

TEST(KeptSheets, WhatIsWrittenComesBackWhole) {
    const plat::KeptSheets k = sample();
    const std::vector<uint32_t> w = plat::encodeKeptSheets(k);
    ASSERT_FALSE(w.empty());
    const std::optional<plat::KeptSheets> back = plat::decodeKeptSheets(w.data(), w.size(), k.key);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->answers, k.answers);
    EXPECT_EQ(back->places, k.places);
    ASSERT_EQ(back->sheets.size(), 2u);
    for (size_t s = 0; s < 2; ++s) EXPECT_EQ(back->sheets[s].unpack().pixels, k.sheets[s].unpack().pixels);

    plat::KeptSheets none;
    none.key = "empty";
    const std::vector<uint32_t> e = plat::encodeKeptSheets(none);
    EXPECT_TRUE(plat::decodeKeptSheets(e.data(), e.size(), "empty"));
}

TEST(KeptSheets, DamagedShortForeignOrMisshapenBytesAreNeverTaken) {
    const plat::KeptSheets k = sample();
    const std::vector<uint32_t> good = plat::encodeKeptSheets(k);
    const size_t n = good.size();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint32_t>&)> damage;
        std::string key;
    };
    const Case cases[] = {
        {"a pixel changed", [&](auto& w) { w[n - 6] ^= 0x40; }, k.key},
        {"the checksum changed", [&](auto& w) { w[n - 1] ^= 1; }, k.key},
        {"cut short by a word", [](auto& w) { w.pop_back(); }, k.key},
        {"cut short and sealed again",
         [](auto& w) {
             w.erase(w.end() - 5);
             reseal(w);
         },
         k.key},
        {"one word more",
         [](auto& w) {
             w.insert(w.end() - 4, 0u);
             reseal(w);
         },
         k.key},
        {"another build or browser", [](auto&) {}, "code 1 art 3\nweb Chromium"},
        // Whole by the checksum, but not laid out as the encoding lays them out:
        {"a run past its row",
         [](auto& w) {
             // Sheet 1 (16 x 16, filled): width, height, 272 run words, row starts 0, 17, ...; its
             // first run keeps 16 pixels, and a skip of 1 puts them past the row's end.
             EXPECT_TRUE(findAndSet(w, {16, 16, 272, 0, 17}, 20, 1u << 16 | 16u));
             reseal(w);
         },
         k.key},
        {"a place off its sheet",
         [](auto& w) {
             EXPECT_TRUE(findAndSet(w, {1, 0, 0, 16, 16}, 1, 1)); // sheet 1's picture one pixel right
             reseal(w);
         },
         k.key},
        {"the length word wrong",
         [](auto& w) {
             w[1] += 1;
             reseal(w);
         },
         k.key},
    };
    ASSERT_TRUE(plat::decodeKeptSheets(good.data(), n, k.key));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> w = good;
        c.damage(w);
        EXPECT_FALSE(plat::decodeKeptSheets(w.data(), w.size(), c.key));
    }
    EXPECT_FALSE(plat::decodeKeptSheets(nullptr, 0, k.key));
    EXPECT_FALSE(plat::decodeKeptSheets(good.data(), 5, k.key));
}

} // namespace
