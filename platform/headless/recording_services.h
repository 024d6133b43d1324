// Recording services for tests: every call is logged in order (one shared log), dialog answers
// are scripted or given by hand and arrive at the next poll(), the network state is settable.
#pragma once

#include "platform/services.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

class RecordingAdvert : public AdvertService {
  public:
    RecordingAdvert(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    bool deviceSupported = true; // what supported() answers
    bool ready = true;           // what interstitialReady() answers
    AdEventHandler handler;
    AdParams lastExtra;

    bool supported() override { return rec("supported"), deviceSupported; }
    void setEventHandler(AdEventHandler h) override { rec("setEventHandler"), handler = std::move(h); }
    void initInterstitial(const std::string& key, const std::string& user) override {
        rec("initInterstitial " + key + " " + user);
    }
    void initRewardedVideo(const std::string& key, const std::string& user) override {
        rec("initRewardedVideo " + key + " " + user);
    }
    void watchNetworkState() override { rec("watchNetworkState"); }
    void validateIntegration() override { rec("validateIntegration"); }
    std::string advertiserId() override { return rec("advertiserId"), "test-advertiser"; }
    void setUnitIds(const std::string& banner, const std::string& inter) override {
        rec("setUnitIds " + banner + " " + inter);
    }
    void setTraceLogging(bool on) override { rec(on ? "setTraceLogging on" : "setTraceLogging off"); }
    void loadInterstitial(const AdParams& extra) override { rec("loadInterstitial"), lastExtra = extra; }
    bool interstitialReady() override { return rec("interstitialReady"), ready; }
    void showInterstitial(const std::string& placement) override { rec("showInterstitial" + placement); }

    // Calls of this service only, without the name prefix.
    std::vector<std::string> calls() const;

  private:
    void rec(const std::string& what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    std::vector<std::string>* log_;
};

class RecordingDialog : public AlertDialog {
  public:
    explicit RecordingDialog(std::vector<std::string>* log) : log_(log) {}
    struct Shown {
        std::string message, title;
        std::vector<std::string> buttons;
    };
    bool isAvailable = true;
    std::vector<Shown> shown;
    std::deque<int> script; // each dialog shown takes the front answer, delivered at the next poll

    bool available() override { return isAvailable; }
    bool show(const std::string& message, const std::string& title, const std::vector<std::string>& buttons,
              std::function<void(int)> onAnswer) override;
    // Answers the oldest open dialog (delivered at the next poll).
    void answer(int index);
    size_t open() const { return open_.size(); }
    void poll();

  private:
    struct Open {
        std::function<void(int)> onAnswer;
        bool answered = false;
        int index = -1;
    };
    std::vector<std::string>* log_;
    std::deque<Open> open_;
};

class RecordingAnalytics : public Analytics {
  public:
    explicit RecordingAnalytics(std::vector<std::string>* log) : log_(log) {}
    bool isSupported = true;
    std::vector<std::pair<std::string, std::string>> views; // tracking id, view name

    bool supported() override { return isSupported; }
    std::unique_ptr<AnalyticsTracker> tracker(const std::string& trackingId) override;

  private:
    std::vector<std::string>* log_;
};

class RecordingServices : public Services {
  public:
    std::vector<std::string> log; // every call of every service, in order
    RecordingAdvert mediation{"A", &log};
    RecordingAdvert network{"B", &log};
    RecordingDialog dialog{&log};
    RecordingAnalytics analyticsImpl{&log};
    bool networkIsUp = true;
    std::function<bool()> networkAnswer; // when set, answers the network question instead
    std::vector<std::string> openedLinks;
    std::string dataDirPath;             // "" = no data folder
    double calendarMs = 1798761600000.0; // 2027-01-01 00:00 UTC; tests move it

    AdvertService& advertMediation() override { return mediation; }
    AdvertService& advertNetwork() override { return network; }
    AlertDialog& alertDialog() override { return dialog; }
    Analytics& analytics() override { return analyticsImpl; }
    bool networkUp() override {
        log.push_back("networkUp");
        return networkAnswer ? networkAnswer() : networkIsUp;
    }
    bool openLink(const std::string& url) override {
        log.push_back("openLink " + url);
        openedLinks.push_back(url);
        return true;
    }
    void poll() override { dialog.poll(); }
    std::string dataDir() override { return dataDirPath; }
    double calendarNowMs() override { return calendarMs; }

    // Entries of the log that start with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) const;
};

} // namespace plat
