// The settings store: write batching in the frame step, canonical numbers, and the file store
// on disk (damaged files, failed writes, crashes in the middle of a write).
#include "platform/file_store.h"
#include "support/game_fixture.h"
#include "support/signed_store.h"
#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// ---- batching of device writes ----

TEST(StoreBatching, TwoChangesWithinASecondMakeOneWriteOfTheLastValue) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    g.frames(3);
    plat::MemoryStore* store = g.platform.lastOpened["QuorlSnake"];
    ASSERT_NE(store, nullptr);
    const double t0 = g.stage().clockMs;
    c.setSo("control_mode", "2"); // arrow, then joystick half a second later
    EXPECT_EQ(c.sso_lsmtm, t0);
    g.frames(1, 500);
    c.setSo("control_mode", "3");
    EXPECT_EQ(c.sso_lsmtm, t0) << "a later change joins the pending write";
    g.frames(1, 500); // exactly 1000 ms: not yet
    EXPECT_EQ(store->flushes, 0);
    EXPECT_EQ(c.getSo("control_mode"), "3") << "reads see the memory copy at once";
    g.frames(1, 1); // the first frame more than 1000 ms after the first change
    EXPECT_EQ(store->flushes, 1);
    EXPECT_EQ(g.platform.devices["QuorlSnake"]["control_mode"], "3");
    EXPECT_EQ(c.sso_lsmtm, -1);
    g.frames(100);
    EXPECT_EQ(store->flushes, 1) << "nothing pending, nothing written";
    // The next change opens a new window from its own time.
    const double t1 = g.stage().clockMs;
    c.setSo("best_score", "120");
    g.frames(1, 1000);
    EXPECT_EQ(store->flushes, 1);
    g.frames(1, 16);
    EXPECT_EQ(store->flushes, 2);
    EXPECT_GT(g.stage().clockMs - t1, 1000);
}

TEST(StoreBatching, FailedWriteIsRetriedAndTheGameGoesOn) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    plat::MemoryStore* store = g.platform.lastOpened["QuorlSnake"];
    store->failWrites = true;
    c.setSo("best_score", "77");
    g.frames(70); // over a second of frames: the write fails
    EXPECT_EQ(c.getSo("best_score"), "77") << "the value stays in memory";
    EXPECT_NE(c.sso_lsmtm, -1) << "still pending";
    store->failWrites = false;
    g.frames(70);
    EXPECT_EQ(store->flushes, 1) << "retried about once a second, not every frame";
    EXPECT_EQ(g.platform.devices["QuorlSnake"]["best_score"], "77");
}

TEST(StoreBatching, NoStoreReadsEmptyAndDropsWrites) {
    GameHarness g;
    g.platform.failOpen = true;
    MyVonkPutta& c = g.start();
    EXPECT_EQ(c.sso, nullptr);
    c.setSo("best_score", "5");
    EXPECT_EQ(c.getSo("best_score"), "");
    EXPECT_EQ(c.sso_lsmtm, -1);
    g.frames(100);
    EXPECT_EQ(c.control_mode, ControlScheme::Arrow);
}

// ---- canonical numbers ----

TEST(CanonicalNumbers, OnlyTheNumbersOwnTextIsAccepted) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"2", true, 2},
        {"0", true, 0},
        {"-5", true, -5},
        {"42", true, 42},
        {"2.5", true, 2.5},
        {"0.1", true, 0.1},
        {"123456789012", true, 123456789012.0},
        {"1e+21", true, 1e21},
        {"0.000001", true, 1e-6},
        {"1e-7", true, 1e-7},
        {"-1.5e+300", true, -1.5e300},
        {"", false, 0},
        {"02", false, 0},
        {" 2", false, 0},
        {"2 ", false, 0},
        {"2x", false, 0},
        {"+2", false, 0},
        {"2.50", false, 0},
        {"2.", false, 0},
        {".5", false, 0},
        {"1e3", false, 0},
        {"1E3", false, 0},
        {"1000000000000000000000", false, 0},
        {"1e21", false, 0},
        {"0x10", false, 0},
        {"-0", false, 0},
        {"0.0", false, 0},
        {"NaN", false, 0},
        {"nan", false, 0},
        {"Infinity", false, 0},
        {"-Infinity", false, 0},
        {"inf", false, 0},
        {"1e400", false, 0},
        {"0.30000000000000004", true, 0.1 + 0.2},
        {"0.30000000000000005", false, 0},
    };
    for (const Case& k : cases) {
        double v = -999;
        EXPECT_EQ(parseCanonicalNumber(k.text, &v), k.ok) << '"' << k.text << '"';
        if (k.ok) {
            EXPECT_EQ(v, k.value) << k.text;
        }
    }
}

