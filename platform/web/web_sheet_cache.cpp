// The web sheet cache's C++ half: the encoding and its checks here, the storage in web/qs_web.js.
#include "platform/web/web_sheet_cache.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace plat {

namespace {

// clang-format off
EM_JS(char*, qs_js_user_agent, (void), {
    var s = "web " + (navigator.userAgent || "");
    var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
EM_JS(int, qs_js_sheets_can_keep, (void), { return QS.sheetsCanKeep() ? 1 : 0; });
EM_JS(void, qs_js_keep_sheets, (const uint32_t* words, size_t count), { QS.keepSheets(words, count); });
EM_JS(void, qs_js_refuse_sheets, (void), { QS.refuseSheets(); });
// clang-format on

// The game's key and the browser that draws: the canvas's pictures are the browser's.
std::string fullKey(const std::string& key) {
    char* s = qs_js_user_agent();
    std::string out = key + "\n" + (s ? s : "web");
    std::free(s);
    return out;
}

// The room the page fills: not cleared first, the page writes every word.
struct Room {
    std::unique_ptr<uint32_t[]> words;
    size_t count = 0;
};
Room& room() {
    static Room r;
    return r;
}

std::vector<uint32_t>& writing() {
    static std::vector<uint32_t> words;
    return words;
}

std::optional<KeptSheets>& taken() {
    static std::optional<KeptSheets> kept;
    return kept;
}

class WebSheetCache : public SheetCache {
  public:
    std::optional<KeptSheets> find(const std::string& key) override {
        std::optional<KeptSheets> k = std::move(taken());
        taken().reset();
        if (!k || k->key != fullKey(key)) return std::nullopt;
        return k;
    }
    bool holdsSheets() const override { return taken().has_value(); }
    bool canKeep() const override { return qs_js_sheets_can_keep() != 0; }
    std::string keyOf(const std::string& key) const override { return fullKey(key); }
    void keep(std::vector<uint32_t> words) override {
        writing() = std::move(words);
        // The page copies them a part a task; the words stay here until it says it is done.
        if (!writing().empty()) qs_js_keep_sheets(writing().data(), writing().size());
    }
    void refuse() override { qs_js_refuse_sheets(); }
};

} // namespace

std::unique_ptr<SheetCache> openWebSheetCache() {
    return std::make_unique<WebSheetCache>();
}

uint32_t* webKeptSheetsBuffer(size_t words) {
    room() = {};
    if (words == 0 || words * 4 > kMaxKeptSheetBytes) return nullptr;
    room().words.reset(new uint32_t[words]);
    room().count = words;
    return room().words.get();
}

bool webTakeKeptSheets(const std::string& key) {
    const Room r = std::move(room());
    room() = {};
    taken() = decodeKeptSheets(r.words.get(), r.count, fullKey(key));
    return taken().has_value();
}

void webKeptSheetsWritten() {
    std::vector<uint32_t>().swap(writing());
}

} // namespace plat
