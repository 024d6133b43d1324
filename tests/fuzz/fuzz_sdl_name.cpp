// Fuzzes the desktop's name field on its own: taps, focus, text input events of any bytes,
// editing keys, pastes of any length, the game cutting the name to 24 characters, and the
// drawing of the field with its caret. The caret stays inside the text, the text holds only the
// characters the game allows, and drawing never fails.
#include "fuzz_support.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/sdl/sdl_name_field.h"

#include <SDL.h>

namespace {

struct Field {
    plat::SdlNameField f;
    std::unique_ptr<plat::CanvasFactory> canvases = plat::makeCairoCanvasFactory();
    const std::string font = std::string(QS_BUILD_ASSET_DIR) + "/LiberationSans-Regular.ttf";
    double now = 1000;
    Field() {
        f.allowed = [](char32_t ch) { return ch >= U' ' && ch <= U'~'; }; // the game's rule
        f.inOverlay = true;
        f.x = 427;
        f.y = 240;
        f.fontSize = 16;
    }
    static Field& get() {
        static Field* one = new Field();
        return *one;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Field& fd = Field::get();
    plat::SdlNameField& f = fd.f;
    f.setFocus(false);
    f.text.clear();
    f.scale = 1;
    f.alpha = 1;
    fuzz::Bytes in{data, size};
    int steps = 0;
    while (!in.empty() && steps++ < 300) {
        const uint8_t op = in.u8();
        switch (op % 9) {
        case 0:
            f.tap(in.coord(854), in.coord(480));
            break;
        case 1:
            f.setFocus(!f.focused);
            break;
        case 2: {
            SDL_Event ev{};
            ev.type = SDL_TEXTINPUT;
            const std::string t = in.take(in.u8() % sizeof ev.text.text);
            std::memcpy(ev.text.text, t.data(), t.size()); // NUL-terminated, as SDL hands it over
            f.handleEvent(ev);
            break;
        }
        case 3: {
            const SDL_Keycode keys[] = {SDLK_BACKSPACE, SDLK_DELETE, SDLK_LEFT,   SDLK_RIGHT, SDLK_HOME,
                                        SDLK_END,       SDLK_RETURN, SDLK_ESCAPE, SDLK_a,     SDLK_v};
            SDL_Event ev{};
            ev.type = SDL_KEYDOWN;
            ev.key.keysym.sym = keys[in.u8() % 10];
            ev.key.keysym.mod = (op & 0x40) ? KMOD_SHIFT : 0;
            f.handleEvent(ev);
            break;
        }
        case 4: { // a paste: the input's bytes, repeated up to 64 KiB
            const std::string chunk = in.take(1 + in.u8() % 64);
            std::string paste;
            for (size_t i = 0, n = 1 + size_t(in.u8()) * 4; i < n && paste.size() < 65536; ++i)
                paste += chunk;
            f.paste(paste);
            break;
        }
        case 5: { // the game's frame cuts the name to 24 characters
            if (checks::characters(f.text) > 24) f.text.resize(24);
            break;
        }
        case 6: // the game's layout moves and fades the field
            f.scale = 0.25 + in.u8() / 64.0;
            f.alpha = in.u8() / 255.0;
            f.visible = in.u8() & 1;
            break;
        case 7:
            f.sync(nullptr);
            break;
        default:
            fd.now += in.u8() * 8;
            f.prepare(fd.canvases.get(), fd.font, fd.now);
            break;
        }
        if (f.caret() > f.text.size()) fuzz::fail("caret past the end of the text");
        for (unsigned char ch : f.text)
            if (ch < 0x20 || ch > 0x7E) fuzz::fail("a character the game does not allow got into the field");
    }
    f.prepare(fd.canvases.get(), fd.font, fd.now += 500);
    return 0;
}
