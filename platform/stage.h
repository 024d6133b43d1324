// The stage (the window or screen) and the GPU scene as the game sees them.
// A backend fills the sizes, calls the registered handlers, and drives frames.
#pragma once

#include "platform/display.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

struct TouchPoint {
    int id = 0;   // stable for the life of one touch
    double x = 0; // stage pixels from the top-left corner of the scene's viewport
    double y = 0;
};

class Stage {
  public:
    virtual ~Stage() = default;

    // Sizes in pixels. The full-screen size is that of the display; the stage that of the window.
    int fullScreenWidth = 0, fullScreenHeight = 0;
    int stageWidth = 0, stageHeight = 0;
    std::string version = "LNX 1,0,0,0"; // the runtime's version string

    // Handlers the game registers; a backend calls them between frames on the game thread.
    std::function<void(const TouchPoint&)> onTouchBegin, onTouchMove, onTouchEnd;
    std::function<void()> onActivate, onDeactivate;
    std::function<void()> onResize;

    virtual double nowMs() = 0;  // wall clock, milliseconds
    virtual double random() = 0; // uniform in [0, 1)
    virtual void setKeepAwake(bool on) { keepAwake = on; }
    bool keepAwake = false;
};

// The GPU scene: a root layer created asynchronously, started and stopped, with a frame event.
class Scene {
  public:
    Scene() : root(std::make_shared<Layer>()) {}

    LayerPtr root;
    std::function<void()> onRootCreated; // called once, on the first loop turn after creation
    std::function<void()> onFrame;       // called once per displayed frame while running
    int viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    int antiAlias = 0; // samples asked for; the renderer uses what the context has
    bool restoresTextures = false;
    // Textures made now and drawn from later (the atlas sheets): the platform hands them to its
    // renderer on the next frame, which may keep their bitmaps in a smaller, exact form until they
    // are first used (see platform/renderer.h), and clears the list.
    std::vector<TexturePtr> texturesToKeep;
    // Textures to send to the GPU a part a frame ahead of their use (Renderer::uploadAhead), each
    // with the version it goes up as: a sheet made now at its version, or a sheet whose bitmap
    // changed in place at its version + 1, shown once it is all there. Only a platform that
    // sets `sendsAhead` takes them (and clears the list as they go up); without it a changed
    // sheet's version goes up at once and it is sent whole at its next draw.
    struct AheadTexture {
        TexturePtr texture;
        uint32_t version = 0;
    };
    std::vector<AheadTexture> texturesAhead;
    bool sendsAhead = false;

    // The game's build after the root's creation, a piece at a time: each call does at least one
    // piece and more while `budgetMs` of the stage's clock lasts, and is true once all is built
    // (the game then clears it). A platform that sets `slicesStart` calls it in tasks of its own,
    // so the page answers in between; elsewhere the game builds itself at once. No frame runs
    // before the build is done.
    std::function<bool(double budgetMs)> onBuildSlice;
    bool slicesStart = false;

    bool running = false;
    bool rootDelivered = false;
    void start() { running = true; }
    void stop() { running = false; }

    // One turn of the host loop: deliver the root once, then a frame if running.
    // Returns true when a frame ran (so the caller should draw).
    bool tick() {
        if (!rootDelivered) {
            rootDelivered = true;
            if (onRootCreated) onRootCreated();
        }
        if (!running || !onFrame) return false;
        onFrame();
        return true;
    }
};

} // namespace plat
