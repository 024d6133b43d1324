// The real quorlsnake program, started as a player would start it: flags, the screenshot of a
// run without a display, and the advice it gives when there is no display at all.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Runs the built program in a child process and judges it by exit code, captured text and the
// files it leaves, then checks the flag parser directly in this process. Most process tests go
// through runProgram, which waits for the child and returns a Result, so they look at pictures and
// saves only after the program has ended. The fixture gives each of these tests a temporary folder
// for output, saves and screenshots. The dialog test on an X server forks the program itself,
// because it must find the window and press buttons while the helper is still running.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1; // exit code, or -1 when it did not exit normally
    std::string out, err;
};

// A file that cannot be opened yields an empty string, not an error. Binary mode keeps the bytes
// exact, which filesOf needs for comparing saves.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the program with our environment less any display, plus `extraEnv` (a name without '='
// takes that variable away). A program still running after two minutes is ended (status -1).
Result runProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                  const fs::path& dir, const std::string& program = QS_PROGRAM) {
    std::vector<std::string> env;
    auto removed = [&](const std::string& kv) { // set afresh or taken away
        for (const std::string& x : extraEnv)
            if (kv.rfind(x.substr(0, x.find('=')) + "=", 0) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            kv.rfind("SDL_VIDEODRIVER=", 0) == 0 || removed(kv))
            continue;
        env.push_back(kv);
    }
    for (const std::string& x : extraEnv)
        if (x.find('=') != std::string::npos) env.push_back(x);
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    argv.push_back(prog.data());
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);

    const fs::path outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(127);
        // Every signal at its default and none blocked, as a shell starts a program.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        alarm(120); // kept across execve: a program that hangs is ended by SIGALRM
        execve(prog.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    Result r;
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

// Fixture that makes a new folder before each test and removes it afterwards, so tests running
// side by side do not share saves or captured output.
class ProgramTest : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and dir
        // may be set only after the call.
        char tmpl[] = "/tmp/qs_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure through ec instead of throwing, so
        // leftovers do not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(ProgramTest, RunsOffscreenAndWritesTheLastFrameAtTheWindowSize) {
    const fs::path shot = dir / "shot.png", data = dir / "saves";
    Result r = runProgram({"--frames", "30", "--window", "320x200", "--seed", "3", "--data-dir",
                           data.string(), "--screenshot", shot.string()},
                          {"SDL_VIDEODRIVER=offscreen"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(shot));
    int w = 0, h = 0, comp = 0;
    // stbi_info reads the size from the header without decoding the pixels, which is enough to
    // compare it with the --window value.
    ASSERT_TRUE(stbi_info(shot.c_str(), &w, &h, &comp)) << "not a readable PNG";
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_TRUE(fs::is_directory(data)) << "the data folder is made";
}

TEST_F(ProgramTest, DumpAtlasWritesEverySheetAsAPictureAndStops) {
    const fs::path out = dir / "sheets";
    Result r = runProgram({"--dump-atlas", out.string(), "--data-dir", (dir / "saves").string()},
                          {"SDL_VIDEODRIVER=offscreen"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    int sheets = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "wrote %d atlas sheets", &sheets), 1) << r.out;
    ASSERT_GE(sheets, 1);
    for (int s = 0; s < sheets; ++s) {
        const fs::path png = out / ("sheet" + std::to_string(s) + ".png");
        int w = 0, h = 0, comp = 0;
        unsigned char* px = stbi_load(png.c_str(), &w, &h, &comp, 4);
        ASSERT_NE(px, nullptr) << png;
        EXPECT_EQ(w, 2048);
        EXPECT_EQ(h, 2048);
        size_t opaque = 0, coloured = 0;
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            opaque += px[i * 4 + 3] == 255;
            coloured += px[i * 4 + 3] > 0 && (px[i * 4] != px[i * 4 + 1] || px[i * 4 + 1] != px[i * 4 + 2]);
        }
        stbi_image_free(px);
        EXPECT_GT(opaque, size_t(w) * size_t(h) / 20) << png << ": the pictures are missing";
        if (s == 0) {
            EXPECT_GT(coloured, size_t(w) * size_t(h) / 50) << "the first sheet holds the coloured art";
        }
    }
    EXPECT_FALSE(fs::exists(out / ("sheet" + std::to_string(sheets) + ".png")));

    // A folder that cannot be made: one line with the reason and a failing exit.
    std::ofstream(dir / "plain_file") << "x";
    Result bad = runProgram(
        {"--dump-atlas", (dir / "plain_file" / "sheets").string(), "--data-dir", (dir / "saves").string()},
        {"SDL_VIDEODRIVER=offscreen"}, dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("quorlsnake: cannot write"), std::string::npos) << bad.err;
    // The folder is made, never the folders above it: a mistyped path is named, not built.
    Result above = runProgram(
        {"--dump-atlas", (dir / "no_such" / "sheets").string(), "--data-dir", (dir / "saves").string()},
        {"SDL_VIDEODRIVER=offscreen"}, dir);
    EXPECT_EQ(above.status, 1);
    EXPECT_NE(above.err.find("quorlsnake: cannot write"), std::string::npos) << above.err;
    EXPECT_FALSE(fs::exists(dir / "no_such"));
}

