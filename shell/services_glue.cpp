// The one place where the menus and the game end reach the platform services (adverts,
// analytics, network status, the network dialog), through the service wrappers of the host.
#include "shell/controller.h"
#include "shell/service_wrappers.h"
#include "shell/vonk.h"

void MyVonkPutta::serviceShowInterstitial(bool serviceB) {
    if (serviceB) {
        if (Vonk::adServiceB) Vonk::adServiceB->ShowInterstitialAds();
    } else if (Vonk::adServiceA) {
        Vonk::adServiceA->ShowInterstitialAds();
    }
}

void MyVonkPutta::serviceReportView(const char* view) {
    if (Vonk::tracker) Vonk::tracker->reportView(view);
}

bool MyVonkPutta::serviceNetworkUp() {
    return platform && networkConnected(*platform);
}

void MyVonkPutta::serviceShowNetworkDialog() {
    if (Vonk::rateGame) Vonk::rateGame->ShowRate1();
}

void MyVonkPutta::serviceLoadInterstitials() {
    if (Vonk::adServiceA) Vonk::adServiceA->LoadInterstitialAds();
    if (Vonk::adServiceB) Vonk::adServiceB->LoadInterstitialAds();
}
