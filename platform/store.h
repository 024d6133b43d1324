// A persistent key-value store opened by name. Values are text. Writes go to memory;
// flush() puts the whole store on the device at once.
#pragma once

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
};

} // namespace plat
