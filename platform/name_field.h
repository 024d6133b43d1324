// A native text field floating over the scene, for the player's name.
#pragma once

#include <functional>
#include <string>

namespace plat {

class NameField {
public:
    virtual ~NameField() = default;

    std::string text;              // current contents
    std::string placeholder;       // shown greyed while empty and unfocused
    std::function<bool(char32_t)> allowed = [](char32_t) { return true; }; // characters accepted
    std::function<void()> onFocusIn, onFocusOut;
    bool focused = false;
    bool inOverlay = false;        // placed in the overlay above the scene
    // Where the game's layout puts it, in stage pixels, and how it looks.
    double x = 0, y = 0, width = 0, height = 0, scale = 1, alpha = 1;
    bool visible = true;
    double fontSize = 20;
    uint32_t textColor = 0x000000;

    // Typing that reaches the field from the platform; filters by `allowed`.
    void insertText(const std::u32string& s) {
        for (char32_t ch : s)
            if (allowed(ch) && ch < 0x80) text.push_back(char(ch));
    }
};

} // namespace plat
