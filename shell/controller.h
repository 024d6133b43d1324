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
class OnlineGame;
namespace net {
struct Welcome;
}

class MyVonkPutta : public ShellState, public Screens {
  public:
    MyVonkPutta(plat::Platform& platform, Vonk* host);
    ~MyVonkPutta();
    MyVonkPutta(const MyVonkPutta&) = delete;
    MyVonkPutta& operator=(const MyVonkPutta&) = delete;

    // ---- shell: start-up, frame driver, settings store (shell/) ----
    void rootCreated();
    // The build after the root's creation, a piece a call (true once all is built), and as many
    // pieces as `budgetMs` allows (Scene::onBuildSlice).
    bool buildPiece();
    bool buildSlice(double budgetMs);
    int32_t build_step = 0; // the piece of the build under way
    void onStageActive();
    void onStageDeactivate();
    void oef();
    std::string getSo(const std::string& key) override; // the settings store (input/saved_settings.h)
    void setSo(const std::string& key, const std::string& value) override;
    void stepStoreWrite();

    // ---- the one place where the platform services are called (shell/services_glue.cpp) ----
    void serviceShowInterstitial(bool serviceB) override;
    void serviceReportView(const char* view) override;
    bool serviceNetworkUp() override;
    void serviceShowNetworkDialog() override;
    void serviceLoadInterstitials() override;

    // ---- online play (shell/online_glue.cpp, shell/online.cpp) ----
    std::unique_ptr<OnlineGame> online; // the game on a room server, from PLAY ONLINE until the next game
    bool joinOnline() override;
    bool onlineConfigured() override;
    void leaveOnline() override;
    void startOnlineGame(const net::Welcome& w); // the server's WELCOME: the game starts as offline
    void stepOnline();                           // the connection and the online world, each frame
    void restoreOfflineTop();                    // the invented top list back for a game on this device
    std::vector<LeaderEntry> offline_top;        // the invented top list, put aside while a room's is shown
    int32_t offline_me_pos = -1;                 // the player's entry in it
    bool offline_top_aside = false;              // offline_top holds it (the list is made once, at start-up)
    double notice_gone_ms = -1;                  // ctm when the fallback's line over the game goes (-1: none)
    // After a death the room is watched through the menu for kWatchMs once the menu is back, then
    // the backdrop closes over kWatchCloseMs and the game leaves the room: the menu comes to rest.
    static constexpr double kWatchMs = 15000, kWatchCloseMs = 1000;
    double online_menu_back_ms = -1; // when the menu came back over the watched room, -1 not yet
    // The spread of the snapshots' arrivals the last online game measured (snapshots, NaN for
    // none): a death leaves the room, and the next game on the same link starts from it.
    double online_link_spread = kNaN;

    // ---- the stored boards of the game server (shell/boards.cpp) ----
    std::unique_ptr<plat::HttpRequest> boards_request; // the GET under way, if any
    bool boards_asking_place = false;                  // it asks for an online game's place
    double boards_next_ms = 0;                         // wall clock of the next fetch, ms
    double boards_refresh_ms = 60000;                  // between fetches while the menu shows, ms
    std::string boards_place_name;                     // the name whose place the end screen waits for
    int boards_place_tries = 0;                        // asks left for that place
    bool boards_death_seen = false;                    // the online game's death was taken
    bool boards_place_shown = false;                   // place_batch holds a place
    void stepBoards(); // each frame: a fetch now and then, its answer drawn when it changed
};
