// The real quorlsnake program on a real X server of its own (Xvfb: no compositor, and a swap that
// cannot wait for the display), looked at as a player sees it: the pictures are read back from
// the X server, clicks go in through xdotool, windows are resized and maximised under a small
// window manager (evilwm). Covers the window shapes (4:3, 21:9), a resize, a maximise, full
// screen without a window manager, a paused window that is uncovered, a still menu that keeps its
// picture, the window's class, and the frame rate on a display that does not wait for its refresh.
//
// With QS_SHOTS_DIR set, the pictures read back are written there as PNG, to be looked at.
#include <gtest/gtest.h>

#include "platform/png_file.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would trip up the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1920, kScreenH = 1080;

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Starts a program with our environment, DISPLAY set to `display` and no SDL video driver asked
// for; its output goes to `logPath`.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, const fs::path& logPath) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            kv.rfind("SDL_VIDEODRIVER=", 0) == 0)
            continue;
        env.push_back(kv);
    }
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // nothing outlives a test that stopped short
        if (!freopen(logPath.c_str(), "w", stdout) || !freopen(logPath.c_str(), "a", stderr)) _exit(127);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child; its exit code, or -1 when it did not exit normally or not within `limit`.
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    int st = 0;
    while (Clock::now() < end) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -1;
}

std::string slurp(const fs::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return {};
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool white() const { return r > 235 && g > 235 && b > 235; }
    bool black() const { return r < 8 && g < 8 && b < 8; }
};

// A picture read back from the X server.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return {};
        const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    // Share of the pixels of a rectangle that are pure black.
    double blackShare(int x0, int y0, int x1, int y1) const {
        int n = 0, black = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2, ++n) black += at(x, y).black();
        return n ? double(black) / n : 0;
    }
};

class ScreensTest : public ::testing::Test {
  protected:
    fs::path dir;
    pid_t xvfb = -1, wm = -1, game = -1;
    std::string display;
    Display* dpy = nullptr;
    int shots = 0;

    void SetUp() override {
        // scripts/deps.sh installs these (xvfb, xdotool, evilwm); without them this cannot run.
        for (const char* tool : {"Xvfb", "xdotool"})
            ASSERT_TRUE(onPath(tool)) << tool << " is missing: scripts/deps.sh installs it";
        char tmpl[] = "/tmp/qs_screens_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        startX();
    }
    void TearDown() override {
        if (game > 0) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }
        if (dpy) XCloseDisplay(dpy);
        for (pid_t p : {wm, xvfb})
            if (p > 0) {
                kill(p, SIGTERM);
                waitFor(p, std::chrono::milliseconds(3000));
            }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // An X server of our own: Xvfb picks a free display number and tells it through a pipe.
    void startX() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb = fork();
        if (xvfb == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
        dpy = XOpenDisplay(display.c_str());
        ASSERT_NE(dpy, nullptr) << "cannot open the display " << display;
        // A request about a window that went away fails that request, not the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

    void startWindowManager() {
        ASSERT_TRUE(onPath("evilwm")) << "evilwm is missing: scripts/deps.sh installs it";
        // Its default font is not among the X server's built-in ones.
        wm = spawn({"evilwm", "-fn", "6x13"}, display, dir / "wm.log");
        // Running once it has said so on the root window.
        const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        const bool up = until(
            [&] {
                Atom type;
                int format;
                unsigned long n = 0, after = 0;
                unsigned char* data = nullptr;
                const bool set =
                    XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType,
                                       &type, &format, &n, &after, &data) == Success &&
                    n > 0;
                if (data) XFree(data);
                return set;
            },
            15000);
        ASSERT_TRUE(up) << "evilwm did not start: " << slurp(dir / "wm.log");
    }

