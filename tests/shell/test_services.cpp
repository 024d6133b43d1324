// The service wrappers on the recording services: start-up order, the rate prompt over
// several launches, the interstitial turns, the play-online check and the service settings.
#include "platform/file_store.h"
#include "support/game_fixture.h"
#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Milliseconds in a day, kept as a double because it is added to and scaled against calendar times
// that are doubles too.
const double kDay = 24 * 60 * 60 * 1000.0;
// The base time of the calendar tests. Starting at noon means steps of a minute or two stay on the
// same UTC day, while adding whole kDay steps lands at noon again.
const double kNoon = 1798804800000.0; // 2027-01-01 12:00 UTC

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Counts exact matches of the whole entry, so "view MenuPage" would not match a longer line that
// contains it. The cast to size_t lets callers compare with unsigned literals such as 3u.
size_t count(const std::vector<std::string>& log, const std::string& entry) {
    return size_t(std::count(log.begin(), log.end(), entry));
}

TEST(Services, FirstFrameStartsTheServicesInOrder) {
    GameHarness g;
    g.start();
    const auto& log = g.platform.servicesImpl.log;
    // The whole log is compared as one vector, so a missing, extra or swapped call fails the test.
    // A new start-up call has to be added here at its place in the order.
    const std::vector<std::string> want = {
        "B.supported",
        "B.setUnitIds quorlsnake-banner-01 quorlsnake-interstitial-01",
        "B.setEventHandler",
        "B.setTraceLogging on",
        "A.setEventHandler",
        "A.initInterstitial 5e1c0a27 USER_UNIQUE_ID",
        "A.initRewardedVideo 5e1c0a27 USER_UNIQUE_ID",
        "A.watchNetworkState",
        "A.validateIntegration",
        "A.advertiserId",
        "tracker QS-TRACK-0001",
        "view MenuPage",
    };
    EXPECT_EQ(log, want);
    ASSERT_NE(Vonk::tracker, nullptr);
    ASSERT_NE(Vonk::rateGame, nullptr);
    EXPECT_EQ(Vonk::rateGame->storeLink(), "market://details?id=com.quorlsnake.game");
    EXPECT_TRUE(g.platform.devices.count("RateGame")) << "the rate store was written at the first launch";
}

// The unsupported answer has to be set before start(), since support is asked during start-up.
// After that single question no unit ids, event handler or trace setting may follow, yet a later
// load request is still passed on. Entries from network.calls() come without the "B." prefix seen
// in the shared log.
TEST(Services, UnsupportedNetworkBGetsNoIdsButStillLoads) {
    GameHarness g;
    g.platform.servicesImpl.network.deviceSupported = false;
    g.start();
    const auto b = g.platform.servicesImpl.network.calls();
    EXPECT_EQ(b, std::vector<std::string>{"supported"});
    Vonk::adServiceB->LoadInterstitialAds();
    EXPECT_EQ(g.platform.servicesImpl.network.calls().back(), "loadInterstitial");
    EXPECT_TRUE(g.platform.servicesImpl.network.lastExtra.empty());
}

// Launches of the game, each a fresh process on the same device.
struct Device {
    // What persists between launches: store name, then key, then text value. It is copied into
    // each new harness and copied back after the run, so everything else of a launch is lost with
    // its GameHarness.
    std::map<std::string, std::map<std::string, std::string>> stores;
    struct Launch {
        int32_t launchCount;
        int32_t daysCount;
        bool prompted;
        std::vector<plat::RecordingDialog::Shown> shown;
        std::vector<std::string> links;
    };
    // One launch at calendar time `ms`; `answer` is what the player presses in a dialog.
    Launch launch(double ms, int answer = -1) {
        // The stores, the clock and the scripted answer are all set before start(), because the
        // rate bookkeeping runs and may open its dialog during the first frame. With the default
        // answer of -1 nothing is scripted, so a dialog that opens gets no reply.
        GameHarness g;
        g.platform.devices = stores;
        g.platform.servicesImpl.calendarMs = ms;
        if (answer >= 0) g.platform.servicesImpl.dialog.script.push_back(answer);
        g.start();
        g.frames(2); // the answer arrives on a later loop turn
        Launch l{Vonk::rateGame->launchCount, Vonk::rateGame->DaysCount, false,
                 g.platform.servicesImpl.dialog.shown, g.platform.servicesImpl.openedLinks};
        // Dialogs are recognised by title, so another dialog shown in the same launch does not
        // count as a rate prompt.
        for (const auto& d : l.shown) l.prompted |= d.title == "Rate Us!";
        // Copied only after the extra frames, so changes made by the dialog's answer are included
        // in what the next launch finds.
        stores = g.platform.devices;
        return l;
    }
};

