// A player's name: its length rule (world/game_start.cpp).
#pragma once

#include <cstddef>
#include <string>

// A player's name is at most this many characters.
inline constexpr size_t kNameLength = 24;
// The first `n` characters of UTF-8 text (never splits a character).
std::string firstCharacters(const std::string& s, size_t n);
