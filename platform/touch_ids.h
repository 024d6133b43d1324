// The game's own touch ids for a backend's fingers. A backend names a finger by its own key (a
// device and finger number, a browser's touch identifier); the game gets a fresh id, 1 and up,
// for each touch, wrapping from INT_MAX back to 1 (0 is the mouse's). A second down of a finger
// that never came up ends its old touch first; moves and ends of fingers never seen to come down
// are dropped.
#pragma once

#include <climits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace plat {

template <class Key> class TouchIds {
  public:
    TouchIds() = default;
    explicit TouchIds(int nextId) : nextId_(nextId) {} // the id the next touch gets (1..INT_MAX)

    // Whether the finger is down now.
    bool live(const Key& key) const { return fingers_.count(key) != 0; }

    struct Begun {
        int id;                  // the new touch's
        std::optional<int> ends; // the finger's old touch, still down: to be ended first
    };
    // A finger came down: its new touch id.
    Begun begin(const Key& key) {
        Begun b{0, std::nullopt};
        if (auto it = fingers_.find(key); it != fingers_.end()) {
            b.ends = it->second;
            fingers_.erase(it);
        }
        b.id = nextId_;
        nextId_ = nextId_ == INT_MAX ? 1 : nextId_ + 1;
        fingers_.emplace(key, b.id);
        return b;
    }
    // The touch of a finger that moved; none for a finger that is not down.
    std::optional<int> moved(const Key& key) const {
        auto it = fingers_.find(key);
        if (it == fingers_.end()) return std::nullopt;
        return it->second;
    }
    // The touch of a finger that came up, which is no longer down; none for one that was not.
    std::optional<int> ended(const Key& key) {
        auto it = fingers_.find(key);
        if (it == fingers_.end()) return std::nullopt;
        const int id = it->second;
        fingers_.erase(it);
        return id;
    }
    // Lets every finger go (the app left the screen): the touches to end, in the keys' order.
    std::vector<int> endAll() {
        std::vector<int> ids;
        ids.reserve(fingers_.size());
        for (const auto& [key, id] : fingers_) ids.push_back(id);
        fingers_.clear();
        return ids;
    }
    size_t size() const { return fingers_.size(); }

  private:
    int nextId_ = 1;
    std::map<Key, int> fingers_; // finger -> touch id
};

} // namespace plat
