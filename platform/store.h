// A persistent key-value store opened by name. Values are text. Writes go to memory;
// flush() puts the whole store on the device at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plat {

class KeyValueStore {
  public:
    virtual ~KeyValueStore() = default;
    virtual bool has(const std::string& key) const = 0;
    virtual std::string get(const std::string& key) const = 0; // "" when missing
    virtual void set(const std::string& key, const std::string& value) = 0;
    virtual bool flush() = 0; // false when the device write failed; the memory copy stays

    // Settles a key this copy changed that another copy of the game has meanwhile saved with a
    // different value: given the key, this copy's value and the saved one, returns the value to
    // keep. Without a rule this copy's value wins. Stores no other copy can share ignore it.
    using MergeRule =
        std::function<std::string(const std::string& key, const std::string& mine, const std::string& saved)>;
    virtual void setMergeRule(MergeRule) {}
};

// The common case: the values live in a map in memory, and a backend says only where they come
// from and where flush() puts them.
class MapStore : public KeyValueStore {
  public:
    std::map<std::string, std::string> values; // the in-memory copy

    bool has(const std::string& k) const override { return values.count(k) != 0; }
    std::string get(const std::string& k) const override {
        auto it = values.find(k);
        return it == values.end() ? std::string() : it->second;
    }
    void set(const std::string& k, const std::string& v) override { values[k] = v; }
};

} // namespace plat
