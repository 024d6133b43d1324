// A native text field floating over the scene, for the player's name.
#pragma once

#include <functional>
#include <string>

namespace plat {

// UTF-8 text as typed into the field to code points; a byte that starts no valid sequence, or a
// sequence cut short, becomes U+FFFD.
inline std::u32string decodeUtf8(const std::string& bytes) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        char32_t c = *p;
        int extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0)
            c &= 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0)
            c &= 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0)
            c &= 0x07, extra = 3;
        else
            extra = -1;
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if (p == end || (*p & 0xC0) != 0x80) {
                extra = -1;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        out.push_back(extra < 0 ? char32_t(0xFFFD) : c);
    }
    return out;
}

class NameField {
  public:
    virtual ~NameField() = default;

    std::string text;        // current contents
    std::string placeholder; // shown greyed while empty and unfocused
    std::function<bool(char32_t)> allowed = [](char32_t) { return true; }; // characters accepted
    std::function<void()> onFocusIn, onFocusOut;
    bool focused = false;
    bool inOverlay = false; // placed in the overlay above the scene
    // Where the game's layout puts it, in stage pixels, and how it looks.
    double x = 0, y = 0, width = 0, height = 0, scale = 1, alpha = 1;
    bool visible = true;
    bool touchable = true; // takes taps (the game turns this off once a game has started)
    double fontSize = 20;
    uint32_t textColor = 0x000000;

    // Typing that reaches the field from the platform; filters by `allowed`.
    void insertText(const std::u32string& s) {
        for (char32_t ch : s)
            if (allowed(ch) && ch < 0x80) text.push_back(char(ch));
    }
};

} // namespace plat