// Memory and store differ after the first launch: launchCount is 0 in memory but "1" is stored.
// The second launch therefore reads 1 and counts 2, and the third counts 3 and prompts, with two
// days passed.
TEST(RatePrompt, ThirdLaunchAfterADayPrompts) {
    Device dev;
    auto l1 = dev.launch(kNoon);
    EXPECT_EQ(l1.launchCount, 0) << "the first launch keeps 0 in memory";
    EXPECT_FALSE(l1.prompted);
    EXPECT_EQ(dev.stores["RateGame"]["launchCount"], "1");
    EXPECT_EQ(dev.stores["RateGame"]["GameRated"], "false");
    EXPECT_EQ(dev.stores["RateGame"]["Firstime"], "false");
    auto l2 = dev.launch(kNoon + kDay);
    EXPECT_EQ(l2.launchCount, 2);
    EXPECT_EQ(l2.daysCount, 1);
    EXPECT_FALSE(l2.prompted);
    auto l3 = dev.launch(kNoon + 2 * kDay);
    EXPECT_EQ(l3.launchCount, 3);
    EXPECT_EQ(l3.daysCount, 2);
    ASSERT_TRUE(l3.prompted);
    const auto& d = l3.shown.at(0);
    EXPECT_EQ(d.message, "Did you enjoy our game? We really appreciate if you rate us");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Rate", "Ask Later"}));
}

// The prompt needs both enough launches and a later day. The third launch comes two minutes after
// the first, so its count is 3 but its day count is 0. The fourth comes a day later and meets both
// conditions.
TEST(RatePrompt, DayGateHoldsUntilTheNextCalendarDay) {
    Device dev;
    dev.launch(kNoon);
    dev.launch(kNoon + 60000);
    auto l3 = dev.launch(kNoon + 120000);
    EXPECT_EQ(l3.launchCount, 3);
    EXPECT_EQ(l3.daysCount, 0);
    EXPECT_FALSE(l3.prompted) << "three launches on the first day are not enough";
    auto l4 = dev.launch(kNoon + kDay);
    EXPECT_EQ(l4.daysCount, 1);
    EXPECT_TRUE(l4.prompted);
    // A clock set back before the first launch does not prompt.
    auto back = dev.launch(kNoon - 3 * kDay);
    // The stored first date is kNoon, so a launch three days before it gives a negative day count.
    // The launch count is already past three here, which leaves the day gate as the thing holding
    // the prompt back.
    EXPECT_LT(back.daysCount, 0);
    EXPECT_FALSE(back.prompted);
}

// The day count runs over the end of February, in a common and in a leap year.
TEST(RatePrompt, DaysAreCountedAcrossFebruary) {
    struct Case {
        double first, later; // days after 2027-01-01
        int32_t days;
    } cases[] = {
        {57, 60, 3},   // 2027-02-27 to 2027-03-02
        {423, 425, 2}, // 2028-02-28 to 2028-03-01, over the 29th
        {30, 59, 29},  // 2027-01-31 to 2027-03-01
    };
    // Each case uses a new Device, so its first launch sets the starting date. For 423 to 425 the
    // result is 2 because 2028-02-29 lies between the dates; a calculation that ignored the leap
    // day would give 1.
    for (const Case& k : cases) {
        Device dev;
        dev.launch(kNoon + k.first * kDay);
        EXPECT_EQ(dev.launch(kNoon + k.later * kDay).daysCount, k.days) << k.first << " to " << k.later;
    }
}