TEST_F(ProgramTest, PicturesThatCannotBePackedStopTheStartWithTheReason) {
    // A copy of the program beside its own assets, whose title logo is far wider than a sheet.
    const fs::path bin = dir / "game" / "bin", assets = dir / "game" / "assets";
    fs::create_directories(bin);
    // The assets folder is looked up beside the folder that holds the program, and the copy keeps
    // the same layout: game/bin next to game/assets.
    fs::copy(fs::path(QS_PROGRAM).parent_path().parent_path() / "assets", assets,
             fs::copy_options::recursive);
    fs::copy_file(QS_PROGRAM, bin / "quorlsnake");
    // Truncating replaces the copied logo. Its 9000 pixels of width compare with the 2048 of a
    // sheet in the dump test.
    std::ofstream(assets / "TitleLogo.svg", std::ios::trunc)
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9000\" height=\"300\">"
           "<rect width=\"9000\" height=\"300\" fill=\"#3af\"/></svg>";
    Result r = runProgram({"--frames", "5", "--data-dir", (dir / "saves").string()},
                          {"SDL_VIDEODRIVER=offscreen"}, dir, (bin / "quorlsnake").string());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("quorlsnake: cannot go on: texture atlas: sheet 0 overflows"), std::string::npos)
        << r.err;
    // The C++ runtime prints "terminate" when an exception goes uncaught, so its absence shows
    // that the failure was reported in an orderly way.
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
}

// The pixel (r, g, b) at a point of a PNG.
std::vector<int> pixelAt(const fs::path& png, int x, int y) {
    int w = 0, h = 0, comp = 0;
    unsigned char* data = stbi_load(png.c_str(), &w, &h, &comp, 3);
    // An unreadable picture or a point beyond its right or bottom edge gives an empty vector,
    // which is why callers check for size 3 before indexing.
    if (!data || x >= w || y >= h) {
        if (data) stbi_image_free(data);
        return {};
    }
    // Rows lie one after another with 3 bytes per pixel. For (427, 400) in a picture 854 wide the
    // offset is (400 * 854 + 427) * 3 = 1026081.
    const unsigned char* p = data + (size_t(y) * size_t(w) + size_t(x)) * 3;
    // The three values are copied out before the picture is freed, as p points into it.
    std::vector<int> rgb{p[0], p[1], p[2]};
    stbi_image_free(data);
    return rgb;
}

TEST_F(ProgramTest, DemoPlaysFromThePlayButtonOn) {
    // Without --demo the menu stays; with it the autopilot taps play and the menu fades away.
    const fs::path menu = dir / "menu.png", demo = dir / "demo.png";
    // Both runs use the same seed and frame count, and each has a data folder of its own, so
    // nothing saved by the first reaches the second and --demo is the difference under test.
    Result a = runProgram(
        {"--frames", "200", "--seed", "4", "--data-dir", (dir / "a").string(), "--screenshot", menu.string()},
        {"SDL_VIDEODRIVER=offscreen"}, dir);
    ASSERT_EQ(a.status, 0) << a.err;
    Result b = runProgram({"--frames", "200", "--seed", "4", "--data-dir", (dir / "b").string(), "--demo",
                           "--screenshot", demo.string()},
                          {"SDL_VIDEODRIVER=offscreen"}, dir);
    ASSERT_EQ(b.status, 0) << b.err;
    // The middle of the blue play button of the 854 x 480 menu.
    const std::vector<int> m = pixelAt(menu, 427, 400), d = pixelAt(demo, 427, 400);
    ASSERT_EQ(m.size(), 3u);
    ASSERT_EQ(d.size(), 3u);
    // Blue has to beat red by more than 60 on the menu and by less than 60 in the demo. A pixel
    // with red 50 and blue 200 passes only the first check, an even grey only the second.
    EXPECT_GT(m[2], m[0] + 60) << "the play button is blue on the menu";
    EXPECT_LT(d[2], d[0] + 60) << "and gone once the autopilot has started a game";
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& d) {
    // Subfolders are not entered. Comparing two of these maps shows added and missing files as
    // well as changed bytes.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(d))
        if (e.is_regular_file()) out[e.path().filename().string()] = slurp(e.path());
    return out;
}

