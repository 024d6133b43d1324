// The one place where the menus and the game end reach the platform services (adverts,
// analytics, network status, the network dialog), through the service wrappers of the host.
// Each call is also reported to `service_log` when set; `service_network`, when set, answers
// the network question in place of the platform.
#include "shell/controller.h"
#include "shell/services.h"
#include "shell/vonk.h"

namespace {

void note(const std::function<void(const std::string&)>& log, const std::string& what) {
    if (log) log(what);
}

} // namespace

void MyVonkPutta::serviceShowInterstitial(bool serviceB) {
    note(service_log, serviceB ? "interstitial B" : "interstitial A");
    if (serviceB) {
        if (Vonk::adServiceB) Vonk::adServiceB->ShowInterstitialAds();
    } else if (Vonk::adServiceA) {
        Vonk::adServiceA->ShowInterstitialAds();
    }
}

void MyVonkPutta::serviceReportView(const char* view) {
    note(service_log, std::string("view ") + view);
    if (Vonk::tracker) Vonk::tracker->reportView(view);
}

bool MyVonkPutta::serviceNetworkUp() {
    note(service_log, "network?");
    if (service_network) return service_network();
    return platform && networkConnected(*platform);
}

void MyVonkPutta::serviceShowNetworkDialog() {
    note(service_log, "network dialog");
    if (Vonk::rateGame) Vonk::rateGame->ShowRate1();
}

void MyVonkPutta::serviceLoadInterstitials() {
    note(service_log, "preload A");
    if (Vonk::adServiceA) Vonk::adServiceA->LoadInterstitialAds();
    note(service_log, "preload B");
    if (Vonk::adServiceB) Vonk::adServiceB->LoadInterstitialAds();
}
