// The settings store: reads and writes through an in-memory copy, written about a second later.
#include "shell/controller.h"
#include "shell/service_wrappers.h"
#include "shell/vonk.h"

std::string MyVonkPutta::getSo(const std::string& key) {
    if (!sso) return "";
    try {
        return sso->get(key);
    } catch (...) {
        return "";
    }
}

void MyVonkPutta::setSo(const std::string& key, const std::string& value) {
    if (!sso) return;
    try {
        sso->set(key, value);
        if (sso_lsmtm == -1) sso_lsmtm = stg->nowMs();
    } catch (...) {
    }
}

void MyVonkPutta::stepStoreWrite() {
    // The rate prompt's store, when its write failed, is tried again on the same clock.
    if (Vonk::rateGame) Vonk::rateGame->stepWrite(ctm);
    if (sso_lsmtm == -1 || !(ctm - sso_lsmtm > 1000)) return;
    sso_lsmtm = -1;
    if (!sso) return;
    bool written = false;
    try {
        written = sso->flush();
    } catch (...) {
    }
    // A failed write keeps the values in memory and tries again a second later, so a best
    // score is not lost to a passing fault; the game goes on either way.
    if (!written) sso_lsmtm = ctm;
}
