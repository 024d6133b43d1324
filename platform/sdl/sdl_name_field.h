// The name field on the desktop: a one-line text field drawn over the scene. It shows what the
// game's layout asks of plat::NameField (place and scale in stage pixels, opacity, font size,
// text colour, placeholder) as a white stadium with a soft shadow, the text in the game's
// Arial-metric font and a blinking caret, drawn with the canvas into a texture of its own.
//
// A tap on the stadium focuses it; typing arrives through SDL text input, which runs only while
// the field has focus; Ctrl+V (or Shift+Insert) pastes. Every typed or pasted character passes
// the field's `allowed` rule. Enter, Escape or a tap anywhere else ends the focus. Focus changes
// raise onFocusIn / onFocusOut.
#pragma once

#include "platform/canvas.h"
#include "platform/display.h"
#include "platform/name_field.h"

#include <cstddef>
#include <memory>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace plat {

// UTF-8 to code points; a malformed byte becomes U+FFFD (which no name field allows).
std::u32string decodeUtf8(const char* s);

class SdlNameField : public NameField {
  public:
    SdlNameField();

    // Geometry in the field's own units (1 unit = `scale` stage pixels), centred on (x, y).
    static constexpr double kBackHalfWidth = 125, kBackHalfHeight = 25; // the stadium: 250 x 50
    // The text box when the layout gives no width (it gives 212): left edge plus gutter, width less gutters.
    static constexpr double kTextLeft = -106 + 2;
    static constexpr double kTextWidth = 212 - 4;

    // Whether the field is there to be seen and tapped: in the overlay, visible and not fully faded.
    bool shown() const { return inOverlay && visible && alpha > 0; }
    // A stage-pixel point on the stadium (edges included) of a shown field that takes taps.
    bool hit(double px, double py) const;

    // Focus on or off: starts or stops SDL text input and raises the focus event. No-op when
    // unchanged.
    void setFocus(bool on);
    // Puts the window's text input in step with `focused` (the game may drop the focus itself)
    // and drops the focus of a field that is no longer shown. Called every loop turn.
    void sync(SDL_Window* window);
    // Where the scene's viewport starts in the drawable (the game letterboxed): the field's x and
    // y count from there.
    int originX = 0, originY = 0;
    // A tap begins at a stage-pixel point: true when the field takes it (it then gets the focus
    // and the tap goes no further). A tap elsewhere ends the focus and is not taken.
    bool tap(double px, double py);
    // Keys and text while focused; true when the event was the field's.
    bool handleEvent(const SDL_Event& ev);

    // Editing at the caret (public for tests and the event handler).
    void insertAtCaret(const std::u32string& s); // filtered by `allowed`, printable ASCII only
    void paste(const std::string& utf8);
    void backspace();
    void deleteForward();
    size_t caret() const; // byte index into text, clamped to it

    // The layer drawn above the scene, in stage pixels. `prepare` draws the picture again when
    // what it shows changed (text, colour, focus, caret place, size) and places it; the caret
    // blinks between two kept pictures.
    LayerPtr overlay;
    void prepare(CanvasFactory* canvases, const std::string& fontFile, double nowMs);
    int redraws = 0; // pictures drawn so far (a steady or blinking field draws none)

  private:
    void drawBacking(CanvasFactory& canvases, double s);

    size_t caret_ = 0;
    bool textInputOn_ = false;
    int imeRect_[4] = {0, 0, 0, 0}; // the text input rectangle last given to SDL
    double focusMs_ = 0;            // when the caret blink restarted (focus or an edit)
    bool blinkRestart_ = true;      // restart the blink at the next prepare
    ImagePtr image_;
    // What the current picture shows; a change of any of these draws it again.
    std::string drawnText_;
    uint32_t drawnColor_ = 0;
    double drawnFontSize_ = 0, drawnScale_ = 0, drawnWidth_ = 0;
    bool drawnFocused_ = false;
    size_t drawnCaretAt_ = 0;
    SubTexture pics_[2];   // the picture with the caret off and on (empty until drawn)
    double restScale_ = 0; // the smallest scale seen: the field at rest (fades only enlarge it)
    std::shared_ptr<const Bitmap> backing_; // stadium and shadow at drawnScale_
};

} // namespace plat
