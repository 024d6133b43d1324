// The real program, started as a shell starts it, against a data folder and output files that
// would turn it against the player: links to files elsewhere, a pipe in place of the log, a file
// size limit, a full disk under a screenshot, and a second copy of the game on the same folder.
#include "base/num.h"
#include "platform/file_store.h"
#include "program.h"
#include "refusing_disk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

struct Root {
    fs::path path;
    Root() {
        char tmpl[] = "/tmp/qs_folder_XXXXXX";
        if (::mkdtemp(tmpl)) path = tmpl;
    }
    ~Root() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Names in `dir` that a writer left behind (temporary files).
std::string leftovers(const fs::path& dir) {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            out += e.path().filename().string() + " ";
    return out;
}

// Runs the program to its end (at most a minute); its exit code, or -1 (killed, or a signal).
int runToEnd(Program& p, int* signal = nullptr) {
    int st = 0;
    if (!p.waitFor(60000, &st)) {
        p.kill();
        return -1;
    }
    if (signal) *signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Links in the data folder under every name the game writes, each leading to a file outside it:
// the game writes its stores and log all the same, and every outside file stays as it was.
TEST(HostileFolder, LinksInTheDataFolderLeadNowhere) {
    Root root;
    const fs::path data = root.path / "data", outside = root.path / "outside";
    fs::create_directories(data);
    fs::create_directories(outside);
    const std::vector<std::string> names = {"RateGame.store.tmp", "QuorlSnake.store.tmp", "analytics.log",
                                            "RateGame.store", "QuorlSnake.store"};
    for (const auto& n : names) {
        spit(outside / n, "precious " + n + "\n");
        fs::create_symlink(outside / n, data / n);
    }
    {
        Program p;
        ASSERT_TRUE(p.start({"--frames", "60", "--seed", "3", "--data-dir", data.string()}, {},
                            (root.path / "stderr1.txt").string()));
        EXPECT_EQ(runToEnd(p), 0) << slurp(root.path / "stderr1.txt");
    }
    {
        // The settings written over and over until three versions are on the device.
        Program p;
        p.path = QS_SETTINGS_WRITER;
        ASSERT_TRUE(p.start({"1", "--data-dir", data.string()}, {}, (root.path / "stderr2.txt").string()));
        std::string l;
        bool wrote = false;
        while (!wrote && p.line(l, 20000)) wrote = l == "wrote 3";
        p.kill();
        EXPECT_TRUE(wrote) << "the settings were not written: '" << l << "'";
    }
    for (const auto& n : names)
        EXPECT_EQ(slurp(outside / n), "precious " + n + "\n") << n << " was written through its link";
    for (const char* store : {"RateGame.store", "QuorlSnake.store"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / store)))
            << store << " is not a file of the folder's own";
    auto s = plat::openFileStore(data.string(), "QuorlSnake");
    ASSERT_NE(s, nullptr);
    // The loop goes on laying down versions until the kill lands (more of them on a busy machine).
    const std::string best = s->get("best_score");
    double version = 0;
    EXPECT_TRUE(parseCanonicalNumber(best, &version) && version >= 3) << "best_score holds '" << best << "'";
    EXPECT_TRUE(plat::openFileStore(data.string(), "RateGame")->has("launchCount"));
}

// A pipe, a folder or a device in place of a file the game reads or appends to: the game starts,
// plays its frames and ends as always.
TEST(HostileFolder, APipeOrAFolderInPlaceOfAFileIsPassedOver) {
    Root root;
    const fs::path data = root.path / "data";
    fs::create_directories(data);
    ASSERT_EQ(::mkfifo((data / "analytics.log").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((data / "RateGame.store").c_str(), 0600), 0);
    fs::create_directory(data / "QuorlSnake.store");
    Program p;
    ASSERT_TRUE(p.start({"--frames", "60", "--seed", "3", "--data-dir", data.string()}, {},
                        (root.path / "stderr.txt").string()));
    EXPECT_EQ(runToEnd(p), 0) << "the game did not end by itself: " << slurp(root.path / "stderr.txt");
}

// `ulimit -f 1`: the log reaches the limit in the middle of a line. The game plays on, and the
// log keeps whole lines only.
TEST(FileSizeLimit, TheGamePlaysOnWhenItsLogReachesTheLimit) {
    Root root;
    const fs::path data = root.path / "data";
    fs::create_directories(data);
    std::string log;
    while (log.size() < 1000) log += "2026-01-01T00:00:00Z\tQS-TRACK-0001\tMenuPage\n";
    log.resize(log.rfind('\n', 1000) + 1);
    spit(data / "analytics.log", log);
    Program p;
    ASSERT_TRUE(p.start({"--demo", "--frames", "300", "--seed", "3", "--data-dir", data.string()}, {},
                        (root.path / "stderr.txt").string(), 1024));
    int sig = 0;
    EXPECT_EQ(runToEnd(p, &sig), 0) << "signal " << sig;
    const std::string after = slurp(data / "analytics.log");
    EXPECT_LE(after.size(), 1024u);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), '\n') << "half a line was left in the log";
    EXPECT_EQ(leftovers(data), "");
}