// The lines of the analytics log (time, tracking id, view) from line `from` on.
std::vector<std::string> viewsOf(const std::string& log, size_t from = 0) {
    std::vector<std::string> views;
    std::istringstream in(log);
    std::string line;
    for (size_t i = 0; std::getline(in, line); ++i)
        if (i >= from) views.push_back(line.substr(line.rfind('\t') + 1));
    return views;
}

TEST_F(ProgramTest, DemoLeavesThePlayersSavesAsTheyWereAndItsScreenViewsAreMarked) {
    const fs::path saves = dir / "saves";
    const std::vector<std::string> env{"SDL_VIDEODRIVER=offscreen"};
    ASSERT_EQ(runProgram({"--frames", "20", "--seed", "4", "--data-dir", saves.string()}, env, dir).status,
              0);
    auto before = filesOf(saves);
    const std::string log = before["analytics.log"];
    before.erase("analytics.log"); // the screen views are a log, not a save
    ASSERT_TRUE(before.count("RateGame.store")) << "the first launch keeps its date and count";
    EXPECT_EQ(viewsOf(log), std::vector<std::string>{"MenuPage"}) << "a player's start";
    // The autopilot starts a game and plays it; its launch and its game are not the player's.
    Result demo =
        runProgram({"--frames", "900", "--seed", "4", "--data-dir", saves.string(), "--demo"}, env, dir);
    ASSERT_EQ(demo.status, 0) << demo.err;
    auto after = filesOf(saves);
    const std::vector<std::string> demoViews = viewsOf(after["analytics.log"], 1);
    after.erase("analytics.log");
    EXPECT_EQ(after, before) << "the launch count, the best score and every other save are untouched";
    // Its screen views are logged as the demo's, every one.
    ASSERT_GE(demoViews.size(), 2u);
    EXPECT_EQ(demoViews[0], "MenuPage (demo)");
    EXPECT_NE(std::find(demoViews.begin(), demoViews.end(), "SinglePlayer Game (demo)"), demoViews.end());
    for (const std::string& v : demoViews) EXPECT_NE(v.find(" (demo)"), std::string::npos) << v;
    // A player's launch does count, and is logged as before, so the comparisons above can tell.
    ASSERT_EQ(runProgram({"--frames", "20", "--seed", "4", "--data-dir", saves.string()}, env, dir).status,
              0);
    const auto player = filesOf(saves);
    EXPECT_NE(player.at("RateGame.store"), before["RateGame.store"]);
    EXPECT_EQ(viewsOf(player.at("analytics.log"), 1 + demoViews.size()),
              std::vector<std::string>{"MenuPage"});
}

