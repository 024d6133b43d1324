// Desktop services: the dialog runs as a child process that poll() watches without waiting,
// analytics appends to a file, links and dialogs without their helper programs fail quietly.
#include "platform/desktop/desktop_services.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing file
// looks the same as an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Sets environment variables for one test and puts them back after.
struct Env {
    // Restored from last to first, so a variable set twice ends with its oldest value: DISPLAY set
    // to ":77" and then to "" goes back to ":77" first and then to what it was before the test.
    std::vector<std::pair<std::string, std::string>> saved;
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // "\x01" marks a variable that did not exist, so it is unset afterwards and not left
        // empty.
        saved.emplace_back(name, old ? old : std::string("\x01"));
        ::setenv(name, value.c_str(), 1);
    }
    ~Env() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second == "\x01")
                ::unsetenv(it->first.c_str());
            else
                ::setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    }
};

// A stand-in dialog program that records its arguments, waits a little and exits with `code`.
void fakeTool(const std::string& dir, const std::string& name, int code) {
    const std::string path = dir + "/" + name;
    std::ofstream out(path);
    // The arguments are written one to a line before the sleep, so the file is complete by the
    // time the program exits. sleep needs its full path because the tests point PATH at a folder
    // that lacks it.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << dir << "/args\"\n"
        << "/bin/sleep 0.3\nexit " << code << "\n";
    // Close before the program is started: the text may still be in the buffer, and Linux refuses
    // to execute a file that is open for writing.
    out.close();
    ::chmod(path.c_str(), 0755);
}

// Polls first and tests `done` after, because answers are delivered from within poll(). Gives up
// with false after ten seconds, measured on a clock that changes of the system time do not affect.
template <class F> bool pollUntil(plat::Services& s, F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        s.poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DesktopDialog, AnswerArrivesLaterWithoutBlocking) {
    struct Case {
        const char* tool;
        int exitCode;
        size_t buttons;
        int want;
    };
    // Exit 0 is the first button and exit 1 the second. With one button, exit 1 names nothing and
    // so counts as no answer, like 5 or 255. A `want` of -1 means that the callback must not run.
    const Case cases[] = {
        {"zenity", 1, 2, 1},
        {"zenity", 0, 2, 0},
        {"zenity", 0, 1, 0},
        {"kdialog", 1, 2, 1},
        {"zenity", 5, 2, -1}, // a timeout or an error of the helper is no answer
        {"zenity", 1, 1, -1},
        // The game's own program as the helper, where no dialog tool is installed.
        {"self", 1, 2, 1},
        {"self", 0, 1, 0},
        {"self", 255, 2, -1},
    };
    for (const Case& k : cases) {
        TempDir bin;
        const bool self = std::string(k.tool) == "self";
        fakeTool(bin.path, self ? "quorlsnake" : k.tool, k.exitCode);
        Env env;
        // For the game's own program PATH leads nowhere, so no dialog tool is found and the helper
        // given to makeDesktopServices has to be used.
        env.set("PATH", self ? "/nonexistent" : bin.path);
        env.set("DISPLAY", ":77");
        auto s = plat::makeDesktopServices("", self ? bin.path + "/quorlsnake" : "");
        ASSERT_TRUE(s->alertDialog().available()) << k.tool;
        std::vector<std::string> buttons = {"Rate", "Ask Later"};
        buttons.resize(k.buttons);
        // -2 means the callback has not run. It differs from every value in the table, so even a
        // wrongly delivered -1 would be noticed.
        int answer = -2;
        ASSERT_TRUE(s->alertDialog().show("Message ! ", "Title", buttons, [&](int i) { answer = i; }));
        s->poll();
        // The helper takes 0.3 s to answer: a show or poll that waited for it would have the answer here.
        EXPECT_EQ(answer, -2) << "show and poll never wait for the player";
        if (k.want >= 0) {
            EXPECT_TRUE(pollUntil(*s, [&] { return answer != -2; })) << k.tool;
            EXPECT_EQ(answer, k.want) << k.tool << " exit " << k.exitCode;
        } else {
            // Only exits 0 and 1 are answers; the child is still reaped.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            // The 600 ms outlast the helper's 0.3 s, so it has exited by now and this one poll
            // would deliver a wrong answer if there were one.
            s->poll();
            EXPECT_EQ(answer, -2) << k.tool << " exit " << k.exitCode;
        }
        std::string args = readFile(bin.path + "/args");
        EXPECT_NE(args.find("Message ! \n"), std::string::npos) << "the message is passed as one argument";
        EXPECT_NE(args.find("Title\n"), std::string::npos);
        if (self) {
            // rfind from position 0 tests how the text begins, which fixes the order as well: the
            // title comes before the message. Only the first button is checked, since some rows
            // have no second.
            EXPECT_EQ(args.rfind("--alert-dialog\nTitle\nMessage ! \nRate\n", 0), 0u) << args;
        }
    }
}

