#include "platform/pixel_ratio.h"

#include <algorithm>
#include <cmath>

namespace plat {

PixelRatioControl::PixelRatioControl(double deviceRatio, const PixelRatioRule& rule) : rule_(rule) {
    window_.assign(size_t(std::max(1, rule_.lowerWindow)), 0);
    reset(deviceRatio);
}

double PixelRatioControl::floor() const {
    return std::min(device_, rule_.floor);
}

void PixelRatioControl::reset(double deviceRatio) {
    device_ = std::isfinite(deviceRatio) && deviceRatio > 0 ? deviceRatio : 1;
    ratio_ = device_;
    level_ = 0;
    wait_ = 1;
    justRaised_ = false;
    changed();
}

void PixelRatioControl::keepFrameTime(double ms) {
    if (!(ms > 0) || !std::isfinite(ms)) return;
    rule_.frameMs = ms;
    rule_.gapMs = std::max(rule_.gapMs, 4 * ms);
    changed();
}

// A change starts the counting afresh: the frames before it were drawn at another ratio.
void PixelRatioControl::changed() {
    std::fill(window_.begin(), window_.end(), 0);
    at_ = 0;
    counted_ = late_ = onTime_ = lateSinceRaise_ = sinceChange_ = 0;
}

bool PixelRatioControl::frame(double intervalMs) {
    if (!(intervalMs >= 0) || intervalMs > rule_.gapMs) return false;
    ++sinceChange_;
    if (sinceChange_ <= rule_.settle) return false;
    const bool late = intervalMs > rule_.frameMs * rule_.lateAfter;

    // The window of the last frames, for lowering.
    if (counted_ == int(window_.size())) {
        late_ -= window_[at_];
    } else {
        ++counted_;
    }
    window_[at_] = late ? 1 : 0;
    late_ += late ? 1 : 0;
    at_ = (at_ + 1) % window_.size();

    // A raise that brings late frames back within raiseAfter frames was one step too far.
    if (justRaised_) {
        lateSinceRaise_ += late ? 1 : 0;
        if (sinceChange_ - rule_.settle >= rule_.raiseAfter) {
            justRaised_ = false; // it held: the next raise need not wait longer
            wait_ = std::max(1, wait_ / 2);
        }
    }

    const double low = floor();
    // The ratios are the device's less whole steps, the last one the floor.
    if (late_ >= rule_.lowerLate && ratio_ > low) {
        if (justRaised_) wait_ = std::min(rule_.raiseWaitMost, wait_ * 2);
        justRaised_ = false;
        ratio_ = std::max(low, device_ - ++level_ * rule_.step);
        ++lowered_;
        changed();
        return true;
    }

    // Frames on time, for raising: a late frame beyond the few allowed starts the run again.
    ++onTime_;
    if (late_ > rule_.raiseLate) onTime_ = 0;
    if (level_ > 0 && onTime_ >= rule_.raiseAfter * wait_) {
        ratio_ = std::max(low, device_ - --level_ * rule_.step);
        ++raised_;
        justRaised_ = true;
        changed();
        return true;
    }
    return false;
}

} // namespace plat