TEST_F(ProgramTest, ADataFolderThatCannotHoldSavesIsNamedInOneLineAndTheGamePlaysOn) {
    std::ofstream(dir / "plain_file") << "x";
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directories(dir / "shut" / "saves");
    fs::permissions(dir / "shut", fs::perms::owner_read);
    fs::create_directory_symlink("loop_b", dir / "loop_a");
    fs::create_directory_symlink("loop_a", dir / "loop_b");
    // The test file's name taken by a link to a file of the player's, a link to nowhere, a named
    // pipe and a folder: none is written through, truncated or waited on, and nothing is saved.
    const std::string precious = "the player's own text\n";
    std::ofstream(dir / "precious.txt") << precious;
    for (const char* d : {"probe_link", "probe_dangling", "probe_pipe", "probe_folder"})
        fs::create_directory(dir / d);
    fs::create_symlink(dir / "precious.txt", dir / "probe_link" / ".quorlsnake-probe");
    fs::create_symlink(dir / "made_by_the_game", dir / "probe_dangling" / ".quorlsnake-probe");
    ASSERT_EQ(::mkfifo((dir / "probe_pipe" / ".quorlsnake-probe").c_str(), 0600), 0);
    fs::create_directory(dir / "probe_folder" / ".quorlsnake-probe");
    struct Case {
        fs::path data;
        const char* why;
        bool skip;
    };
    const Case cases[] = {
        {dir / "plain_file", "it is not a folder", false},
        {dir / "plain_file" / "saves", "", false},                        // under a file: cannot be made
        {"/proc/qs-no-such-folder", "", false},                           // where no folder can be made
        {dir / "locked", "nothing can be written there", geteuid() == 0}, // root writes anyway
        {dir / std::string(256, 'n'), "File name too long", false},
        {dir / "loop_a" / "saves", "Too many levels of symbolic links", false},
        {dir / "shut" / "saves", "Permission denied", geteuid() == 0}, // a folder that may not be entered
        {dir / "probe_link", "its test file .quorlsnake-probe is a link", false},
        {dir / "probe_dangling", "its test file .quorlsnake-probe is a link", false},
        {dir / "probe_pipe", "its test file .quorlsnake-probe is not a plain file", false},
        {dir / "probe_folder", "a folder named .quorlsnake-probe is in the way", false},
    };
    for (const Case& k : cases) {
        if (k.skip) continue;
        const fs::path shot = dir / "shot.png";
        fs::remove(shot);
        Result r =
            runProgram({"--frames", "20", "--data-dir", k.data.string(), "--screenshot", shot.string()},
                       {"SDL_VIDEODRIVER=offscreen"}, dir);
        EXPECT_EQ(r.status, 0) << k.data << ": " << r.err;
        EXPECT_TRUE(fs::exists(shot)) << k.data << ": the game played on";
        const std::string line = "quorlsnake: cannot keep saves in " + k.data.string() + ": ";
        const size_t at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string said = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(said.find(k.why), std::string::npos) << said;
        EXPECT_NE(said.find("playing without saving"), std::string::npos) << said;
        size_t lines = 0;
        for (size_t at = r.err.find("quorlsnake:"); at != std::string::npos;
             at = r.err.find("quorlsnake:", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << "one line: " << r.err;
    }
    EXPECT_EQ(slurp(dir / "precious.txt"), precious);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "made_by_the_game")));
    for (const char* d : {"probe_link", "probe_dangling", "probe_pipe", "probe_folder"}) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / d)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{".quorlsnake-probe"}) << d << ": nothing is written";
    }
    fs::permissions(dir / "shut", fs::perms::owner_all);
    fs::permissions(dir / "locked", fs::perms::owner_all);
    Result good = runProgram({"--frames", "5", "--data-dir", (dir / "fine").string()},
                             {"SDL_VIDEODRIVER=offscreen"}, dir);
    EXPECT_EQ(good.err.find("cannot keep saves"), std::string::npos) << good.err;
    EXPECT_TRUE(fs::is_empty(dir / "fine") || !fs::exists(dir / "fine" / ".quorlsnake-probe"));
}

