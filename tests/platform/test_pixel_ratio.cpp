// The pixel ratio rule on made-up frame times: steady late frames lower it a step at a time down
// to the floor, a lone late frame or a long gap does not, frames on time raise it back to the
// device's ratio and no higher, and a GPU just short of a ratio settles instead of flickering.
#include "platform/pixel_ratio.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kOnTime = 16.7, kLate = 33.4; // a 60 Hz frame, and one that missed the display

// Runs `n` frames whose times come from `ms(i)`, and returns the ratio after each.
std::vector<double> run(plat::PixelRatioControl& c, int n, const std::function<double(int)>& ms) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        c.frame(ms(i));
        out.push_back(c.ratio());
    }
    return out;
}

struct Case {
    std::string what;
    double device;
    std::function<double(int)> ms; // frame i's time
    int frames;
    double want;     // the ratio at the end
    double lowest;   // the lowest ratio on the way
    int changesMost; // changes of ratio at most
};

TEST(PixelRatio, FollowsTheFrameTimes) {
    const std::vector<Case> cases = {
        {"steady late frames lower it to the floor and no further", 3, [](int) { return kLate; }, 600, 1.5,
         1.5, 3},
        {"a late frame now and then does not lower it", 3,
         [](int i) { return i % 25 == 0 ? kLate : kOnTime; }, 3000, 3, 3, 0},
        {"a burst shorter than the window's share does not lower it", 3,
         [](int i) { return i >= 100 && i < 110 ? 200.0 : kOnTime; }, 500, 3, 3, 0},
        {"gaps of a hidden page count as nothing", 3, [](int i) { return i % 2 ? 5000.0 : kOnTime; }, 1000, 3,
         3, 0},
        {"late, then room: down and back up to the device's ratio", 3,
         [](int i) { return i < 200 ? kLate : kOnTime; }, 2000, 3, 1.5, 6},
        {"an odd device ratio steps down to the floor and back to itself", 2.75,
         [](int i) { return i < 200 ? kLate : kOnTime; }, 2000, 2.75, 1.5, 6},
        {"a device below the floor keeps its own ratio", 1.25, [](int) { return kLate; }, 500, 1.25, 1.25, 0},
        {"a device at the floor keeps it", 1.5, [](int) { return kLate; }, 500, 1.5, 1.5, 0},
    };
    for (const Case& k : cases) {
        plat::PixelRatioControl c(k.device);
        const std::vector<double> ratios = run(c, k.frames, k.ms);
        double lowest = k.device, last = k.device;
        int changes = 0;
        for (double r : ratios) {
            lowest = std::min(lowest, r);
            EXPECT_LE(r, k.device) << k.what;
            changes += r != last;
            last = r;
        }
        EXPECT_DOUBLE_EQ(c.ratio(), k.want) << k.what;
        EXPECT_DOUBLE_EQ(lowest, k.lowest) << k.what;
        EXPECT_LE(changes, k.changesMost) << k.what;
        EXPECT_GE(lowest, std::min(k.device, 1.5)) << k.what;
    }
}

// Steady late frames take a step within a window's worth of frames, and one step at a time: the
// next step waits for frames drawn at the new ratio.
TEST(PixelRatio, LowersAStepAtATime) {
    plat::PixelRatioControl c(3);
    const std::vector<double> r = run(c, 200, [](int) { return kLate; });
    const plat::PixelRatioRule rule;
    // The first step after the settling frames and lowerLate late ones.
    EXPECT_DOUBLE_EQ(r[size_t(rule.settle + rule.lowerLate - 2)], 3);
    EXPECT_DOUBLE_EQ(r[size_t(rule.settle + rule.lowerLate - 1)], 2.5);
    EXPECT_DOUBLE_EQ(r[size_t(2 * (rule.settle + rule.lowerLate) - 1)], 2);
    EXPECT_DOUBLE_EQ(r[size_t(3 * (rule.settle + rule.lowerLate) - 1)], 1.5);
    EXPECT_EQ(c.lowered(), 3);
}

// A GPU that keeps time at 2.5 but not at 3 (a frame's time grows with the pixels, the ratio
// squared): the raise to 3 is tried, undone, and tried again ever more rarely, so over a minute
// the frames are drawn at 2.5 nearly all the time and the ratio changes only a handful of times.
TEST(PixelRatio, SettlesBelowARatioTheGpuCannotHold) {
    plat::PixelRatioControl c(3);
    int changes = 0, atThree = 0;
    double last = c.ratio();
    for (int i = 0; i < 3600; ++i) {
        const double r = c.ratio();
        c.frame(r > 2.75 ? 24.0 : r > 2.25 ? 16.7 : 12.0); // late only at 3
        changes += c.ratio() != last;
        last = c.ratio();
        atThree += c.ratio() > 2.75;
    }
    EXPECT_DOUBLE_EQ(c.ratio(), 2.5) << "it ends where the GPU keeps time";
    EXPECT_LE(changes, 9);
    EXPECT_LT(atThree, 3600 / 20) << "frames drawn late at 3";
    EXPECT_GE(c.raiseWait(), 8) << "each raise that failed doubled the wait for the next";
}

// A frame time of its own to keep (a slower display's): 33 ms frames are on time against 50 ms.
TEST(PixelRatio, KeepsTheFrameTimeItIsGiven) {
    plat::PixelRatioControl c(3);
    c.keepFrameTime(50);
    run(c, 300, [](int) { return kLate; });
    EXPECT_DOUBLE_EQ(c.ratio(), 3);
    run(c, 100, [](int) { return 80.0; });
    EXPECT_DOUBLE_EQ(c.ratio(), 1.5) << "late against 50 ms";
}

// reset() goes back to a new device's ratio and forgets the late frames before it.
TEST(PixelRatio, ResetTakesTheNewDeviceRatio) {
    plat::PixelRatioControl c(3);
    run(c, 100, [](int) { return kLate; });
    ASSERT_LT(c.ratio(), 3);
    c.reset(2);
    EXPECT_DOUBLE_EQ(c.ratio(), 2);
    EXPECT_DOUBLE_EQ(c.deviceRatio(), 2);
    run(c, 5, [](int) { return kLate; });
    EXPECT_DOUBLE_EQ(c.ratio(), 2) << "five late frames at the new ratio are not yet a trend";
    c.reset(-1);
    EXPECT_DOUBLE_EQ(c.ratio(), 1) << "a nonsense ratio reads as 1";
}

} // namespace
