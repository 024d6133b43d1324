// Render: the atlas, procedural art, skins, bitmap text, the world drawing and the heads-up
// display. It reads the world and the input and answers what the world asks to be shown.
#pragma once

#include "base/num.h"
#include "input/input.h"
#include "platform/canvas.h"
#include "platform/display.h"
#include "platform/packed_bitmap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Extent of a drawn text, scene units.
struct TextSize {
    double w = 0; // width of the glyphs drawn
    double h = 0; // line height
};

// A picture queued on the atlas and, once packed, its region of a sheet's texture.
struct PreparedTexture {
    std::shared_ptr<plat::Canvas> bm; // the picture; released once copied onto its sheet
    int32_t sheet = 0;                // the sheet it goes on, 0..9
    std::optional<int32_t> inset;     // when set, the sub-texture is `r` shrunk by this on every side, pixels
    struct {
        int32_t x = 0, y = 0, width = 0, height = 0; // sheet pixels
    } r;                                             // place on the sheet (set by finishTextures)
    bool placed = false;                             // r and texture are set
    plat::SubTexture texture;                        // region of sprite_textures[sheet] (minus the inset)
    // Pictures not shown by the menu are drawn after the first frame: `bm` has the picture's size
    // (it is packed with it) and `later` draws it, or puts a canvas of that size in its place, in
    // step `laterStep` (1, 2, ...) of Render::stepPictures. A heavy picture's `later` may leave
    // the rest of its drawing to a step after its own: it sets `later` and `laterStep` again.
    std::function<void(PreparedTexture&)> later;
    int32_t laterStep = 1; // the step of Render::stepPictures that runs `later`
};
using PreparedTexturePtr = std::shared_ptr<PreparedTexture>;

class ClipJobs; // the library clips' drawings under way (render/art.cpp)

// A start-up failure of the atlas: a sheet whose pictures do not fit, or a sheet index out of range.
struct AtlasError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the atlas's sheets are made of, as the key they are kept under: the code that draws and
// places the pictures, and every file of the game's assets (their names and bytes).
std::string atlasKey(const std::string& assetDir);

namespace plat {
struct KeptSheets;
class SheetCache;
} // namespace plat
class AtlasCanvases; // the canvas as the layout of the pictures meets it (render/atlas.cpp)

// A library clip drawn onto a fresh canvas at a scale, one scaled pixel in from the top-left
// corner (the canvas of prepareTextureFromClip). Safe to call from several threads at once.
std::shared_ptr<plat::Canvas> drawClipAtScale(plat::CanvasFactory& cf, const plat::Clip& clip, double scale);

// The font as the desktop ships it (.ttf) or as the web build packs it (the same name in
// .woff2), in the platform's assets; throws when neither is there.
std::string fontFile(plat::Platform& p, const char* file);

// One glyph of the bitmap font.
struct Myuvonkperu {
    double w = 0;                     // advance at the master size, pixels
    std::shared_ptr<plat::Canvas> bm; // the glyph picture; released after the atlas is built
    double sz = 52;                   // master size, pixels
    PreparedTexturePtr t;             // its atlas entry (sheet 0)
    plat::Image ii;                   // shared image, pivot (6, 6); reconfigured for every use
};

// The pellet pictures of one colour.
struct MyVonkRangudi {
    int32_t cs = 0;                           // 0xRRGGBB
    std::vector<PreparedTexturePtr> textures; // one per size class (the game makes one)
    std::vector<plat::ImagePtr> imgs;         // pivot at the centre, additive
    std::vector<double> fws, fhs, fw2s, fh2s; // picture sizes and halves, pixels
};

struct RenderState {
    // The offline game in the online look (name labels, leaderboard on screen); the host's
    // Vonk::DummyMultiplayer
    static inline bool DummyMultiplayer = false;