// The first launch's record cannot be written (a folder with a file in it stands in its file's
// place); once it can, it reaches the device a second or so later, without another launch.
TEST(RatePrompt, ARecordThatCouldNotBeWrittenIsWrittenOnceItCan) {
    TempDir dir;
    // The folder takes the very path the RateGame store uses, so the record cannot be saved as a
    // file there. The file put inside matters: an empty folder could be cleared by a plain remove,
    // a filled one cannot.
    std::filesystem::create_directory(dir.path + "/RateGame.store");
    std::ofstream(dir.path + "/RateGame.store/kept") << "x";
    GameHarness g;
    g.platform.storeDir = dir.path;
    g.start();
    g.frames(100);
    // The failed writes must leave the obstacle alone. Without this check, a store that deleted
    // the folder to make room would pass unnoticed.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/RateGame.store"));
    std::filesystem::remove_all(dir.path + "/RateGame.store");
    g.frames(100);
    // Opening the store anew from the folder reads what is really on disk, not values the running
    // game still holds in memory.
    auto s = plat::openFileStore(dir.path, "RateGame");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get("launchCount"), "1");
    EXPECT_TRUE(s->has("date"));
}

// Ask Later puts the stored count back to "1", the same value a first launch leaves. The next
// launch counts 2 and stays quiet, the one after counts 3 and prompts again. The day gate has been
// open since the second day, so only the launch count delays it.
TEST(RatePrompt, AskLaterStartsTheCountAgain) {
    Device dev;
    dev.launch(kNoon);
    dev.launch(kNoon + kDay);
    auto l3 = dev.launch(kNoon + 2 * kDay, /*Ask Later*/ 1);
    ASSERT_TRUE(l3.prompted);
    EXPECT_TRUE(l3.links.empty());
    EXPECT_EQ(dev.stores["RateGame"]["launchCount"], "1") << "written to the device";
    auto l4 = dev.launch(kNoon + 3 * kDay);
    EXPECT_EQ(l4.launchCount, 2);
    EXPECT_FALSE(l4.prompted);
    auto l5 = dev.launch(kNoon + 4 * kDay);
    EXPECT_EQ(l5.launchCount, 3);
    EXPECT_TRUE(l5.prompted);
}

TEST(RatePrompt, RateOpensTheStoreAndEndsThePromptForGood) {
    Device dev;
    dev.launch(kNoon);
    dev.launch(kNoon + kDay);
    auto l3 = dev.launch(kNoon + 2 * kDay, /*Rate*/ 0);
    ASSERT_TRUE(l3.prompted);
    EXPECT_EQ(l3.links, std::vector<std::string>{"market://details?id=com.quorlsnake.game"});
    EXPECT_EQ(dev.stores["RateGame"]["GameRated"], "true");
    // Launches on days 3 to 7 would satisfy both the launch and the day condition, so it is the
    // stored GameRated value that keeps them quiet.
    for (int i = 3; i < 8; ++i) EXPECT_FALSE(dev.launch(kNoon + i * kDay).prompted) << i;
    // Any other answer (a closed dialog) changes nothing.
    Device other;
    other.launch(kNoon);
    other.launch(kNoon + kDay);
    // Answer 7 matches neither button. The count stays at 3 instead of going back to 1, so the
    // very next launch prompts again.
    other.launch(kNoon + 2 * kDay, 7);
    EXPECT_EQ(other.stores["RateGame"]["launchCount"], "3");
    EXPECT_EQ(other.stores["RateGame"]["GameRated"], "false");
    EXPECT_TRUE(other.launch(kNoon + 3 * kDay).prompted);
}

TEST(RatePrompt, DamagedRateStoreDoesNotStopTheGame) {
    Device dev;
    // Each value is wrong in its own way: a date that is no number, a count with a trailing
    // letter, and a flag in the wrong case. "2x" must not be read as 2, or this launch would count
    // 3; it is taken as 0 and counted up to 1.
    dev.stores["RateGame"] = {{"date", "yesterday"}, {"launchCount", "2x"}, {"GameRated", "TRUE"}};
    auto l = dev.launch(kNoon);
    EXPECT_EQ(l.launchCount, 1) << "an unreadable count starts again";
    EXPECT_FALSE(l.prompted);
    EXPECT_EQ(dev.stores["RateGame"]["date"], canonicalNumberText(kNoon))
        << "the unreadable date is replaced";
    // Because the damaged date was replaced by kNoon, days run from there: this launch counts 2,
    // and the next counts 3 on day 2 and prompts. "TRUE" in capitals does not suppress it.
    dev.launch(kNoon + kDay);
    EXPECT_TRUE(dev.launch(kNoon + 2 * kDay).prompted) << "GameRated is only \"true\"";
}