// Without --data-dir the saves go where the XDG rule puts them: $XDG_DATA_HOME when it is an
// absolute path (a relative one is ignored), else the home folder's .local/share; a folder that
// cannot hold them is named in one line.
TEST_F(ProgramTest, SavesGoWhereTheXdgRuleSaysOrTheReasonIsSaid) {
    const fs::path home = dir / "home", xdg = dir / "xdg";
    const std::string relative = "qs-relative-data-" + std::to_string(::getpid());
    const fs::path own = "QuorlSnake/QuorlSnake/RateGame.store";
    std::ofstream(dir / "plain_file") << "x";
    struct Case {
        std::vector<std::string> env;
        fs::path store; // where the launch count lands; "" = nowhere, with the line
        std::string said;
    };
    const Case cases[] = {
        {{"HOME=" + home.string(), "XDG_DATA_HOME"}, home / ".local/share" / own, ""},
        {{"HOME=" + home.string(), "XDG_DATA_HOME=" + relative}, home / ".local/share" / own, ""},
        {{"HOME", "XDG_DATA_HOME=" + xdg.string()}, xdg / own, ""},
        {{"HOME=" + home.string(), "XDG_DATA_HOME=" + (dir / "plain_file").string()},
         "",
         "quorlsnake: cannot keep saves in " + (dir / "plain_file").string() + "/QuorlSnake/QuorlSnake: "},
    };
    for (const Case& k : cases) {
        std::vector<std::string> env = k.env;
        env.push_back("SDL_VIDEODRIVER=offscreen");
        fs::remove_all(home);
        fs::remove_all(xdg);
        Result r = runProgram({"--frames", "20"}, env, dir);
        EXPECT_EQ(r.status, 0) << k.env[1] << ": " << r.err;
        if (!k.store.empty()) {
            EXPECT_TRUE(fs::is_regular_file(k.store)) << k.env[1] << ": " << r.err;
            EXPECT_EQ(r.err.find("cannot keep saves"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(k.said), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(relative)) << "a relative XDG_DATA_HOME was used";
    std::error_code ec;
    fs::remove_all(relative, ec);
    // No HOME and no home folder the system knows of (a user with no entry of its own): said.
    if (geteuid() == 0 && fs::exists("/usr/bin/setpriv")) {
        Result r = runProgram(
            {"--reuid", "54321", "--regid", "54321", "--clear-groups", QS_PROGRAM, "--frames", "5"},
            {"HOME", "XDG_DATA_HOME", "SDL_VIDEODRIVER=offscreen"}, dir, "/usr/bin/setpriv");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("quorlsnake: cannot keep saves: there is no home folder"), std::string::npos)
            << r.err;
    }
}

TEST_F(ProgramTest, AsItsOwnDialogHelperWithoutADisplayItAnswersNothing) {
    const auto t0 = std::chrono::steady_clock::now();
    Result r = runProgram(
        {"--alert-dialog", "Network Problem !", "Check your connection and try again ! ", "OK"}, {}, dir);
    // 255 is also what the helper returns for Escape in the X server test, so having no display
    // counts as closing the dialog without choosing a button.
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20))
        << "it does not wait for a window";
    // A title without a message or buttons ends with the same code.
    EXPECT_EQ(runProgram({"--alert-dialog", "only a title"}, {}, dir).status, 255);
}

// Where a program is on PATH, or "".
std::string onPath(const std::string& name) {
    const char* p = std::getenv("PATH");
    std::stringstream dirs(p ? p : "/usr/bin:/bin");
    // Folders are tried in PATH order and the first executable match wins. Empty entries are
    // skipped, and an unset PATH falls back to /usr/bin and /bin.
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    return "";
}

