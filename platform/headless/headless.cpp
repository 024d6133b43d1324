/*
 * Builds the test platform's stage, stores and canvas factory, with failure and real files
 * selectable per open.
 */
#include "platform/headless/headless.h"

#include "platform/cairo/cairo_canvas.h"
#include "platform/file_store.h"

namespace plat {

HeadlessPlatform::HeadlessPlatform(int width, int height, uint64_t seed) {
    stageImpl.fullScreenWidth = stageImpl.stageWidth = width;
    stageImpl.fullScreenHeight = stageImpl.stageHeight = height;
    stageImpl.rng.reseed(seed);
}

std::unique_ptr<KeyValueStore> HeadlessPlatform::openStore(const std::string& name) {
    if (failOpen) return nullptr;
    if (!storeDir.empty()) return openFileStore(storeDir, name);
    // The first open of a name creates its empty map; map nodes never move, so the store's pointer
    // survives later opens.
    auto s = std::make_unique<MemoryStore>(&devices[name]);
    // Dangles once the caller destroys the store.
    lastOpened[name] = s.get();
    return s;
}

std::string HeadlessPlatform::assetDir() const {
    return QS_BUILD_ASSET_DIR;
}

CanvasFactory* HeadlessPlatform::canvasFactory() {
    if (!canvasImpl) canvasImpl = makeCairoCanvasFactory();
    return canvasImpl.get();
}

} // namespace plat
