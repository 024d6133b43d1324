// Wrappers of the platform services: the two interstitial advert services, the rate prompt,
// the analytics tracker, and the service settings they are configured with.
#pragma once

#include "platform/platform.h"
#include "platform/services.h"
#include "platform/store.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

// The service settings: `services.ini` of the assets, or, when the player's data folder has a
// file of that name, that file instead. Lines are `key = value` under `[section]` headers,
// read as "section.key"; '#' and ';' start comment lines; a byte-order mark at the start is
// skipped. A missing, damaged or incomplete file gives `valid` false, and then every service
// stays off. The data folder's file is read only when it is a plain file there (not a link, a
// pipe or a folder); anything else of that name is passed over with one line on stderr.
struct ServiceSettings {
    bool valid = false;                        // read whole, with every required key
    std::map<std::string, std::string> values; // by "section.key"

    std::string get(const std::string& key) const;
    static ServiceSettings parse(const std::string& text);
    static ServiceSettings load(const std::string& assetDir, const std::string& dataDir);
    static constexpr const char* kFileName = "services.ini";
};

// Advert service A, over an advert mediation service.
class AdServiceA {
  public:
    AdServiceA(plat::AdvertService& backend, const ServiceSettings& settings);
    void init();
    void LoadInterstitialAds();
    void ShowInterstitialAds();
    bool supported() const { return backend_ != nullptr; }

    std::string appKey;                    // the mediation account's key, eight hexadecimal characters
    std::string userId = "USER_UNIQUE_ID"; // the user id the service is started with

  private:
    plat::AdvertService* backend_; // null when the settings are missing
};

// Advert service B, over a single advert network.
class AdServiceB {
  public:
    AdServiceB(plat::AdvertService& backend, const ServiceSettings& settings);
    void adsInit();
    void LoadInterstitialAds();
    void ShowInterstitialAds();
    bool supported() const { return backend_ != nullptr; }

    std::string bannerUnitId, interstitialUnitId; // the network's unit ids
    plat::AdParams extraParam;                    // made once by adsInit, passed with every request

  private:
    plat::AdvertService* backend_; // null when the settings are missing
};

// The rate-the-game prompt with its own store "RateGame", and the network dialog.
class RateGame {
  public:
    RateGame(plat::Platform& platform, const ServiceSettings& settings);

    std::unique_ptr<plat::KeyValueStore> RateData; // the "RateGame" store; null without an app id or a store
    std::string APP_PNAME;                         // the store's application id ("" = no prompt)
    int32_t DAYS_UNTIL_PROMPT = 1;                 // calendar days from the first launch before the prompt
    int32_t LAUNCHES_UNTIL_PROMPT = 3;             // launches before the prompt
    int32_t DaysCount = 0;                         // calendar days since the first launch
    int32_t launchCount = 0;                       // this launch's number (0 at the very first)
    bool ReadyToRate = false;                      // enough launches and days for the prompt
    bool GameRated = false;                        // the player took the rate link: never asked again
    bool FirstTimeRate = false;                    // the store's "Firstime" flag, as read

    void Init();
    void ShowRate();
    void ShowRate1();
    // A write of the store that failed (a full or read-only disk) is tried again a second
    // later, every second until it gets through; the frame step calls this with its clock.
    void stepWrite(double nowMs);
    // Whole calendar days (local time) from the given date to today; negative when the date
    // lies ahead.
    int32_t getNumberOfDay(int day, int month, int year);
    std::string storeLink() const { return "market://details?id=" + APP_PNAME; }

  private:
    void onRateAnswer(int index);
    plat::Platform& platform_; // for the store, the dialog and the calendar
    bool unsaved_ = false;     // the store holds changes the device has not
    double lastTryMs_ = std::numeric_limits<double>::quiet_NaN(); // frame clock of the last write tried, ms
    std::shared_ptr<RateGame*> self_; // dialog answers reach this object only while it lives
};

// The analytics tracker of the screen views.
class Tracker {
  public:
    explicit Tracker(std::unique_ptr<plat::AnalyticsTracker> t) : t_(std::move(t)) {}
    void reportView(const std::string& name) {
        if (t_) t_->reportView(name);
    }

  private:
    std::unique_ptr<plat::AnalyticsTracker> t_; // the platform's tracker; null: views go nowhere
};

// Whether the device has a network connection (the play-online button asks at each tap).
inline bool networkConnected(plat::Platform& p) {
    return p.services().networkUp();
}
