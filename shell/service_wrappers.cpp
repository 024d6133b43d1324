/*
 * Reads a strict key=value settings file and feeds it to two advert wrappers and a prompt that
 * asks the player to rate the game. Settings that fail one check come back empty and not valid;
 * the advert wrappers then hold a null backend and make no backend calls, and the prompt gets no
 * application id and stays off. RateGame keeps its launch count, first-launch date and answer in a
 * store. Its Init decides whether the prompt is due, so it has to run before ShowRate, while
 * stepWrite repeats a flush that failed.
 */
#include "shell/service_wrappers.h"

#include "base/num.h"
#include "input/saved_settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The reader takes one byte more than this, so that parse can tell a file at the limit (65536
// bytes, accepted) from a longer one (65537 read, rejected).
constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Taking off '\r' lets files with CRLF line ends parse like the others.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// No dot is allowed, so the joined "section.key" splits in one way only. The cast matters: isalnum
// is undefined for negative char values.
bool isName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Reads a settings file of at most kMaxSettingsBytes + 1 bytes. A pipe is never waited on and
// nothing but a plain file is read; `followLink` false: a link is not followed either. False
// when missing (`why` empty) or refused (`why` says why).
bool readSmallFile(const std::string& path, bool followLink, std::string* out, std::string* why) {
    why->clear();
    // O_NONBLOCK keeps the open of a pipe without a writer from hanging. O_NOFOLLOW covers only
    // the last part of the path and makes a link there fail with ELOOP.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            *why = "not a regular file";
        else if (err != ENOENT && err != ENOTDIR)
            *why = std::strerror(err);
        return false;
    }
    // The check is made on the open descriptor, not on the path, so the file checked is the file
    // read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return false;
    }
    out->assign(kMaxSettingsBytes + 1, '\0');
    size_t got = 0;
    // One read may return less than asked, so it goes on until end of file or a full buffer; a
    // signal's interruption is no failure.
    while (got < out->size()) {
        const ssize_t n = ::read(fd, &(*out)[got], out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    out->resize(got);
    return true;
}

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01: y = 1969, era 4,
    // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates towards zero; subtracting 399 first makes it round down for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The range check comes before the cast, as converting NaN or a value too large for time_t is
// undefined. floor puts -1 ms in second -1, not in second 0.
bool localDate(double ms, int* day, int* month, int* year) {
    if (!std::isfinite(ms) || std::fabs(ms) > 1e15) return false;
    std::time_t t = std::time_t(std::floor(ms / 1000));
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return false;
    *day = tm.tm_mday;
    *month = tm.tm_mon + 1;
    *year = tm.tm_year + 1900;
    return true;
}

// Each of these must be present and not empty for the settings to be valid; further keys are
// accepted.
const char* const kRequired[] = {"advert_a.app_key", "advert_b.banner_unit", "advert_b.interstitial_unit",
                                 "analytics.tracking_id", "store.app_id"};

} // namespace

// ---- settings ----

std::string ServiceSettings::get(const std::string& key) const {
    // A missing key and an empty value look the same to the caller.
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// All or nothing: one bad line returns `bad`, without the keys already read, and `valid` is set
// only after the last check.
ServiceSettings ServiceSettings::parse(const std::string& text) {
    ServiceSettings bad, s;
    if (text.size() > kMaxSettingsBytes) return bad;
    std::string section;
    // A byte-order mark, as some editors write at the start, is no part of the first line.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line without a newline counts too; pos then passes the end and stops the loop.
        if (eol == std::string::npos) eol = text.size();
        std::string line = trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        // This runs after the trim, so a '\r' at the line's end has gone, but one inside the line
        // rejects the file.
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return bad;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A lone "[" fails here, and "[]" fails the name check below because its name is
            // empty.
            if (line.back() != ']') return bad;
            section = trim(line.substr(1, line.size() - 2));
            if (!isName(section)) return bad;
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them: "a=b=c" gives key a,
        // value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) return bad;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (!isName(key)) return bad;
        // emplace does not overwrite, so a key given twice rejects the file, also when its section
        // is opened a second time.
        if (!s.values.emplace(section + "." + key, value).second) return bad;
    }
    for (const char* k : kRequired)
        if (s.get(k).empty()) return bad;
    // The mediation key is eight hexadecimal characters.
    const std::string key = s.get("advert_a.app_key");
    if (key.size() != 8) return bad;
    for (char c : key)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return bad;
    s.valid = true;
    return s;
}

