// Frame pacing on the desktop. A frame counts at least 12.5 ms of game time whatever it lasted,
// so frames that come faster than that (a display that does not wait for its refresh, as Xvfb and
// many virtual machines; a 144 Hz screen) would play the game too fast. The desktop loop asks this
// how long to wait before the next frame: one frame per refresh of the display (60 Hz when the
// rate is unknown), or per two or more refreshes where one is shorter than 12.5 ms.
#pragma once

#include <algorithm>
#include <cmath>

namespace plat {

struct FramePacing {
    int swapInterval = 1; // refreshes per frame, for a swap that waits for the display
    double frameMs = 0;   // the frame time the loop keeps to
};

constexpr double kShortestFrameMs = 12.5; // the least game time a frame counts
constexpr int kUnknownRefreshHz = 60;

// The pacing for a display refreshing `refreshHz` times a second (0 or less: unknown).
inline FramePacing framePacingFor(int refreshHz) {
    const double hz = refreshHz > 0 ? double(refreshHz) : double(kUnknownRefreshHz);
    const double refreshMs = 1000.0 / hz;
    FramePacing p;
    p.swapInterval = std::max(1, int(std::ceil(kShortestFrameMs / refreshMs - 1e-9)));
    p.frameMs = refreshMs * p.swapInterval;
    return p;
}

// Keeps frame starts at least `frameMs` apart on average and never closer than the shortest
// frame. Times are milliseconds of a steady clock. Where the swap itself waits for the display
// the loop paces with a frame time a little below the display's, so this only steps in when
// the swap returns at once.
class FramePacer {
  public:
    explicit FramePacer(double frameMs = 1000.0 / kUnknownRefreshHz) { setFrameMs(frameMs); }
    void setFrameMs(double ms) { frameMs_ = std::max(ms, kShortestFrameMs); }
    double frameMs() const { return frameMs_; }

    // How long to wait, from `nowMs`, before the next frame may start.
    double waitMs(double nowMs) const { return std::max(0.0, next_ - nowMs); }

    // A frame starts at `nowMs`: plans the earliest start of the next one. A frame that starts
    // a little late keeps the rate by letting the next come a little sooner, but never sooner
    // than the shortest frame; one that is a whole frame late (the game was busy) starts a new
    // count, so no burst of short frames follows.
    void frameStarted(double nowMs) {
        if (!planned_ || nowMs - next_ >= frameMs_)
            next_ = nowMs + frameMs_;
        else
            next_ = std::max(next_ + frameMs_, nowMs + kShortestFrameMs);
        planned_ = true;
        lastStart_ = nowMs;
    }

    // The next frame starts no sooner than `ms` after the last one started: a frame that was not
    // shown had no swap to wait for the display, so the loop keeps the display's rate itself.
    void holdNext(double ms) {
        if (planned_) next_ = std::max(next_, lastStart_ + ms);
    }

  private:
    double frameMs_ = 0;
    double next_ = 0;      // earliest start of the next frame
    double lastStart_ = 0; // start of the last frame
    bool planned_ = false;
};

} // namespace plat
