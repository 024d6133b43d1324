// The atlas: packing, sheets, insets, clip rendering and its start-up errors.
#include "fixture.h"
#include "platform/cairo/cairo_canvas.h"
#include "render/rect_packer.h"
#include "shell/temp_dir.h"

#include <fstream>
#include <functional>
#include <map>
#include <random>

namespace {

// A controller whose atlas is emptied again, for building small atlases by hand.
struct AtlasTest : testing::Test {
    // Each test has a game of its own, because emptying the atlas would spoil the one that
    // startedGame() shares.
    GameHarness h;
    MyVonkPutta* c = nullptr;
    void SetUp() override {
        c = &h.start();
        // Drops the sheets made at start-up, then makes sheet 0 again, so a test begins with
        // exactly one sheet and an atlas ready to take pictures.
        c->texture_sheets.clear();
        c->sprite_textures.clear();
        c->checkSheetExistence(0);
        c->startTextures();
    }
    // `fill` is ARGB, and the default 0 gives a transparent canvas.
    std::shared_ptr<plat::Canvas> canvas(int w, int h2, uint32_t fill = 0) {
        return std::shared_ptr<plat::Canvas>(c->canvases().makeCanvas(w, h2, fill));
    }
};

// Two rectangles are apart when at least one axis has a gap of s or more. With s = 8, a 10 wide
// picture at x 0 allows a neighbour from x 18 on.
bool apartBySpacing(const RectPacker::Placed& a, const RectPacker::Placed& b, int s) {
    return a.x + a.width + s <= b.x || b.x + b.width + s <= a.x || a.y + a.height + s <= b.y ||
           b.y + b.height + s <= a.y;
}

} // namespace

TEST(RectPacker, PlacesWithoutOverlapKeepingTheSpacing) {
    // The fixed seed repeats the same sizes on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> side(1, 300);
    RectPacker p(2048, 2048, 8);
    const int n = 100;
    // Ids start at 1000 so that they differ from the insertion index. The check below subtracts
    // 1000 to find the slot in `seen`.
    for (int i = 0; i < n; ++i) p.insert(side(rng), side(rng), 1000 + i);
    // Sides average about 150, so 100 pictures cover roughly 2.3 of the sheet's 4.2 million
    // pixels, which leaves room for the spacing.
    ASSERT_EQ(p.pack(), n);
    std::vector<bool> seen(n, false);
    for (int i = 0; i < p.numPlaced(); ++i) {
        const auto& a = p.placed(i);
        EXPECT_GE(a.x, 0);
        EXPECT_GE(a.y, 0);
        EXPECT_LE(a.x + a.width, 2048);
        EXPECT_LE(a.y + a.height, 2048);
        seen[size_t(a.id - 1000)] = true;
        for (int j = i + 1; j < p.numPlaced(); ++j)
            EXPECT_TRUE(apartBySpacing(a, p.placed(j), 8)) << i << " " << j;
    }
    // `seen` has n slots and n pictures were placed, so a repeated id would leave another slot
    // unmarked.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n) << "every id comes back once";
}

TEST(RectPacker, SheetSizedPicturesFitAloneAndOversizeOnesNever) {
    RectPacker whole(2048, 2048, 8);
    // The spacing counts between pictures only. If it were also kept at the sheet's edge, a 2048
    // square could not fit.
    whole.insert(2048, 2048, 1);
    EXPECT_EQ(whole.pack(), 1);
    EXPECT_EQ(whole.placed(0).x, 0);

    RectPacker strips(2048, 2048, 8);
    strips.insert(2048, 1000, 1);
    strips.insert(2048, 1040, 2); // 1000 + 8 + 1040 = 2048
    EXPECT_EQ(strips.pack(), 2);

    RectPacker tight(2048, 2048, 8);
    tight.insert(2048, 1000, 1);
    // 1000 + 8 + 1041 = 2049, one row more than the sheet has, so pack() reports one placed
    // picture.
    tight.insert(2048, 1041, 2);
    EXPECT_EQ(tight.pack(), 1) << "the spacing between the two is needed";

    RectPacker over(2048, 2048, 8);
    // A picture that cannot fit is skipped without stopping the packing: the later one is still
    // placed, and the result counts only what was placed.
    over.insert(2049, 10, 1);
    over.insert(10, 10, 2);
    EXPECT_EQ(over.pack(), 1);
    EXPECT_EQ(over.placed(0).id, 2);
}

