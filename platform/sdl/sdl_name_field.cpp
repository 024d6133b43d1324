// The desktop name field: focus, editing and its picture.
#include "platform/sdl/sdl_name_field.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

// Margins of the picture around the stadium, in field units: room for the shadow's spread
// (three box passes of radius 6) below its 4-unit drop.
constexpr double kMarginX = 20, kMarginTop = 16, kMarginBottom = 24;
constexpr double kShadowDrop = 4, kShadowRadius = 6, kShadowAlpha = 0.5;
constexpr int kShadowPasses = 3;
// Half of the blink cycle: the caret is on for 530 ms, then off for 530 ms.
constexpr double kBlinkMs = 530;

// One box-blur pass of radius r over an alpha plane, along rows (dx = 1) or columns.
void boxPass(std::vector<float>& a, int w, int h, int r, bool rows) {
    if (r < 1) return;
    const int n = rows ? w : h, lines = rows ? h : w;
    std::vector<float> line(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    const float k = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        // A row is contiguous while a column steps by w, so either is copied into `line` first and
        // the same window code serves both directions.
        for (int i = 0; i < n; ++i) line[size_t(i)] = rows ? a[size_t(l * w + i)] : a[size_t(i * w + l)];
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? line[size_t(i)] : 0;
        for (int i = 0; i < n; ++i) {
            out[size_t(i)] = sum * k;
            // Moving the centre from i to i + 1 gains one cell and loses one, so the cost per cell
            // does not grow with the radius.
            const int add = i + r + 1, drop = i - r;
            if (add < n) sum += line[size_t(add)];
            if (drop >= 0) sum -= line[size_t(drop)];
        }
        for (int i = 0; i < n; ++i) (rows ? a[size_t(l * w + i)] : a[size_t(i * w + l)]) = out[size_t(i)];
    }
}

} // namespace

std::u32string decodeUtf8(const char* s) {
    // The std::string argument selects the other overload, so this does not call itself. Null
    // gives an empty string.
    return s ? decodeUtf8(std::string(s)) : std::u32string();
}

SdlNameField::SdlNameField() : overlay(std::make_shared<Layer>()) {
    image_ = std::make_shared<Image>();
    overlay->addChild(image_);
    overlay->visible = false;
}

bool SdlNameField::hit(double px, double py) const {
    // Written as !(scale > 0) so that a NaN scale is refused too, before the divisions below.
    if (!shown() || !touchable || !(scale > 0)) return false;
    // Folding both offsets to positive values leaves one quadrant to test, so one end stands for
    // both.
    const double u = std::fabs((px - x) / scale), v = std::fabs((py - y) / scale);
    if (!std::isfinite(u) || !std::isfinite(v) || v > kBackHalfHeight) return false;
    const double straight = kBackHalfWidth - kBackHalfHeight; // the ends are half circles
    if (u <= straight) return true;
    // With straight = 125 - 25 = 100, the offset (120, 10) gives 400 + 100 = 500, within 625, and
    // hits. (120, 20) gives 400 + 400 = 800 and misses, though it lies inside the bounding box.
    const double du = u - straight;
    return du * du + v * v <= kBackHalfHeight * kBackHalfHeight;
}

size_t SdlNameField::caret() const {
    // `text` can be replaced without the editing methods, which leaves caret_ past its end: a
    // stored 5 with "abc" reads as 3. Index the text through this method, not through caret_.
    return std::min(caret_, text.size());
}

void SdlNameField::setFocus(bool on) {
    if (on == focused) return;
    // Set before the handlers run, so a handler that asks for the same state again returns at the
    // check above.
    focused = on;
    blinkRestart_ = true;
    if (on) {
        imeRect_[2] = -1; // give the rectangle again with the new text input
        if (!textInputOn_) SDL_StartTextInput();
        textInputOn_ = true;
        if (onFocusIn) onFocusIn(); // may swap the placeholder for an empty text
        // Taken after the handler, so the caret lands at the end of whatever text the handler
        // left.
        caret_ = text.size();
    } else {
        if (textInputOn_) SDL_StopTextInput();
        textInputOn_ = false;
        if (onFocusOut) onFocusOut();
    }
}

