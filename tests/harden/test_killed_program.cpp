// The program is killed with SIGKILL at random moments while it writes its settings, two hundred
// times (as the settings writer: the real program's start-up and stores, then a loop of writes).
// Every store file must then read back as exactly the version before the write that was under way
// or the one it was writing: never half of each, never nothing.
#include "base/num.h"
#include "leak_checker.h"
#include "platform/file_store.h"
#include "program.h"
#include "refusing_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The settings version a store file holds: best_score N with the other values that go with N
// (0 for no file yet). -1 when the file holds values of no single version.
long settingsVersion(const fs::path& dir) {
    auto s = plat::openFileStore(dir.string(), "QuorlSnake");
    if (!s) return -1;
    if (!s->has("best_score") && !s->has("control_mode") && !s->has("snakercv123")) return 0;
    double n = 0;
    if (!parseCanonicalNumber(s->get("best_score"), &n) || n < 1) return -1;
    const long v = long(n);
    if (s->get("control_mode") != (v % 2 ? "3" : "2") || s->get("snakercv123") != std::to_string(v % 43))
        return -1;
    return v;
}

// The launch count the rate prompt's store holds (0 for no file yet), -1 when unreadable.
long launchCount(const fs::path& dir) {
    if (!fs::exists(dir / "RateGame.store")) return 0;
    auto s = plat::openFileStore(dir.string(), "RateGame");
    double n = 0;
    if (!s || !parseCanonicalNumber(s->get("launchCount"), &n)) return -1;
    return long(n);
}

struct Tally {
    int rounds = 0, duringStart = 0, newSeen = 0, oldSeen = 0;
    std::string failure;
};

// One folder, killed again and again; each run starts from what the last one left.
void killRepeatedly(const fs::path& dir, unsigned seed, int rounds,
                    std::chrono::steady_clock::time_point until, Tally& t) {
    std::mt19937 rng(seed);
    for (int r = 0; r < rounds && std::chrono::steady_clock::now() < until; ++r) {
        const long before = settingsVersion(dir), launchesBefore = launchCount(dir);
        Program p;
        p.path = QS_SETTINGS_WRITER;
        if (!p.start({"1", "--data-dir", dir.string()}, {}, (dir / "stderr.txt").string())) {
            t.failure = "could not start the program";
            return;
        }
        long lastWritten = before;
        bool ready = false;
        std::string l;
        if (rng() % 4 == 0) {
            // Some kills land during start-up, while the rate prompt writes its launch count.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200000));
            ++t.duringStart;
        } else {
            if (!p.line(l, 20000) || l.rfind("ready ", 0) != 0) {
                p.kill();
                t.failure = "the program did not reach its write loop: '" + l + "'";
                return;
            }
            ready = true;
            // Spread over a few writes: each is two fsyncs, well under a millisecond to a few.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
        p.kill();
        while (p.line(l, 1000))
            if (l.rfind("wrote ", 0) == 0) lastWritten = std::stol(l.substr(6));
        const long now = settingsVersion(dir), launches = launchCount(dir);
        ++t.rounds;
        if (now != lastWritten && now != lastWritten + 1) {
            t.failure = "round " + std::to_string(r) + ": settings version " + std::to_string(now) +
                        " after writes up to " + std::to_string(lastWritten) +
                        (ready ? "" : " (killed during start-up)");
            return;
        }
        if (launches != launchesBefore && launches != launchesBefore + 1) {
            t.failure = "round " + std::to_string(r) + ": launch count " + std::to_string(launches) +
                        " after " + std::to_string(launchesBefore);
            return;
        }
        (now == lastWritten + 1 ? t.newSeen : t.oldSeen)++;
    }
}

TEST(KilledProgram, EveryStoreFileReadsBackOldOrNew) {
    char tmpl[] = "/tmp/qs_kill_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    // Four folders killed side by side keep the test short; 50 kills each.
    constexpr int kWorkers = 4, kRounds = 50;
    // A generous bound: a loaded two-core machine needs far longer than a quiet one.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(8);
    Tally tallies[kWorkers];
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        const fs::path dir = root / ("data" + std::to_string(w));
        fs::create_directories(dir);
        workers.emplace_back(
            [&, dir, w] { killRepeatedly(dir, 9001u + unsigned(w), kRounds, until, tallies[w]); });
    }
    for (auto& t : workers) t.join();
    Tally all;
    for (const Tally& t : tallies) {
        EXPECT_EQ(t.failure, "");
        all.rounds += t.rounds;
        all.duringStart += t.duringStart;
        all.newSeen += t.newSeen;
        all.oldSeen += t.oldSeen;
    }
    std::printf("kills: %d (%d during start-up); the file held the version being written %d times, the one "
                "before %d times\n",
                all.rounds, all.duringStart, all.newSeen, all.oldSeen);
    EXPECT_GE(all.rounds, 150) << "too few kills in the time allowed";
    EXPECT_GT(all.newSeen, 0) << "no kill landed between a write reaching the device and its report";
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_GT(settingsVersion(root / ("data" + std::to_string(w))), 10) << "writes got out";
    std::error_code ec;
    fs::remove_all(root, ec);
}