// An X server of its own (Xvfb, which has none of the core fonts the system message box wants).
struct XServer {
    pid_t pid = -1;
    std::string display;
    // Starts the server and waits for its display number. With -displayfd the server picks a free
    // number itself and writes it to the pipe once it is ready, so the blocking read also serves
    // as the wait for start-up, and neighbouring tests need not agree on numbers.
    bool start() {
        const std::string xvfb = onPath("Xvfb");
        int fds[2];
        if (xvfb.empty() || ::pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            // -noreset keeps the server from resetting when its last client leaves, which matters
            // because the test connects with many short-lived commands.
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
                  "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        char buf[16] = {};
        // The parent has closed its own write end by now, so if the server dies early, read
        // returns 0 instead of waiting forever. One byte of buf is held back to keep it
        // terminated.
        const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
        ::close(fds[0]);
        if (pid < 0 || n <= 0) return false;
        // The server ends the number with a newline, which is cut off: "99\n" becomes ":99".
        display = ":" + std::string(buf, size_t(n)).substr(0, std::string(buf, size_t(n)).find('\n'));
        return true;
    }
    // Also runs when start() fails after the fork, or when an assertion leaves the test early, so
    // a started server is stopped and reaped on those paths too.
    ~XServer() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST_F(ProgramTest, AsItsOwnDialogHelperOnAnXServerItShowsTheDialogAndAnswers) {
    const std::string xdotool = onPath("xdotool");
    if (xdotool.empty() || onPath("Xvfb").empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    struct Case {
        const char* press;
        int want;
    };
    const Case cases[] = {{"last-button", 1}, {"Return", 0}, {"Escape", 255}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.press);
        // Several tests start X servers of their own at once; now and then one of them loses its
        // display to a neighbour starting up (the display cannot be opened at all). That server
        // is not the game's fault: the case starts again on a fresh one, at most three times.
        for (int round = 0; round < 3; ++round) {
            XServer x; // one each, so no window of the last case is found
            ASSERT_TRUE(x.start());
            const pid_t pid = fork();
            if (pid == 0) {
                setenv("DISPLAY", x.display.c_str(), 1);
                unsetenv("WAYLAND_DISPLAY");
                unsetenv("SDL_VIDEODRIVER");
                if (!freopen((dir / "helper_err.txt").c_str(), "w", stderr)) _exit(127);
                execl(QS_PROGRAM, QS_PROGRAM, "--alert-dialog", "Rate Us!",
                      "Did you enjoy our game? We really appreciate if you rate us", "Rate", "Ask Later",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            const std::string env = "DISPLAY='" + x.display + "' ";
            // Found by the helper's process id (_NET_WM_PID), not its title: the title is a
            // UTF8_STRING, which some versions of xdotool's --name do not match.
            const std::string find =
                env + xdotool + " search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
            std::string win;
            for (int tries = 0; tries < 1200 && win.empty(); ++tries) { // up to a minute on a loaded machine
                if (FILE* f = popen(find.c_str(), "r")) {
                    char line[64] = {};
                    if (fgets(line, sizeof line, f))
                        win = std::string(line).substr(0, std::string(line).find('\n'));
                    pclose(f);
                }
                if (win.empty()) usleep(50 * 1000);
                // Every two seconds: a server that went away will show no window.
                if (win.empty() && tries % 40 == 39 &&
                    std::system((env + "xwininfo -root >/dev/null 2>&1").c_str()) != 0)
                    break;
            }
            usleep(300 * 1000); // mapped; let it paint and take input
            if (win.empty()) {
                std::string windows;
                int xst = -1;
                if (FILE* f = popen((env + "xwininfo -root -tree 2>&1").c_str(), "r")) {
                    char line[256];
                    while (fgets(line, sizeof line, f)) windows += line;
                    xst = pclose(f);
                }
                int st = 0;
                const bool gone = ::waitpid(pid, &st, WNOHANG) == pid;
                if (xst != 0 && round < 2) {
                    if (!gone) {
                        ::kill(pid, SIGKILL);
                        ::waitpid(pid, nullptr, 0);
                    }
                    std::fprintf(stderr, "the X server %s went away (%s); this case starts again\n",
                                 x.display.c_str(), windows.c_str());
                    continue;
                }
                ADD_FAILURE() << "no dialog window came up on " << x.display << "; helper "
                              << (gone ? "ended with " + std::to_string(st) : std::string("still running"))
                              << "; its stderr: " << slurp(dir / "helper_err.txt") << "\nwindows:\n"
                              << windows;
            }
            std::string act;
            if (std::string(k.press) == "last-button") {
                // The game's own dialog stands its buttons in a row at the bottom right: the last
                // one ends 20 pixels from the right edge, is at least 80 wide, and its middle is 36
                // pixels above the bottom.
                int w = 0, h = 0;
                if (FILE* f = popen((env + xdotool + " getwindowgeometry " + win).c_str(), "r")) {
                    char line[128];
                    while (fgets(line, sizeof line, f)) std::sscanf(line, " Geometry: %dx%d", &w, &h);
                    pclose(f);
                }
                act = env + xdotool + " mousemove --window " + win + " " + std::to_string(w - 45) + " " +
                      std::to_string(h - 36) + " click 1";
            } else {
                act = env + xdotool + " windowfocus --sync " + win + " key " + k.press;
            }
            // A press that lands while the window is still being mapped is lost: press again until it closes.
            int st = 0;
            bool ended = false;
            for (int attempt = 0; attempt < 20 && !win.empty() && !ended; ++attempt) {
                (void)!std::system((act + " 2>/dev/null").c_str());
                for (int waited = 0; waited < 5 && !ended; ++waited) {
                    ended = ::waitpid(pid, &st, WNOHANG) == pid;
                    if (!ended) usleep(100 * 1000);
                }
            }
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                ADD_FAILURE() << "the dialog did not close";
                break;
            }
            ASSERT_TRUE(WIFEXITED(st));
            EXPECT_EQ(WEXITSTATUS(st), k.want) << slurp(dir / "helper_err.txt");
            break;
        }
    }
}

TEST_F(ProgramTest, WithoutAnyDisplaySaysHowToRunHeadless) {
    // No driver is passed and runProgram has removed the display variables, so the start must fail
    // and stderr must name the setting that helps.
    Result r = runProgram({"--frames", "1"}, {}, dir);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, BadFlagsGiveOneLineAndExitCodeTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--window", "12"}, {"--window", "0x10"}, {"--frames", "0"}, {"--frames", "ten"},
        {"--seed", "-4"},   {"--bogus"},          {"--screenshot"},  {"--demo=yes"},
    };
    for (const auto& args : cases) {
        Result r = runProgram(args, {"SDL_VIDEODRIVER=offscreen"}, dir);
        EXPECT_EQ(r.status, 2) << args[0];
        // Exactly one newline means one line of complaint, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The message must name the flag without its value: "--demo=yes" is cut to "--demo".
        // Without an equals sign find returns npos and the whole argument is used.
        EXPECT_NE(r.err.find(args[0].substr(0, args[0].find('='))), std::string::npos) << r.err;
    }
}

TEST_F(ProgramTest, HelpListsEveryFlag) {
    Result r = runProgram({"--help"}, {}, dir);
    EXPECT_EQ(r.status, 0);
    for (const char* flag :
         {"--seed", "--data-dir", "--window", "--fullscreen", "--frames", "--screenshot", "--demo",
          "--dump-atlas", "--server", "--server-ca", "--help", "SDL_VIDEODRIVER=offscreen"})
        EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
}

TEST(CommandLine, ReadsEveryFlagInBothForms) {
    const char* argv[] = {"quorlsnake",
                          "--seed",
                          "18446744073709551615",
                          "--data-dir=/tmp/x",
                          "--window",
                          "1280X720",
                          "--fullscreen",
                          "--frames=5",
                          "--screenshot",
                          "a.png",
                          "--demo",
                          "--dump-atlas=pics",
                          "--server",
                          "127.0.0.1:7000"};
    CommandLine cl;
    ASSERT_EQ(parseCommandLine(int(std::size(argv)), argv, cl), "");
    EXPECT_TRUE(cl.hasSeed);
    EXPECT_EQ(cl.seed, 18446744073709551615ull);
    EXPECT_EQ(cl.dataDir, "/tmp/x");
    EXPECT_EQ(cl.windowWidth, 1280);
    EXPECT_EQ(cl.windowHeight, 720);
    EXPECT_TRUE(cl.fullscreen);
    EXPECT_EQ(cl.frames, 5);
    EXPECT_EQ(cl.screenshot, "a.png");
    EXPECT_TRUE(cl.demo);
    EXPECT_EQ(cl.dumpAtlas, "pics");
    EXPECT_EQ(cl.server, "ws://127.0.0.1:7000/play");
    EXPECT_FALSE(cl.help);

    const char* none[] = {"quorlsnake"};
    ASSERT_EQ(parseCommandLine(1, none, cl), "");
    EXPECT_FALSE(cl.hasSeed);
    EXPECT_EQ(cl.frames, 0);
    EXPECT_EQ(cl.windowWidth, 854);
}

TEST(CommandLine, RefusesValuesOutOfRange) {
    const std::vector<std::vector<const char*>> bad = {
        {"--seed", "18446744073709551616"},
        {"--seed", "1e3"},
        {"--seed", ""},
        {"--frames", "2147483648"},
        {"--frames", "+3"},
        {"--window", "16385x10"},
        {"--window", "10x"},
        {"--window", "x10"},
        {"--window", "10x10x10"},
        {"--data-dir", ""},
        {"--fullscreen=1"},
        {"extra"},
        {"--dump-atlas"},
        {"--dump-atlas="},
        {"--server", "nohost"},
        {"--server="},
        {"--server", "ftp://x:1"},
        {"--server-ca", "/nonexistent/authorities.pem"},
        {"--server-ca="},
    };
    for (auto args : bad) {
        args.insert(args.begin(), "quorlsnake");
        CommandLine cl;
        EXPECT_NE(parseCommandLine(int(args.size()), args.data(), cl), "")
            << args[1] << " " << (args.size() > 2 ? args[2] : "");
    }
}

} // namespace
