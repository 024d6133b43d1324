// The controller's side of online play: PLAY ONLINE with a server configured, the offline look
// when no server answers, and the online game's steps in the frame.
#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr const char* kUntrustedNotice = "The game server's certificate is not trusted: not playing online";

// The line a join that came to no game leaves on the menu, for each reason it can have.
const char* noGameNotice(const net::Connection& conn) {
    if (conn.ending() == net::Ending::Refused) {
        switch (conn.reject().reason) {
        case net::RejectReason::Full:
            return "The game server is full: playing on this device";
        case net::RejectReason::Rate:
            return "Too many games from this network on the game server: playing on this device";
        case net::RejectReason::Closing:
            return "The game server is shutting down: playing on this device";
        case net::RejectReason::BadHello:
            return "The game server did not accept this game's request to join: playing on this device";
        default:
            return "The game server refused to play: playing on this device";
        }
    }
    return conn.reached() ? "The game server did not answer: playing on this device"
                          : "The game server could not be reached: playing on this device";
}

} // namespace

MyVonkPutta::~MyVonkPutta() {
    online.reset(); // its snakes and pellets leave the world before the world goes
}

namespace {
constexpr double kFallbackNoticeMs = 6000; // how long the fallback's line stays over the game
} // namespace

bool MyVonkPutta::onlineConfigured() {
    return !Vonk::onlineServer.empty() && platform->webSockets();
}

bool MyVonkPutta::joinOnline() {
    if (Vonk::onlineServer.empty()) return false; // today's look
    plat::WebSocketConnector* sockets = platform->webSockets();
    if (!sockets) return false;
    if (settings_shown || playing || dead_mtm != -1 || !playbtn || playbtn->disabled) return true;
    leaveOnline();
    RestartVonkGame();
    online = std::make_unique<OnlineGame>(*this, *sockets, Vonk::onlineServer);
    for (Btn* b : {playbtn.get(), offlinebtn.get(), skinbtn.get(), settingsbtn.get()})
        if (b) b->disable();
    online_notice = "Joining the game server...";
    notice_gone_ms = -1;
    const std::string name = onlineName();
    online->join(name, onlineSkin(), stg->nowMs(), online_link_spread);
    return true;
}

void MyVonkPutta::restoreOfflineTop() {
    if (!offline_top_aside) return;
    fake_top = offline_top;
    fake_me_pos = offline_me_pos;
    offline_top_aside = false;
}

void MyVonkPutta::leaveOnline() {
    if (!online) return;
    if (std::isfinite(online->linkSpread())) online_link_spread = online->linkSpread();
    online->leave();
    online.reset();
    restoreOfflineTop();
    policy = WorldPolicy::Offline;
    online_notice.clear();
    online_status.clear();
    online_map = false;
    camera_follow = Handle<MyVonk>{};
    watchRoom(0);
    online_menu_back_ms = -1;
}

void MyVonkPutta::startOnlineGame(const net::Welcome& w) {
    finishPictures();
    online_notice.clear();
    // As an offline game starts (the arena, the snake, the fade out of the menu), then what the
    // room decides: its pellets, its top list, the snake's name and skin as the server kept them.
    startSinglePlayer(w.name, w.skin);
    showWorld(); // the scheme's controls, the name field out of play
    single_player = false;
    policy = WorldPolicy::Client;
    DummyMultiplayer = true;
    for (int32_t i = foods_cm1; i >= 0; --i) {
        leaveFoodBatch(*foods[size_t(i)]);
        removeFoodAt(i);
    }
    grd = w.arena;
    grd98 = grd * 0.98;
    if (!offline_top_aside) {
        offline_top = fake_top;
        offline_me_pos = fake_me_pos;
        offline_top_aside = true;
    }
    fake_top.clear();
    fake_me_pos = -1;
    rank = 0;
    snake_count = 0;
    if (snake) snake->nick = w.name;
    online_map = true;
}

void MyVonkPutta::stepOnline() {
    // The line that says why a game plays on this device goes once the player has read it.
    if (notice_gone_ms >= 0 && ctm >= notice_gone_ms) {
        online_notice.clear();
        notice_gone_ms = -1;
    }
    if (!online) return;
    const OnlineGame::State before = online->state();
    online->frame(ctm);
    const OnlineGame::State now = online->state();
    // The killer, seen through the menu for a while; then the menu closes and comes to rest.
    if (now != OnlineGame::State::Dead) {
        watchRoom(0);
    } else {
        if (online_menu_back_ms < 0 && dead_mtm == -1 && !playing) online_menu_back_ms = ctm;
        const double closing =
            online_menu_back_ms < 0 ? 0 : (ctm - online_menu_back_ms - kWatchMs) / kWatchCloseMs;
        watchRoom(1 - closing);
        if (closing >= 1) {
            leaveOnline(); // the room is left; the end screen's lines stay
            return;
        }
    }
    online_status = online->statusLine(ctm);
    const double rtt = online->connection().roundTripMs();
    // A broken link is red whatever its last round trip was.
    const bool broken = online->connection().phase() == net::Connection::Phase::Resuming;
    online_status_colour = broken                ? 0xFF7070
                           : !std::isfinite(rtt) ? 0xFFFFFF
                           : rtt < 120           ? 0x7CFF7C
                           : rtt < 250           ? 0xFFE070
                                                 : 0xFF7070;
    if (before == OnlineGame::State::Joining && now == OnlineGame::State::Ended) {
        // No game: why, in one line, and the offline game with the online look as before.
        const net::Ending why = online->ending();
        const std::string notice = noGameNotice(online->connection());
        online.reset();
        restoreOfflineTop();
        policy = WorldPolicy::Offline;
        for (Btn* b : {playbtn.get(), offlinebtn.get(), skinbtn.get(), settingsbtn.get()})
            if (b) b->enable();
        if (why == net::Ending::Outdated) {
            online_notice = "A new version is available: reload to play online";
            platform->services().reload();
            return;
        }
        if (why == net::Ending::Untrusted) { // the menu stays: nothing is played on that server
            online_notice = kUntrustedNotice;
            return;
        }
        online_notice = notice;
        DummyMultiplayer = true;
        startGameFromMenu(*playbtn);
        notice_gone_ms = ctm + kFallbackNoticeMs;
        return;
    }
    if (now == OnlineGame::State::Ended && before != OnlineGame::State::Ended) {
        if (online->ending() == net::Ending::Lost) online_notice = "Connection lost";
        if (online->ending() == net::Ending::Gone) online_notice = "Connection lost: your snake is gone";
        if (online->ending() == net::Ending::Untrusted) online_notice = kUntrustedNotice;
        if (online->ending() == net::Ending::Outdated) {
            online_notice = "A new version is available: reload to play online";
            platform->services().reload();
        }
    }
}