// `--screenshot /dev/stdout` into a pipe: the picture goes down the pipe, whole, and the link
// named is left as it was. The link here is the test's own, made as /dev/stdout is (a link to
// /proc/self/fd/1, which leads to a pipe that no path names), so that a fault cannot replace the
// machine's /dev/stdout.
TEST(HonestWrites, AScreenshotToAPipeGoesDownThePipe) {
    Root root;
    const fs::path link = root.path / "stdout.png";
    fs::create_symlink("/proc/self/fd/1", link);
    Program p;
    ASSERT_TRUE(p.start({"--frames", "5", "--seed", "3", "--window", "320x200", "--data-dir",
                         (root.path / "data").string(), "--screenshot", link.string()},
                        {}, (root.path / "stderr.txt").string()));
    std::string png;
    for (std::string l; p.line(l, 60000);) png += l + "\n";
    png += p.buffer;
    EXPECT_EQ(runToEnd(p), 0) << slurp(root.path / "stderr.txt");
    ASSERT_GE(png.size(), 33u) << "nothing came down the pipe";
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(u32(16), 320u);
    EXPECT_EQ(u32(20), 200u);
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << "the picture is whole";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link was replaced";
}

// A screenshot or an atlas dump that cannot be written says why and exits with an error, and
// leaves no part of a picture behind.
TEST(HonestWrites, AScreenshotThatCannotBeWrittenSaysWhy) {
    Root root;
    const fs::path data = root.path / "data", full = root.path / "full";
    fs::create_directories(data);
    fs::create_directories(full);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        long limit;
        bool fullDisk;
        const char* reason;
    };
    const Case cases[] = {
        {"onto /dev/full", {"--screenshot", "/dev/full"}, -1, false, "No space left on device"},
        {"onto a full disk",
         {"--screenshot", (full / "shot.png").string()},
         -1,
         true,
         "No space left on device"},
        {"under a file size limit",
         {"--screenshot", (full / "shot.png").string()},
         4096,
         false,
         "File too large"},
        {"atlas onto a full disk",
         {"--dump-atlas", (full / "sheets").string()},
         -1,
         true,
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--frames", "5", "--seed", "3", "--data-dir", data.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto fill = [&] {
            if (!c.fullDisk) return true;
            if (!disk::refuse(disk::Kind::Full, full.string(), {})) return false;
            return ::mkdir((full / "sheets").c_str(), 0755) == 0 || errno == EEXIST || errno == ENOSPC;
        };
        const fs::path err = root.path / "stderr.txt";
        Program p;
        ASSERT_TRUE(p.start(args, {}, err.string(), c.limit, fill));
        std::string out, l;
        while (p.line(l, 60000)) out += l + "\n";
        const int code = runToEnd(p);
        if (code == 126) {
            std::printf("skip: cannot make a full disk here\n");
            continue;
        }
        EXPECT_NE(code, 0) << out;
        EXPECT_NE(slurp(err).find(c.reason), std::string::npos) << slurp(err);
        EXPECT_EQ(out.find("wrote"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(full / "shot.png")) << "a picture was left";
        EXPECT_EQ(leftovers(full), "");
    }
}

// Two copies of the game on one data folder, each writing its own key over and over, killed
// together at random moments, two hundred times. Neither may lose what it had on the device (its
// key holds the last value it reported written, or the one it was writing), and the file reads
// back whole at every moment, also while both run.
long keyValue(const fs::path& dir, const std::string& key, bool* readable) {
    auto s = plat::openFileStore(dir.string(), "QuorlSnake");
    *readable = s && (!fs::exists(dir / "QuorlSnake.store") || s->has("a") || s->has("b"));
    double n = 0;
    return s && parseCanonicalNumber(s->get(key), &n) ? long(n) : 0;
}

