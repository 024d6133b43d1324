// The game controller: all game state as public fields (one state struct per subsystem)
// and the game's behaviour as member functions, each defined in the folder of the
// subsystem that owns it (world/food.cpp defines the food rules, and so on).
#pragma once

#include "input/input.h"
#include "platform/bitmap.h"
#include "render/render.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "world/world.h"

class Vonk;

class MyVonkPutta : public ShellState,
                    public Render,
                    public ScreenState {
public:
    MyVonkPutta(plat::Platform& platform, Vonk* host);
    MyVonkPutta(const MyVonkPutta&) = delete;
    MyVonkPutta& operator=(const MyVonkPutta&) = delete;

    // ---- shell: start-up, frame driver, settings store (shell/) ----
    void rootCreated();
    void onStageActive();
    void onStageDeactivate();
    void oef();
    std::string getSo(const std::string& key) override;
    void setSo(const std::string& key, const std::string& value) override;
    void stepStoreWrite();

    // ---- screens: layout, menu, skin chooser, settings panel (screens/) ----
    // The menu's side of a game's end and of the fades (screens/game_end.cpp)
    void placeMenu(double scale, double alpha, bool hidden) override;
    void showGameEnd(GameEndStep step) override;
    void buildNameField();
    void buildScreens();
    void putNameFieldInOverlay();
    void resize();
    void repositionControls();
    void stepSkinChooserFade();
    void stepSettingsPanelFade();
    void stepSkinPreview();
    void cutTypedName();
    void nick_focus();
    void nick_unfocus();
    void dropNameFocus();
    void showMenuButtons(); // shows and enables the four menu buttons
    void playOnlineClicked();
    void playOfflineClicked();
    void startGameFromMenu(Btn& self);
    void openSkinChooser();
    void stepSkin(int delta);
    void confirmSkin();
    void openSettings();
    void chooseScheme(int32_t mode);
    void closeSettings();

    // ---- screens: the one place where the platform services are called (screens/services_glue.cpp) ----
    void serviceShowInterstitial(bool serviceB);
    void serviceReportView(const char* view);
    bool serviceNetworkUp();
    void serviceShowNetworkDialog();
    void serviceLoadInterstitials();
};
