// Fuzzes touches into a running game: begin, move and end with any ids, in any order, at
// points on the screen, on its edges, far outside or at huge finite values, between frames of
// any length the platform delivers, in every control scheme, in the menu, the skin chooser,
// the settings panel and during a game. After every event and every frame the world, the
// steering and the buttons must be sound; at the end of an input every finger lifts and no
// button may stay pressed.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Game& g = fuzz::Game::get();
    MyVonkPutta& c = *g.c;
    plat::HeadlessStage& st = g.stage();
    fuzz::Bytes in{data, size};
    g.toMenu();
    std::set<int>& held = g.held;
    // The scheme is the player's choice in the settings panel; any row of the table may be stored.
    c.control_mode = kSchemes[in.u8() % kSchemeCount].scheme;
    int steps = 0;
    while (!in.empty() && steps++ < 400) {
        const uint8_t op = in.u8();
        switch (op % 10) {
        case 0:
        case 1: {
            const int id = in.id();
            st.touchBegin(id, in.coord(st.stageWidth), in.coord(st.stageHeight));
            held.insert(id);
            break;
        }
        case 2:
        case 3:
        case 4:
            st.touchMove(in.id(), in.coord(st.stageWidth), in.coord(st.stageHeight));
            break;
        case 5: {
            const int id = in.id();
            st.touchEnd(id, in.coord(st.stageWidth), in.coord(st.stageHeight));
            held.erase(id);
            break;
        }
        case 6:
        case 7: {
            // Frames as the display gives them: 1 to 16, 16 ms apart, or a stall.
            const int n = 1 + in.u8() % 16;
            const double ms = (op & 0x80) ? double(in.u8()) * 4 : 16;
            for (int i = 0; i < n; ++i) g.frame(ms);
            break;
        }
        case 8: {
            // A tap on one of the buttons (most touches in a real session land on one).
            const BtnPtr* buttons[] = {&c.offlinebtn,
                                       &c.playbtn,
                                       &c.skinbtn,
                                       &c.settingsbtn,
                                       &c.prevskinbtn,
                                       &c.nextskinbtn,
                                       &c.skinokbtn,
                                       &c.scheme_btns[schemeRow(ControlScheme::Arrow)],
                                       &c.scheme_btns[schemeRow(ControlScheme::Joystick)],
                                       &c.settingsokbtn};
            g.platform.servicesImpl.networkIsUp = in.u8() & 1;
            g.tap(*buttons[in.u8() % 10]);
            break;
        }
        default:
            // The player's snake dies (collisions are the world's; here the game end is what counts).
            if (c.snake && !c.snake->dead && c.playing && c.dead_mtm == -1 && (op & 0x10)) {
                c.snake->dead = true;
                c.endSinglePlayer();
                c.showWorld();
            } else if (op & 0x20) {
                st.deactivate();
                g.frame(16);
                st.activate();
            }
            break;
        }
        g.check("after an event");
    }
    g.dropTouches();
    g.check("after every finger lifted");
    for (size_t i = 0; i < c.btns.size(); ++i)
        if (c.btns[i]->down)
            fuzz::fail("button " + std::to_string(i) + (c.btns[i]->disabled ? " (disabled)" : "") +
                       " stays pressed after every finger lifted");
    if (c.boosting) fuzz::fail("boost held after every finger lifted");
    g.frame(16);
    g.settleServices();
    return 0;
}
