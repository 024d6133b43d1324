// Fuzzes the reader of the service settings file. Whatever the bytes, parse() returns; a file
// it accepts holds every required key, a well-formed advert key and only "section.key" names,
// and reading the accepted values written out again gives the same settings. The services are
// then made from them as at start-up, and must not mind.
#include "fuzz_support.h"
#include "shell/service_wrappers.h"

#include <cctype>
#include <string>

namespace {

bool isName(const std::string& s) {
    if (s.empty()) return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ServiceSettings s = ServiceSettings::parse(text);
    if (!s.valid) return 0;
    for (const char* k : {"advert_a.app_key", "advert_b.banner_unit", "advert_b.interstitial_unit",
                          "analytics.tracking_id", "store.app_id"})
        if (s.get(k).empty()) fuzz::fail(std::string("accepted without ") + k);
    if (s.get("advert_a.app_key").size() != 8) fuzz::fail("accepted an advert key that is not 8 characters");
    // Written out again section by section, the values read back the same.
    std::string out;
    for (const auto& kv : s.values) {
        const size_t dot = kv.first.find('.');
        if (dot == std::string::npos || !isName(kv.first.substr(0, dot)) || !isName(kv.first.substr(dot + 1)))
            fuzz::fail("accepted a key that is not section.key: " + kv.first);
        for (unsigned char ch : kv.second)
            if ((ch < 0x20 && ch != '\t') || ch == 0x7F) fuzz::fail("accepted a value with a control byte");
        out += "[" + kv.first.substr(0, dot) + "]\n" + kv.first.substr(dot + 1) + " = " + kv.second + "\n";
    }
    const ServiceSettings again = ServiceSettings::parse(out);
    if (!again.valid || again.values != s.values) fuzz::fail("accepted settings do not read back the same");
    // The services take them as start-up does.
    plat::HeadlessPlatform platform;
    AdServiceA a(platform.services().advertMediation(), s);
    a.init();
    a.LoadInterstitialAds();
    AdServiceB b(platform.services().advertNetwork(), s);
    b.adsInit();
    b.LoadInterstitialAds();
    b.ShowInterstitialAds();
    RateGame rate(platform, s);
    rate.Init();
    rate.ShowRate();
    if (rate.storeLink() != "market://details?id=" + s.get("store.app_id")) fuzz::fail("store link wrong");
    return 0;
}
