// Fuzzes the name field: typing of any bytes (decoded as the desktop decodes its text input),
// pastes of any length at once, text a native field hands over unfiltered, focus coming and
// going, frames, and games started with whatever the field holds. The field keeps at most 24
// characters once a frame has run in the menu, the name a game takes is at most 24
// characters and a prefix of what was typed, and the game stays sound.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Game& g = fuzz::Game::get();
    MyVonkPutta& c = *g.c;
    plat::NameField& nf = g.platform.nameFieldImpl;
    fuzz::Bytes in{data, size};
    g.toMenu();
    int steps = 0;
    while (!in.empty() && steps++ < 200) {
        const uint8_t op = in.u8();
        switch (op % 8) {
        case 0: // focus in, as a tap on the field gives
            if (!nf.focused) {
                nf.focused = true;
                if (nf.onFocusIn) nf.onFocusIn();
            }
            break;
        case 1: // focus out
            if (nf.focused) {
                nf.focused = false;
                if (nf.onFocusOut) nf.onFocusOut();
            }
            break;
        case 2:
        case 3: // typing: a few bytes at a time, as text input events bring them
            if (nf.focused) nf.insertText(plat::decodeUtf8(in.take(1 + in.u8() % 8)));
            break;
        case 4: { // a paste: up to 64 KiB at once, the input's bytes repeated
            const std::string chunk = in.take(1 + in.u8() % 64);
            const size_t times = 1 + size_t(in.u8()) * 4;
            std::string paste;
            for (size_t i = 0; i < times && paste.size() < 65536; ++i) paste += chunk;
            if (nf.focused) nf.insertText(plat::decodeUtf8(paste));
            break;
        }
        case 5: // a native field that hands its text over without our filter
            nf.text = in.take(in.u8());
            break;
        case 6: {
            // The frame cuts the name to 24 characters unless the game is fully shown (the menu
            // fade at 1) when its cut runs, which is before the fades move on.
            const int n = 1 + in.u8() % 8;
            for (int i = 0; i < n; ++i) {
                const bool cuts = c.jcfr != 1;
                g.frame(16);
                if (cuts && checks::characters(nf.text) > 24)
                    fuzz::fail("the field holds " + std::to_string(checks::characters(nf.text)) +
                               " characters (" + std::to_string(nf.text.size()) +
                               " bytes) after a frame, menu fade " + std::to_string(c.jcfr) +
                               (c.playing ? ", playing" : ""));
            }
            break;
        }
        default: { // a game starts from the menu with the field as it is, or the current one ends
            if (c.playing && c.snake && !c.snake->dead && c.dead_mtm == -1) {
                c.snake->dead = true;
                c.endSinglePlayer();
                c.showWorld();
                break;
            }
            const std::string typed = nf.text;
            g.platform.servicesImpl.networkIsUp = true;
            const bool wasPlaying = c.playing;
            g.tap(op & 0x80 ? c.playbtn : c.offlinebtn);
            if (!wasPlaying && c.playing) {
                if (checks::characters(c.my_nick) > 24)
                    fuzz::fail("the snake's name is longer than 24 characters");
                if (typed != "Enter Your Name" && typed.compare(0, c.my_nick.size(), c.my_nick) != 0 &&
                    c.my_nick.size() > 0)
                    fuzz::fail("the snake's name is not the start of what was typed");
            }
            break;
        }
        }
        g.check("after a name field event");
    }
    return 0;
}
