#include "shell/vonk.h"

#include "net/server_address.h"

std::unique_ptr<RateGame> Vonk::rateGame;
std::unique_ptr<Tracker> Vonk::tracker;
std::unique_ptr<AdServiceA> Vonk::adServiceA;
std::unique_ptr<AdServiceB> Vonk::adServiceB;
bool& Vonk::DummyMultiplayer = RenderState::DummyMultiplayer;
std::string Vonk::onlineServer;

Vonk::Vonk(plat::Platform& platform) : platform_(platform) {}

Vonk::~Vonk() {
    // The services live on the platform, which may go before the next host is made.
    rateGame.reset();
    tracker.reset();
    adServiceA.reset();
    adServiceB.reset();
}

void Vonk::firstFrame() {
    plat::Services& services = platform_.services();
    const ServiceSettings settings = ServiceSettings::load(platform_.assetDir(), services.dataDir());
    // 1. Advert services: B, then A.
    adServiceB = std::make_unique<AdServiceB>(services.advertNetwork(), settings);
    adServiceB->adsInit();
    adServiceA = std::make_unique<AdServiceA>(services.advertMediation(), settings);
    adServiceA->init();
    // 2. The rate prompt, shown now if due (it may appear over the loading screen).
    rateGame = std::make_unique<RateGame>(platform_, settings);
    rateGame->Init();
    rateGame->ShowRate();
    // 3. Analytics, only with a tracking id.
    tracker.reset();
    const std::string trackingId = settings.valid ? settings.get("analytics.tracking_id") : "";
    if (!trackingId.empty() && services.analytics().supported()) {
        if (auto t = services.analytics().tracker(trackingId)) {
            tracker = std::make_unique<Tracker>(std::move(t));
            tracker->reportView("MenuPage");
        }
    }
    // The game server, when the program was given none.
    if (onlineServer.empty() && settings.valid) onlineServer = net::serverUrl(settings.get("online.server"));
    // 4. The controller.
    main = std::make_unique<MyVonkPutta>(platform_, this);
    // 5-6. The loading screen goes when the controller is ready.
    main->ready = [this] { loadscreen = oybox = vdbox = false; };
}
