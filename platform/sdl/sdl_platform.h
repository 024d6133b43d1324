// The desktop platform: an SDL2 window with an OpenGL ES 2 context, SDL touch and mouse input,
// the GLES 2 renderer, a monotonic clock and a seeded random source.
//
// Input: every finger of a real touch screen is a touch with its own id (1 and up); the left
// mouse button is one more finger with id 0. SDL's synthesized events (mouse from touch and touch
// from mouse) are switched off, so nothing arrives twice. The right mouse button, the space bar and
// a pad's triggers and south button report through `onBoostKey`; the other keys and pad buttons
// through `onGameKey`, a pad's left stick through `onStick`. Pads come and go while the game runs
// (SDL's game controller interface). A tap on the name field focuses it instead of touching the
// scene (see sdl_name_field.h).
#pragma once

#include "base/random.h"
#include "platform/frame_change.h"
#include "platform/game_keys.h"
#include "platform/gl/gl_renderer.h"
#include "platform/platform.h"
#include "platform/sdl/frame_pacer.h"
#include "platform/sdl/sdl_name_field.h"
#include "platform/touch_ids.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

struct SDL_Window;
union SDL_Event;

namespace plat {

struct SdlOptions {
    int windowWidth = 854, windowHeight = 480; // window size in screen coordinates
    bool fullscreen = false;                   // desktop-sized borderless full screen
    bool hasSeed = false;                      // seed the random source with `seed`, else from the time
    uint64_t seed = 0;
    std::string dataDir;  // where stores live; empty: SDL_GetPrefPath("QuorlSnake", "QuorlSnake")
    std::string assetDir; // empty: found next to the program, else the build tree's
    int samples = 4;      // multisampling asked for; fewer (down to none) when unavailable
    bool vsync = true;    // let the swap wait for the display where it can
    // Sleep between frames to the display's rate (see frame_pacer.h). Tests that script the
    // game's clock and pace their own turns switch it off.
    bool paceFrames = true;
    bool demo = false; // attract mode asked for on the command line: its screen views are marked
    std::string title = "QuorlSnake";
    // The window's class on X11 and its app id on Wayland: the menu entry's id, so that a dock
    // that groups windows by class finds the entry (and its icon) for the window.
    std::string appId = "com.quorlsnake.game";
    std::string dialogHelper; // program for alert dialogs when zenity and kdialog are missing
    std::string
        serverCaFile; // authorities a wss:// game server's certificate must chain to ("" the system's)
    // The device's services, made once the data folder is known (its path is passed); unset: the
    // desktop's (makeDesktopServices).
    std::function<std::unique_ptr<Services>(const std::string& dataDir)> services;
};

// The dialog helper's side (the program started with kAlertDialogFlag): shows a message box for
// the arguments after the flag (TITLE MESSAGE BUTTON...), the system's or, where that cannot show
// (an X server without its core fonts), a window of its own, and returns the exit code, the index
// of the button pressed, or 255 when there is no answer (closed, or no display to show it on).
int runAlertDialogHelper(int argc, const char* const* argv);

class SdlStage : public Stage {
  public:
    double nowMs() override;
    double random() override { return rng.next(); }
    void setKeepAwake(bool on) override; // switches the screensaver off while on

    Random rng{1};
    double clockOriginMs = 0; // steady-clock reading at start-up, minus 1000 so the clock starts at 1000
    // Tests and tools that script frames set the clock themselves: when set, nowMs reads it.
    std::optional<double> fixedClockMs;
};

class SdlPlatform : public Platform {
  public:
    enum class Failure { None, NoDisplay, Video, Window, Context, Renderer };

    // Starts SDL video, opens the window and the GL context and makes the renderer. nullptr on
    // failure, with what went wrong in `failure` and `error`. `NoDisplay` means no display was found
    // and SDL_VIDEODRIVER was not set (run with SDL_VIDEODRIVER=offscreen to draw without one).
    static std::unique_ptr<SdlPlatform> create(const SdlOptions& options, Failure* failure = nullptr,
                                               std::string* error = nullptr);
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // plat::Platform
    Stage& stage() override { return stage_; }
    Scene& scene() override { return scene_; }
    std::unique_ptr<KeyValueStore> openStore(const std::string& name) override;
    std::string assetDir() const override { return assetDir_; }
    NameField& nameField() override { return nameField_; }
    Services& services() override { return *services_; }
    CanvasFactory* canvasFactory() override;
    PictureCache* pictureCache() override;     // in the data folder's "cache"
    WebSocketConnector* webSockets() override; // Beast's client, made on first use
    // Sockets from elsewhere instead (a test's own room server); nullptr goes back to Beast's.
    void useWebSockets(WebSocketConnector* other) { otherSockets_ = other; }
    HttpClient* http() override; // Beast's requests, made on first use

    // One turn of the main loop, in pieces: events, then the game's frame, then the picture.
    bool pollEvents();                     // dispatches all pending events; false once quit was asked for
    void handleEvent(const SDL_Event& ev); // one event, as pollEvents would
    // scene.tick() and, if a frame ran and its picture is not the one last drawn (see
    // frame_change.h) or the window lost its picture, render; true when it drew.
    bool runFrame();
    void renderScene();                                  // draws the scene's root now, changed or not
    const LayerPtr& drawnTree() const { return frame_; } // what renderScene draws (after its first call)
    void present();                                      // swaps buffers (waits for vsync where there is one)
    // Waits for the frame's turn (see frame_pacer.h), then pollEvents + runFrame + present (a
    // frame that drew nothing is not swapped). When paused it waits for events instead and draws
    // the last picture again where the window needs it (uncovered, resized). False once quit.
    bool loopOnce();
    int64_t framesRun() const { return framesRun_; }     // frames the game ran
    int64_t framesDrawn() const { return framesDrawn_; } // of those, the frames runFrame drew