TEST(CanonicalNumbers, TextOfEveryNumberReadsBack) {
    const double values[] = {
        1,   -1,      10,           100, 1e20, 1e21, 123.456, 1e-6, 1.5e-7, 5e-324, 1.7976931348623157e308,
        0.1, 1.0 / 3, 2147483648.0, -0.5};
    for (double v : values) {
        double back = 0;
        std::string t = canonicalNumberText(v);
        EXPECT_TRUE(parseCanonicalNumber(t, &back)) << t;
        EXPECT_EQ(back, v) << t;
    }
    EXPECT_EQ(canonicalNumberText(-0.0), "0");
    EXPECT_EQ(canonicalNumberText(1e21), "1e+21");
    EXPECT_EQ(canonicalNumberText(1e20), "100000000000000000000");
    EXPECT_EQ(canonicalNumberText(1.5e-7), "1.5e-7");
    EXPECT_EQ(canonicalNumberText(0.000001), "0.000001");
    EXPECT_EQ(canonicalNumberText(123.456), "123.456");
}

// ---- the file store ----

TEST(FileStore, ValuesSurviveReopeningWithAwkwardText) {
    TempDir dir;
    const std::map<std::string, std::string> values = {
        {"best_score", "1234"},          {"empty", ""},
        {"tab\tkey", "line\nbreak\r\\"}, {"ctl", std::string("\x01\x7f\0z", 4)},
        {"utf8", "sn\xc3\xa4ke"},        {"=", "END 1 00000000"},
    };
    {
        auto s = plat::openFileStore(dir.path + "/sub/deeper", "QuorlSnake");
        ASSERT_NE(s, nullptr) << "missing folders are made";
        for (const auto& kv : values) s->set(kv.first, kv.second);
        ASSERT_TRUE(s->flush());
    }
    auto s = plat::openFileStore(dir.path + "/sub/deeper", "QuorlSnake");
    ASSERT_NE(s, nullptr);
    for (const auto& kv : values) {
        EXPECT_TRUE(s->has(kv.first)) << kv.first;
        EXPECT_EQ(s->get(kv.first), kv.second) << kv.first;
    }
    EXPECT_FALSE(s->has("other"));
    std::map<std::string, std::string> none = {{"x", "y"}};
    EXPECT_TRUE(plat::decodeStore(plat::encodeStore({}), &none));
    EXPECT_TRUE(none.empty()) << "an empty store is a valid store";
}

TEST(FileStore, StoreNamesStayInsideTheFolder) {
    EXPECT_EQ(plat::storeFileName("QuorlSnake"), "QuorlSnake");
    EXPECT_EQ(plat::storeFileName("Rate_Game-2"), "Rate_Game-2");
    for (const char* bad : {"../evil", "a/b", "..", ".", "", "x\\y", "/abs"}) {
        std::string f = plat::storeFileName(bad);
        EXPECT_EQ(f.find('/'), std::string::npos) << bad;
        EXPECT_EQ(f.find('.'), std::string::npos) << bad;
        EXPECT_FALSE(f.empty()) << bad;
    }
    EXPECT_NE(plat::storeFileName("a/b"), plat::storeFileName("a_b")) << "distinct names stay distinct";
    TempDir dir;
    auto s = plat::openFileStore(dir.path + "/in", "../out");
    ASSERT_NE(s, nullptr);
    s->set("k", "v");
    ASSERT_TRUE(s->flush());
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/out.store"));
    // The store and its lock file, both inside.
    for (const auto& e : std::filesystem::directory_iterator(dir.path + "/in"))
        EXPECT_EQ(e.path().filename().string().rfind(plat::storeFileName("../out") + ".store", 0), 0u)
            << e.path();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path + "/in"), {}), 2);
}