struct Pair {
    int rounds = 0, readsWhileRunning = 0, newSeen = 0;
    long wroteA = 0, wroteB = 0;
    std::string failure;
};

void killPairs(const fs::path& dir, unsigned seed, int rounds, std::chrono::steady_clock::time_point until,
               Pair& t) {
    std::mt19937 rng(seed);
    const char* keys[2] = {"a", "b"};
    for (int r = 0; r < rounds && std::chrono::steady_clock::now() < until; ++r) {
        bool readable = true;
        long last[2];
        for (int k = 0; k < 2; ++k) last[k] = keyValue(dir, keys[k], &readable);
        Program p[2];
        for (auto& w : p) w.path = QS_SETTINGS_WRITER;
        for (int k = 0; k < 2; ++k)
            if (!p[k].start({keys[k], "--data-dir", dir.string()}, {},
                            (dir / ("stderr" + std::to_string(k) + ".txt")).string())) {
                t.failure = "could not start the program";
                return;
            }
        std::string l;
        for (int k = 0; k < 2; ++k)
            if (!p[k].line(l, 30000) || l.rfind("ready ", 0) != 0) {
                p[0].kill();
                p[1].kill();
                t.failure = "a copy did not reach its write loop: '" + l + "'";
                return;
            }
        // Both write now; the file is read as a third program would read it.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
        keyValue(dir, "a", &readable);
        ++t.readsWhileRunning;
        if (!readable) {
            p[0].kill();
            p[1].kill();
            t.failure = "round " + std::to_string(r) + ": the store could not be read while both wrote";
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
        const int first = int(rng() % 2);
        p[first].kill();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1000));
        p[1 - first].kill();
        for (int k = 0; k < 2; ++k)
            while (p[k].line(l, 1000))
                if (l.rfind("wrote ", 0) == 0) last[k] = std::stol(l.substr(6));
        ++t.rounds;
        for (int k = 0; k < 2; ++k) {
            const long now = keyValue(dir, keys[k], &readable);
            if (!readable || (now != last[k] && now != last[k] + 1)) {
                t.failure = "round " + std::to_string(r) + ": key " + keys[k] + " holds " +
                            std::to_string(now) + " after writes up to " + std::to_string(last[k]) +
                            (readable ? "" : " (unreadable)");
                return;
            }
            if (now == last[k] + 1) ++t.newSeen;
        }
        t.wroteA = last[0];
        t.wroteB = last[1];
    }
}

TEST(TwoCopies, NeitherThrowsAwayWhatTheOtherSaved) {
    Root root;
    // Two folders side by side, each with its pair of copies, keep the test short.
    constexpr int kFolders = 2, kRounds = 100;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(9);
    Pair pairs[kFolders];
    std::vector<std::thread> workers;
    for (int w = 0; w < kFolders; ++w) {
        const fs::path dir = root.path / ("data" + std::to_string(w));
        fs::create_directories(dir);
        workers.emplace_back([&, dir, w] { killPairs(dir, 4242u + unsigned(w), kRounds, until, pairs[w]); });
    }
    for (auto& t : workers) t.join();
    int rounds = 0, reads = 0, newSeen = 0;
    bool lost = false;
    for (int w = 0; w < kFolders; ++w) {
        EXPECT_EQ(pairs[w].failure, "");
        lost |= !pairs[w].failure.empty();
        rounds += pairs[w].rounds;
        reads += pairs[w].readsWhileRunning;
        newSeen += pairs[w].newSeen;
        EXPECT_GT(pairs[w].wroteA, 10) << "copy a got few writes out";
        EXPECT_GT(pairs[w].wroteB, 10) << "copy b got few writes out";
        // A killed writer leaves its temporary file; the next write clears it away.
        const fs::path dir = root.path / ("data" + std::to_string(w));
        auto s = plat::openFileStore(dir.string(), "QuorlSnake");
        s->set("c", "1");
        EXPECT_TRUE(s->flush());
        EXPECT_EQ(leftovers(dir), "") << "after a write";
    }
    std::printf("two copies killed together: %d rounds, %s; %d reads while both wrote; "
                "the value being written was on the device %d times\n",
                rounds, lost ? "A VALUE WAS LOST" : "nothing lost, every read whole", reads, newSeen);
    EXPECT_GE(rounds, 200) << "too few rounds in the time allowed";
}

} // namespace
