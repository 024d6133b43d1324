// How a client draws the others' snakes: behind the newest snapshot by a delay that follows the
// measured jitter, on a playback clock that runs a little faster or slower to keep that delay
// instead of jumping, and from a short history of each snake's head that is interpolated (or, for
// one snapshot at most, extrapolated, then held).
//
// Times here are in snapshots ("ticks" of the wire: one every 1000 / 32.5 ms) unless they say ms.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace net {

inline constexpr double kSnapshotMs = 1000.0 / 32.5; // one snapshot, ms

// The clock the others are drawn on.
class PlaybackClock {
  public:
    static constexpr double kLeastDelay = 2; // snapshots behind the newest, on a clean link
    static constexpr double kMostDelay = 4;  // snapshots, however bad the jitter
    static constexpr double kSlowest = 0.95; // playback rate bounds, times real time
    static constexpr double kFastest = 1.05;
    static constexpr double kSnapDistance = 6; // snapshots off the target: too far to catch up smoothly
    static constexpr size_t kWindow = 256;     // arrivals the offset and the jitter are measured over (8 s)
    static constexpr size_t kShiftRun = 24;    // arrivals in a row past the window's spread: the path moved
    // Arrivals after a start in which the window is young: the fast path is followed at once, a
    // backlog read at once starts the window again, and a spread kept from before still counts.
    static constexpr size_t kYoung = 32; // (1 s)

    explicit PlaybackClock(double snapshotMs = kSnapshotMs) : period_(snapshotMs) {}

    // The snapshot numbered `tick` arrived at local time `ms`. Older numbers than the newest are
    // ignored (a reconnect starts with reset()).
    void arrived(int64_t tick, double ms);
    // Moves the clock to local time `ms` (never backwards) and returns the snapshot time to draw.
    double advance(double ms);
    // Starts again for a new socket. `spread` is the arrival spread (snapshots) measured on the
    // same link before (spreadKept()), NaN for a link not measured yet: the first arrivals of the
    // new socket aim at least that far behind, so a jittery link is covered from its first
    // snapshot and a clean one stays at two; once the window is no longer young, its own
    // measure alone.
    void reset(double spread = NAN) {
        *this = PlaybackClock(period_);
        kept_ = spread;
    }
    // The spread worth keeping for the next socket on this link: the one measured over a window
    // that is no longer young, else the one kept before (NaN for none).
    double spreadKept() const { return arrivals_ >= kYoung ? measured_ : kept_; }

    bool started() const { return count_ > 0; }
    int64_t newest() const { return newest_; }
    double drawTick() const { return draw_; }      // the snapshot time drawn, fractional
    double rate() const { return rate_; }          // the playback rate of the last advance
    double targetDelay() const { return target_; } // snapshots behind the server's estimated now
    double jitter() const { return jitter_; }      // arrival spread aimed for, snapshots
    int moves() const { return moves_; }           // times the path (or the server's clock) was found moved
    // The server's snapshot time at local `ms`, as the early arrivals of the window put it.
    double serverNow(double ms) const { return (ms - offset_) / period_; }
    // How far behind the server's now, as the early arrivals put it, what is drawn lies, ms: the
    // delay aimed at. The newest snapshot received is older than that now by its lateness and up
    // to a period, so what is drawn lies that much less behind it.
    double behindMs(double ms) const { return (serverNow(ms) - draw_) * period_; }

  private:
    void measure();

    double period_;
    std::array<int64_t, kWindow> ticks_{};
    std::array<double, kWindow> times_{};
    size_t count_ = 0, next_ = 0;
    int64_t newest_ = INT64_MIN;
    double offset_ = 0;   // local ms at which snapshot 0 would arrive on a fast path
    double jitter_ = 0;   // snapshots: the spread aimed for (measured_, or kept_ while young)
    double measured_ = 0; // snapshots: the window's own spread of arrival lateness
    double kept_ = NAN;   // snapshots: the spread measured on this link before the last reset
    size_t arrivals_ = 0; // since the last reset (the window's count_ may start again)
    double target_ = kLeastDelay;
    double draw_ = 0;     // snapshot time drawn
    double lastMs_ = NAN; // local time of the last advance
    double rate_ = 1;
    int moves_ = 0;
};

// Where a snake's head was at a snapshot.
struct HeadSample {
    double xx = 0, yy = 0; // world units
    double ang = 0;        // radians
};

// The short history of one snake's head and the drawn point between its samples.
class HeadHistory {
  public:
    static constexpr size_t kKept = 16; // snapshots (half a second)
    enum class Drawn { Nothing, Interpolated, Extrapolated, Held };

    // Adds the head at snapshot `tick`; a number not newer than the newest is ignored.
    void add(int64_t tick, const HeadSample& s);
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }
    int64_t newest() const { return ticks_[(next_ + kKept - 1) % kKept]; }
    // The head at snapshot time `t`: between the two samples around it, or past the newest by
    // one snapshot at most along the last step, then held there. Before the oldest: the oldest.
    Drawn sample(double t, HeadSample& out) const;

  private:
    std::array<int64_t, kKept> ticks_{};
    std::array<HeadSample, kKept> samples_{};
    size_t count_ = 0, next_ = 0;
};

// The angle a fraction `f` of the way from `a` to `b` along the shorter arc, radians.
double lerpAngle(double a, double b, double f);

} // namespace net
