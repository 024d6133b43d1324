// The game controller: all game state as public fields (one state struct per subsystem)
// and the game's behaviour as member functions, each defined in the folder of the
// subsystem that owns it (world/food.cpp defines the food rules, and so on).
#pragma once

#include "input/input.h"
#include "platform/bitmap.h"
#include "render/render.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "world/world.h"

class Vonk;

class MyVonkPutta : public ShellState,
                    public Input,
                    public RenderState,
                    public ScreenState {
public:
    MyVonkPutta(plat::Platform& platform, Vonk* host);
    MyVonkPutta(const MyVonkPutta&) = delete;
    MyVonkPutta& operator=(const MyVonkPutta&) = delete;

    // ---- shell: start-up, frame driver, settings store (shell/) ----
    void rootCreated();
    void onStageActive();
    void onStageDeactivate();
    void oef();
    std::string getSo(const std::string& key) override;
    void setSo(const std::string& key, const std::string& value) override;
    void stepStoreWrite();

    // ---- render: atlas, pictures, skins, glyphs, drawing (render/) ----
    // What the world shows (render/world_show.cpp)
    void clearGameDrawing() override;
    void showControls() override;
    void showLeaderboard() override;
    void addFoodImage(plat::QuadBatch& batch, const Mydtem& f, double x, double y, double alpha,
                      double scale) override;
    void foodBatchMade(MyVonktems& b) override;
    void clearMovingFood() override;
    void drawMovingFood(const Mydtem& f) override;
    void buildSkinColourTables();
    void buildSkinPatterns();
    void setSkin(MyVonk& s, int32_t code) override;
    // Adds the glyphs of `text` to `batch`; alignment 0 left, 1 centred, 2 right.
    TextSize drawText(const std::string& text, plat::QuadBatch& batch, double x, double y, double size = 12,
                      uint32_t colour = 0x000000, double opacity = 1, int alignment = 0,
                      double limit = 2147483647);
    void texturePhase();
    void makeGameImages();
    void redraw();
    // One snake in view: its segments along the body into segs, then its pictures (world_draw.cpp).
    void drawSnakeBody(MyVonk& s);
    // The score-and-rank line of the heads-up layer (render/hud.cpp), redrawn when wumsts is set.
    void drawScoreLine();
    // Atlas (render/atlas.cpp)
    void startTextures();
    void checkSheetExistence(int32_t n);
    PreparedTexturePtr prepareTexture(std::shared_ptr<plat::Canvas> canvas, int32_t sheet = 0);
    PreparedTexturePtr prepareTextureFromClip(const plat::Clip& clip, double scale = 1, int32_t sheet = 0);
    void finishTextures(); // throws AtlasError when a sheet overflows or an index is out of range
    // Writes every sheet as DIR/sheet<N>.png (straight alpha), making DIR when needed; false,
    // with the reason in `error`, when a file cannot be written or a sheet's pixels are not to be
    // had. `pixelsOf` gives a texture's pixels once the renderer has taken its bitmap over.
    using TexturePixels = std::function<std::shared_ptr<const plat::Bitmap>(const plat::Texture&)>;
    bool dumpAtlas(const std::string& dir, std::string* error = nullptr, const TexturePixels& pixelsOf = {}) const;
    // Pictures (render/art.cpp)
    plat::CanvasFactory& canvases(); // throws when the platform has no canvas
    std::shared_ptr<plat::Clip> libraryClip(const std::string& name); // placeholder when the file is missing
    void prepareArt();
    void makeArtImages();
    // Skins (render/skins.cpp)
    void prepareColourPictures();
    void makeColourImages();
    // Bitmap text (render/text.cpp)
    void prepareGlyphs();
    void makeGlyphImages();

    // ---- input pictures: the arrows and the text buttons' pills (render/) ----
    // The arrows of the arrow scheme into arrow_batch / arrow_add_batch; called by redraw
    // after the camera has moved.
    void drawArrows();
    void makeTextBtn(const BtnPtr& btn, const plat::LayerPtr& layer, const std::string& text,
                     uint32_t colour = 0xFFFFFF, double size = 21, uint32_t top = 0x76DCA1,
                     uint32_t bottom = 0x387155, double height = 52, double extra_width = 35,
                     double label_offset = 0);
    // The pill picture of a text button: fills btn.bm, btn.txr and btn.up1.
    void makeTextBtnPill(Btn& btn, int tw, double height, uint32_t top, uint32_t bottom);

    // ---- screens: layout, menu, skin chooser, settings panel (screens/) ----
    // The menu's side of a game's end and of the fades (screens/game_end.cpp)
    void placeMenu(double scale, double alpha, bool hidden) override;
    void showGameEnd(GameEndStep step) override;
    void buildNameField();
    void buildScreens();
    void putNameFieldInOverlay();
    void resize();
    void repositionControls();
    void grsz();
    void stepSkinChooserFade();
    void stepSettingsPanelFade();
    void stepSkinPreview();
    void cutTypedName();
    void nick_focus();
    void nick_unfocus();
    void dropNameFocus();
    void showMenuButtons(); // shows and enables the four menu buttons
    void playOnlineClicked();
    void playOfflineClicked();
    void startGameFromMenu(Btn& self);
    void openSkinChooser();
    void stepSkin(int delta);
    void confirmSkin();
    void openSettings();
    void chooseScheme(int32_t mode);
    void closeSettings();

    // ---- screens: the one place where the platform services are called (screens/services_glue.cpp) ----
    void serviceShowInterstitial(bool serviceB);
    void serviceReportView(const char* view);
    bool serviceNetworkUp();
    void serviceShowNetworkDialog();
    void serviceLoadInterstitials();
};