TEST_F(AtlasTest, SheetsAreMadeOnDemandUpToIndexNine) {
    EXPECT_EQ(c->texture_sheets.size(), 1u);
    c->checkSheetExistence(1);
    EXPECT_EQ(c->texture_sheets.size(), 2u);
    c->checkSheetExistence(1);
    EXPECT_EQ(c->texture_sheets.size(), 2u);
    // Indices outside 0..9 are ignored here without an error. A picture that asks for such a sheet
    // is reported later, by finishTextures().
    c->checkSheetExistence(10);
    c->checkSheetExistence(-1);
    EXPECT_EQ(c->texture_sheets.size(), 2u);
    // Asking for index 9 also makes the sheets in between, so the count goes from 2 to 10.
    c->checkSheetExistence(9);
    EXPECT_EQ(c->texture_sheets.size(), 10u);
}

TEST_F(AtlasTest, PicturesLandOnTheirSheetWithInsetsAndEmptySheetsStayTransparent) {
    auto red = c->prepareTexture(canvas(32, 32, 0xFFFF0000));
    // The inset is set after the picture is queued and still takes effect, because
    // finishTextures() is what works out the texture rectangle.
    red->inset = 4;
    auto blue = c->prepareTexture(canvas(10, 20, 0xFF0000FF));
    auto other = c->prepareTexture(canvas(5, 5, 0xFF00FF00), 2); // sheet 1 stays empty
    c->finishTextures();
    ASSERT_EQ(c->sprite_textures.size(), 3u);
    EXPECT_TRUE(red->placed && blue->placed && other->placed);
    EXPECT_EQ(red->bm, nullptr) << "the canvas is released once copied";

    // `r` keeps the full packed size, while the texture loses the inset on each side: 32 - 2 * 4 =
    // 24.
    EXPECT_EQ(red->r.width, 32);
    EXPECT_EQ(red->texture.x, red->r.x + 4);
    EXPECT_EQ(red->texture.y, red->r.y + 4);
    EXPECT_EQ(red->texture.width, 24);
    EXPECT_EQ(red->texture.height, 24);
    EXPECT_EQ(red->texture.texture, c->sprite_textures[0]);
    EXPECT_EQ(blue->texture.width, 10);
    EXPECT_EQ(blue->texture.height, 20);
    // sheetPixel() counts from `r`, so (0, 0) and (31, 31) lie in the inset border, which is
    // copied to the sheet although the texture leaves it out.
    EXPECT_EQ(sheetPixel(*c, *red, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(sheetPixel(*c, *red, 31, 31), 0xFFFF0000u);
    EXPECT_EQ(sheetPixel(*c, *blue, 9, 19), 0xFF0000FFu);
    EXPECT_EQ(other->texture.texture, c->sprite_textures[2]);
    EXPECT_EQ(sheetPixel(*c, *other, 2, 2), 0xFF00FF00u);

    // The unused sheet still gets a full-size texture, so a picture's sheet number stays a valid
    // index into sprite_textures.
    const plat::Texture& empty = *c->sprite_textures[1];
    EXPECT_EQ(empty.width, 2048);
    EXPECT_TRUE(empty.mipmaps);
    EXPECT_TRUE(std::all_of(empty.bitmap->pixels.begin(), empty.bitmap->pixels.end(),
                            [](uint32_t p) { return p == 0; }));
}

TEST_F(AtlasTest, ClipsAreRenderedOneScaledPixelInFromTheCorner) {
    // A clip whose drawn bounds are (-10.5, 3, 100, 40), at scale 0.5.
    TempDir dir;
    const std::string path = dir.path + "/atlas_clip.svg";
    std::ofstream(path)
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="-20 0 200 100">
<rect x="-10.5" y="3" width="100" height="40" fill="#00ff00"/></svg>)";
    auto clip = c->canvases().loadClip(path);
    ASSERT_NE(clip, nullptr);
    // Each side gains 2 units before scaling: (100 + 2) * 0.5 = 51 and (40 + 2) * 0.5 = 21. The
    // last argument is the sheet, which is made here if it does not exist.
    auto t = c->prepareTextureFromClip(*clip, 0.5, 1);
    ASSERT_NE(t->bm, nullptr);
    EXPECT_EQ(t->bm->width(), 51);
    EXPECT_EQ(t->bm->height(), 21);
    EXPECT_EQ(t->sheet, 1);
    EXPECT_EQ(c->texture_sheets.size(), 2u);
    // Translated by (12, -2) then halved: the rectangle covers x 0.75..50.75, y 0.5..21.5.
    EXPECT_EQ(t->bm->getPixel(25, 10), 0xFF00FF00u);
    EXPECT_EQ(t->bm->getPixel(1, 1), 0xFF00FF00u);
    // Column 0 spans x 0..1 and the rectangle begins at 0.75, so the alpha should be near 255 / 4
    // = 64. The bounds leave room for differences in antialiasing.
    const uint32_t edge = t->bm->getPixel(0, 10);
    EXPECT_GT(edge >> 24, 0u);
    EXPECT_LT(edge >> 24, 128u) << "a quarter of the first column is covered";
}

TEST_F(AtlasTest, OverflowAndSheetIndexAboveNineAreStartupErrors) {
    // Side by side or stacked, the pair needs 1500 + 8 + 1500 = 3008 pixels, more than the 2048 of
    // a sheet.
    c->prepareTexture(canvas(1500, 1500));
    c->prepareTexture(canvas(1500, 1500));
    // Caught by hand, since EXPECT_THROW alone would not check that the message names the sheet.
    try {
        c->finishTextures();
        FAIL() << "two 1500-pixel pictures cannot share a sheet";
    } catch (const AtlasError& e) {
        EXPECT_NE(std::string(e.what()).find("sheet 0 overflows"), std::string::npos) << e.what();
    }

    c->startTextures();
    // Queuing for sheet 10 does not throw. The bad index comes out in finishTextures(), and the
    // picture stays unplaced.
    auto far = c->prepareTexture(canvas(8, 8), 10);
    EXPECT_EQ(c->texture_sheets.size(), 1u) << "no sheet is made for index 10";
    EXPECT_THROW(c->finishTextures(), AtlasError);
    EXPECT_FALSE(far->placed);
}

// Canvases that live on the main thread, as the browser's do (drawn here by cairo all the same).
class MainThreadCanvases : public plat::CanvasFactory {
  public:
    // This answer is what makes start-up spread the pictures over frames. The other methods
    // forward to cairo, so the pixels can be compared exactly with a normal build.
    bool drawsOnWorkerThreads() const override { return false; }
    std::unique_ptr<plat::Canvas> makeCanvas(int w, int h, uint32_t argb) override {
        return cairo_->makeCanvas(w, h, argb);
    }
    std::shared_ptr<plat::Clip> loadClip(const std::string& path) override { return cairo_->loadClip(path); }
    std::shared_ptr<plat::Clip> clipFromCanvas(const plat::Canvas& c) override {
        return cairo_->clipFromCanvas(c);
    }
    plat::TextExtent measureText(const std::string& s, const plat::TextFormat& f) override {
        return cairo_->measureText(s, f);
    }

  private:
    std::unique_ptr<plat::CanvasFactory> cairo_ = plat::makeCairoCanvasFactory();
};

// Where canvases live on the main thread, the pictures the menu does not show are drawn after
// the first frame, a step a frame: the first frame's sheet already holds the menu's pictures, the
// steps end before the game takes touches, and the sheets then hold what one build of everything
// at once gives, to the bit (as the desktop builds them, before its first frame). A game asked for
// before that finishes the pictures first.
TEST(PicturesAfterTheFirstFrame, MenuFirstTheRestWithinTheUntouchableFramesAndTheSamePixels) {
    // The reference for the comparison below: the same stage size, with its pictures built in one
    // go.
    GameHarness whole;
    whole.start(); // every picture at once
    {
        plat::HeadlessPlatform desktop(854, 480, 7); // worker-thread canvases
        Vonk h(desktop);
        h.firstFrame();
        desktop.sceneImpl.tick();
        EXPECT_TRUE(h.main->picturesReady())
            << "worker-thread canvases draw every picture before the first frame";
    }
    plat::HeadlessPlatform platform(854, 480, 7);
    // The factory is swapped before the host exists, so no picture is drawn through the default
    // one.
    platform.canvasImpl = std::make_unique<MainThreadCanvases>();
    Vonk host(platform);
    host.firstFrame();
    platform.sceneImpl.tick(); // the root and the first frame
    MyVonkPutta& c = *host.main;
    ASSERT_FALSE(c.picturesReady());
    const plat::Bitmap& first = *c.sprite_textures.at(0)->bitmap;
    // Kept to show later that the texture was marked as changed once the remaining pictures were
    // drawn.
    const uint32_t before = c.sprite_textures[0]->version;
    // Premultiplying leaves alpha as it is, so the top byte can be read straight from the sheet
    // without sheetPixel().
    auto opaqueAt = [&](const PreparedTexture& t) {
        return first.at(t.r.x + t.r.width / 2, t.r.y + t.r.height / 2) >> 24;
    };
    EXPECT_GT(opaqueAt(*c.playoffline_t), 0u);
    EXPECT_EQ(opaqueAt(*c.kmc_ts[3][0]), 0u); // a skin, still to come
    // The first frame has already run, so counting starts at 1. The limit of 8 keeps the loop from
    // running forever if the pictures are never ready.
    int frames = 1;
    while (!c.picturesReady() && frames < 8) platform.frame(16), ++frames;
    EXPECT_TRUE(c.picturesReady());
    // Leaving the loop at 8 fails here, so the pictures have to be ready after at most six more
    // frames.
    EXPECT_LT(frames, 8);
    EXPECT_GT(c.sprite_textures[0]->version, before); // goes up again with the rest
    // An ASSERT, because the loop uses the same index on both lists.
    ASSERT_EQ(c.sprite_textures.size(), whole.c->sprite_textures.size());
    for (size_t s = 0; s < c.sprite_textures.size(); ++s) {
        const auto &a = c.sprite_textures[s]->bitmap, &b = whole.c->sprite_textures[s]->bitmap;
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->pixels == b->pixels) << "sheet " << s;
    }

    plat::HeadlessPlatform early(854, 480, 7);
    early.canvasImpl = std::make_unique<MainThreadCanvases>();
    Vonk host2(early);
    host2.firstFrame();
    early.sceneImpl.tick();
    MyVonkPutta& e = *host2.main;
    ASSERT_FALSE(e.picturesReady());
    // No frame passes between the two checks, so this call alone has to finish the remaining
    // pictures.
    e.playOfflineClicked();
    EXPECT_TRUE(e.picturesReady());
}