void SdlNameField::sync(SDL_Window* window) {
    // This comes first because setFocus raises onFocusOut. The block below, for a `focused` flag
    // changed directly, only brings SDL into step and raises no event.
    if (focused && !shown()) setFocus(false);
    if (focused != textInputOn_) {
        if (focused)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
        textInputOn_ = focused;
        blinkRestart_ = true;
    }
    if (focused && window) {
        // Where an input method shows its candidates: just under the field, in window coordinates.
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        // Field positions are in drawable pixels, while SDL wants window units. A window 800 wide
        // with a drawable of 1600 gives kx = 0.5, so pixel 400 becomes 200. A zero size falls back
        // to 1.
        const double kx = dw > 0 ? double(ww) / dw : 1, ky = dh > 0 ? double(wh) / dh : 1;
        SDL_Rect r{int((originX + x - kBackHalfWidth * scale) * kx),
                   int((originY + y - kBackHalfHeight * scale) * ky), int(2 * kBackHalfWidth * scale * kx),
                   int(2 * kBackHalfHeight * scale * ky)};
        if (r.x != imeRect_[0] || r.y != imeRect_[1] || r.w != imeRect_[2] || r.h != imeRect_[3]) {
            SDL_SetTextInputRect(&r);
            imeRect_[0] = r.x, imeRect_[1] = r.y, imeRect_[2] = r.w, imeRect_[3] = r.h;
        }
    }
}

bool SdlNameField::tap(double px, double py) {
    if (hit(px, py)) {
        setFocus(true);
        return true;
    }
    // The focus ends but the result is still false, so the same tap goes on to the game as a
    // touch.
    if (focused) setFocus(false);
    return false;
}

void SdlNameField::insertAtCaret(const std::u32string& s) {
    size_t at = caret();
    for (char32_t ch : s) {
        // The ASCII test keeps the cast to char lossless and makes one byte one character, which
        // the caret steps and erases rely on. A refused character is skipped and the rest still
        // goes in.
        if (ch >= 0x80 || !allowed(ch)) continue;
        text.insert(text.begin() + std::ptrdiff_t(at), char(ch));
        ++at;
    }
    caret_ = at;
    blinkRestart_ = true;
}

void SdlNameField::paste(const std::string& utf8) {
    insertAtCaret(decodeUtf8(utf8.c_str()));
}

void SdlNameField::backspace() {
    const size_t at = caret();
    if (at == 0) return;
    text.erase(at - 1, 1);
    caret_ = at - 1;
    blinkRestart_ = true;
}

void SdlNameField::deleteForward() {
    const size_t at = caret();
    // At the end of the text there is nothing to erase, but the clamped caret is still stored.
    if (at < text.size()) text.erase(at, 1);
    caret_ = at;
    blinkRestart_ = true;
}

