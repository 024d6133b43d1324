// What an online game's end screen shows besides the offline one's lines: the snakes the ended
// life killed, with their names. Its batch is made by the first online game's end; an offline end
// empties it. The kills share their row with the game's place on the stored boards
// (screens/boards.cpp), which comes a moment later: alone they are centred, beside the place they
// stand to its left. The row is one line at any count: the names that do not fit are counted.
#include "screens/screens.h"

#include <algorithm>

namespace {
constexpr double kRowY = -66;     // under the best-score line (at -85, 18 high), above the name field
constexpr double kBesideGap = 18; // between the kills and the place when both are shown
constexpr double kRowHalf = 380;  // the row's half width: inside the narrowest layout (846) with a margin
constexpr double kSize = 14;      // the line's text size

// A name as the font draws it: its characters from space to tilde (the rest would be skipped
// anyway, and must not be measured), no spaces at its ends.
std::string drawable(const std::string& name) {
    std::string out;
    for (unsigned char ch : name)
        if (ch >= 32 && ch <= 126) out += char(ch);
    const size_t a = out.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return out.substr(a, out.find_last_not_of(' ') - a + 1);
}
} // namespace

void Screens::showOnlineEnd() {
    online_end_shown = online_end_kills;
    online_end_victims_shown = std::move(online_end_victims);
    online_end_kills = -1;
    online_end_victims.clear();
    placeOnlineEnd();
}

std::string Screens::onlineKillsLine(double width) const {
    const std::string head = "Kills: " + std::to_string(online_end_shown);
    std::vector<std::string> names;
    for (const std::string& n : online_end_victims_shown) {
        std::string d = drawable(n);
        if (!d.empty()) names.push_back(std::move(d));
    }
    const size_t kills = size_t(std::max(0, online_end_shown));
    if (names.size() > kills) names.resize(kills); // never more names than kills
    if (names.empty()) return head;
    // As many whole names as fit with the count of the others.
    auto line = [&](size_t shown, const std::string& last) {
        std::string s = head + " (";
        for (size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + names[i];
        if (!last.empty()) s += (shown ? ", " : "") + last;
        const size_t named = shown + (last.empty() ? 0 : 1);
        if (named < kills) s += (named ? " +" : "+") + std::to_string(kills - named);
        return s + ")";
    };
    for (size_t shown = names.size(); shown > 0; --shown) {
        const std::string s = line(shown, "");
        if (textWidth(s, kSize) <= width) return s;
    }
    // Not even the first whole: it is cut to what is left of the row.
    const double room = width - (textWidth(line(0, ""), kSize) + textWidth(", ", kSize));
    const std::string cut = room > 0 ? fitText(names[0], kSize, room) : "";
    if (!cut.empty() && textWidth(line(0, cut), kSize) <= width) return line(0, cut);
    return textWidth(head, kSize) <= width ? head : "";
}

void Screens::placeOnlineEnd() {
    if (online_end_batch) online_end_batch->reset();
    if (online_end_shown < 0 || !login_layer) return;
    if (!online_end_batch) {
        online_end_batch = std::make_shared<plat::QuadBatch>();
        login_layer->addChild(online_end_batch);
    }
    double placeLeft = 0; // the place line's left end, when one is drawn
    const bool place = place_batch && !place_batch->vertices.empty();
    if (place) {
        placeLeft = place_batch->vertices[0].x;
        for (const plat::Vertex& v : place_batch->vertices) placeLeft = std::min(placeLeft, double(v.x));
    }
    if (place) {
        const double right = placeLeft - kBesideGap;
        drawText(onlineKillsLine(right + kRowHalf), *online_end_batch, right, kRowY, kSize, 0xFFE070, 0.9, 2);
    } else {
        drawText(onlineKillsLine(2 * kRowHalf), *online_end_batch, 0, kRowY, kSize, 0xFFE070, 0.9, 1);
    }
}