// Sheets kept in memory as their encoding, as the browser keeps them in its database.
class MemorySheets : public plat::SheetCache {
  public:
    std::optional<plat::KeptSheets> find(const std::string& key) override {
        return words.empty() ? std::nullopt : plat::decodeKeptSheets(words.data(), words.size(), key);
    }
    bool holdsSheets() const override { return !words.empty(); }
    bool canKeep() const override { return room; }
    std::string keyOf(const std::string& key) const override { return key; }
    void keep(std::vector<uint32_t> w) override {
        words = std::move(w);
        ++kept;
    }
    void refuse() override {
        words.clear();
        ++refused;
    }
    std::vector<uint32_t> words;
    bool room = true;
    int kept = 0, refused = 0;
};

// A start on main-thread canvases: the root and the first frame.
struct MenuFirstStart {
    plat::HeadlessPlatform platform{854, 480, 7};
    std::unique_ptr<Vonk> host;
    explicit MenuFirstStart(plat::SheetCache* keep = nullptr, bool sendsAhead = false) {
        platform.canvasImpl = std::make_unique<MainThreadCanvases>();
        platform.sheetCacheImpl = keep;
        platform.sceneImpl.sendsAhead = sendsAhead;
        host = std::make_unique<Vonk>(platform);
        host->firstFrame();
        platform.sceneImpl.tick();
    }
    MyVonkPutta& c() { return *host->main; }
    // Every picture drawn, and the sheets kept.
    void finish() {
        c().finishPictures();
        for (int i = 0; i < 20 && c().keepingSheets(); ++i) c().stepPictures(0);
    }
};