ServiceSettings ServiceSettings::load(const std::string& assetDir, const std::string& dataDir) {
    std::string text, why;
    // A file in the player's data folder replaces the shipped one, whole. Like every file there
    // it is read only when it is a plain file of the folder's own; anything else in its place (a
    // folder, a pipe, a link) is passed over with one line saying so.
    if (!dataDir.empty()) {
        const std::string own = dataDir + "/" + kFileName;
        // Once the player's file could be read its result stands, valid or not; the shipped file
        // is no fallback for one that does not parse.
        if (readSmallFile(own, false, &text, &why)) return parse(text);
        if (!why.empty()) std::fprintf(stderr, "quorlsnake: ignoring %s: %s\n", own.c_str(), why.c_str());
    }
    if (readSmallFile(assetDir + "/" + kFileName, true, &text, &why)) return parse(text);
    return ServiceSettings();
}

// ---- advert service A ----

AdServiceA::AdServiceA(plat::AdvertService& backend, const ServiceSettings& settings)
    : backend_(settings.valid ? &backend : nullptr) {
    appKey = settings.get("advert_a.app_key");
}

void AdServiceA::init() {
    if (!backend_) return;
    // The game acts on none of the service's events.
    backend_->setEventHandler([](const std::string&) {});
    backend_->initInterstitial(appKey, userId);
    backend_->initRewardedVideo(appKey, userId);
    backend_->watchNetworkState();
    backend_->validateIntegration();
    (void)backend_->advertiserId();
}

void AdServiceA::LoadInterstitialAds() {
    if (backend_) backend_->loadInterstitial({});
}

void AdServiceA::ShowInterstitialAds() {
    if (backend_) backend_->showInterstitial(""); // the default placement
}

// ---- advert service B ----

AdServiceB::AdServiceB(plat::AdvertService& backend, const ServiceSettings& settings)
    : backend_(settings.valid ? &backend : nullptr) {
    bannerUnitId = settings.get("advert_b.banner_unit");
    interstitialUnitId = settings.get("advert_b.interstitial_unit");
}

// Support is asked for only here. extraParam is reset even without a backend, and
// LoadInterstitialAds passes it on.
void AdServiceB::adsInit() {
    if (backend_ && backend_->supported()) {
        backend_->setUnitIds(bannerUnitId, interstitialUnitId);
        backend_->setEventHandler([](const std::string&) {});
        backend_->setTraceLogging(true);
    }
    extraParam = plat::AdParams();
}

void AdServiceB::LoadInterstitialAds() {
    if (backend_) backend_->loadInterstitial(extraParam);
}

void AdServiceB::ShowInterstitialAds() {
    if (backend_ && backend_->interstitialReady()) backend_->showInterstitial("");
}

// ---- rate prompt ----

RateGame::RateGame(plat::Platform& platform, const ServiceSettings& settings)
    : platform_(platform), self_(std::make_shared<RateGame*>(this)) {
    APP_PNAME = settings.valid ? settings.get("store.app_id") : "";
}

// Counts local calendar days, not spans of 24 hours: 23:50 to 00:10 the next day is 1. The result
// is negative if the clock was set back, 0 if today's date can't be had, and is clamped before the
// narrowing cast.
int32_t RateGame::getNumberOfDay(int day, int month, int year) {
    int d = 0, m = 0, y = 0;
    if (!localDate(platform_.services().calendarNowMs(), &d, &m, &y)) return 0;
    int64_t n = daysFromCivil(y, m, d) - daysFromCivil(year, month, day);
    if (n > 1000000) n = 1000000;
    if (n < -1000000) n = -1000000;
    return int32_t(n);
}

