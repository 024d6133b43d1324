// The others' playback clock and head histories (see playback.h).
#include "net/playback.h"

#include <algorithm>

namespace net {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGain = 0.1; // rate change per snapshot of error (1.05 at half a snapshot off)

} // namespace

// A young window that meets an arrival more than half a snapshot earlier, for its number, than
// every arrival it holds has been measuring a backlog, not the link: snapshots that were read late
// all at once (a socket's first packets queued behind its opening, a client that read nothing for
// a while). Those arrivals' lateness is the client's, and kept in the window it would widen the
// delay for seconds; so the window, and the clock, start again from the arrival that shows the
// link. A link's own jitter never does this: its arrivals scatter above the fast path, and the
// first ones of a window already hold it within the jitter.
void PlaybackClock::arrived(int64_t tick, double ms) {
    if (count_ > 0 && tick <= newest_) return;
    bool first = count_ == 0;
    if (!first && arrivals_ < kYoung) {
        const double late = ms - double(tick) * period_;
        double least = INFINITY;
        for (size_t i = 0; i < count_; ++i) least = std::min(least, times_[i] - double(ticks_[i]) * period_);
        if (late < least - 0.5 * period_) {
            count_ = next_ = 0;
            first = true;
        }
    }
    ticks_[next_] = tick;
    times_[next_] = ms;
    next_ = (next_ + 1) % kWindow;
    count_ = std::min(count_ + 1, kWindow);
    newest_ = tick;
    ++arrivals_;
    measure();
    if (first) {
        draw_ = serverNow(ms) - target_;
        lastMs_ = ms;
    }
}

// Each arrival's lateness is its local time less its number's share of the server's time. The
// offset is the 5th percentile of it over the window (a fast path that one lucky or one late
// arrival does not move), the jitter the spread from there to the 95th percentile.
//
// A run of kShiftRun arrivals in a row, every one later than the 95th percentile of the window
// before them (or earlier than its 5th), is no jitter: the path or the server's clock moved (a
// room that gave up ticks it could not step runs its numbers that much behind the wall from then
// on). The window then starts again from that run, so the move is followed at once instead of
// being taken for jitter, and the delay widened by it, until the window has forgotten the old
// arrivals (8 s).
void PlaybackClock::measure() {
    std::array<double, kWindow> late{};
    const auto latenessAt = [&](size_t i) { return times_[i] - double(ticks_[i]) * period_; };
    auto percentile = [&](size_t n, double p) {
        const size_t k = size_t(p * double(n - 1));
        std::nth_element(late.begin(), late.begin() + long(k), late.begin() + long(n));
        return late[k];
    };
    bool moved = false;
    if (count_ >= 4 * kShiftRun) {
        // The older arrivals (all but the newest kShiftRun), then the run against them.
        const size_t older = count_ - kShiftRun;
        for (size_t i = 0; i < older; ++i) late[i] = latenessAt((next_ + kWindow - count_ + i) % kWindow);
        const double low = percentile(older, 0.05), high = percentile(older, 0.95);
        bool allLater = true, allEarlier = true;
        for (size_t i = 0; i < kShiftRun; ++i) {
            const double l = latenessAt((next_ + kWindow - 1 - i) % kWindow);
            allLater = allLater && l > high;
            allEarlier = allEarlier && l < low;
        }
        if (allLater || allEarlier) {
            std::array<int64_t, kShiftRun> t{};
            std::array<double, kShiftRun> m{};
            for (size_t i = 0; i < kShiftRun; ++i) {
                const size_t at = (next_ + kWindow - kShiftRun + i) % kWindow;
                t[i] = ticks_[at];
                m[i] = times_[at];
            }
            for (size_t i = 0; i < kShiftRun; ++i) {
                ticks_[i] = t[i];
                times_[i] = m[i];
            }
            count_ = kShiftRun;
            next_ = kShiftRun % kWindow;
            moved = true;
            ++moves_;
        }
    }
    for (size_t i = 0; i < count_; ++i) late[i] = latenessAt(i);
    const double fast = percentile(count_, 0.05);
    // Eased, so that an arrival entering or leaving the window moves the drawn delay by a hair;
    // while the window is young each arrival is news, and the clock's bounded rate smooths it.
    const bool young = arrivals_ < kYoung;
    offset_ = count_ == 1 || moved || young ? fast : offset_ + 0.05 * (fast - offset_);
    measured_ = std::max(0.0, (percentile(count_, 0.95) - offset_) / period_);
    // A few arrivals seldom show a link's whole spread: while the window is young, the spread
    // measured on the same link before this socket counts as well.
    jitter_ = young && std::isfinite(kept_) ? std::max(measured_, kept_) : measured_;
    // The newest snapshot lies up to one period plus its lateness behind the server's now.
    target_ = std::clamp(1 + jitter_, kLeastDelay, kMostDelay);
}

