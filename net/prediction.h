// The client's own snake, predicted: from the last state the server confirmed, the room's own
// motion step (world/room.h, predictRoomTick) replays the inputs the server has not applied yet,
// each from the room tick it will meet the server at, and the partial tick up to now with the
// newest wish; so the snake answers a finger at once. Eating, growth and death are the server's:
// the prediction only moves what the server already decided. A confirmation that disagrees with
// what was predicted for its tick becomes an offset that fades out, never a jump.
#pragma once

#include "net/mirror.h"
#include "net/protocol.h"
#include "platform/stage.h"
#include "world/command.h"

#include <cstdint>
#include <deque>
#include <memory>

class World; // held through a pointer: a change to the world's class rebuilds only the predictor
struct MyVonk;

namespace net {

class OwnPrediction {
  public:
    static constexpr double kBlendMs = 120;    // a correction fades to a third in this long
    static constexpr size_t kKeptInputs = 256; // inputs kept for replay

    OwnPrediction();
    OwnPrediction(const OwnPrediction&) = delete;
    OwnPrediction& operator=(const OwnPrediction&) = delete;
    ~OwnPrediction();

    // A new game (or the same snake on a new socket): nothing confirmed yet.
    void reset();
    // An input sent, to meet the server at room tick `tick` (the client's estimate).
    void sent(uint32_t seq, double tick, uint16_t heading, uint8_t buttons);
    // The server's state of the own snake at room tick `tick`, with the body the mirror rebuilt.
    void confirm(uint32_t tick, const OwnState& own, const MirrorSnake& body);
    bool confirmed() const { return has_; }
    uint32_t confirmedTick() const { return tick_; }

    // The snake at room tick `t` (fractional; the confirmed tick at the least): whole ticks
    // replayed with the inputs sent, then the head moved through the part of the next tick that
    // `t` has begun, with `wish` (the newest heading and buttons, sent or not). The result lives
    // until the next call.
    const MyVonk& at(double t, uint16_t wishHeading, uint8_t wishButtons);

    // Corrections: how far the confirmed head lay from the head predicted for its tick, world
    // units (the last one, and how many were measured).
    double lastCorrection() const { return lastCorrection_; }
    // The offset still being blended out at local `nowMs` (world units, x and y).
    void blendOffset(double nowMs, double& dx, double& dy) const;
    // Starts the blend of the latest correction at local `nowMs`: call after confirm() with the
    // head drawn before it.
    void startBlend(double drawnX, double drawnY, double predictedX, double predictedY, double nowMs);

    World& world() { return w_; }

  private:
    struct Tagged {
        uint32_t seq;
        double tick;
        uint16_t heading;
        uint8_t buttons;
    };
    struct Step {
        uint32_t tick;
        double x, y;
    };
    void copyInto(const MyVonk& from, MyVonk& to);
    SnakeCommand commandAt(uint32_t tick) const;

    struct Clock : plat::Stage {
        double nowMs() override { return 0; }
        double random() override { return 0.5; }
    } clock_;
    std::unique_ptr<World> world_;
    World& w_;                  // *world_
    MyVonk* base_ = nullptr;    // the confirmed snake
    MyVonk* scratch_ = nullptr; // the replayed one
    MyVonk* next_ = nullptr;    // one tick further, for the partial tick
    bool has_ = false;
    uint32_t tick_ = 0;
    uint32_t appliedSeq_ = 0;
    uint8_t appliedButtons_ = 0;
    std::deque<Tagged> inputs_;
    std::deque<Step> predicted_; // heads predicted for whole ticks, to measure corrections with
    double lastCorrection_ = 0;
    double offX_ = 0, offY_ = 0, offMs_ = -1;
};

} // namespace net
