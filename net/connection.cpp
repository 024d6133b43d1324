// The client's connection to a room server (see connection.h).
#include "net/connection.h"

#include <algorithm>
#include <cmath>

namespace net {

const char* endingName(Ending e) {
    switch (e) {
    case Ending::None:
        return "none";
    case Ending::NoAnswer:
        return "no answer";
    case Ending::Refused:
        return "refused";
    case Ending::Outdated:
        return "outdated";
    case Ending::Lost:
        return "lost";
    case Ending::Gone:
        return "gone";
    case Ending::Left:
        return "left";
    case Ending::Untrusted:
        return "untrusted";
    }
    return "?";
}

void Connection::join(const std::string& url, const Hello& hello, double nowMs) {
    url_ = url;
    hello_ = hello;
    phase_ = Phase::Joining;
    ending_ = Ending::None;
    welcomedOnce_ = false;
    reached_ = false;
    tries_ = resumes_ = 0;
    inputs_.clear();
    seq_ = 0;
    sentAny_ = false;
    now_ = nowMs;
    open(nowMs);
}

void Connection::leave() {
    if (socket_) socket_->close();
    end(Ending::Left);
    if (!polling_) socket_.reset(); // else at the end of the poll under way
}

void Connection::open(double nowMs) {
    socket_.reset();
    socketClosed_ = false;
    attemptMs_ = nowMs;
    nextTryMs_ = -1;
    ++tries_;
    socket_ = sockets_.open(url_);
}

// The socket goes at the end of the poll that ended it (its own poll may be under way).
void Connection::end(Ending why) {
    if (phase_ == Phase::Ended) return;
    phase_ = Phase::Ended;
    ending_ = why;
}

// Joining: no game. Playing or between tries: a new socket after a pause that doubles each time,
// until kResumeMs have passed since the link broke.
void Connection::broke(double nowMs) {
    socket_.reset();
    socketClosed_ = false;
    if (phase_ == Phase::Joining) return end(Ending::NoAnswer);
    if (phase_ == Phase::Playing) {
        phase_ = Phase::Resuming;
        lostMs_ = nowMs;
        pauseMs_ = kFirstPauseMs;
        nextTryMs_ = nowMs; // the first try at once
        return;
    }
    if (phase_ != Phase::Resuming) return;
    // The last try starts a moment before the time is up, however long its pause would be.
    const double lastTry = lostMs_ + kResumeMs - kFirstPauseMs;
    if (nowMs >= lastTry) return end(Ending::Lost);
    nextTryMs_ = std::min(nowMs + pauseMs_, lastTry);
    pauseMs_ = std::min(pauseMs_ * 2, kLongestPauseMs);
}

void Connection::poll(double nowMs) {
    now_ = nowMs;
    if (phase_ == Phase::Idle || phase_ == Phase::Ended) return;
    if (socket_) {
        polling_ = true;
        socket_->poll(*this);
        polling_ = false;
    }
    if (phase_ == Phase::Ended) {
        socket_.reset();
        return;
    }
    if (socketClosed_) broke(nowMs);
    if (phase_ == Phase::Ended) return;

    switch (phase_) {
    case Phase::Joining:
        if (nowMs - attemptMs_ >= kWelcomeMs) {
            end(Ending::NoAnswer);
            socket_.reset();
        }
        break;
    case Phase::Resuming:
        if (nowMs - lostMs_ >= kResumeMs) {
            end(Ending::Lost);
            socket_.reset();
        } else if (socket_ && nowMs - attemptMs_ >= kWelcomeMs) {
            broke(nowMs); // this try got no WELCOME: the next one after its pause
        } else if (!socket_ && nextTryMs_ >= 0 && nowMs >= nextTryMs_) {
            open(nowMs);
        }
        break;
    case Phase::Playing:
        // A phone that slept or changed network may keep a socket that no longer carries anything.
        if (nowMs - lastPacketMs_ >= kSilentMs) {
            broke(nowMs);
            break;
        }
        if (nowMs - lastTimeAskMs_ >= kTimeAskMs) sendTime(nowMs);
        sendInput(nowMs);
        break;
    default:
        break;
    }
}

void Connection::sendTime(double nowMs) {
    lastTimeAskMs_ = nowMs;
    out_.clear();
    TimeAsk t;
    t.client_ms = uint32_t(int64_t(std::floor(nowMs)) & 0xFFFFFFFF);
    encode(out_, t);
    send(out_);
}

void Connection::sendInput(double nowMs) {
    if (!hasWant_) return;
    const bool changed = !sentAny_ || wantHeading_ != sentHeading_ || wantButtons_ != sentButtons_;
    const double since = nowMs - lastInputMs_;
    if (!((changed && since >= tickMs()) || since >= kKeepAliveMs)) return;
    Input in;
    in.seq = ++seq_;
    in.heading = wantHeading_;
    in.buttons = wantButtons_ & kButtonsKnown;
    out_.clear();
    encode(out_, in);
    send(out_);
    sentHeading_ = in.heading;
    sentButtons_ = in.buttons;
    sentAny_ = true;
    lastInputMs_ = nowMs;
    inputs_.push_back({in.seq, in.heading, in.buttons, nowMs});
    while (inputs_.size() > kKeptInputs) inputs_.pop_front();
}

void Connection::send(const Writer& w) {
    if (socket_) socket_->send(w.bytes.data(), w.bytes.size());
}

void Connection::onOpen() {
    reached_ = true;
    Hello h = hello_;
    if (welcomedOnce_) h.token = welcome_.token; // the same snake again
    out_.clear();
    encode(out_, h);
    send(out_);
}

void Connection::onMessage(const uint8_t* data, size_t size, double ageMs) {
    const double arrived = now_ - std::clamp(std::isfinite(ageMs) ? ageMs : 0.0, 0.0, 1000.0);
    if (phase_ == Phase::Ended || socketClosed_) return;
    bytesIn_ += size;
    ++packetsIn_;
    const Error e = decodeServer(data, size, packet_);
    const bool waiting = phase_ == Phase::Joining || phase_ == Phase::Resuming;
    if (e != Error::None) {
        // Before a WELCOME, what cannot be read is a server that speaks another protocol;
        // after it, a broken link.
        if (waiting && !welcomedOnce_) return end(Ending::Outdated);
        socketClosed_ = true;
        return;
    }
    if (packet_.has_reject) {
        reject_ = packet_.reject;
        switch (reject_.reason) {
        case RejectReason::Version:
            return end(Ending::Outdated);
        case RejectReason::Resume:
            return end(Ending::Gone);
        default:
            if (phase_ == Phase::Resuming) {
                socketClosed_ = true; // full or too fast: the next try after its pause
                return;
            }
            return end(Ending::Refused);
        }
    }
    if (waiting) {
        if (!packet_.has_welcome) return; // nothing counts before the WELCOME
        if (packet_.welcome.protocol != kProtocol ||
            (hello_.rules != 0 && packet_.welcome.rules != hello_.rules))
            return end(Ending::Outdated);
        const bool resumed = welcomedOnce_;
        welcome_ = packet_.welcome;
        welcomedOnce_ = true;
        if (resumed) ++resumes_;
        phase_ = Phase::Playing;
        lostMs_ = -1;
        lastPacketMs_ = now_;
        lastTimeAskMs_ = -1e9;
        sentAny_ = false; // the server's command is the computer's until an input comes
        listener_.welcomed(welcome_, resumed);
    } else if (phase_ != Phase::Playing) {
        return;
    }
    lastPacketMs_ = now_;
    if (packet_.has_time) {
        const uint32_t sent = packet_.time.client_ms;
        const uint32_t nowLow = uint32_t(int64_t(std::floor(now_)) & 0xFFFFFFFF);
        lastRtt_ = std::max(0.0, double(uint32_t(nowLow - sent)) - (now_ - arrived));
        rtt_ = std::isnan(rtt_) ? lastRtt_ : rtt_ + (lastRtt_ - rtt_) / 8;
    }
    listener_.packet(packet_, arrived);
}

void Connection::onClosed(const std::string& why) {
    closedWhy_ = why;
    socketClosed_ = true;
}

void Connection::onUntrusted(const std::string& why) {
    closedWhy_ = why;
    socketClosed_ = true;
    end(Ending::Untrusted);
}

} // namespace net
