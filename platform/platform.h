// Everything the game reaches of the platform, behind one object a backend provides.
#pragma once

#include "platform/canvas.h"
#include "platform/http.h"
#include "platform/kept_sheets.h"
#include "platform/name_field.h"
#include "platform/picture_cache.h"
#include "platform/services.h"
#include "platform/stage.h"
#include "platform/store.h"
#include "platform/websocket.h"

#include <memory>
#include <string>

namespace plat {

class Platform {
  public:
    virtual ~Platform() = default;
    virtual Stage& stage() = 0;
    virtual Scene& scene() = 0;
    // Opens (or creates) the store of that name; nullptr when it cannot be opened.
    virtual std::unique_ptr<KeyValueStore> openStore(const std::string& name) = 0;
    // Folder of the game's assets (fonts, art, name list, settings).
    virtual std::string assetDir() const = 0;
    // The name field over the scene.
    virtual NameField& nameField() = 0;
    // Adverts, alert dialog, analytics, network status, links. The default has none of them.
    virtual Services& services() {
        static Services none;
        return none;
    }
    // Makes the off-screen canvases, clips and text layouts; nullptr when the platform has none.
    virtual CanvasFactory* canvasFactory() { return nullptr; }
    // Where finished pictures are kept between runs; nullptr when they are not (every start
    // draws them all).
    virtual PictureCache* pictureCache() { return nullptr; }
    // Where whole atlas sheets are kept between runs; nullptr when they are not.
    virtual SheetCache* sheetCache() { return nullptr; }
    // Opens WebSockets to a game server; nullptr when the platform has none (online play then
    // keeps to the offline game's look).
    virtual WebSocketConnector* webSockets() { return nullptr; }
    // Makes HTTP GET requests to a game server; nullptr when the platform has none (the menu
    // then shows no stored boards).
    virtual HttpClient* http() { return nullptr; }
};

} // namespace plat