TEST(DesktopDialog, CommandLines) {
    // Two buttons make a question and one makes a plain message. The label of the first button
    // goes with exit 0 and that of the second with exit 1, which is how the answer is told later.
    EXPECT_EQ(plat::dialogCommand("zenity", "m", "t", {"Rate", "Ask Later"}),
              (std::vector<std::string>{"--question", "--no-markup", "--title", "t", "--text", "m",
                                        "--ok-label", "Rate", "--cancel-label", "Ask Later"}));
    EXPECT_EQ(plat::dialogCommand("zenity", "m", "t", {"OK"}),
              (std::vector<std::string>{"--info", "--no-markup", "--title", "t", "--text", "m", "--ok-label",
                                        "OK"}));
    EXPECT_EQ(plat::dialogCommand("kdialog", "m", "t", {"OK"}),
              (std::vector<std::string>{"--title", "t", "--ok-label", "OK", "--msgbox", "m"}));
    EXPECT_EQ(plat::dialogCommand("self", "m", "t", {"Rate", "Ask Later"}),
              (std::vector<std::string>{"--alert-dialog", "t", "m", "Rate", "Ask Later"}));
    // An exit code of 0 or 1 can tell two buttons apart at most, so no command is built for none
    // or for three.
    EXPECT_TRUE(plat::dialogCommand("zenity", "m", "t", {}).empty());
    EXPECT_TRUE(plat::dialogCommand("zenity", "m", "t", {"a", "b", "c"}).empty());
}

TEST(DesktopDialog, UnavailableWithoutAHelperOrADisplay) {
    // An empty folder as PATH hides whatever dialog and link programs the machine running the test
    // has installed.
    TempDir bin;
    Env env;
    env.set("PATH", bin.path);
    env.set("DISPLAY", ":77");
    auto s = plat::makeDesktopServices("");
    EXPECT_FALSE(s->alertDialog().available());
    bool answered = false;
    // A refused show returns false and drops the callback: it must not run at once, nor from the
    // poll() below.
    EXPECT_FALSE(s->alertDialog().show("m", "t", {"OK"}, [&](int) { answered = true; }));
    EXPECT_FALSE(s->openLink("market://details?id=x")) << "no xdg-open: the link fails quietly";
    s->poll();
    EXPECT_FALSE(answered);

    EXPECT_FALSE(plat::makeDesktopServices("", bin.path + "/missing")->alertDialog().available())
        << "a helper that is not there";

    // With a tool now in place, the lack of a display is the only reason left to refuse. Both
    // display variables are emptied, and an empty value counts as none.
    fakeTool(bin.path, "zenity", 0);
    env.set("DISPLAY", "");
    env.set("WAYLAND_DISPLAY", "");
    EXPECT_FALSE(plat::makeDesktopServices("")->alertDialog().available()) << "no display to show it on";
}