    void startGame(std::vector<std::string> args) {
        args.insert(args.begin(), {QS_PROGRAM, "--seed", "3", "--data-dir", (dir / "saves").string()});
        game = spawn(args, display, dir / "game.log");
        ASSERT_GT(game, 0);
    }
    // Ends the game as closing its window does, and returns its exit code.
    int endGame() {
        kill(game, SIGTERM);
        const int code = waitFor(game, std::chrono::milliseconds(20000));
        game = -1;
        return code;
    }

    static bool until(const std::function<bool()>& done, int limitMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    // The game's window (the client window, inside a frame when a window manager runs).
    Window findWindow(Window w) {
        char* name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            const bool ours = std::strcmp(name, "QuorlSnake") == 0;
            XFree(name);
            XWindowAttributes a;
            if (ours && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
        }
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) found = findWindow(kids[i]);
            if (kids) XFree(kids);
        }
        return found;
    }
    Window gameWindow(int limitMs = 30000) {
        Window w = 0;
        until([&] { return (w = findWindow(DefaultRootWindow(dpy))) != 0; }, limitMs);
        return w;
    }
    // The window's place on the screen.
    struct Geometry {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Geometry geometry(Window w) {
        XWindowAttributes a;
        Geometry g;
        if (!XGetWindowAttributes(dpy, w, &a)) return g;
        Window child;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
        g.w = a.width;
        g.h = a.height;
        return g;
    }

    // What the screen shows inside the window, read from the X server: all of it, or the
    // rectangle of `rw` x `rh` pixels at (rx, ry) of the window.
    Picture capture(Window w, int rx = 0, int ry = 0, int rw = 0, int rh = 0) {
        const Geometry g = geometry(w);
        Picture p;
        if (rw == 0) rw = g.w, rh = g.h;
        // Only what lies on the screen can be read.
        if (g.x + rx < 0 || g.y + ry < 0 || g.x + rx + rw > kScreenW || g.y + ry + rh > kScreenH) return p;
        if (g.w <= 0 || g.h <= 0 || rx < 0 || ry < 0 || rx + rw > g.w || ry + rh > g.h) return p;
        XImage* im = XGetImage(dpy, DefaultRootWindow(dpy), g.x + rx, g.y + ry, unsigned(rw), unsigned(rh),
                               AllPlanes, ZPixmap);
        if (!im) return p;
        p.w = rw;
        p.h = rh;
        p.rgb.resize(size_t(p.w) * size_t(p.h) * 3);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const unsigned long px = XGetPixel(im, x, y);
                uint8_t* d = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
                d[0] = uint8_t((px & im->red_mask) >> 16);
                d[1] = uint8_t((px & im->green_mask) >> 8);
                d[2] = uint8_t(px & im->blue_mask);
            }
        XDestroyImage(im);
        return p;
    }
    Rgb pixel(Window w, int x, int y) { return capture(w, x, y, 1, 1).at(0, 0); }
    void keep(const Picture& p, const std::string& name) {
        const char* out = std::getenv("QS_SHOTS_DIR");
        if (!out || !*out || p.w == 0) return;
        fs::create_directories(out);
        std::vector<uint8_t> rgba;
        rgba.reserve(p.rgb.size() / 3 * 4);
        for (size_t i = 0; i < p.rgb.size(); i += 3)
            rgba.insert(rgba.end(), {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2], 255});
        plat::writePngRgba(std::string(out) + "/" + name + ".png", p.w, p.h, rgba);
    }

    // The game's area of a window: the whole of it, or a centred band where the window is too
    // narrow for the layout (846 units wide at 480 units high).
    struct Area {
        double x = 0, y = 0, k = 1; // top-left corner in window pixels; pixels per unit
    };
    static Area areaOf(int w, int h) {
        Area a;
        int bandH = h;
        if (double(w) * 480 / h < 846) bandH = int(std::floor(double(w) * 480 / 846));
        a.y = (h - bandH) / 2;
        a.k = bandH / 480.0;
        return a;
    }
    // A point given in units from the game's top-left corner, in window pixels.
    static std::pair<int, int> point(const Area& a, double ux, double uy) {
        return {int(std::lround(a.x + ux * a.k)), int(std::lround(a.y + uy * a.k))};
    }

    // The menu is up: the white name field stands 20 units above the centre of the game's area,
    // its grey placeholder in the left half.
    bool menuShown(Window w) {
        const Geometry g = geometry(w);
        const Area a = areaOf(g.w, g.h);
        const auto [x, y] = point(a, g.w / a.k / 2 + 60, 220);
        return pixel(w, x, y).white() && pixel(w, x + int(30 * a.k), y).white();
    }
    // The skin chooser is open: its white SELECT pill stands 150 units below the centre, 80 units
    // high; above its label, the menu is dark.
    bool chooserShown(Window w) {
        const Geometry g = geometry(w);
        const Area a = areaOf(g.w, g.h);
        const auto [x, y] = point(a, g.w / a.k / 2, 362);
        return pixel(w, x, y).white();
    }

    // xdotool: a click at a window point, a window size.
    void run(const std::vector<std::string>& args) {
        const pid_t p = spawn(args, display, dir / "xdotool.log");
        ASSERT_EQ(waitFor(p, std::chrono::milliseconds(10000)), 0) << slurp(dir / "xdotool.log");
    }
    void click(Window w, int x, int y) {
        const Geometry g = geometry(w);
        run({"xdotool", "mousemove", std::to_string(g.x + x), std::to_string(g.y + y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run({"xdotool", "mousedown", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        run({"xdotool", "mouseup", "1"});
    }
    // A click on the skin button: 700 units from the left edge, its bottom 8 units above the
    // bottom edge (the picture is about 123 x 60 units).
    void clickSkins(Window w) {
        const Geometry g = geometry(w);
        const Area a = areaOf(g.w, g.h);
        const auto [x, y] = point(a, 760, 440);
        click(w, x, y);
    }
    // Clicks the skin button until the chooser opens: the first frames of a game ignore touches
    // (a loaded machine may not have drawn them yet when the menu shows). False after 5 tries.
    bool openChooser(Window w) {
        for (int i = 0; i < 5; ++i) {
            clickSkins(w);
            if (until([&] { return chooserShown(w); }, 3000)) return true;
        }
        return false;
    }
};

TEST_F(ScreensTest, AFourThreeWindowIsLetterboxedAndItsSkinButtonOpensTheChooser) {
    startGame({"--window", "1024x768"});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    ASSERT_TRUE(until([&] { return menuShown(w); }, 30000)) << "no menu where the 4:3 layout puts it";
    const Picture menu = capture(w);
    keep(menu, "window_4x3_menu");
    ASSERT_EQ(menu.w, 1024);
    ASSERT_EQ(menu.h, 768);
    // Black bars above and below a band of 1024 x 580; the band is the menu's, edge to edge.
    EXPECT_GT(menu.blackShare(0, 0, 1024, 90), 0.99);
    EXPECT_GT(menu.blackShare(0, 678, 1024, 768), 0.99);
    EXPECT_LT(menu.blackShare(0, 100, 1024, 668), 0.05);
    EXPECT_TRUE(openChooser(w)) << "the skin button is drawn where it takes clicks";
    keep(capture(w), "window_4x3_skins");
    EXPECT_EQ(endGame(), 0) << slurp(dir / "game.log");
}

TEST_F(ScreensTest, ATwentyOneNineWindowUsesItsWholeWidth) {
    startGame({"--window", "1680x720"});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    ASSERT_TRUE(until([&] { return menuShown(w); }, 30000));
    const Picture menu = capture(w);
    keep(menu, "window_21x9_menu");
    EXPECT_LT(menu.blackShare(0, 0, 1680, 720), 0.01) << "no bars: the menu fills the window";
    EXPECT_TRUE(openChooser(w)) << "700 units from the left edge still";
    keep(capture(w), "window_21x9_skins");
    EXPECT_EQ(endGame(), 0) << slurp(dir / "game.log");
}

TEST_F(ScreensTest, AResizedWindowLaysTheGameOutAgain) {
    startGame({});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    ASSERT_TRUE(until([&] { return menuShown(w); }, 30000));
    // A 4:3 size, as a tablet's window would have, in the screen's corner so all of it shows.
    run({"xdotool", "windowmove", std::to_string(w), "0", "0"});
    run({"xdotool", "windowsize", std::to_string(w), "1280", "960"});
    ASSERT_TRUE(until([&] { return geometry(w).w == 1280 && geometry(w).h == 960; }, 15000));
    EXPECT_TRUE(until([&] { return menuShown(w); }, 15000)) << "the menu is laid out for the new size";
    const Picture p = capture(w);
    keep(p, "window_resized_1280x960");
    EXPECT_GT(p.blackShare(0, 0, 1280, 100), 0.99) << "letterboxed";
    EXPECT_TRUE(openChooser(w)) << "clicks land where the buttons are drawn now";
    EXPECT_EQ(endGame(), 0) << slurp(dir / "game.log");
}

TEST_F(ScreensTest, AMaximisedWindowFillsTheScreen) {
    startWindowManager();
    startGame({});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    ASSERT_TRUE(until([&] { return menuShown(w); }, 30000));
    // Maximise as a title bar's button asks for it: a _NET_WM_STATE message to the root window
    // (sent again should a busy window manager not have acted on it).
    auto maximise = [&] {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1; // add
        ev.xclient.data.l[1] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        ev.xclient.data.l[2] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        ev.xclient.data.l[3] = 1;
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
        XFlush(dpy);
    };
    auto maximised = [&] { return geometry(w).w > kScreenW - 20 && geometry(w).h > kScreenH - 20; };
    for (int i = 0; i < 5 && !maximised(); ++i) {
        maximise();
        until(maximised, 3000);
    }
    ASSERT_TRUE(maximised()) << "the window manager did not maximise the window: " << geometry(w).w << " x "
                             << geometry(w).h;
    EXPECT_TRUE(until([&] { return menuShown(w); }, 15000)) << "the menu fills the maximised window";
    const Picture p = capture(w);
    keep(p, "window_maximised");
    // No floor tiles around a menu in the corner: the menu's dark background reaches every corner.
    for (auto [x, y] : {std::pair<int, int>{5, 5}, {p.w - 5, 5}, {5, p.h - 5}, {p.w - 5, p.h - 5}}) {
        const Rgb c = p.at(x, y);
        EXPECT_LT(std::abs(c.r - p.at(p.w / 2, 5).r) + std::abs(c.b - p.at(p.w / 2, 5).b), 40)
            << x << "," << y;
    }
    EXPECT_TRUE(openChooser(w));
    EXPECT_EQ(endGame(), 0) << slurp(dir / "game.log");
}

TEST_F(ScreensTest, FullScreenWithoutAWindowManagerCoversTheScreen) {
    startGame({"--fullscreen"});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    ASSERT_TRUE(until([&] { return geometry(w).w == kScreenW && geometry(w).h == kScreenH; }, 15000))
        << "the window is " << geometry(w).w << " x " << geometry(w).h;
    EXPECT_TRUE(until([&] { return menuShown(w); }, 30000)) << "laid out for the screen it covers";
    keep(capture(w), "fullscreen_no_window_manager");
    EXPECT_EQ(endGame(), 0) << slurp(dir / "game.log");
}

TEST_F(ScreensTest, APausedWindowShowsTheGameWhenUncovered) {
    startGame({});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    ASSERT_TRUE(until([&] { return menuShown(w); }, 30000));
    // Another window over the game takes the focus (the game pauses), then goes away.
    const Geometry g = geometry(w);
    const unsigned long red = 0xFF0000;
    const Window cover =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), g.x, g.y, unsigned(g.w), unsigned(g.h), 0, red, red);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    ASSERT_TRUE(until([&] { return pixel(w, g.w / 2, g.h / 2).r > 240 && pixel(w, g.w / 2, g.h / 2).g < 10; },
                      15000));
    XSetInputFocus(dpy, cover, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the game has seen it lost the focus
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    EXPECT_TRUE(until([&] { return menuShown(w); }, 15000))
        << "the uncovered window still shows what covered it";
    keep(capture(w), "paused_uncovered");
    EXPECT_EQ(endGame(), 0) << slurp(dir / "game.log");
}

TEST_F(ScreensTest, TheWindowsClassIsTheMenuEntrysAndAStillMenuKeepsItsPictureUntilUncovered) {
    startGame({});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    // A dock matches windows to menu entries by the window's class: the entry's file is named by
    // it and says so in StartupWMClass.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(dpy, w, &hint));
    const std::string cls = hint.res_class ? hint.res_class : "", name = hint.res_name ? hint.res_name : "";
    if (hint.res_class) XFree(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    EXPECT_EQ(fs::path(QS_DESKTOP_ENTRY).stem().string(), cls);
    EXPECT_EQ(name, cls);
    EXPECT_NE(slurp(QS_DESKTOP_ENTRY).find("\nStartupWMClass=" + cls + "\n"), std::string::npos);

    // The menu is not drawn again while nothing on it moves: the picture stays on the screen.
    ASSERT_TRUE(until([&] { return menuShown(w); }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the start settles
    const Picture before = capture(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Picture after = capture(w);
    ASSERT_GT(before.w, 0);
    EXPECT_TRUE(before.rgb == after.rgb) << "the still menu's picture changed";
    // Covered by a window that does not take the focus (the game runs on: the pointer, which the
    // focus follows without a window manager, is elsewhere), then uncovered: the picture is drawn
    // again although nothing in it changed.
    run({"xdotool", "mousemove", std::to_string(kScreenW - 10), std::to_string(kScreenH - 10)});
    const Geometry g = geometry(w);
    const unsigned long red = 0xFF0000;
    const Window cover =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), g.x, g.y, unsigned(g.w), unsigned(g.h), 0, red, red);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    ASSERT_TRUE(until([&] { return pixel(w, g.w / 2, g.h / 2).r > 240 && pixel(w, g.w / 2, g.h / 2).g < 10; },
                      15000));
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    EXPECT_TRUE(until([&] { return capture(w).rgb == before.rgb; }, 15000))
        << "the uncovered window still shows what covered it";
    EXPECT_EQ(endGame(), 0) << slurp(dir / "game.log");
}

TEST_F(ScreensTest, OnADisplayThatDoesNotWaitFramesComeAtTheDisplaysRate) {
    // Xvfb's swap returns at once. 300 frames from the menu's first picture on take at least as
    // long as a 60 Hz display shows them; unpaced they came 4 to 5 times as fast. A small window,
    // so that drawing in software (and a build with sanitizers) does not slow the frames below
    // 60 a second by itself.
    constexpr int kFrames = 300;
    startGame({"--window", "214x120", "--frames", std::to_string(kFrames)});
    const Window w = gameWindow();
    ASSERT_NE(w, 0u) << slurp(dir / "game.log");
    ASSERT_TRUE(until([&] { return menuShown(w); }, 30000));
    const auto shown = Clock::now();
    ASSERT_EQ(waitFor(game, std::chrono::milliseconds(60000)), 0) << slurp(dir / "game.log");
    game = -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - shown).count();
    // A few frames ran before the picture was seen (the poll looks every 20 ms or so).
    EXPECT_GT(ms, (kFrames - 30) * 1000.0 / 60 * 0.97) << "frames came faster than the display shows them";
}

} // namespace
