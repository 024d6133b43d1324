// The host: starts the platform services and creates the controller on its first frame.
#pragma once

#include "platform/platform.h"
#include "shell/controller.h"
#include "shell/service_wrappers.h"

#include <memory>

class Vonk {
  public:
    explicit Vonk(plat::Platform& platform);
    ~Vonk();

    // Class-level fields other parts reach by the class name. They are made by firstFrame
    // (always, also when the service settings are missing: the wrappers then do nothing) and
    // dropped with the host.
    //   Vonk::adServiceA->ShowInterstitialAds();   Vonk::adServiceB->LoadInterstitialAds();
    //   if (Vonk::tracker) Vonk::tracker->reportView("Game Win/Over");
    //   if (!networkConnected(*platform)) Vonk::rateGame->ShowRate1();
    static std::unique_ptr<RateGame> rateGame;     // the rate prompt and the network dialog
    static std::unique_ptr<Tracker> tracker;       // null when analytics is not supported
    static std::unique_ptr<AdServiceA> adServiceA; // interstitials of the mediation service
    static std::unique_ptr<AdServiceB> adServiceB; // interstitials of the single network
    static bool& DummyMultiplayer;                 // the drawing's RenderState::DummyMultiplayer
    // The WebSocket address PLAY ONLINE plays at ("" = none: it keeps to the offline game's
    // look). Set by the program before the first frame (--server, the page's ?server=); when it
    // is not, firstFrame takes the service settings' [online] server.
    static std::string onlineServer;

    std::unique_ptr<MyVonkPutta> main; // the controller, made by firstFrame
    bool loadscreen = true, oybox = true,
         vdbox = true; // the loading screen's parts, shown until the controller is ready

    // Services (advert B, advert A, rate prompt, analytics with "MenuPage"), then the controller.
    void firstFrame();

  private:
    plat::Platform& platform_; // the platform the game runs on
};