TEST(DesktopServices, NoAdvertsAndAnalyticsInTheDataFolder) {
    TempDir data;
    auto s = plat::makeDesktopServices(data.path);
    EXPECT_FALSE(s->advertMediation().supported());
    EXPECT_FALSE(s->advertNetwork().interstitialReady());
    // Called although no advert is ready, as the game may do; it has to return without effect.
    s->advertNetwork().showInterstitial("");
    ASSERT_TRUE(s->analytics().supported());
    EXPECT_EQ(s->analytics().tracker(""), nullptr) << "no tracking id, no tracker";
    auto t = s->analytics().tracker("QS-1");
    ASSERT_NE(t, nullptr);
    t->reportView("MenuPage");
    t->reportView("Game Win/Over");
    // Read while the tracker is still alive, so each report must have reached the file by the time
    // reportView() returns.
    std::string log = readFile(data.path + "/analytics.log");
    EXPECT_NE(log.find("\tQS-1\tMenuPage\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tQS-1\tGame Win/Over\n"), std::string::npos) << log;
    EXPECT_EQ(log.compare(0, 2, "20"), 0) << "each line starts with its time";
    EXPECT_FALSE(plat::makeDesktopServices("")->analytics().supported());
    // A data folder that does not exist leaves analytics off, just as an empty path does.
    EXPECT_FALSE(plat::makeDesktopServices(data.path + "/missing")->analytics().supported());
}

// Whatever the tracking id and the view names hold, every line of the log has its three
// columns; the log is appended to only when it is a plain file of the data folder's own.
TEST(DesktopServices, TheLogKeepsItsColumnsAndItsFolder) {
    TempDir data, outside;
    auto s = plat::makeDesktopServices(data.path);
    // Tab and line break are the log's own separators, so an id or view that holds them would add
    // columns or lines if written as it is.
    auto t = s->analytics().tracker("QS\t1\nx");
    ASSERT_NE(t, nullptr);
    t->reportView("Menu\tPage\r\nsecond line");
    t->reportView("Game Win/Over");
    std::istringstream log(readFile(data.path + "/analytics.log"));
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        // Two tabs make three columns: time, id and view. Together with the count of two lines
        // this shows that neither the id nor the view broke a line apart.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    }
    EXPECT_EQ(lines, 2);
    // A link to a file elsewhere and a second name of one are left alone.
    const std::string target = outside.path + "/elsewhere.log";
    // The same tracker is used on, so the file has to be checked at every report and not just when
    // the tracker is made. Writing through either kind of link would change the target, whose text
    // is therefore compared.
    for (bool hard : {false, true}) {
        std::filesystem::remove(data.path + "/analytics.log");
        writeFile(target, "precious\n");
        if (hard)
            std::filesystem::create_hard_link(target, data.path + "/analytics.log");
        else
            std::filesystem::create_symlink(target, data.path + "/analytics.log");
        t->reportView("MenuPage");
        EXPECT_EQ(readFile(target), "precious\n") << (hard ? "hard link" : "link");
    }
}

TEST(DesktopNetwork, RouteTables) {
    // The samples follow the layout of Linux's /proc/net/route and /proc/net/ipv6_route. A route
    // on lo does not count, not even the all-zero default in v6lo; v4eth and v6default hold a
    // default route on a real interface.
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    const std::string v4lo = header + "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\n";
    const std::string v4eth = header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n";
    const std::string z = std::string(32, '0');
    const std::string v6default =
        z + " 00 " + z + " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n";
    const std::string v6linkOnly = "fe800000000000000000000000000000 40 " + z + " 00 " + z +
                                   " 00000100 00000001 00000000 00000001 wlan0\n";
    const std::string v6lo = z + " 00 " + z + " 00 " + z + " ffffffff 00000001 00000000 00200200 lo\n";
    EXPECT_FALSE(plat::routeTablesHaveRoute("", ""));
    EXPECT_FALSE(plat::routeTablesHaveRoute(header, ""));
    EXPECT_FALSE(plat::routeTablesHaveRoute(v4lo, v6lo));
    EXPECT_FALSE(plat::routeTablesHaveRoute(header, v6linkOnly)) << "a link-local route reaches no network";
    EXPECT_TRUE(plat::routeTablesHaveRoute(v4eth, ""));
    EXPECT_TRUE(plat::routeTablesHaveRoute(header, v6default));
    // Text that is no table must give false. The second literal is split because the E would
    // otherwise be read as one more digit of the \x7f escape.
    EXPECT_FALSE(plat::routeTablesHaveRoute("garbage\x01\x02", "\x7f"
                                                               "ELF"));
}

} // namespace
