// The headless platform for tests and benchmarks: a settable clock, a seeded random source,
// a stage of a chosen size, touch injection, in-memory stores, and the display tree without a GPU.
#pragma once

#include "base/random.h"
#include "platform/headless/recording_services.h"
#include "platform/platform.h"

#include <map>
#include <memory>
#include <string>

namespace plat {

class HeadlessStage : public Stage {
  public:
    double clockMs = 1000.0;
    Random rng{1};
    double nowMs() override { return clockMs; }
    double random() override { return rng.next(); }

    void touchBegin(int id, double x, double y) {
        if (onTouchBegin) onTouchBegin({id, x, y});
    }
    void touchMove(int id, double x, double y) {
        if (onTouchMove) onTouchMove({id, x, y});
    }
    void touchEnd(int id, double x, double y) {
        if (onTouchEnd) onTouchEnd({id, x, y});
    }
    void activate() {
        if (onActivate) onActivate();
    }
    void deactivate() {
        if (onDeactivate) onDeactivate();
    }
};

// A store that lives in memory; `flushes` counts device writes and `failWrites` makes them fail.
class MemoryStore : public MapStore {
  public:
    std::map<std::string, std::string>* device; // what a flush writes to (owned by the platform)
    int flushes = 0;
    bool failWrites = false;

    explicit MemoryStore(std::map<std::string, std::string>* dev) : device(dev) { values = *dev; }
    bool flush() override {
        if (failWrites) return false;
        ++flushes;
        *device = values;
        return true;
    }
};

class HeadlessPlatform : public Platform {
  public:
    explicit HeadlessPlatform(int width = 854, int height = 480, uint64_t seed = 1);

    HeadlessStage stageImpl;
    Scene sceneImpl;
    // Stores as they are on the "device", by name; survive reopening within one platform.
    std::map<std::string, std::map<std::string, std::string>> devices;
    std::map<std::string, MemoryStore*> lastOpened; // non-owning, for tests to inspect
    bool failOpen = false;
    // When set, stores are real files in this folder instead of memory.
    std::string storeDir;
    // Recording services: adverts, dialogs, analytics, network, links.
    RecordingServices servicesImpl;
    Services& services() override { return servicesImpl; }

    Stage& stage() override { return stageImpl; }
    Scene& scene() override { return sceneImpl; }
    std::unique_ptr<KeyValueStore> openStore(const std::string& name) override;
    std::string assetDir() const override;
    NameField& nameField() override { return nameFieldImpl; }
    NameField nameFieldImpl;
    CanvasFactory* canvasFactory() override; // the cairo backend, made on first use
    std::unique_ptr<CanvasFactory> canvasImpl;
    PictureCache* pictureCacheImpl = nullptr; // non-owning; none by default
    PictureCache* pictureCache() override { return pictureCacheImpl; }
    SheetCache* sheetCacheImpl = nullptr; // non-owning; none by default
    SheetCache* sheetCache() override { return sheetCacheImpl; }
    WebSocketConnector* webSocketsImpl = nullptr; // non-owning; none by default
    WebSocketConnector* webSockets() override { return webSocketsImpl; }
    HttpClient* httpImpl = nullptr; // non-owning; none by default
    HttpClient* http() override { return httpImpl; }

    // Advances the clock and runs one turn of the host loop.
    bool frame(double ms = 16.0) {
        stageImpl.clockMs += ms;
        servicesImpl.poll();
        return sceneImpl.tick();
    }
};

} // namespace plat