// A tap at the centre of a button, in stage pixels, through the stage's touch handlers.
void tapButton(plat::HeadlessStage& stage, MyVonkPutta& c, const BtnPtr& b) {
    // rootBounds reports in game units, while the touch handlers take stage pixels, hence the
    // division by force_game_scale. With edges at 100 and 200 and a scale of 2, the tap goes to x
    // = 75. A failed ASSERT leaves only this helper, and the calling test goes on without a tap.
    Rect r;
    ASSERT_TRUE(c.rootBounds(b->ii.get(), r));
    const double x = (r.left + r.right) / 2 / c.force_game_scale,
                 y = (r.top + r.bottom) / 2 / c.force_game_scale;
    // Begin and end carry the same touch id and position, so they form one tap without any
    // movement.
    stage.touchBegin(5, x, y);
    stage.touchEnd(5, x, y);
}

// From a tap on a menu button, through the menu, the game end and the host's wrappers, down to
// the recording services: what a player's taps and game overs really ask of the platform.
struct MenuTaps {
    GameHarness g;
    MyVonkPutta* c = nullptr;
    // Refers into g, so it must stay declared after g: members are initialised in declaration
    // order.
    plat::RecordingServices& sv = g.platform.servicesImpl;

    explicit MenuTaps(bool networkUp) {
        // The network state is set before the game starts. The log is cleared last, so tests see
        // only what their own taps cause and not the start-up calls.
        sv.networkIsUp = networkUp;
        c = &g.start();
        g.frames(10); // touches count from the 8th frame on
        sv.log.clear();
    }
    void tap(const BtnPtr& b) { tapButton(g.stage(), *c, b); }
    // The game ends as a death ends it, then the menu fades back in.
    void gameOver() {
        // The loop stops as soon as dead_mtm is back at -1, or after 600 frames so that a menu
        // that never returns fails the test instead of hanging it. As in tapButton, a failed
        // ASSERT ends only this helper.
        ASSERT_TRUE(c->playing && c->snake);
        g.frames(30);
        c->snake->dead = true;
        c->endSinglePlayer();
        c->showWorld();
        for (int n = 0; c->dead_mtm != -1 && n < 600; ++n) g.frames(1);
        ASSERT_EQ(c->dead_mtm, -1) << "the menu came back";
    }
};

TEST(MenuTaps, OfflineOnlineTapShowsTheNetworkDialogAndPlainPlayReportsItsView) {
    MenuTaps m(false);
    // The answer is queued before the tap because the dialog opens during it. The dialog text is
    // compared character by character, including the trailing space.
    m.sv.dialog.script.push_back(0);
    m.tap(m.c->playbtn);
    EXPECT_FALSE(m.c->playing) << "no game without the network";
    EXPECT_EQ(m.sv.log, (std::vector<std::string>{"networkUp", "dialog Network Problem !"}))
        << "no view, no preload";
    ASSERT_EQ(m.sv.dialog.shown.size(), 1u);
    EXPECT_EQ(m.sv.dialog.shown[0].title, "Network Problem !");
    EXPECT_EQ(m.sv.dialog.shown[0].message, "Check your connection and try again ! ");
    EXPECT_EQ(m.sv.dialog.shown[0].buttons, std::vector<std::string>{"OK"});
    m.g.frames(2); // the answer arrives and is ignored
    EXPECT_TRUE(m.sv.openedLinks.empty());
    EXPECT_FALSE(m.c->playing);

    // Cleared so the second tap is judged alone. No "networkUp" entry may appear: plain play
    // starts while the network is still down.
    m.sv.log.clear();
    m.tap(m.c->offlinebtn);
    EXPECT_TRUE(m.c->playing);
    EXPECT_FALSE(Vonk::DummyMultiplayer);
    EXPECT_EQ(m.sv.log, (std::vector<std::string>{"A.loadInterstitial", "B.loadInterstitial",
                                                  "view SinglePlayer Game"}));
}

