// The keys and pad buttons a backend reports besides touches, by what they do in the game. A
// backend maps its own key codes and pad buttons to these; the game turns them into touches
// (shell/keys.h). The boost has its own report (it combines keys, mouse and pads).
#pragma once

namespace plat {

enum class GameKey {
    Left,  // turn left (counter-clockwise on the screen)
    Right, // turn right
    Start, // start a game from the menu
    Back,  // leave the skin chooser or the settings panel
};

} // namespace plat
