#include "shell/vonk.h"

std::unique_ptr<RateGame> Vonk::rateGame;
std::unique_ptr<Tracker> Vonk::tracker;
std::unique_ptr<AdServiceA> Vonk::adServiceA;
std::unique_ptr<AdServiceB> Vonk::adServiceB;
bool Vonk::DummyMultiplayer = false;

Vonk::Vonk(plat::Platform& platform) : platform_(platform) {}

Vonk::~Vonk() = default;

void Vonk::firstFrame() {
    // 1-3. Advert services, rate prompt, analytics: see the services.
    // 4. The controller.
    main = std::make_unique<MyVonkPutta>(platform_, this);
    // 5-6. The loading screen goes when the controller is ready.
    main->ready = [this] { loadscreen = oybox = vdbox = false; };
}