// Each call counts as one launch, so it belongs once in a run. An exception while reading or
// writing the store leaves the prompt off.
void RateGame::Init() {
    // Without an application id there is nothing to rate: the prompt stays off.
    if (APP_PNAME.empty()) return;
    try {
        RateData = platform_.openStore(saved::kRateStore);
    } catch (...) {
        RateData = nullptr;
    }
    if (!RateData) return;
    try {
        const double now = platform_.services().calendarNowMs();
        double first = now;
        if (!RateData->has(saved::kRateFirstLaunch)) {
            RateData->set(saved::kRateFirstLaunch, canonicalNumberText(std::floor(now)));
            RateData->set(saved::kRateRated, saved::rateFlagText(false));
            RateData->set(saved::kRateLaunches, "1");
            RateData->set(saved::kRateFirstTime, saved::rateFlagText(false));
            unsaved_ = !RateData->flush();
        } else {
            GameRated = saved::rateFlag(RateData->get(saved::kRateRated));
            FirstTimeRate = saved::rateFlag(RateData->get(saved::kRateFirstTime));
            const auto counted = saved::rateLaunches(RateData->get(saved::kRateLaunches));
            // The stored count is of earlier launches: 4 becomes 5 with this one. An unreadable
            // count starts again at 1.
            launchCount = counted ? *counted + 1 : 1;
            RateData->set(saved::kRateLaunches, std::to_string(launchCount));
            if (const auto stored = saved::rateFirstLaunch(RateData->get(saved::kRateFirstLaunch))) {
                first = *stored;
            } else {
                // An unreadable first-launch date starts the day count again from today.
                RateData->set(saved::kRateFirstLaunch, canonicalNumberText(std::floor(now)));
            }
            // The count must reach the device, or every run would see the same launch.
            unsaved_ = !RateData->flush();
        }
        int d = 0, m = 0, y = 0;
        DaysCount = localDate(first, &d, &m, &y) ? getNumberOfDay(d, m, y) : 0;
        // Both limits must be met; on a first launch DaysCount is 0, since the first date is
        // today.
        ReadyToRate = launchCount >= LAUNCHES_UNTIL_PROMPT && DaysCount >= DAYS_UNTIL_PROMPT;
    } catch (...) {
        ReadyToRate = false;
    }
}

void RateGame::ShowRate() {
    if (GameRated || !ReadyToRate) return;
    // The answer can come after this object is gone. The callback therefore holds a weak pointer
    // to self_, and does nothing once that has expired.
    std::weak_ptr<RateGame*> self = self_;
    platform_.services().alertDialog().show("Did you enjoy our game? We really appreciate if you rate us",
                                            "Rate Us!", {"Rate", "Ask Later"}, [self](int index) {
                                                if (auto p = self.lock()) (*p)->onRateAnswer(index);
                                            });
}

// The index follows the order of the button labels in ShowRate; any other value changes nothing.
// The link is opened first, so if that throws the game is not marked as rated.
void RateGame::onRateAnswer(int index) {
    try {
        if (index == 0) {
            platform_.services().openLink(storeLink());
            GameRated = true;
            if (RateData) {
                RateData->set(saved::kRateRated, saved::rateFlagText(true));
                unsaved_ = !RateData->flush();
            }
        } else if (index == 1) {
            // Asking later restarts the launch count but keeps the first-launch date, so the days
            // already passed still count.
            launchCount = 1;
            if (RateData) {
                RateData->set(saved::kRateLaunches, "1");
                unsaved_ = !RateData->flush();
            }
        }
    } catch (...) {
    }
}

void RateGame::stepWrite(double nowMs) {
    if (!unsaved_ || !RateData) return;
    // The negated comparison also catches a NaN lastTryMs_, where the first call only starts the
    // wait. With that call at 5000, 6000 still waits and 6001 flushes.
    if (!(nowMs - lastTryMs_ > 1000)) {
        if (std::isnan(lastTryMs_)) lastTryMs_ = nowMs;
        return;
    }
    lastTryMs_ = nowMs;
    // If flush throws, unsaved_ stays true and another try follows after the same wait.
    try {
        unsaved_ = !RateData->flush();
    } catch (...) {
    }
}

// Despite its name this is a network-problem notice; it neither reads nor changes the rating
// state.
void RateGame::ShowRate1() {
    platform_.services().alertDialog().show("Check your connection and try again ! ", "Network Problem !",
                                            {"OK"}, [](int) {});
}