TEST(MenuTaps, OnlineTapWithTheNetworkPreloadsAndPlainPlayStillReportsItsView) {
    MenuTaps m(true);
    m.tap(m.c->playbtn);
    EXPECT_TRUE(m.c->playing);
    EXPECT_TRUE(Vonk::DummyMultiplayer);
    // The order differs between the two buttons: online play reports its view before the two
    // preloads, plain play after them.
    EXPECT_EQ(m.sv.log, (std::vector<std::string>{"networkUp", "view MultiPlayer Game", "A.loadInterstitial",
                                                  "B.loadInterstitial"}));
    EXPECT_TRUE(m.sv.dialog.shown.empty());
    m.gameOver();
    m.sv.log.clear();
    m.tap(m.c->offlinebtn);
    EXPECT_TRUE(m.c->playing);
    EXPECT_FALSE(Vonk::DummyMultiplayer);
    EXPECT_EQ(m.sv.log, (std::vector<std::string>{"A.loadInterstitial", "B.loadInterstitial",
                                                  "view SinglePlayer Game"}))
        << "the plain play button asks nothing of the network";
}

// Interstitials alternate per game over: A, B, A for the first three. Plain play is used
// throughout, so the network being down does not matter. The log is never cleared between the
// games, and the later counts are totals over all five.
TEST(MenuTaps, ThreeGameOversShowInterstitialsFromABAndA) {
    MenuTaps m(false);
    std::vector<std::string> shown;
    for (int game = 0; game < 3; ++game) {
        m.tap(m.c->offlinebtn);
        m.gameOver();
    }
    for (const auto& e : m.sv.log)
        if (e.find("showInterstitial") != std::string::npos) shown.push_back(e);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"A.showInterstitial", "B.showInterstitial", "A.showInterstitial"}));
    EXPECT_EQ(count(m.sv.log, "view Game Win/Over"), 3u);
    EXPECT_EQ(count(m.sv.log, "A.loadInterstitial"), 3u) << "one preload per play tap";
    // B shows only what it has ready.
    m.sv.network.ready = false;
    m.tap(m.c->offlinebtn);
    m.gameOver();
    m.tap(m.c->offlinebtn);
    m.gameOver();
    EXPECT_EQ(count(m.sv.log, "B.showInterstitial"), 1u);
    EXPECT_EQ(count(m.sv.log, "A.showInterstitial"), 3u) << "A's turn came after B's empty one";
    EXPECT_EQ(count(m.sv.log, "B.interstitialReady"), 2u) << "asked at each of its turns";
}

// Every service is off and the game plays.
void expectAllOff(GameHarness& g) {
    // Support must be denied and no call may get through, even when a wrapper is called directly
    // after start-up. The wrappers themselves still exist, so game code can call them without
    // checking for null.
    const auto& sv = g.platform.servicesImpl;
    EXPECT_TRUE(sv.calls("A.").empty());
    EXPECT_TRUE(sv.calls("B.").empty());
    EXPECT_TRUE(sv.calls("tracker").empty());
    EXPECT_EQ(Vonk::tracker, nullptr);
    EXPECT_FALSE(Vonk::adServiceA->supported());
    EXPECT_FALSE(Vonk::adServiceB->supported());
    Vonk::adServiceA->ShowInterstitialAds();
    Vonk::adServiceB->LoadInterstitialAds();
    EXPECT_TRUE(sv.calls("A.").empty());
    EXPECT_FALSE(g.platform.devices.count("RateGame")) << "no rate bookkeeping without an application id";
    EXPECT_TRUE(g.c->built_game);
    g.frames(30);
    EXPECT_GT(g.c->fr, 0);
    tapButton(g.stage(), *g.c, g.c->offlinebtn);
    EXPECT_TRUE(g.c->playing) << "a game starts without any service";
    g.frames(30);
    // Checked after a menu tap and some play, so it also covers view reports and network
    // questions, which the "A." and "B." filters above do not see. The front() in the message is
    // evaluated only when the check fails, when the log has an entry.
    EXPECT_TRUE(sv.log.empty()) << sv.log.front();
}