// What the program printed on its standard error, less the leak checker's table of the
// suppressions it used (system libraries, see platform/cairo).
std::string ownErrorLines(const fs::path& p) {
    std::ifstream in(p);
    std::string line, out;
    bool table = false;
    while (std::getline(in, line)) {
        if (line.rfind("-----", 0) == 0 || line.rfind("Suppressions used:", 0) == 0 ||
            line.find("bytes template") != std::string::npos) {
            table = true;
            continue;
        }
        if (line.empty() || (table && line.find(".so") != std::string::npos)) continue;
        out += line + "\n";
    }
    return out;
}

// The real program on a data folder that refuses writes: it starts (the rate prompt's launch
// count cannot be written), draws its frames and exits cleanly; in its write loop every write
// fails and it keeps going. A read-only folder is named in one line at start-up (nothing at all
// could be saved there); a full disk or a file-size limit prints nothing.
TEST(RefusingDisk, TheProgramPlaysOnAndNamesOnlyAReadOnlyFolder) {
    for (disk::Kind kind : {disk::Kind::ReadOnly, disk::Kind::Full, disk::Kind::FileSizeLimit}) {
        SCOPED_TRACE(disk::name(kind));
        char tmpl[] = "/tmp/qs_pdisk_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const fs::path root = tmpl, data = root / "data", shot = root / "shot.png", err = root / "stderr.txt";
        fs::create_directories(data);
        const std::string old = plat::encodeStore({{"best_score", "7"}});
        const bool limit = kind == disk::Kind::FileSizeLimit;
        bool skipped = false;
        auto refuse = [&] { return disk::refuse(kind, data.string(), {{"QuorlSnake.store", old}}); };
        const std::string said =
            kind == disk::Kind::ReadOnly
                ? "quorlsnake: cannot keep saves in " + data.string() +
                      ": nothing can be written there (Read-only file system); playing without saving\n"
                : "";
        {
            Program p;
            std::vector<std::string> args = {"--frames", "60", "--seed", "3", "--data-dir", data.string()};
            if (!limit)
                args.insert(args.end(),
                            {"--screenshot", shot.string()}); // a limit would stop the picture too
            ASSERT_TRUE(p.start(args, {}, err.string(), -1, refuse));
            const int st = p.wait();
            ASSERT_TRUE(WIFEXITED(st));
            if (WEXITSTATUS(st) == 126) {
                skipped = true;
                std::printf("skip: cannot make a %s here\n", disk::name(kind));
            } else {
                EXPECT_EQ(WEXITSTATUS(st), 0);
                EXPECT_EQ(ownErrorLines(err), said);
                if (!limit) {
                    EXPECT_TRUE(fs::exists(shot)) << "the frames were drawn";
                } else {
                    // Under the limit no write gets a byte out, and none that ended leaves a file
                    // behind (a writer killed in the middle may: the next write clears it away).
                    for (const auto& e : fs::directory_iterator(data))
                        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
                }
            }
        }
        if (!skipped) {
            Program p;
            p.path = QS_SETTINGS_WRITER;
            ASSERT_TRUE(p.start({"1", "--data-dir", data.string()}, {}, err.string(), -1, refuse));
            std::string l;
            ASSERT_TRUE(p.line(l, 20000));
            EXPECT_EQ(l, "ready 7") << "the old store is read";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(p.line(l, 0)) << "a write was reported done: " << l;
            EXPECT_EQ(::waitpid(p.pid, nullptr, WNOHANG), 0) << "the program stopped";
            p.kill();
            EXPECT_EQ(ownErrorLines(err), said);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
}

} // namespace

namespace {

// The real program from start to exit under the leak checker: --demo plays from the menu into
// games for 900 frames, then the window closes. The leak checker runs at exit (its table of
// suppressions, system GL and fontconfig only, shows it did) and finds nothing of ours.
TEST(Leaks, TheProgramPlaysDemoGamesAndExitsClean) {
#ifdef QS_HAVE_LSAN
    char tmpl[] = "/tmp/qs_pleak_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl, err = root / "stderr.txt";
    Program p;
    ASSERT_TRUE(p.start({"--demo", "--frames", "900", "--seed", "5", "--data-dir", (root / "data").string()},
                        {"ASAN_OPTIONS=detect_leaks=1"}, err.string()));
    const int st = p.wait();
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << text;
    EXPECT_EQ(text.find("LeakSanitizer"), std::string::npos) << text;
    EXPECT_NE(text.find("Suppressions used:"), std::string::npos) << "the leak check did not run";
    EXPECT_EQ(ownErrorLines(err), "");
    std::ifstream views(root / "data" / "analytics.log");
    const std::string seen((std::istreambuf_iterator<char>(views)), {});
    EXPECT_NE(seen.find("SinglePlayer Game"), std::string::npos) << "the demo did not start a game: " << seen;
    std::error_code ec;
    fs::remove_all(root, ec);
#else
    GTEST_SKIP() << "built without the leak checker (use the debug preset)";
#endif
}

} // namespace