bool SdlNameField::handleEvent(const SDL_Event& ev) {
    if (!focused) return false;
    if (ev.type == SDL_TEXTINPUT) {
        insertAtCaret(decodeUtf8(ev.text.text));
        return true;
    }
    if (ev.type == SDL_TEXTEDITING) return true; // an input method's composition: shown by it, not us
    // Key releases are passed on, so a boost or turn key held down when the field took the focus
    // can still be let go in SdlPlatform::handleEvent.
    if (ev.type != SDL_KEYDOWN) return false;
    const SDL_Keycode k = ev.key.keysym.sym;
    const Uint16 mod = ev.key.keysym.mod;
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_ESCAPE:
        setFocus(false);
        break;
    case SDLK_BACKSPACE:
        backspace();
        break;
    case SDLK_DELETE:
        deleteForward();
        break;
    case SDLK_LEFT:
        // The caret is unsigned, so stepping left from 0 would wrap to a huge index without this
        // check.
        caret_ = caret() > 0 ? caret() - 1 : 0;
        blinkRestart_ = true;
        break;
    case SDLK_RIGHT:
        caret_ = std::min(caret() + 1, text.size());
        blinkRestart_ = true;
        break;
    case SDLK_HOME:
        caret_ = 0;
        blinkRestart_ = true;
        break;
    case SDLK_END:
        caret_ = text.size();
        blinkRestart_ = true;
        break;
    // Letter keys change nothing here, since their characters arrive separately as SDL_TEXTINPUT.
    default:
        if ((k == SDLK_v && (mod & KMOD_CTRL)) || (k == SDLK_INSERT && (mod & KMOD_SHIFT))) {
            if (SDL_HasClipboardText()) {
                char* clip = SDL_GetClipboardText();
                if (clip) paste(clip);
                // SDL hands over ownership of the clipboard string; paste has decoded it into its
                // own string by now.
                SDL_free(clip);
            }
        }
        break;
    }
    return true; // every key belongs to the focused field (space types a space, not a boost)
}