TEST(FileStore, UntrustedFilesReadAsMissing) {
    TempDir dir;
    const std::string path = dir.path + "/QuorlSnake.store";
    {
        auto s = plat::openFileStore(dir.path, "QuorlSnake");
        s->set("best_score", "500");
        s->set("control_mode", "3");
        ASSERT_TRUE(s->flush());
    }
    const std::string good = readFile(path);
    ASSERT_FALSE(good.empty());
    std::string flipped = good;
    flipped[good.find("500")] = '9';
    std::string binary;
    std::mt19937 rng(3);
    for (int i = 0; i < 4096; ++i) binary += char(rng());
    // A correctly signed file that holds a key twice (our writer never makes one).
    const std::string dupBody = "QSSTORE 1\nk\ta\nk\tb\n";
    const std::string dupSigned = signBody(dupBody, 2);
    const std::string dupUnsigned = dupBody + "END 2 00000000\n";
    std::map<std::string, std::string> check;
    ASSERT_TRUE(plat::decodeStore(good, &check)) << "the reader takes what the writer wrote";
    // The same body with one key signed properly is read, so the duplicate is what is refused.
    const std::string singleBody = "QSSTORE 1\nk\ta\n";
    ASSERT_TRUE(plat::decodeStore(signBody(singleBody, 1), &check));
    EXPECT_EQ(check["k"], "a");
    // Correctly signed but over the size limit.
    std::string huge = plat::encodeStore({{"big", std::string(plat::kMaxStoreFileBytes, 'x')}});
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"truncated in an entry", good.substr(0, good.size() / 2)},
        {"truncated trailer", good.substr(0, good.size() - 3)},
        {"one byte changed", flipped},
        {"binary", binary},
        {"foreign text", "best_score=500\ncontrol_mode=3\n"},
        {"foreign json", "{\"best_score\": \"500\"}"},
        {"duplicate key", dupSigned},
        {"unsigned duplicate", dupUnsigned},
        {"newer version", "QSSTORE 2\n" + good.substr(10)},
        {"too big", huge},
        {"NUL bytes", std::string(100, '\0')},
    };
    for (const auto& k : cases) {
        writeFile(path, k.data);
        auto s = plat::openFileStore(dir.path, "QuorlSnake");
        ASSERT_NE(s, nullptr) << k.what;
        EXPECT_FALSE(s->has("best_score")) << k.what;
        EXPECT_EQ(s->get("best_score"), "") << k.what;
        EXPECT_FALSE(s->has("k")) << k.what;
        // A new write replaces the bad file with a good one.
        s->set("best_score", "1");
        EXPECT_TRUE(s->flush()) << k.what;
        EXPECT_EQ(plat::openFileStore(dir.path, "QuorlSnake")->get("best_score"), "1") << k.what;
    }
    // A folder in place of the file, and a folder that cannot be made.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    auto s = plat::openFileStore(dir.path, "QuorlSnake");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->has("best_score"));
    writeFile(dir.path + "/plainfile", "x");
    EXPECT_EQ(plat::openFileStore(dir.path + "/plainfile", "QuorlSnake"), nullptr);
    EXPECT_EQ(plat::openFileStore(dir.path + "/plainfile/below", "QuorlSnake"), nullptr);
    EXPECT_EQ(plat::openFileStore("", "QuorlSnake"), nullptr);
}

TEST(FileStore, TooLargeToReadBackIsNotWritten) {
    TempDir dir;
    auto s = plat::openFileStore(dir.path, "QuorlSnake");
    s->set("best_score", "9");
    ASSERT_TRUE(s->flush());
    s->set("big", std::string(plat::kMaxStoreFileBytes, 'x'));
    EXPECT_FALSE(s->flush());
    EXPECT_EQ(plat::openFileStore(dir.path, "QuorlSnake")->get("best_score"), "9");
}

// A store the game read stays writable: a file just under the cap, most of it a key this game
// never writes, takes the game's own values (the foreign key gives way).
TEST(FileStore, AStoreJustUnderTheCapStaysWritable) {
    TempDir dir;
    std::string text;
    for (size_t n = plat::kMaxStoreFileBytes - 60; text.size() != plat::kMaxStoreFileBytes - 8 && n > 0; --n)
        text = plat::encodeStore({{"best_score", "12"}, {"left_by_another_program", std::string(n, 'x')}});
    ASSERT_EQ(text.size(), plat::kMaxStoreFileBytes - 8);
    writeFile(dir.path + "/QuorlSnake.store", text);
    auto s = plat::openFileStore(dir.path, "QuorlSnake");
    ASSERT_EQ(s->get("best_score"), "12") << "read as it was";
    s->set("best_score", "5000");
    s->set("control_mode", "3");
    ASSERT_TRUE(s->flush());
    auto back = plat::openFileStore(dir.path, "QuorlSnake");
    EXPECT_EQ(back->get("best_score"), "5000");
    EXPECT_EQ(back->get("control_mode"), "3");
    EXPECT_FALSE(back->has("left_by_another_program"));
}

