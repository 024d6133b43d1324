// An online game: the controller's world drawn from a room server's packets. The own snake is
// predicted (net/prediction.h) and answers the finger at once; the others are drawn from a mirror
// of the room that is a little behind the newest packet (net/playback.h), so they glide; pellets,
// the top list, deaths and growth are what the server says. PLAY ONLINE starts one when a server
// is configured; with no WELCOME within 3 s the game falls back to the offline look.
#pragma once

#include "net/connection.h"
#include "net/mirror.h"
#include "net/playback.h"
#include "net/prediction.h"
#include "platform/display.h"

#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class MyVonkPutta;
struct MyVonk;
struct Mydtem;

// Figures of an online game, for the latency bench and the tests.
struct OnlineFigures {
    double behindMs = 0;           // the others drawn behind the server's now (PlaybackClock::behindMs), ms
    double bufferTicks = 0;        // snapshots received and not yet drawn
    double targetDelay = 0;        // snapshots the playback aims to be behind
    int pathMoves = 0;             // times the playback found the path or the room's clock moved
    double correction = 0;         // the last correction of the own snake, world units
    int corrections = 0;           // confirmations measured
    double roundTripMs = 0;        // smoothed; NaN before the first
    double predictedTick = 0;      // the room tick the own snake is drawn at
    double drawnTick = 0;          // the room tick the others are drawn at
    uint32_t newestTick = 0;       // the newest TICK received
    uint32_t lastConfirmedSeq = 0; // the last input the room applied
    int refused = 0;               // packets a mirror refused (a server that broke the protocol)
};

class OnlineGame final : public net::ConnectionListener {
  public:
    enum class State {
        Joining, // waiting for the WELCOME (the menu waits with it)
        Playing, // in the room
        Dead,    // the own snake died: the end screen, then the camera on its killer
        Ended,   // the connection is over (see ending())
    };

    OnlineGame(MyVonkPutta& c, plat::WebSocketConnector& sockets, const std::string& url);
    ~OnlineGame() override;
    OnlineGame(const OnlineGame&) = delete;
    OnlineGame& operator=(const OnlineGame&) = delete;

    // Connects and says the name and the skin. `linkSpread` is the spread of the snapshots'
    // arrivals an earlier game measured on the same link (linkSpread()), NaN for none.
    void join(const std::string& name, int32_t skin, double nowMs, double linkSpread = NAN);
    // Once a frame, before the world's step: the socket, the packets, the snakes and pellets drawn.
    void frame(double nowMs);
    // Closes the connection and takes the online snakes and pellets out of the world.
    void leave();

    State state() const { return state_; }
    net::Ending ending() const { return conn_.ending(); }
    const net::Connection& connection() const { return conn_; }
    const OnlineFigures& figures() const { return figures_; }
    // Every confirmation so far (for the latency bench; the last 100000): how long after it was
    // sent the room's packet that applied an input arrived (ms), and the corrections (world units).
    const std::vector<double>& confirmationsMs() const { return confirmMs_; }
    const std::vector<double>& correctionsMade() const { return correctionsMade_; }
    const net::Mirror& mirror() const { return live_; } // what the newest packet rebuilt
    // The snake of a slot as the world draws it (nullptr when none).
    const MyVonk* drawnSlot(uint8_t slot) const { return drawn_[slot].snake; }
    double linkSpread() const { return playback_.spreadKept(); } // snapshots, NaN before it is measured
    uint32_t killer() const { return killer_; } // the own snake's killer, 0 for none or the edge
    int kills() const { return kills_; }        // snakes that died on the own snake's body this life
    const std::vector<std::string>& victims() const {
        return victims_;
    } // their names, the first kKeptVictims

    // The line of the heads-up display that says how the link goes ("" none).
    std::string statusLine(double nowMs) const;

  private:
    struct Drawn {
        MyVonk* snake = nullptr;
        uint32_t id = 0;
    };
    struct Pellet {
        uint32_t id;
        Mydtem* f;
    };

    // net::ConnectionListener
    void welcomed(const net::Welcome& w, bool resumed) override;
    void packet(const net::ServerPacket& p, double nowMs) override;

    void startGame();
    void showQueued(double drawTick);
    void shownPacket(const net::ServerPacket& p);
    void syncOthers(double drawTick);
    void syncOwn(double nowMs);
    void syncBody(MyVonk& s, const net::MirrorSnake& m);
    void syncPellets(const net::ServerPacket& p);
    void showTop(const net::Top& t);
    void ownDied(const net::Death& d);
    void dropDrawn(uint8_t slot, bool died);
    void clearWorld();
    double predictedTick(double nowMs) const;

    MyVonkPutta& c_;
    net::Connection conn_;
    std::string url_;
    State state_ = State::Joining;
    net::Mirror live_;                     // every packet, as it arrives
    net::Mirror shown_;                    // the packets as they are drawn, behind by the playback clock
    std::deque<net::ServerPacket> queue_;  // arrived, not yet shown
    std::vector<net::ServerPacket> spare_; // packets to reuse (their vectors keep their capacity)
    net::PlaybackClock playback_;
    std::array<net::HeadHistory, net::kMaxSlots> heads_;
    std::array<uint32_t, net::kMaxSlots> headIds_{};
    std::array<Drawn, net::kMaxSlots> drawn_{};
    std::vector<Pellet> pellets_; // sorted by id
    net::OwnPrediction own_;
    double confirmedAtMs_ = -1; // local time the newest own confirmation arrived
    uint32_t confirmedTick_ = 0;
    uint32_t lastSentSeq_ = 0;
    uint32_t killer_ = 0;
    int kills_ = 0; // this life's, from the server's KILLs
    // Names kept of a life's victims: more than one line of the end screen can show, so a storm
    // of kills keeps no more (it is counted all the same).
    static constexpr size_t kKeptVictims = 64;
    std::vector<std::string> victims_;     // this life's, in the order they died
    double killerX_ = NAN, killerY_ = NAN; // where the killer was last drawn (the camera stays there)
    OnlineFigures figures_;
    std::vector<double> confirmMs_, correctionsMade_;
    uint32_t timedSeq_ = 0; // the last input whose confirmation was timed
    double lastDrawnX_ = NAN, lastDrawnY_ = NAN;
};