void SdlNameField::drawBacking(CanvasFactory& canvases, double s) {
    // At s = 1 the picture is 290 x 90 pixels. Rounding up keeps a fractional scale from cutting
    // off the last row or column.
    const int w = int(std::ceil((2 * kBackHalfWidth + 2 * kMarginX) * s));
    const int h = int(std::ceil((2 * kBackHalfHeight + kMarginTop + kMarginBottom) * s));
    const Rect stadium{kMarginX * s, kMarginTop * s, 2 * kBackHalfWidth * s, 2 * kBackHalfHeight * s};

    // The shadow: the stadium's shape, dropped, blurred and half transparent black.
    auto shape = canvases.makeCanvas(w, h);
    Rect dropped = stadium;
    dropped.y += kShadowDrop * s;
    shape->fillRoundRect(dropped, kBackHalfHeight * s, Paint::solid(0xFF000000));
    Bitmap b = shape->toBitmap();
    std::vector<float> a(b.pixels.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(b.pixels[i] >> 24);
    // At least 1, because boxPass leaves the plane untouched for a smaller radius.
    const int r = std::max(1, int(std::lround(kShadowRadius * s)));
    // Repeated box blurs approximate a Gaussian. Three passes of radius 6 reach 18 units: 22 below
    // the stadium with the drop and 14 above, within the margins of 24 and 16.
    for (int pass = 0; pass < kShadowPasses; ++pass) {
        boxPass(a, w, h, r, true);
        boxPass(a, w, h, r, false);
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t al = uint32_t(std::clamp(std::lround(a[i] * kShadowAlpha), 0L, 255L));
        b.pixels[i] = al << 24; // black, premultiplied
    }
    auto back = canvases.makeCanvas(w, h);
    back->writeBitmap(b);
    back->fillRoundRect(stadium, kBackHalfHeight * s, Paint::solid(0xFFFFFFFF));
    backing_ = std::make_shared<Bitmap>(back->toBitmap());
}

void SdlNameField::prepare(CanvasFactory* canvases, const std::string& fontFile, double nowMs) {
    overlay->visible = shown() && canvases && scale > 0 && std::isfinite(scale);
    if (!overlay->visible) return;

    // While the field is partly transparent, the last fully opaque scale is kept and the image is
    // stretched instead. At rest scale 2, a fade at 2.5 sets the image scale to 1.25 without
    // redrawing each frame.
    if (alpha >= 1 || restScale_ <= 0) restScale_ = scale; // fades only enlarge the field
    const double s = restScale_;
    // The editing methods have no clock, so they raise a flag and the time is taken here.
    if (blinkRestart_) {
        focusMs_ = nowMs;
        blinkRestart_ = false;
    }
    const bool caretOn = focused && std::fmod(std::max(0.0, nowMs - focusMs_), 2 * kBlinkMs) < kBlinkMs;
    const bool placeholderShown = text.empty() && !focused && !placeholder.empty();
    const std::string& shownText = placeholderShown ? placeholder : text;
    const uint32_t colour = placeholderShown ? 0x808080 : (textColor & 0xFFFFFF);
    const size_t at = caret();

    // Two pictures per content, caret off and on: blinking swaps them and draws nothing.
    if (!backing_ || s != drawnScale_ || shownText != drawnText_ || colour != drawnColor_ ||
        fontSize != drawnFontSize_ || width != drawnWidth_ || focused != drawnFocused_ ||
        (focused && at != drawnCaretAt_)) {
        // Must run before drawnScale_ is overwritten. Typing alone reuses the stadium and its
        // blurred shadow.
        if (!backing_ || s != drawnScale_) drawBacking(*canvases, s);
        // Both pictures are dropped, but each is drawn again when the blink first needs it.
        pics_[0] = pics_[1] = SubTexture{};
        drawnScale_ = s;
        drawnText_ = shownText;
        drawnColor_ = colour;
        drawnFontSize_ = fontSize;
        drawnWidth_ = width;
        drawnFocused_ = focused;
        drawnCaretAt_ = at;
    }
    SubTexture& pic = pics_[caretOn ? 1 : 0];
    if (!pic.texture) {
        auto canvas = canvases->makeCanvas(backing_->width, backing_->height);
        canvas->writeBitmap(*backing_);

        TextFormat f;
        f.fontFile = fontFile;
        f.size = std::max(1.0, fontSize) * s;
        f.argb = 0xFF000000 | colour;
        // A fixed sample gives the same line height for every text, even an empty one, so the
        // baseline does not jump while typing.
        const double lineH = canvases->measureText("Xg", f).height;
        // The text box the layout gives (its width less a 2-unit gutter on each side).
        const double textW = width > 4 ? width - 4 : kTextWidth,
                     textLeft = width > 4 ? -width / 2 + 2 : kTextLeft;
        const double boxW = textW * s;
        // `at` indexes `text`, which is what shownText refers to whenever the field is focused.
        const double caretX = focused ? canvases->measureText(shownText.substr(0, at), f).width : 0;
        // With a box of 208 pixels and the caret at 230, the scroll is 23 and the caret is drawn
        // at 207, the last column.
        const double scroll = std::max(0.0, caretX - boxW + 1); // keep the caret in the box
        // A canvas as wide as the box clips scrolled text, keeping it off the stadium's rounded
        // ends.
        auto line = canvases->makeCanvas(int(std::ceil(boxW)), int(std::ceil(lineH)) + 1);
        line->drawText(shownText, f, -scroll, 0);
        if (caretOn) {
            const double cw = std::max(1.0, std::round(s));
            line->fillRect(Rect{std::floor(caretX - scroll), 1, cw, std::ceil(lineH) - 1},
                           Paint::solid(0xFF000000));
        }
        const double cx = (kMarginX + kBackHalfWidth) * s, cy = (kMarginTop + kBackHalfHeight) * s;
        canvas->drawCanvas(*line, Matrix::translate(cx + textLeft * s, std::round(cy - lineH / 2)), false);

        auto bm = std::make_shared<Bitmap>(canvas->toBitmap());
        // The size is read before bm is moved into the texture and becomes null.
        const int w = bm->width, h = bm->height;
        pic = SubTexture{makeTexture(std::move(bm), false), 0, 0, double(w), double(h)};
        ++redraws;
    }
    if (image_->tex.texture != pic.texture) {
        image_->tex = pic;
        // The pivot is the stadium's centre, not the picture's: the top and bottom margins differ,
        // and x and y place the stadium.
        image_->pivotX = (kMarginX + kBackHalfWidth) * s;
        image_->pivotY = (kMarginTop + kBackHalfHeight) * s;
    }
    image_->x = x;
    image_->y = y;
    image_->setScale(scale / s);
    image_->alpha = alpha;
}

} // namespace plat
