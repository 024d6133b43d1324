// The best finished games since the server started (see scores.h).
#include "server/scores.h"

#include <algorithm>

namespace srv {

void BestScores::gameEnded(const FinishedGame& game) {
    std::lock_guard<std::mutex> lock(m_);
    ++games_;
    // Best first; an equal score keeps the earlier game above the later one.
    auto at =
        std::upper_bound(best_.begin(), best_.end(), game,
                         [](const FinishedGame& a, const FinishedGame& b) { return a.score > b.score; });
    if (size_t(at - best_.begin()) >= keep_) return;
    best_.insert(at, game);
    if (best_.size() > keep_) best_.pop_back();
}

std::vector<FinishedGame> BestScores::best() const {
    std::lock_guard<std::mutex> lock(m_);
    return best_;
}

uint64_t BestScores::games() const {
    std::lock_guard<std::mutex> lock(m_);
    return games_;
}

} // namespace srv