    bool captureRgba(std::vector<uint8_t>& rgba, int& width, int& height); // the drawable, rows from the top
    bool writePng(const std::string& path,
                  std::string* why = nullptr); // draws the scene, writes it as PNG (opaque)

    // Drops the GL context and makes a new one, as when the GPU context is lost; every texture
    // comes back from its bitmap. False when no new context could be made.
    bool recreateContext();
    int contextLosses() const { return contextLosses_; } // lost contexts found by runFrame

    GlRenderer& renderer() { return *renderer_; }
    SDL_Window* window() const { return window_; }
    const std::string& dataDir() const { return dataDir_; }
    // Why the saves cannot be kept in the data folder ("" when they can); the game plays on,
    // reading what is saved there and writing nothing.
    const std::string& dataDirProblem() const { return dataDirProblem_; }
    int samples() const { return samples_; }     // multisampling the context got
    bool vsync() const { return vsync_; }        // the swap waits for the display
    int refreshHz() const { return refreshHz_; } // the display's refresh rate, 0 when unknown
    const FramePacer& pacer() const { return pacer_; }
    bool active() const { return active_; }
    bool quitRequested() const { return quit_; }
    int drawableWidth() const { return stage_.stageWidth; }
    int drawableHeight() const { return stage_.stageHeight; }

    bool demo = false; // --demo: the autopilot steers (read by the game); saves are read, never written
    // Right mouse button, space bar or a pad's trigger or south button held (true) or all let go.
    // A held boost is let go (false) before the stage's onDeactivate when the window loses focus.
    // Each change is reported once.
    std::function<void(bool)> onBoostKey;
    // Turn keys (arrows, A, D, a pad's d-pad), Enter and a pad's start, Escape and a pad's east
    // button: down and up, without key repeats. Held keys are let go before onDeactivate.
    std::function<void(GameKey, bool)> onGameKey;
    // The left stick of the pad moved last, axes in [-1, 1], y downwards; (0, 0) when that pad is
    // pulled out or the window loses the focus.
    std::function<void(double, double)> onStick;
    int padsOpen() const { return int(pads_.size()); } // game controllers in use
    SdlNameField& sdlNameField() { return nameField_; }

  private:
    explicit SdlPlatform(const SdlOptions& o);
    bool openWindow(Failure* failure, std::string* error);
    void updateSizes();
    void updatePacing(); // the display's rate to the swap interval and the pacer's frame time
    void paceFrame();    // sleeps until the next frame may start
    void prepareFrame(); // the tree to draw: the scene's root and the name field above it
    void setActive(bool on);
    void reportBoost(); // calls onBoostKey when the held state differs from the one last reported
    void touchFromFinger(const SDL_Event& ev);
    // A key or pad button (`source`: a key code, or padSource) went down or up for a game key.
    void gameKey(GameKey k, bool down, int source);
    static int padSource(int pad, int button) { return -(pad * 64 + button + 1); }
    void padEvent(const SDL_Event& ev);
    void openPad(int deviceIndex);
    double mouseToStageX(int x) const;
    double mouseToStageY(int y) const;

    SdlOptions options_;
    SdlStage stage_;
    Scene scene_;
    SdlNameField nameField_;
    LayerPtr frame_; // what is drawn: the scene's root, then the name field above it
    std::unique_ptr<Services> services_;
    std::unique_ptr<CanvasFactory> canvas_;
    std::unique_ptr<PictureCache> pictures_;
    std::unique_ptr<WebSocketConnector> sockets_;
    WebSocketConnector* otherSockets_ = nullptr; // non-owning
    std::unique_ptr<HttpClient> http_;
    std::string dataDir_, assetDir_, dataDirProblem_;
    bool saving_ = false; // the data folder takes the saves
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr; // SDL_GLContext
    std::unique_ptr<GlRenderer> renderer_;
    int samples_ = 0;
    int contextLosses_ = 0;
    bool vsync_ = false;
    int refreshHz_ = 0;
    FramePacer pacer_;
    double displayFrameMs_ = 1000.0 / kUnknownRefreshHz; // refreshes a frame keeps to, ms
    FrameChange shown_;                                  // what the last drawn frame showed
    int64_t framesRun_ = 0, framesDrawn_ = 0;
    bool frameRan_ = false;     // the last runFrame ran a frame of the game
    bool redrawWanted_ = false; // the window lost its picture (uncovered, resized)
    bool trimPending_ = true;   // the start-up's freed memory is still to go back to the system
    bool active_ = true;
    bool quit_ = false;
    bool sdlStarted_ = false;
    bool mouseDown_ = false;
    bool boostKey_ = false, boostMouse_ = false;
    struct Pad {
        void* controller = nullptr; // SDL_GameController
        bool south = false, trigger = false;
    };
    std::map<int, Pad> pads_;            // by joystick instance id
    int stickPad_ = -1;                  // the pad whose stick was reported last
    std::map<int, GameKey> heldSources_; // keys and pad buttons down, and the game key of each
    bool boostPad_ = false;              // some pad holds its boost
    bool boostReported_ = false;
    TouchIds<std::pair<int64_t, int64_t>> touchIds_; // of the fingers by (touch device, finger)
};

// The game's data (art, fonts, name list, services.ini): share/quorlsnake beside the installed
// program, else assets/ beside the program in the build tree, else the build tree's.
std::string findAssetDir();

// Where the store of that name lives, or nullptr when stores are unavailable. The one place that
// opens stores on the desktop.
std::unique_ptr<KeyValueStore> openDesktopStore(const std::string& dataDir, const std::string& name);

} // namespace plat