double PlaybackClock::advance(double ms) {
    if (!started()) return draw_;
    const double dt = std::isnan(lastMs_) ? 0 : std::max(0.0, ms - lastMs_);
    lastMs_ = std::isnan(lastMs_) ? ms : std::max(lastMs_, ms);
    const double err = serverNow(lastMs_) - target_ - (draw_ + dt / period_); // off where a plain step lands
    if (std::fabs(err) > kSnapDistance) { // a stall or a changed path: start again from the target
        draw_ += err;
        rate_ = 1;
        return draw_;
    }
    rate_ = std::clamp(1 + kGain * err, kSlowest, kFastest);
    draw_ += dt / period_ * rate_;
    return draw_;
}

void HeadHistory::add(int64_t tick, const HeadSample& s) {
    if (count_ > 0 && tick <= newest()) return;
    ticks_[next_] = tick;
    samples_[next_] = s;
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
}

HeadHistory::Drawn HeadHistory::sample(double t, HeadSample& out) const {
    if (count_ == 0) return Drawn::Nothing;
    auto at = [&](size_t age) -> size_t { return (next_ + kKept - 1 - age) % kKept; }; // 0 = newest
    const size_t newest = at(0), oldest = at(count_ - 1);
    if (t >= double(ticks_[newest])) {
        out = samples_[newest];
        const double past = t - double(ticks_[newest]);
        if (count_ < 2 || past == 0) return past == 0 ? Drawn::Interpolated : Drawn::Held;
        const size_t prev = at(1);
        const double step = double(ticks_[newest] - ticks_[prev]);
        const double f = std::min(past, 1.0) / step;
        out.xx += (samples_[newest].xx - samples_[prev].xx) * f;
        out.yy += (samples_[newest].yy - samples_[prev].yy) * f;
        out.ang = lerpAngle(samples_[prev].ang, samples_[newest].ang, 1 + f);
        return past > 1 ? Drawn::Held : Drawn::Extrapolated;
    }
    if (t <= double(ticks_[oldest])) {
        out = samples_[oldest];
        return Drawn::Held;
    }
    for (size_t age = 1; age < count_; ++age) {
        const size_t a = at(age), b = at(age - 1);
        if (double(ticks_[a]) <= t) {
            const double f = (t - double(ticks_[a])) / double(ticks_[b] - ticks_[a]);
            out.xx = samples_[a].xx + (samples_[b].xx - samples_[a].xx) * f;
            out.yy = samples_[a].yy + (samples_[b].yy - samples_[a].yy) * f;
            out.ang = lerpAngle(samples_[a].ang, samples_[b].ang, f);
            return Drawn::Interpolated;
        }
    }
    out = samples_[oldest];
    return Drawn::Held;
}

double lerpAngle(double a, double b, double f) {
    double d = std::remainder(b - a, 2 * kPi); // in [-pi, pi]
    double r = a + d * f;
    r = std::fmod(r, 2 * kPi);
    return r < 0 ? r + 2 * kPi : r;
}

} // namespace net