// The read cap is exact: a signed store of exactly the cap reads back, one byte more reads as
// missing (and a store left that large is still replaced by the next write).
TEST(FileStore, AStoreOfExactlyTheCapReadsBackOneByteMoreDoesNot) {
    TempDir dir;
    auto ofSize = [](size_t size) {
        const size_t base = plat::encodeStore({{"best_score", "12"}, {"pad", ""}}).size();
        return plat::encodeStore({{"best_score", "12"}, {"pad", std::string(size - base, 'x')}});
    };
    for (size_t extra : {size_t(0), size_t(1)}) {
        const std::string text = ofSize(plat::kMaxStoreFileBytes + extra);
        ASSERT_EQ(text.size(), plat::kMaxStoreFileBytes + extra);
        writeFile(dir.path + "/QuorlSnake.store", text);
        auto s = plat::openFileStore(dir.path, "QuorlSnake");
        EXPECT_EQ(s->get("best_score"), extra ? "" : "12") << "a store " << extra << " byte(s) over the cap";
    }
}

// A folder, a named pipe or a device where the lock file or the store itself goes would keep every
// later save out: an empty folder or a pipe gives way to the new file; a folder with files in it
// is left alone and named once on standard error, and the next save tries again.
TEST(FileStore, SomethingNotAFileWhereTheStoreOrItsLockGoesGivesWayOrIsNamedOnce) {
    namespace fs = std::filesystem;
    enum Kind { EmptyFolder, Pipe, FullFolder };
    const struct {
        const char* what;
        const char* name;
        Kind kind;
    } cases[] = {
        {"empty folder as the lock", "QuorlSnake.store.lock", EmptyFolder},
        {"pipe as the lock", "QuorlSnake.store.lock", Pipe},
        {"empty folder as the store", "QuorlSnake.store", EmptyFolder},
        {"pipe as the store", "QuorlSnake.store", Pipe},
        {"full folder as the lock", "QuorlSnake.store.lock", FullFolder},
        {"full folder as the store", "QuorlSnake.store", FullFolder},
    };
    for (const auto& k : cases) {
        TempDir dir;
        const std::string in = dir.path + "/" + k.name;
        if (k.kind == Pipe)
            ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
        else
            fs::create_directory(in);
        if (k.kind == FullFolder) writeFile(in + "/the players", "x");
        auto s = plat::openFileStore(dir.path, "QuorlSnake");
        s->set("best_score", "31");
        testing::internal::CaptureStderr();
        const bool first = s->flush();
        s->set("best_score", "32");
        const bool second = s->flush();
        const std::string said = testing::internal::GetCapturedStderr();
        if (k.kind == FullFolder) {
            EXPECT_FALSE(first || second) << k.what;
            EXPECT_EQ(said, "quorlsnake: cannot save " + dir.path + "/" + k.name +
                                ": something that is not a file is in its place (Directory not empty)\n")
                << k.what;
            EXPECT_TRUE(fs::exists(in + "/the players")) << k.what;
        } else {
            EXPECT_TRUE(first && second) << k.what;
            EXPECT_EQ(said, "") << k.what;
            EXPECT_EQ(plat::openFileStore(dir.path, "QuorlSnake")->get("best_score"), "32") << k.what;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(in))) << k.what;
        }
    }
}

