// Key-value stores on the browser's localStorage: one item per store, "QuorlSnake.store." and
// the store's name, holding the same text form as the desktop's store files (platform/
// file_store.h), with its entry count and checksum. Each byte is kept as one character, so
// any value survives. An item that is damaged or foreign is not trusted: every value reads as
// missing. A browser that refuses storage (private modes, blocked site data, a full quota)
// still gives a store that works in memory; flush() then returns false and the game plays on
// its defaults.
#pragma once

#include "platform/store.h"

#include <memory>
#include <string>

namespace plat {

std::unique_ptr<KeyValueStore> openLocalStore(const std::string& name);
std::string localStoreKey(const std::string& name);

} // namespace plat