void expectSameSheets(MyVonkPutta& a, MyVonkPutta& b) {
    ASSERT_EQ(a.sprite_textures.size(), b.sprite_textures.size());
    for (size_t s = 0; s < a.sprite_textures.size(); ++s) {
        const auto x = plat::heldPixels(*a.sprite_textures[s]), y = plat::heldPixels(*b.sprite_textures[s]);
        ASSERT_TRUE(x && y);
        EXPECT_TRUE(x->pixels == y->pixels) << "sheet " << s;
    }
}

// Each slice of the drawing after the first frame does one piece of work at least and stops
// when its time is up: with no time at all every call draws one picture or copies one band onto
// its sheet, and the sheets end as the whole build makes them. Where the platform sends sheets
// ahead, a changed sheet is handed to it at its next version instead of shown at once; a game
// asked for then shows it straight away.
TEST(PicturesAfterTheFirstFrame, SlicesOfNoTimeDoOnePieceEachAndEndOnTheSamePixels) {
    GameHarness whole;
    whole.start();
    MenuFirstStart start(nullptr, true);
    MyVonkPutta& c = start.c();
    ASSERT_FALSE(c.picturesReady());
    const size_t pictures = c.pending_pictures.size();
    const plat::TexturePtr sheet = c.sprite_textures.at(0);
    const uint32_t v = sheet->version;
    int calls = 1;
    while (!c.stepPictures(0)) ++calls;
    EXPECT_GT(calls, int(pictures)) << "a picture a call, then the copies";
    EXPECT_EQ(sheet->version, v) << "on its way to the GPU, not shown yet";
    const auto& ahead = start.platform.sceneImpl.texturesAhead;
    EXPECT_TRUE(std::any_of(ahead.begin(), ahead.end(), [&](const plat::Scene::AheadTexture& a) {
        return a.texture == sheet && a.version == v + 1;
    }));
    c.playOfflineClicked();
    EXPECT_EQ(sheet->version, v + 1) << "a game shows every picture";
    expectSameSheets(c, *whole.c);
}

