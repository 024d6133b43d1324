// Hostile files in the player's data folder: the settings store, the rate prompt's store and
// the service settings empty, truncated, binary, enormous, with keys twice or unknown keys, with
// numbers that are not in their canonical form. The game starts on its defaults every time,
// plays a game to its end, and the next write puts a good store in place of the bad one.
#include "platform/file_store.h"
#include "shell/service_wrappers.h"
#include "support/game_checks.h"
#include "support/game_fixture.h"
#include "support/signed_store.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct DataDir {
    fs::path path;
    DataDir() {
        char tmpl[] = "/tmp/qs_hostile_XXXXXX";
        path = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~DataDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const std::string& name, const std::string& data) const {
        std::ofstream(path / name, std::ios::binary | std::ios::trunc) << data;
    }
};

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& ch : s) ch = char(rng());
    return s;
}

const std::string kGoodSettings =
    signedStore("best_score\t900\ncontrol_mode\t3\nflipped_controls\tyes\nsnakercv123\t30\n", 4);

// What each case puts where; "" leaves a file out.
struct Case {
    const char* what;
    std::string settingsStore, rateStore, serviceSettings;
    bool sparseHuge = false; // the settings store is a 4 GiB file of holes
    bool servicesOn = false; // the service settings of the case are good ones
};

std::vector<Case> cases() {
    const std::string ini =
        "[advert_a]\napp_key = 0123abcd\n[advert_b]\nbanner_unit = b\ninterstitial_unit = i\n"
        "[analytics]\ntracking_id = t\n[store]\napp_id = com.example\n";
    return {
        {"empty files", "", "", "", false},
        {"truncated", kGoodSettings.substr(0, kGoodSettings.size() / 2),
         signedStore("launchCount\t5\n", 1).substr(0, 20), ini.substr(0, ini.size() / 2)},
        {"binary", randomBytes(5000, 1), randomBytes(300, 2), randomBytes(2000, 3)},
        {"binary with the right header", "QSSTORE 1\n" + randomBytes(5000, 4),
         "QSSTORE 1\n" + randomBytes(9, 5), "[advert_a]\n" + randomBytes(500, 6)},
        {"enormous", std::string(3 << 20, 'x'),
         signedStore("launchCount\t" + std::string(2 << 20, '7') + "\n", 1),
         ini + "#" + std::string(200000, 'x') + "\n"},
        {"enormous and sparse", "", "", "", true},
        {"keys twice", signedStore("best_score\t900\nbest_score\t901\ncontrol_mode\t3\ncontrol_mode\t3\n", 4),
         signedStore("launchCount\t5\nlaunchCount\t6\n", 2), ini + "[store]\napp_id = other\n"},
        {"unknown keys only", signedStore("Best_Score\t900\ncontrol-mode\t3\nflipped\tyes\nskin\t30\n", 4),
         signedStore("launches\t99\n", 1), "[advert_a]\napp_key = 0123abcd\n[other]\nx = y\n"},
        {"numbers not in canonical form",
         signedStore("best_score\t0900\ncontrol_mode\t3.0\nflipped_controls\tYes\nsnakercv123\t+30\n", 4),
         signedStore("date\t1e12\nlaunchCount\t 5\n", 2), ini, false, true},
        {"numbers not in canonical form 2",
         signedStore("best_score\tInfinity\ncontrol_mode\t03\nflipped_controls\tyes \nsnakercv123\t30.\n", 4),
         signedStore("date\tNaN\nlaunchCount\t0x10\n", 2), ini, false, true},
        {"numbers out of range", signedStore("best_score\t-1e+300\ncontrol_mode\t4\nsnakercv123\t-1\n", 3),
         signedStore("date\t-1e+300\nlaunchCount\t1e+21\n", 2), ini, false, true},
        {"a good checksum over the wrong entry count",
         signedStore("best_score\t900\ncontrol_mode\t3\nflipped_controls\tyes\nsnakercv123\t30\n", 5),
         signedStore("launchCount\t5\n", 0), ini, false, true},
        {"foreign text", "best_score=900\ncontrol_mode=3\n", "{\"launchCount\": 5}", "app_key: 0123abcd\n"},
    };
}