    // Layer tree of the scene (built by rootCreated)
    plat::LayerPtr all_layer;             // everything, centred on the screen
    plat::LayerPtr gameholder_layer;      // scaled by the zoom
    plat::LayerPtr bg_layer;              // floor tiles
    plat::LayerPtr game_layer;            // moved opposite to the camera
    plat::LayerPtr food_layer;            // one quad batch per food cell
    plat::QuadBatchPtr moving_food_batch; // pellets drawn apart from their cells' batches, every frame
    plat::QuadBatchPtr snake_batch;       // the snakes: shadows, bodies, eyes and name labels
    plat::QuadBatchPtr snake_add_batch;   // their boost glow, additive
    plat::LayerPtr stats_layer;           // heads-up display and on-screen controls
    plat::LayerPtr login_layer;           // main menu and end screen
    plat::LayerPtr skin_layer;            // skin chooser
    plat::LayerPtr settings_layer;        // settings panel
    plat::QuadBatchPtr arrow_batch, arrow_add_batch; // the steering arrows and their glow (additive)

    // ---- World drawing (render/world_draw.cpp) ----
    double dgsc = 0.7;                  // zoom that gsc eases towards, screen units per world unit
    double view_ang = 0, view_dist = 0; // camera seen from the arena centre: radians, world units
    double bgx = 0, bgy = 0;            // floor layer position inside the zoomed layer, world units
    double bpx1 = kNaN, bpy1 = kNaN, bpx2 = kNaN, bpy2 = kNaN; // body view box, world units, edges included
    bool any_regenerating = false;                             // a food batch was rebuilt in this drawing
    PlayerView shown_view;   // the player's view this drawing showed (the world takes it after it)
    bool view_shown = false; // this drawing showed the player's snake: shown_view is its view
    int32_t sgp = 0;         // segments of the snake being drawn (segs[0..sgp-1])
    std::string hud_text;    // scratch for the heads-up and leaderboard numbers

    // ---- Online play (render/online_hud.cpp): nothing of it is made or drawn offline ----
    plat::QuadBatchPtr online_batch, online_map_batch; // the lines and the small map, in stats_layer
    plat::QuadBatchPtr online_menu_batch;              // the notice while the menu is up, in login_layer
    std::string online_menu_text;                      // what online_menu_batch shows ("" nothing)
    std::string online_notice;                         // one line under the top edge, on the menu under
                                                       // PLAY ONLINE ("" none)
    std::string online_status;                         // the round trip ("87 ms") or the link's state
    uint32_t online_status_colour = 0xFFFFFF;          // green, yellow or red by the round trip
    bool online_map = false;                           // the small map of the arena is shown
    Handle<MyVonk>
        camera_follow; // the snake the camera follows instead of the player's (online, after a death)
    bool online_watching = false; // online, after a death: the room goes on under a see-through menu
    static constexpr double kWatchBackdropAlpha = 0.55; // the menu's backdrop over the watched room
    // Where the watched snake is drawn with the menu in: this far left of the centre and below it,
    // screen units (left of the buttons, under the left board, above the gear).
    static constexpr double kWatchShiftX = 230, kWatchShiftY = 100;