// The override holds a well-formed app key before the garbage, yet nothing of it is used. A plain
// file that is found but cannot be parsed does not fall back to the shipped settings. The folder
// is declared before the harness, so it outlives the game.
TEST(ServiceSettingsFile, DamagedOverrideTurnsEveryServiceOff) {
    TempDir data;
    writeFile(data.path + "/services.ini", std::string("[advert_a]\napp_key = 5e1c0a27\n\x01\x02garbage"));
    GameHarness g;
    g.platform.servicesImpl.dataDirPath = data.path;
    g.start();
    expectAllOff(g);
}

// Points the game at an asset folder chosen by the test. GameHarness brings its own platform, so
// the test using this class builds the Vonk host and drives its frames by hand.
class NoSettingsPlatform : public plat::HeadlessPlatform {
  public:
    std::string dir;
    std::string assetDir() const override { return dir; }
};

TEST(ServiceSettingsFile, MissingFileTurnsEveryServiceOff) {
    TempDir assets;
    // Copies every regular asset file except services.ini, so the game can still build and the
    // missing settings are the one difference.
    for (const auto& e : std::filesystem::directory_iterator(QS_BUILD_ASSET_DIR))
        if (e.is_regular_file() && e.path().filename() != "services.ini")
            std::filesystem::copy_file(e.path(), assets.path + "/" + e.path().filename().string());
    NoSettingsPlatform p;
    p.dir = assets.path;
    Vonk host(p);
    host.firstFrame();
    p.sceneImpl.tick();
    EXPECT_EQ(Vonk::tracker, nullptr);
    EXPECT_FALSE(Vonk::adServiceA->supported());
    EXPECT_TRUE(p.servicesImpl.calls("A.").empty());
    EXPECT_TRUE(p.servicesImpl.calls("B.").empty());
    EXPECT_FALSE(p.devices.count("RateGame"));
    EXPECT_TRUE(host.main->built_game);
    for (int i = 0; i < 30; ++i) p.frame(16);
    EXPECT_GT(host.main->fr, 0);
    tapButton(p.stageImpl, *host.main, host.main->offlinebtn);
    EXPECT_TRUE(host.main->playing) << "a game starts without any service";
    EXPECT_TRUE(p.servicesImpl.log.empty());
}

// Each value differs from the shipped one, so finding it in the log or in the store link proves
// that it came from the data folder.
TEST(ServiceSettingsFile, OverrideReplacesTheShippedFile) {
    TempDir data;
    writeFile(data.path + "/services.ini",
              "[advert_a]\napp_key=ABCDEF01\n[advert_b]\nbanner_unit=b1\n"
              "interstitial_unit=i1\n[analytics]\ntracking_id=T-9\n[store]\napp_id=x.y\n");
    GameHarness g;
    g.platform.servicesImpl.dataDirPath = data.path;
    g.start();
    EXPECT_EQ(count(g.platform.servicesImpl.log, "tracker T-9"), 1u);
    EXPECT_EQ(count(g.platform.servicesImpl.log, "A.initInterstitial ABCDEF01 USER_UNIQUE_ID"), 1u);
    EXPECT_EQ(Vonk::rateGame->storeLink(), "market://details?id=x.y");
}

