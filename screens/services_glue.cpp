// The one place where the menus and the game end reach the platform services (adverts,
// analytics, network status, the network dialog). Until the service wrappers are connected
// here, each call is reported to `service_log` (when set) and otherwise does nothing; the
// network counts as down unless `service_network` answers.
#include "shell/controller.h"

namespace {

void note(const std::function<void(const std::string&)>& log, const std::string& what) {
    if (log) log(what);
}

} // namespace

void MyVonkPutta::serviceShowInterstitial(bool serviceB) {
    note(service_log, serviceB ? "interstitial B" : "interstitial A");
}

void MyVonkPutta::serviceReportView(const char* view) { note(service_log, std::string("view ") + view); }

bool MyVonkPutta::serviceNetworkUp() {
    note(service_log, "network?");
    return service_network ? service_network() : false;
}

void MyVonkPutta::serviceShowNetworkDialog() { note(service_log, "network dialog"); }

void MyVonkPutta::serviceLoadInterstitials() {
    note(service_log, "preload A");
    note(service_log, "preload B");
}