// A second start takes the sheets the first kept and draws no picture, now or after the first
// frame, to the same sheets with every picture in the same place; a start that finds none draws
// again (and keeps nothing new where there is no room).
TEST(KeptSheets, ASecondStartTakesTheKeptSheetsAndDrawsNoPicture) {
    MemorySheets keep;
    MenuFirstStart first(&keep);
    first.finish();
    EXPECT_EQ(keep.kept, 1);
    EXPECT_GT(first.c().pictures_drawn, 350);
    ASSERT_FALSE(keep.words.empty());

    MenuFirstStart second(&keep);
    MyVonkPutta& c = second.c();
    EXPECT_TRUE(c.picturesReady()) << "nothing was left to draw after the first frame";
    EXPECT_EQ(c.pictures_drawn, 0);
    EXPECT_FALSE(c.keepingSheets()) << "kept sheets are not written again";
    expectSameSheets(c, first.c());
    ASSERT_EQ(c.textures.size(), first.c().textures.size());
    for (size_t i = 0; i < c.textures.size(); ++i) {
        const plat::SubTexture &a = c.textures[i]->texture, &b = first.c().textures[i]->texture;
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height)
            << "picture " << i;
    }
    EXPECT_EQ(c.chars_lh, first.c().chars_lh);
    EXPECT_EQ(c.textWidth("Score: 123", 20), first.c().textWidth("Score: 123", 20));
    EXPECT_EQ(keep.refused, 0);

    MemorySheets full;
    full.room = false;
    MenuFirstStart noRoom(&full);
    noRoom.finish();
    EXPECT_GT(noRoom.c().pictures_drawn, 350);
    EXPECT_EQ(full.kept, 0);
}

// Kept sheets that are whole but not of this build's pictures (a picture in another place, an
// answer of the canvas missing) are refused, and the pictures are drawn, to the same sheets.
TEST(KeptSheets, SheetsThatDoNotFitThePicturesAreRefusedAndDrawn) {
    MemorySheets keep;
    MenuFirstStart first(&keep);
    first.finish();
    const std::vector<uint32_t> good = keep.words;
    const std::string key = atlasKey(first.platform.assetDir());
    ASSERT_TRUE(plat::decodeKeptSheets(good.data(), good.size(), key));
    struct Case {
        const char* name;
        std::function<void(plat::KeptSheets&)> change;
    };
    const Case cases[] = {
        {"two pictures in each other's place",
         [](plat::KeptSheets& k) { std::swap(k.places.at(5), k.places.at(6)); }},
        {"a picture fewer", [](plat::KeptSheets& k) { k.places.pop_back(); }},
        {"a clip's bounds not kept", [](plat::KeptSheets& k) { k.answers.erase(k.answers.begin()); }},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        plat::KeptSheets k = *plat::decodeKeptSheets(good.data(), good.size(), key);
        cs.change(k);
        keep.words = plat::encodeKeptSheets(k);
        ASSERT_TRUE(plat::decodeKeptSheets(keep.words.data(), keep.words.size(), key))
            << "whole, by the checksum";
        const int refused = keep.refused;
        MenuFirstStart again(&keep);
        again.finish();
        EXPECT_EQ(keep.refused, refused + 1);
        EXPECT_GT(again.c().pictures_drawn, 350);
        expectSameSheets(again.c(), first.c());
    }
}