// replaceFile, as --screenshot and --dump-atlas use it: a link the player names is never replaced
// itself; through it a plain file is replaced, a pipe is written into, and nothing else is written.
TEST(ReplaceFile, ALinkIsWrittenThroughOnlyToAPlainFileOrAPipe) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string d = dir.path;
    writeFile(d + "/target.png", "old");
    fs::create_symlink(d + "/target.png", d + "/to_file.png");
    fs::create_symlink(d + "/nowhere.png", d + "/dangling.png");
    fs::create_directory(d + "/folder");
    fs::create_symlink(d + "/folder", d + "/to_folder.png");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // As /dev/stdout is: a link to /proc/self/fd/N, itself a link to "pipe:[...]", which no path names.
    fs::create_symlink("/proc/self/fd/" + std::to_string(fds[1]), d + "/to_pipe.png");

    std::string why;
    EXPECT_TRUE(plat::replaceFile(d + "/to_file.png", "new", &why)) << why;
    EXPECT_EQ(readFile(d + "/target.png"), "new");
    EXPECT_TRUE(plat::replaceFile(d + "/to_pipe.png", "into the pipe", &why)) << why;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK); // what did not reach the pipe is not waited for
    char buf[64] = {};
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), ssize_t(13));
    EXPECT_EQ(std::string(buf), "into the pipe");
    EXPECT_FALSE(plat::replaceFile(d + "/dangling.png", "x", &why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(fs::exists(fs::symlink_status(d + "/nowhere.png"))) << "a link to nowhere makes nothing";
    EXPECT_FALSE(plat::replaceFile(d + "/to_folder.png", "x", &why));
    EXPECT_TRUE(fs::is_empty(d + "/folder"));
    for (const char* link : {"to_file.png", "to_pipe.png", "dangling.png", "to_folder.png"})
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d + "/" + link))) << link << " was replaced";
    ::close(fds[0]);
    ::close(fds[1]);
}

// Links in the folder under the names a write uses lead to files outside it; none of them is
// written, and the store ends up a file of the folder's own.
TEST(FileStore, NothingIsWrittenThroughALink) {
    TempDir dir, outside;
    const std::vector<std::string> names = {"QuorlSnake.store.tmp", "QuorlSnake.store",
                                            "QuorlSnake.store.lock"};
    for (const auto& n : names) {
        writeFile(outside.path + "/" + n, "precious\n");
        std::filesystem::create_symlink(outside.path + "/" + n, dir.path + "/" + n);
    }
    auto s = plat::openFileStore(dir.path, "QuorlSnake");
    EXPECT_FALSE(s->has("best_score"));
    s->set("best_score", "77");
    ASSERT_TRUE(s->flush());
    for (const auto& n : names) EXPECT_EQ(readFile(outside.path + "/" + n), "precious\n") << n;
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.path + "/QuorlSnake.store")));
    EXPECT_EQ(plat::openFileStore(dir.path, "QuorlSnake")->get("best_score"), "77");
}

// Two copies of the game on one folder: each keeps what the other saved, and sees it.
TEST(FileStore, TwoCopiesKeepWhatTheOtherSaved) {
    TempDir dir;
    auto first = plat::openFileStore(dir.path, "QuorlSnake");
    auto second = plat::openFileStore(dir.path, "QuorlSnake");
    first->set("best_score", "900");
    ASSERT_TRUE(first->flush());
    second->set("control_mode", "3");
    ASSERT_TRUE(second->flush());
    EXPECT_EQ(second->get("best_score"), "900") << "the second copy sees the first one's best";
    first->set("snakercv123", "7");
    EXPECT_EQ(first->get("control_mode"), "3");
    ASSERT_TRUE(first->flush());
    auto back = plat::openFileStore(dir.path, "QuorlSnake");
    EXPECT_EQ(back->get("best_score"), "900");
    EXPECT_EQ(back->get("control_mode"), "3");
    EXPECT_EQ(back->get("snakercv123"), "7");
    // A value this copy changed and has not written yet is its own until then.
    second->set("best_score", "950");
    first->set("best_score", "1000");
    ASSERT_TRUE(first->flush());
    EXPECT_EQ(second->get("best_score"), "950");
}

// Two copies of the game end a game each before either has saved: whichever writes last, the
// higher best score is the one kept, and the other settings of both copies survive.
TEST(FileStore, TwoCopiesKeepTheHigherBestScore) {
    struct Case {
        const char* first;
        const char* second;
        const char* kept;
    };
    const Case cases[] = {{"1000", "300", "1000"}, {"300", "1000", "1000"}, {"junk", "40", "40"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.first) + " then " + k.second);
        TempDir dir;
        GameHarness a, b;
        a.platform.storeDir = b.platform.storeDir = dir.path;
        MyVonkPutta& ca = a.start();
        MyVonkPutta& cb = b.start();
        ca.setSo("best_score", k.first);
        cb.setSo("best_score", k.second);
        cb.setSo("control_mode", "3");
        a.frames(70); // the first copy's delayed write lands
        b.frames(70); // then the second copy's
        auto back = plat::openFileStore(dir.path, "QuorlSnake");
        EXPECT_EQ(back->get("best_score"), k.kept);
        EXPECT_EQ(back->get("control_mode"), "3");
        EXPECT_EQ(cb.getSo("best_score"), k.kept) << "the last writer also plays on with it";
    }
}