    // ---- Atlas (render/atlas.cpp) ----
    static constexpr int32_t sheet_size = 2048; // sheets are square, pixels
    static constexpr int32_t sheet_spacing = 8; // least gap between two pictures, pixels
    static constexpr int32_t max_sheets = 10;   // sheet indices 0..9
    plat::CanvasFactory* cvf = nullptr;         // the platform's canvas factory (set by texturePhase)
    // Whole sheets kept between starts where the canvases are the page's (drawn on the main
    // thread, after the first frame): a second start takes them and draws no picture. nullptr
    // elsewhere (the desktop keeps its library clips instead, drawn on worker threads).
    plat::SheetCache* sheet_keep = nullptr;
    std::shared_ptr<plat::KeptSheets> kept_sheets;  // found for this start, while the pictures are laid out
    bool sheets_refused = false;                    // the kept sheets did not fit: laid out again, drawn
    std::shared_ptr<AtlasCanvases> layout_canvases; // what laying the pictures out asked of the canvas
    int32_t pictures_drawn = 0;                     // pictures drawn this start (none from kept sheets)
    // Once every picture is on its sheet the sheets are kept, a piece a frame: their pixels (held
    // until then), and those packed so far.
    std::vector<std::shared_ptr<const plat::Bitmap>> sheets_to_keep;
    std::vector<plat::PackedBitmap> sheets_packed;
    std::vector<uint32_t> sheets_encoded;                      // then all of it encoded, to be sealed
    std::vector<std::shared_ptr<plat::Bitmap>> texture_sheets; // sheet pixels while the atlas is built; each
                                                               // is handed to its texture by finishTextures
                                                               // (which keeps it for uploading again)
    std::vector<PreparedTexturePtr> textures;      // queue since startTextures, in order of making
    std::vector<plat::TexturePtr> sprite_textures; // one GPU texture per sheet
    // Sheets still waiting for pictures drawn after the first frame, with their pixels.
    struct PendingSheet {
        int32_t sheet = 0;                    // index into sprite_textures
        std::shared_ptr<plat::Bitmap> pixels; // what sprite_textures[sheet] holds
    };
    std::vector<PendingSheet> pending_sheets;
    std::vector<PreparedTexturePtr> pending_pictures; // their `later` not run yet
    int32_t picture_steps_done = 0;                   // steps of Render::stepPictures run so far
    size_t picture_next = 0;                          // the next of pending_pictures in the step under way
    std::vector<PreparedTexturePtr> pictures_to_copy; // drawn, by sheet and place, for copying onto it
    size_t pictures_copied = 0;                       // of those, copied so far
    // Sheets whose new pictures are on their way to the GPU (Scene::sendsAhead), with the
    // version they are shown at; finishPictures shows them at once.
    std::vector<plat::Scene::AheadTexture> sheets_sent_ahead;
    // The texture phase a piece at a time (Render::texturePhaseStep): where it has got to.
    enum class TexturePhase : uint8_t { Start, MenuClips, Art, Colours, Glyphs, Sheets };
    TexturePhase texture_phase = TexturePhase::Start;
    // finishTextures a piece at a time: the sheet under way, whether it is packed, the pictures
    // to copy onto it and how many are copied; which sheets got pictures before the first frame.
    struct SheetWork {
        int32_t sheet = -1; // -1: not begun
        bool packed = false;
        bool waits = false; // a picture drawn after the first frame goes on it
        std::vector<plat::PlacedCanvas> copies;
        std::vector<PreparedTexturePtr> placed; // in the packer's order
        size_t copied = 0;
    } sheet_work;
    std::vector<bool> sheet_has_pictures;
    std::shared_ptr<ClipJobs> art_jobs; // from startArtJobs until prepareArt takes them
    // A menu clip's picture drawn before prepareArt queues it.
    struct MenuClip {
        std::string name;                     // the clip
        std::shared_ptr<plat::Canvas> canvas; // null: the clip did not load (its stand-in is drawn)
    };
    std::vector<MenuClip> menu_clips;

    // ---- Pictures (render/art.cpp) ----
    // Atlas entries: the title, the menu's four buttons, the settings panel's back, the steering
    // arrow, the skin chooser's arrow, the leaderboard's back, the arena's edge, the body shadow,
    // an eye, the floor tile, the boost button, the joystick's base and knob.
    PreparedTexturePtr logo_t, changeskin_t, playonline_t, playoffline_t, settings_t, sbg_t, arrow_t, next_t,
        lbg_t, border_t, ksmc_t, eye_t, bgp_t, boost_t, joystick_bg_t, joystick_t;
    // Images of those entries (arrow_add_ii: the arrow again, additive).
    plat::ImagePtr sbg_ii, arrow_ii, arrow_add_ii, lbg_ii, border_ii, eye_ii, ksmc_ii, logo_ii;
    // The settings panel's scheme options by row of kSchemes (input/control_scheme.h): the
    // picture with its label, and its image in settings_layer; null for a row with no option.
    std::array<PreparedTexturePtr, kSchemeCount> scheme_t;
    std::array<plat::ImagePtr, kSchemeCount> scheme_ii;
    // Button pictures (menu at scale 0.5, skin chooser's arrows at 1 and mirrored); the screens
    // put them into their layers and use them as the buttons' touch areas.
    plat::ImagePtr playonline_ii, playoffline_ii, changeskin_ii, settings_ii, nextskin_ii, prevskin_ii;
    int32_t bgw = 599, bgh = 519, bgw2 = 299, bgh2 = 259; // floor tile step and half steps
    std::vector<std::string> missing_clips; // library clips drawn as placeholders (file missing)
    // Heads-up batches in stats_layer (filled by the leaderboard and the score line)
    plat::QuadBatchPtr highscore_batch, length_batch; // the leaderboard; the score-and-rank line