// Anything but a plain file of the data folder's own under the name is passed over with one line
// on stderr, and the shipped settings are used; a plain file is read, byte-order mark or not.
TEST(ServiceSettingsFile, OnlyAPlainFileInTheDataFolderIsRead) {
    const std::string own = "[advert_a]\napp_key=ABCDEF01\n[advert_b]\nbanner_unit=b1\ninterstitial_unit=i1\n"
                            "[analytics]\ntracking_id=T-9\n[store]\napp_id=x.y\n";
    const std::string shippedId = "QS-TRACK-0001";
    struct Case {
        const char* what;
        // Creates the case's entry at path; elsewhere is a second folder outside the data folder,
        // for link targets.
        std::function<void(const std::string& path, const std::string& elsewhere)> make;
        std::string trackingId;
        // Whether loading must leave its one line on stderr. A missing file is normal and stays
        // silent.
        bool saysSo;
    };
    // The pipe and the /dev/zero link also guard against hanging: opening a pipe for reading waits
    // for a writer, and /dev/zero has no end. The link to a good file would yield "T-9" if it were
    // followed, so getting the shipped id shows that it was not.
    const Case cases[] = {
        {"a folder", [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
         shippedId, true},
        {"a pipe", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); }, shippedId,
         true},
        {"a dangling link",
         [](const std::string& p, const std::string& e) { std::filesystem::create_symlink(e + "/gone", p); },
         shippedId, true},
        {"a link to /dev/zero",
         [](const std::string& p, const std::string&) { std::filesystem::create_symlink("/dev/zero", p); },
         shippedId, true},
        {"a link to a good file elsewhere",
         [&](const std::string& p, const std::string& e) {
             writeFile(e + "/good.ini", own);
             std::filesystem::create_symlink(e + "/good.ini", p);
         },
         shippedId, true},
        {"no file", [](const std::string&, const std::string&) {}, shippedId, false},
        {"a plain file", [&](const std::string& p, const std::string&) { writeFile(p, own); }, "T-9", false},
        {"a plain file with a byte-order mark",
         [&](const std::string& p, const std::string&) { writeFile(p, "\xEF\xBB\xBF" + own); }, "T-9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data, elsewhere;
        c.make(data.path + "/services.ini", elsewhere.path);
        // Captured around the load alone, so output from preparing the case is not counted.
        testing::internal::CaptureStderr();
        const ServiceSettings s = ServiceSettings::load(QS_BUILD_ASSET_DIR, data.path);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.get("analytics.tracking_id"), c.trackingId);
        if (c.saysSo) {
            // Exactly one newline means exactly one message, and it has to name the path that was
            // passed over.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find(data.path + "/services.ini"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

TEST(ServiceSettingsFile, ParserRefusesDamagedText) {
    // A valid text that also exercises both comment signs, spaces around keys and values, a
    // carriage return and a blank line. Several bad cases are cut from it by searching for its
    // section and key names, so changing those names changes the cases.
    const std::string good =
        "# comment\n; other\n[advert_a]\n  app_key = 5e1c0a27  \r\n[advert_b]\nbanner_unit = b\n"
        "interstitial_unit = i\n\n[analytics]\ntracking_id = t\n[store]\napp_id = a.b\n";
    EXPECT_TRUE(ServiceSettings::parse(good).valid);
    EXPECT_EQ(ServiceSettings::parse(good).get("advert_a.app_key"), "5e1c0a27");
    const struct {
        const char* what;
        // A std::string and not a C string, because the binary case contains zero bytes. That case
        // passes its length of 10 explicitly, and its literal is split after \x7f because the E
        // that follows would otherwise be read as another hex digit.
        std::string text;
    } bad[] = {
        {"empty", ""},
        {"key before any section", "app_key = 5e1c0a27\n" + good},
        {"line without =", good + "[store]\nnonsense\n"},
        {"key twice", good + "[store]\napp_id = c\n"},
        {"a required key missing", good.substr(0, good.find("[store]"))},
        {"a required key empty", good.substr(0, good.find("app_id")) + "app_id =\n"},
        {"short app key", "[advert_a]\napp_key = 5e1c\n" + good.substr(good.find("[advert_b]"))},
        {"app key not hex", "[advert_a]\napp_key = 5e1c0a2z\n" + good.substr(good.find("[advert_b]"))},
        {"binary", std::string("\x7f"
                               "ELF\x02\x01\x01\0\0\0",
                               10) +
                       good},
        {"bad section", "[adv ert]\n" + good},
        {"unclosed section", "[store\n" + good},
        {"huge", good + std::string(70000, '#')},
    };
    // Most texts keep the rest of the good settings, so the refusal comes from the one flaw named
    // in what. The huge one only adds a long line of comment signs, which leaves its size as the
    // reason.
    for (const auto& k : bad) EXPECT_FALSE(ServiceSettings::parse(k.text).valid) << k.what;
}

} // namespace
