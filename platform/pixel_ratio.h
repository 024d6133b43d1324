// The pixel ratio a frame is drawn at, lowered when frames come late and raised again when they
// keep their time. A small GPU fills pixels at a fixed rate: at a phone's ratio of 3 a frame
// has 9 pixels for every CSS pixel, at 2 only 4. When too many of the last frames missed the
// display's frame time the ratio goes down a step, never below the floor (where the game's text
// is still sharp) nor above the device's own; after a long run of frames on time it goes up a
// step. A raise that brings late frames back soon is undone, and the next raise waits twice as
// long, so a GPU just short of a ratio settles below it instead of flickering between the two.
//
// Plain arithmetic on the times between drawn frames: no clock, no GPU, so a test drives it with
// made-up frame times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

struct PixelRatioRule {
    double frameMs = 1000.0 / 60; // the frame time to keep
    double lateAfter = 1.3;       // a frame is late when it took more than this many frame times
    int lowerWindow = 30;         // the ratio is lowered when of the last `lowerWindow` frames
    int lowerLate = 12;           // ... at least `lowerLate` were late
    int raiseAfter = 120;         // it is raised after this many frames with at most
    int raiseLate = 2;            // ... `raiseLate` late ones
    int raiseWaitMost = 16;       // raises wait at most this many times `raiseAfter`
    double step = 0.5;            // ratio of a step
    double floor = 1.5;           // never lower than this (nor than the device's own)
    double gapMs = 250;           // a longer gap (a hidden page, a long task) tells nothing
    int settle = 2;               // frames not counted after a change (the canvas is resized)
};

class PixelRatioControl {
  public:
    explicit PixelRatioControl(double deviceRatio, const PixelRatioRule& rule = {});

    // One drawn frame, `intervalMs` after the one before it; true when ratio() changed.
    bool frame(double intervalMs);
    // Back to the device's ratio (another screen, or a start over), forgetting what was seen.
    void reset(double deviceRatio);
    // The frame time to keep from now on (ms; a weaker display's, or a test's), counting afresh.
    void keepFrameTime(double ms);

    double ratio() const { return ratio_; }
    double deviceRatio() const { return device_; }
    double floor() const;                    // the lowest ratio it goes to
    int lowered() const { return lowered_; } // steps down so far
    int raised() const { return raised_; }   // steps up so far
    int raiseWait() const { return wait_; }  // the current raise needs raiseAfter times this

  private:
    void changed();

    PixelRatioRule rule_;
    double device_ = 1, ratio_ = 1;
    int level_ = 0;               // steps below the device's ratio
    std::vector<uint8_t> window_; // the last frames, late (1) or not (0), as a ring
    size_t at_ = 0;               // next place in the ring
    int counted_ = 0;             // frames in the ring
    int late_ = 0;                // late frames in the ring
    int onTime_ = 0;              // frames since the last change or the last late run, for a raise
    int lateSinceRaise_ = 0;      // late frames in the run that follows a raise
    int sinceChange_ = 0;         // frames since the last change
    bool justRaised_ = false;     // the last change was a raise, and the run after it is short yet
    int wait_ = 1;                // multiplier of raiseAfter for the next raise
    int lowered_ = 0, raised_ = 0;
};

} // namespace plat
