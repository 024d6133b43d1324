// Screens: the layout, the main menu and the end of a game, the skin chooser and the settings
// panel, on top of the drawing.
#pragma once

#include "input/input.h"
#include "net/boards.h"
#include "platform/display.h"
#include "render/render.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScreenState {
    bool built_game = false;              // the scene and its screens are built (set by the start-up)
    std::function<void()> ready = [] {};  // host hook: the menu is ready to be played from
    std::function<void()> showAd = [] {}; // host hook: the fade back to the menu shows an advert

    // ---- Layout (screens/layout.cpp) ----
    // The game's area of the stage, stage pixels: the whole stage, or a band across it where the
    // stage is narrower than the layout needs (bars above and below). The scene's viewport.
    int layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0; // stage pixels
    std::vector<plat::ImagePtr> bgs;                            // floor tiles in bg_layer, column by column
    // Holders of the " SELECT " and " CONTINUE " text buttons, set by the screens that make them
    // (non-owning; the buttons live as long as the controller). Placed by resize when set.
    plat::DisplayObject* skinok_holder = nullptr;     // the skin chooser's " SELECT "
    plat::DisplayObject* settingsok_holder = nullptr; // the settings panel's " CONTINUE "
    // --- menus, skin chooser, settings panel (controls code) ---
    bool ending_skin = false;            // the skin chooser is fading out
    double cska = 0;                     // skin chooser opacity, 0..1
    bool settings_shown = false;         // the settings panel is up (or fading in or out)
    bool hiding_settings = false;        // the settings panel is fading out
    double stgsa = 0;                    // settings panel opacity, 0..1
    plat::QuadBatchPtr final_text_batch; // the end screen's score and best-score lines, in login_layer
    // The end screen of an online game (screens/online_end.cpp): what it adds under the lines
    // above, in a batch of its own that the first online game's end makes (so an offline
    // game's scene is what it always was).
    plat::QuadBatchPtr online_end_batch; // in login_layer, beside final_text_batch
    int32_t online_end_kills = -1;       // the snakes the ended life killed, until its end is shown; -1: none
    std::vector<std::string>
        online_end_victims;        // their names as the server sent them, in the order they died
    int32_t online_end_shown = -1; // the kills the end screen shows; -1: the last end was not online
    std::vector<std::string> online_end_victims_shown; // the names it shows them with
    bool nick_in_overlay = false;                      // the name field sits in the overlay above the scene

    // The stored boards of the game server (screens/boards.cpp): made by the first boards it
    // sends, so with no server the menu's scene is what it always was.
    plat::QuadBatchPtr boards_batch;             // the menu's two boards, in login_layer
    plat::QuadBatchPtr place_batch;              // an online game's place on them, under its score
    net::StoredBoards boards_shown;              // what boards_batch shows
    int64_t place_today = 0, place_all_time = 0; // what place_batch shows (0: none)

    // The buttons: the menu's four, the settings panel's " CONTINUE ", the chooser's previous
    // and next skin and its " SELECT ".
    BtnPtr playbtn, offlinebtn, skinbtn, settingsbtn, settingsokbtn, prevskinbtn, nextskinbtn, skinokbtn;
    // The settings panel's scheme options by row of kSchemes, each touched on its picture
    // (scheme_ii); null for a row with no option.
    std::array<BtnPtr, kSchemeCount> scheme_btns;
};

// The screens layer of the controller.
class Screens : public Render, public ScreenState {
  public:
    // The menu's side of a game's end and of the fades (screens/game_end.cpp)
    // What the world asked to be shown since the last time (WorldState::shows), in its order.
    void showWorld();
    // The menu's fade between the game and the menu: hidden (once the game is fully shown),
    // then placed at a scale and an opacity.
    void placeMenu(double scale, double alpha, bool hidden);
    // A game's end, step by step; the advert's step with whose turn it is.
    void showGameEnd(GameEndStep step, bool serviceB = false);
    // What an online game's end adds (its kills), drawn with the score line; any game's end
    // takes the last online one's away.
    void showOnlineEnd();
    void placeOnlineEnd(); // the kills laid out again beside the place on the boards, or alone
    // The kills' line as it fits in `width` at its size: "Kills: 3 (Bob, Ann, Zed)", the names
    // that do not fit (and those the font cannot draw a letter of) counted as "+2".
    std::string onlineKillsLine(double width) const;
    std::string typedName(); // the name field's text
    // Keeps the name a game was played with for the next start (not the hidden code).
    void rememberName(const std::string& played);
    // The second end-of-game line for a final score; stores a new best.
    std::string bestScoreLine(double score);
    // A game from the menu: the typed name (the hidden code unlocks a skin instead of naming
    // the snake) and the stored skin.
    void startOfflineGame();
    void leaveMenu(); // the name field takes no more taps
    void buildNameField();
    void buildScreens();
    void putNameFieldInOverlay();
    void fitToStage(); // the game's area of the stage, its scale and the scene's viewport
    void resize();
    void relayout(); // the stage changed size after start-up: fit and lay out again
    void repositionControls();
    void stepSkinChooserFade();
    void stepSettingsPanelFade();
    void stepSkinPreview();
    void cutTypedName();
    void nick_focus();
    void nick_unfocus();
    void dropNameFocus();
    void showMenuButtons(); // shows and enables the four menu buttons
    // The menu, its buttons and the name field back over the game, invisible until the fade
    // brings them in (after a game's end, or the chooser closed over a game).
    void bringMenuBack();
    void playOnlineClicked();
    void playOfflineClicked();
    void startGameFromMenu(Btn& self);
    void openSkinChooser();
    void stepSkin(int delta);
    void confirmSkin();
    void openSettings();
    void chooseScheme(ControlScheme scheme);
    void closeSettings();

    // The settings store (screens/ and shell/ read and write it through input/saved_settings.h),
    // answered by the host.
    virtual std::string getSo(const std::string& key) = 0;
    virtual void setSo(const std::string& key, const std::string& value) = 0;
    // The platform services (adverts, analytics, network, dialogs), answered by the host.
    virtual void serviceShowInterstitial(bool serviceB) = 0;
    virtual void serviceReportView(const char* view) = 0;
    virtual bool serviceNetworkUp() = 0;
    virtual void serviceShowNetworkDialog() = 0;
    virtual void serviceLoadInterstitials() = 0;
    // The stored boards (screens/boards.cpp): drawn again only when they changed.
    void showStoredBoards(const net::StoredBoards& b);
    void drawStoredBoards(); // at the screen's width (a resize)
    // An online game's place on today's board and the all-time one (0: unknown); both 0 clears it.
    void showStoredPlace(int64_t today, int64_t allTime);

    // Online play, answered by the host: PLAY ONLINE with a game server configured connects and
    // returns true (the game starts when the server answers); false plays on this device with
    // the online look. Leaving takes an online game's snakes out of the world.
    virtual bool joinOnline() { return false; }
    virtual bool onlineConfigured() { return false; } // a game server is configured
    std::string onlineName(); // the typed name as an online game sends it (the hidden code too)
    int32_t onlineSkin();     // the chosen skin
    virtual void leaveOnline() {}
};