TEST(HostileFiles, TheGameStartsOnItsDefaultsEveryTime) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.what);
        DataDir dir;
        ASSERT_FALSE(dir.path.empty());
        if (k.sparseHuge) {
            const int fd = ::open((dir.path / "QuorlSnake.store").c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);
            ::close(fd);
        } else {
            dir.write("QuorlSnake.store", k.settingsStore);
        }
        dir.write("RateGame.store", k.rateStore);
        dir.write(ServiceSettings::kFileName, k.serviceSettings);

        GameHarness g;
        g.platform.storeDir = dir.path.string();
        g.platform.servicesImpl.dataDirPath = dir.path.string();
        MyVonkPutta& c = g.start();
        g.frames(10);
        ASSERT_TRUE(c.built_game);
        EXPECT_EQ(c.control_mode, ControlScheme::Arrow) << "arrow scheme";
        EXPECT_FALSE(c.flipped_controls);
        EXPECT_EQ(Vonk::adServiceA->supported(), k.servicesOn)
            << "a damaged service file switches the services off";
        EXPECT_EQ(Vonk::adServiceB->supported(), k.servicesOn);
        EXPECT_EQ(Vonk::tracker != nullptr, k.servicesOn);
        EXPECT_TRUE(g.platform.servicesImpl.dialog.shown.empty()) << "nothing is shown to the player";

        // A game on the defaults: a random ordinary skin, and no best score at its end.
        c.startOfflineGame();
        ASSERT_TRUE(c.snake);
        EXPECT_GE(c.snake->rcv, 0);
        EXPECT_LE(c.snake->rcv, 8);
        const double x0 = c.snake->xx, y0 = c.snake->yy;
        g.frames(60);
        EXPECT_NE(std::hypot(c.snake->xx - x0, c.snake->yy - y0), 0) << "the snake moves";
        EXPECT_EQ(checks::anyProblem(c), "");
        c.snake->dead = true;
        c.endSinglePlayer();
        c.showWorld();
        EXPECT_EQ(c.best_score_line, "") << "no best score was stored";
        g.frames(200);
        EXPECT_EQ(checks::anyProblem(c), "");

        // The game's write replaced the bad store with a good one holding the new best.
        auto back = plat::openFileStore(dir.path.string(), "QuorlSnake");
        ASSERT_NE(back, nullptr);
        double best = -1;
        EXPECT_TRUE(parseCanonicalNumber(back->get("best_score"), &best)) << back->get("best_score");
        EXPECT_EQ(best, c.final_score);
        EXPECT_LE(fs::file_size(dir.path / "QuorlSnake.store"), 200u);
    }
}

// The good files of the same shape are read, so it is the damage the cases above refuse.
TEST(HostileFiles, TheSameFilesUndamagedAreRead) {
    DataDir dir;
    dir.write("QuorlSnake.store", kGoodSettings);
    GameHarness g;
    g.platform.storeDir = dir.path.string();
    MyVonkPutta& c = g.start();
    g.frames(3);
    EXPECT_EQ(c.control_mode, ControlScheme::Joystick);
    EXPECT_TRUE(c.flipped_controls);
    c.startOfflineGame();
    EXPECT_EQ(c.snake->rcv, 30);
}

} // namespace

namespace {

// A named pipe in the store file's place held the game at start-up for ever (opening it waits
// for a writer); a link to a device must not be read either. Run in a child with an alarm, so
// that a hang fails here instead of stopping the test run.
TEST(HostileFiles, AStoreThatIsNoPlainFileReadsAsMissing) {
    DataDir dir;
    ASSERT_EQ(::mkfifo((dir.path / "QuorlSnake.store").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path / "RateGame.store");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        auto a = plat::openFileStore(dir.path.string(), "QuorlSnake");
        auto b = plat::openFileStore(dir.path.string(), "RateGame");
        ::_exit(a && b && !a->has("best_score") && !b->has("launchCount") ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "the store did not open (signal " << WTERMSIG(st) << ": 14 is the alarm)";
    EXPECT_EQ(WEXITSTATUS(st), 0);
    // And the whole game starts on it, on its defaults.
    GameHarness g;
    g.platform.storeDir = dir.path.string();
    MyVonkPutta& c = g.start();
    g.frames(5);
    EXPECT_TRUE(c.built_game);
    EXPECT_EQ(c.control_mode, ControlScheme::Arrow);
}

} // namespace
