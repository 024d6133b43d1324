// The device's services around the game: adverts, an alert dialog, analytics, the network
// status and opening a link. Every service may be missing on a platform; the defaults here
// report it unavailable and do nothing, and the game plays on.
//
// Nothing here blocks. Answers and events arrive later, on the game thread, from poll(),
// which the host loop calls once per turn.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {

using AdParams = std::map<std::string, std::string>;
using AdEventHandler = std::function<void(const std::string& event)>;

// An interstitial advert service: a mediation service (keyed by an application key and a
// user id) or a single network (keyed by unit ids). A backend implements what its kind has.
class AdvertService {
  public:
    virtual ~AdvertService() = default;
    // Whether the service can serve adverts on this device at all.
    virtual bool supported() { return false; }
    // Events (named, e.g. "interstitialReady") go to this handler from poll().
    virtual void setEventHandler(AdEventHandler) {}
    // Mediation kind.
    virtual void initInterstitial(const std::string& /*appKey*/, const std::string& /*userId*/) {}
    virtual void initRewardedVideo(const std::string& /*appKey*/, const std::string& /*userId*/) {}
    virtual void watchNetworkState() {}
    virtual void validateIntegration() {}
    virtual std::string advertiserId() { return ""; }
    // Network kind.
    virtual void setUnitIds(const std::string& /*banner*/, const std::string& /*interstitial*/) {}
    virtual void setTraceLogging(bool) {}
    // Both kinds.
    virtual void loadInterstitial(const AdParams& /*extra*/) {}
    virtual bool interstitialReady() { return false; }
    virtual void showInterstitial(const std::string& /*placement, "" = default*/) {}
};

// A native alert: a message, a title and button labels. The index of the pressed button
// (0 = first label) is handed to `onAnswer` later, from poll(). show() returns false when no
// dialog could be shown; then no answer ever comes.
class AlertDialog {
  public:
    virtual ~AlertDialog() = default;
    virtual bool available() { return false; }
    virtual bool show(const std::string& /*message*/, const std::string& /*title*/,
                      const std::vector<std::string>& /*buttons*/, std::function<void(int)> /*onAnswer*/) {
        return false;
    }
};

class AnalyticsTracker {
  public:
    virtual ~AnalyticsTracker() = default;
    virtual void reportView(const std::string& name) = 0;
};

class Analytics {
  public:
    virtual ~Analytics() = default;
    virtual bool supported() { return false; }
    // A tracker for a tracking id; nullptr when analytics is not supported.
    virtual std::unique_ptr<AnalyticsTracker> tracker(const std::string& /*trackingId*/) { return nullptr; }
};

class Services {
  public:
    virtual ~Services() = default;
    virtual AdvertService& advertMediation() { return noAdverts_; }
    virtual AdvertService& advertNetwork() { return noAdverts_; }
    virtual AlertDialog& alertDialog() { return noDialog_; }
    virtual Analytics& analytics() { return noAnalytics_; }
    // Whether the device has a network connection now.
    virtual bool networkUp() { return false; }
    // Loads the program again (the web page, once: a page that comes back as it was is not
    // reloaded again); false where a program cannot reload itself.
    virtual bool reload() { return false; }
    // Asks the system to open a link; false when it could not even be handed over.
    virtual bool openLink(const std::string& /*url*/) { return false; }
    // Delivers what arrived since the last call (dialog answers, advert events).
    virtual void poll() {}
    // The folder of the player's own files (settings overrides, logs); "" when there is none.
    virtual std::string dataDir() { return ""; }
    // The calendar time, ms since 1970 UTC (the frame clock need not be a calendar).
    virtual double calendarNowMs() {
        using namespace std::chrono;
        return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

  private:
    AdvertService noAdverts_;
    AlertDialog noDialog_;
    Analytics noAnalytics_;
};

} // namespace plat