TEST(FileStore, FailedWriteKeepsTheOldFileAndTheGameGoesOn) {
    TempDir dir;
    {
        auto s = plat::openFileStore(dir.path, "QuorlSnake");
        s->set("best_score", "300");
        ASSERT_TRUE(s->flush());
    }
    // A read-only folder. Root ignores permission bits, so the lock file's name is also taken
    // by a folder with a file in it, which is not cleared away: the write cannot start either way.
    std::filesystem::remove(dir.path + "/QuorlSnake.store.lock");
    std::filesystem::create_directory(dir.path + "/QuorlSnake.store.lock");
    writeFile(dir.path + "/QuorlSnake.store.lock/kept", "x");
    ::chmod(dir.path.c_str(), 0555);

    GameHarness g;
    g.platform.storeDir = dir.path;
    MyVonkPutta& c = g.start();
    EXPECT_EQ(c.getSo("best_score"), "300") << "a read-only folder still reads";
    c.setSo("best_score", "301");
    g.frames(200); // three seconds of frames with failing writes
    EXPECT_TRUE(c.built_game);
    EXPECT_EQ(c.getSo("best_score"), "301");
    EXPECT_EQ(plat::openFileStore(dir.path, "QuorlSnake")->get("best_score"), "300") << "old file intact";

    ::chmod(dir.path.c_str(), 0755);
    std::filesystem::remove_all(dir.path + "/QuorlSnake.store.lock");
    g.frames(100);
    EXPECT_EQ(plat::openFileStore(dir.path, "QuorlSnake")->get("best_score"), "301")
        << "written once it can be";
}

TEST(FileStore, SettingsSurviveARestartOfTheGame) {
    TempDir dir;
    {
        GameHarness g;
        g.platform.storeDir = dir.path;
        MyVonkPutta& c = g.start();
        c.setSo("control_mode", "3");
        c.setSo("best_score", "250");
        g.frames(70);
    }
    GameHarness g;
    g.platform.storeDir = dir.path;
    MyVonkPutta& c = g.start();
    EXPECT_EQ(c.getSo("best_score"), "250");
    EXPECT_EQ(c.control_mode, ControlScheme::Joystick) << "read back while the scene is built";
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/RateGame.store"))
        << "the rate prompt keeps its own store";
}

// A child writes the store over and over, alternating two versions, and is killed at random
// moments; the file must always read back as exactly one complete version.
TEST(FileStore, KilledWriterLeavesOneCompleteVersion) {
    TempDir dir;
    auto version = [](int which) {
        std::map<std::string, std::string> v;
        for (int i = 0; i < 40; ++i)
            v["key" + std::to_string(i)] = std::string(size_t(200 + i * which), which ? 'b' : 'a');
        v["marker"] = which ? "b" : "a";
        return v;
    };
    const auto a = version(0), b = version(1);
    // Kill moments spread over a few writes, however long a synced write takes on this disk.
    long writeUs = 0;
    {
        auto s = plat::openFileStore(dir.path, "QuorlSnake");
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) {
            for (const auto& kv : (i % 2 ? a : b)) s->set(kv.first, kv.second);
            ASSERT_TRUE(s->flush());
        }
        writeUs =
            long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                     .count() /
                 4);
    }
    const long spreadUs = std::max(3000L, 2 * writeUs);
    std::mt19937 rng(12345);
    int rounds = 0, seenA = 0, seenB = 0;
    while (rounds < 100) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto s = plat::openFileStore(dir.path, "QuorlSnake");
            for (int i = 1;; ++i) {
                const auto& v = (i % 2) ? b : a;
                for (const auto& kv : v) s->set(kv.first, kv.second);
                s->flush();
            }
        }
        ::usleep(useconds_t(long(rng() % unsigned(spreadUs)) + 200));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ++rounds;

        auto s = plat::openFileStore(dir.path, "QuorlSnake");
        ASSERT_NE(s, nullptr);
        std::string first = s->get("key1");
        bool isA = first == a.at("key1"), isB = first == b.at("key1");
        ASSERT_TRUE(isA || isB) << "round " << rounds << ": the file holds neither version";
        const auto& want = isA ? a : b;
        for (const auto& kv : want)
            ASSERT_EQ(s->get(kv.first), kv.second) << "round " << rounds << " " << kv.first;
        (isA ? seenA : seenB)++;
    }
    EXPECT_GT(seenB, 0) << "the writer never got a version out";
}

} // namespace