    // ---- Skins (render/skins.cpp) ----
    static constexpr int32_t color_count = 28;             // skin colours
    std::vector<MyVonkRangudi> per_color_imgs;             // pellet pictures by colour
    std::vector<std::array<PreparedTexturePtr, 7>> kmc_ts; // body shades 0 (brightest)..6, by colour
    std::vector<std::array<plat::ImagePtr, 7>> kmc_iis;    // images of those
    std::vector<PreparedTexturePtr> kmc_add_ts;            // glow, by colour
    std::vector<plat::ImagePtr> kmc_add_iis;               // images of those, additive

    // ---- Bitmap text (render/text.cpp) ----
    std::vector<std::unique_ptr<Myuvonkperu>> chars; // 256 by character code; 32..126 hold a glyph
    double chsz = 52;                                // master size, pixels
    double chars_lh = 0;                             // line height at the master size, pixels
};

// The render layer of the controller.
class Render : public Input, public RenderState {
  public:
    // What the world shows (render/world_show.cpp)
    void clearGameDrawing() override;
    void showControls(); // the on-screen controls of the chosen scheme
    // The settings panel's option of the chosen scheme is lit, the others dimmed.
    void lightSchemePicture();
    void showLeaderboard(); // the leaderboard's text drawn again
    void addFoodImage(plat::QuadBatch& batch, const Mydtem& f, double x, double y, double alpha,
                      double scale) override;
    void foodBatchMade(MyVonktems& b) override;
    void clearMovingFood() override;
    void drawMovingFood(const Mydtem& f) override;
    // Skin tables and drawing state
    void buildSkinColourTables();
    void buildSkinPatterns();
    void setSkin(MyVonk& s, int32_t code) override;
    // Adds the glyphs of `text` to `batch`; alignment 0 left, 1 centred, 2 right.
    TextSize drawText(const std::string& text, plat::QuadBatch& batch, double x, double y, double size = 12,
                      uint32_t colour = 0x000000, double opacity = 1, int alignment = 0,
                      double limit = 2147483647);
    // The width `text` takes at `size`, screen units.
    double textWidth(const std::string& text, double size) const;
    // `text` as it fits in `width` at `size`: whole, or cut and ended with "..." (trailing
    // spaces of the cut dropped); "" when not even the dots fit.
    std::string fitText(const std::string& text, double size, double width) const;
    // Every picture drawn or queued and packed onto its sheet: at once, or a piece a call of
    // texturePhaseStep (true once done) for a platform that spreads the start over tasks.
    void texturePhase();
    bool texturePhaseStep();
    void makeGameImages();
    // A frame's drawing, step by step: the camera, the arrows, the food cells, the snakes, the
    // heads-up line, and nothing under the menu's backdrop.
    void redraw();
    void moveCamera();
    void refillFoodCells();
    bool drawSnakes(); // false when the scene has no snake batches (nothing more is drawn)
    void hideUnderMenu();
    // One snake in view: its segments along the body into segs, then its pictures (world_draw.cpp).
    void drawSnakeBody(MyVonk& s);
    int32_t placeSegments(MyVonk& s); // its segments along the body into segs; how many
    // Its shadows, bodies, boost glow and death blink at opacity `a`; then its eyes.
    void drawSegments(const MyVonk& s, int32_t count, double a);
    void drawEyes(const MyVonk& s, double a);
    // The score-and-rank line of the heads-up layer (render/hud.cpp), redrawn when wumsts is set.
    void drawScoreLine();
    // The online game's lines and map (render/online_hud.cpp), after redraw.
    void drawOnlineHud();
    // After an online death the player watches the room (its killer) through the menu: the
    // backdrop lets the world through (`see` 1) and the heads-up display gives way as the menu
    // comes in; `see` falling to 0 closes the backdrop again, 0 is the menu as it always is.
    void watchRoom(double see);
    // Atlas (render/atlas.cpp)
    void startTextures();
    void checkSheetExistence(int32_t n);
    PreparedTexturePtr prepareTexture(std::shared_ptr<plat::Canvas> canvas, int32_t sheet = 0);
    PreparedTexturePtr prepareTextureFromClip(const plat::Clip& clip, double scale = 1, int32_t sheet = 0);
    void finishTextures(); // throws AtlasError when a sheet overflows or an index is out of range
    // finishTextures a piece at a time: a sheet packed and made, or a band of its pictures copied
    // onto it; true once every sheet is done.
    bool finishTexturesStep();
    // The pictures of sheet `s` given their place on it (`r`); throws AtlasError when they do not
    // fit.
    void placeSheet(int32_t s);
    // Where the sheets may be kept, the pictures are laid out (queued with their sizes, from
    // texturePhase's start to its glyphs) through a canvas that writes down what it answers, or,
    // with kept sheets, one that gives their answers and draws nothing (beginLayout, endLayout).
    void beginLayout();
    void endLayout();
    // The kept sheets for the pictures laid out with them, when they are those pictures' (each in
    // its kept place): taken (their pixels move to the textures), and nothing is left to draw.
    // False when they do not fit.
    bool takeKeptSheets(plat::KeptSheets& kept);
    // The sheets drawn this start are kept once every picture is on them, a piece a call of
    // stepPictures (each sheet packed, all of it encoded, sealed and handed to sheet_keep); keepingSheets()
    // is true until the last piece.
    bool keepingSheets() const { return !sheets_to_keep.empty(); }
    void stepKeepSheets();
    // The pictures drawn after the first frame: as many as `budgetMs` of the stage's clock allow
    // (at least one piece of work a call; true once every picture is on its sheet), or all that
    // remain at once, shown at the next draw (before anything that shows them).
    bool picturesReady() const { return pending_pictures.empty() && pending_sheets.empty(); }
    bool stepPictures(double budgetMs = std::numeric_limits<double>::infinity());
    void finishPictures();
    // Writes every sheet as DIR/sheet<N>.png (straight alpha), making DIR when needed; false,
    // with the reason in `error`, when a file cannot be written or a sheet's pixels are not to be
    // had. `pixelsOf` gives a texture's pixels once the renderer has taken its bitmap over.
    using TexturePixels = std::function<std::shared_ptr<const plat::Bitmap>(const plat::Texture&)>;
    bool dumpAtlas(const std::string& dir, std::string* error = nullptr,
                   const TexturePixels& pixelsOf = {}) const;
    // Pictures (render/art.cpp)
    plat::CanvasFactory& canvases(); // throws when the platform has no canvas
    std::shared_ptr<plat::Clip> libraryClip(const std::string& name); // placeholder when the file is missing
    void startArtJobs();                                 // the clips' drawings, started (art_jobs)
    MenuClip menuClip(ClipJobs& jobs, const char* name); // a menu clip's picture, drawn now
    void prepareArt();              // every picture of the art, queued on the atlas in a fixed order:
    void prepareShapes();           // the pictures drawn as shapes, in the middle of that order
    void prepareJoystickPictures(); // the joystick's base and knob, last
    void makeArtImages();
    // Skins (render/skins.cpp)
    void prepareColourPictures();
    void makeColourImages();
    // Bitmap text (render/text.cpp)
    void prepareGlyphs();
    void makeGlyphImages();

    // The input's pictures: the arrows and the text buttons' pills (render/controls_draw.cpp)
    // The arrows of the arrow scheme into arrow_batch / arrow_add_batch; called by redraw
    // after the camera has moved.
    void drawArrows();
    void makeTextBtn(const BtnPtr& btn, const plat::LayerPtr& layer, const std::string& text,
                     uint32_t colour = 0xFFFFFF, double size = 21, uint32_t top = 0x76DCA1,
                     uint32_t bottom = 0x387155, double height = 52, double extra_width = 35,
                     double label_offset = 0);
    // The pill picture of a text button: fills btn.bm, btn.txr and btn.up1.
    void makeTextBtnPill(Btn& btn, int tw, double height, uint32_t top, uint32_t bottom);
    // The zoomed layer takes the camera's zoom (gsc).
    void grsz();
};
