// localStorage stores (see web_store.h).
#include "platform/web/web_store.h"
#include "platform/file_store.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <map>

namespace {

// clang-format off
// The item's bytes (one per character) in a malloc'd buffer with its length in *len; 0 and
// *len = -1 when there is no item, *len = -2 when storage is refused or the item holds a
// character that is no byte.
EM_JS(uint8_t*, qs_js_store_read, (const char* key, int* len), {
    var v = QS.storeGet(UTF8ToString(key));
    if (v === null) { HEAP32[len >> 2] = -1; return 0; }
    if (v === undefined) { HEAP32[len >> 2] = -2; return 0; }
    var p = _malloc(v.length + 1);
    for (var i = 0; i < v.length; ++i) {
        var c = v.charCodeAt(i);
        if (c > 255) { _free(p); HEAP32[len >> 2] = -2; return 0; }
        HEAPU8[p + i] = c;
    }
    HEAP32[len >> 2] = v.length;
    return p;
});
EM_JS(int, qs_js_store_write, (const char* key, const uint8_t* bytes, int len), {
    var s = "";
    for (var i = 0; i < len; i += 8192)
        s += String.fromCharCode.apply(null, HEAPU8.subarray(bytes + i, bytes + Math.min(len, i + 8192)));
    return QS.storeSet(UTF8ToString(key), s) ? 1 : 0;
});
// clang-format on

class LocalStore : public plat::MapStore {
  public:
    explicit LocalStore(std::string key) : key_(std::move(key)) {
        int len = 0;
        uint8_t* bytes = qs_js_store_read(key_.c_str(), &len);
        if (bytes) {
            const std::string text(reinterpret_cast<const char*>(bytes), size_t(len));
            std::free(bytes);
            if (text.size() <= plat::kMaxStoreFileBytes) plat::decodeStore(text, &values);
        }
    }
    bool flush() override {
        const std::string text = plat::encodeStore(values);
        if (text.size() > plat::kMaxStoreFileBytes) return false; // it could not be read back
        return qs_js_store_write(key_.c_str(), reinterpret_cast<const uint8_t*>(text.data()),
                                 int(text.size())) != 0;
    }

  private:
    std::string key_;
};

} // namespace

namespace plat {

std::string localStoreKey(const std::string& name) {
    return "QuorlSnake.store." + name;
}

std::unique_ptr<KeyValueStore> openLocalStore(const std::string& name) {
    return std::make_unique<LocalStore>(localStoreKey(name));
}

} // namespace plat
