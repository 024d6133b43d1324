// The GLES 2 renderer drawing real frames offscreen: what the pixels and the counters show.
#include "render_fixture.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
const Rgb kRedPx{255, 0, 0}, kBluePx{0, 0, 255}, kGreenPx{0, 255, 0}, kWhitePx{255, 255, 255},
    kBlack{0, 0, 0};

TEST_F(RenderTest, ImageDrawsItsTextureScaledAndMergesRunsOfOneTexture) {
    auto tex = splitTexture(16, 16, kRed, kBlue);
    root->addChild(imageAt(tex, 8, 8, 2)); // covers 8..40
    draw();
    EXPECT_PRED2(sameColour, at(12, 20), kRedPx);
    EXPECT_PRED2(sameColour, at(36, 20), kBluePx);
    EXPECT_PRED2(sameColour, at(50, 50), kBlack);
    EXPECT_EQ(stats().drawCalls, 1);
    EXPECT_EQ(stats().quads, 1);
    EXPECT_EQ(stats().textureUploads, 1);
    EXPECT_EQ(stats().vertexBytes, 80u);
    EXPECT_EQ(tex->gpuGeneration, renderer().generation());

    // Two more images of the same texture join the run; an additive one in between splits it.
    root->addChild(imageAt(tex, 44, 0));
    root->addChild(imageAt(tex, 44, 20));
    draw();
    EXPECT_EQ(stats().drawCalls, 1);
    EXPECT_EQ(stats().quads, 3);
    EXPECT_EQ(stats().textureUploads, 0) << "an unchanged texture is not sent again";
    auto add = imageAt(tex, 44, 44);
    add->blend = plat::BlendMode::Add;
    root->addChildAt(add, 2);
    draw();
    EXPECT_EQ(stats().drawCalls, 3);
    EXPECT_EQ(stats().quads, 4);
}

TEST_F(RenderTest, NonPowerOfTwoTextureAskingForMipmapsStillDraws) {
    // 30 x 20 cannot have mip-maps or repeat on GLES 2; it must be drawn clamped instead of black.
    auto tex = solidTexture(30, 20, kRed, true);
    root->addChild(imageAt(tex, 10, 10, 1.5));
    draw();
    EXPECT_PRED2(sameColour, at(30, 25), kRedPx);
    EXPECT_PRED2(sameColour, at(5, 5), kBlack);
}

TEST_F(RenderTest, LayersMoveRotateAndScaleWhatTheyHold) {
    auto tex = splitTexture(16, 16, kRed, kBlue);
    auto layer = std::make_shared<plat::Layer>();
    layer->x = 32;
    layer->y = 32;
    layer->rotation = M_PI / 2; // clockwise on screen: the image's left half ends up on top
    auto img = imageAt(tex, 0, 0);
    img->pivotX = img->pivotY = 8;
    layer->addChild(img);
    root->addChild(layer);
    draw();
    EXPECT_PRED2(sameColour, at(32, 27), kRedPx);
    EXPECT_PRED2(sameColour, at(32, 37), kBluePx);
    EXPECT_PRED2(sameColour, at(27, 32), at(37, 32)) << "the split now runs across";

    layer->rotation = 0;
    layer->setScale(2); // 16 px image, pivot 8, scaled 2: covers 16..48
    draw();
    EXPECT_PRED2(sameColour, at(18, 32), kRedPx);
    EXPECT_PRED2(sameColour, at(46, 32), kBluePx);
    EXPECT_PRED2(sameColour, at(12, 32), kBlack);

    layer->visible = false;
    draw();
    EXPECT_EQ(stats().drawCalls, 0);
    EXPECT_PRED2(sameColour, at(32, 32), kBlack);
}

TEST_F(RenderTest, QuadBatchIsOneDrawAndUploadsOnlyWhenChanged) {
    auto tex = solidTexture(8, 8, kWhite);
    auto batch = std::make_shared<plat::QuadBatch>();
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int i = 0; i < 4; ++i)
        batch->addQuad(whole(tex), (i % 2) * 16, (i / 2) * 16, 1, 1, 0, 0, 0, colours[i], 1);
    auto layer = std::make_shared<plat::Layer>();
    layer->x = layer->y = 20;
    layer->addChild(batch);
    root->addChild(layer);

    draw();
    EXPECT_PRED2(sameColour, at(24, 24), kRedPx);
    EXPECT_PRED2(sameColour, at(40, 24), kGreenPx);
    EXPECT_PRED2(sameColour, at(24, 40), kBluePx);
    EXPECT_PRED2(sameColour, at(40, 40), kWhitePx);
    EXPECT_PRED2(sameColour, at(32, 32), kBlack);
    EXPECT_EQ(stats().drawCalls, 1);
    EXPECT_EQ(stats().quads, 4);
    EXPECT_EQ(stats().batchUploads, 1);
    EXPECT_EQ(stats().vertexBytes, 4u * 80u);

    // Moving the layer moves the batch on the GPU: nothing is sent.
    layer->x = 24;
    draw();
    EXPECT_EQ(stats().drawCalls, 1);
    EXPECT_EQ(stats().batchUploads, 0);
    EXPECT_EQ(stats().vertexBytes, 0u);
    EXPECT_PRED2(sameColour, at(28, 24), kRedPx);
    EXPECT_PRED2(sameColour, at(22, 24), kBlack);

    // A rebuilt batch is sent again, and only its new size.
    batch->reset();
    batch->addQuad(whole(tex), 0, 0, 1, 1, 0, 0, 0, 0x00FF00, 1);
    draw();
    EXPECT_EQ(stats().batchUploads, 1);
    EXPECT_EQ(stats().vertexBytes, 80u);
    EXPECT_PRED2(sameColour, at(28, 24), kGreenPx);
    EXPECT_PRED2(sameColour, at(44, 24), kBlack);

    // An emptied batch shows nothing (the GPU's copy of its quads is not drawn again).
    batch->reset();
    draw();
    EXPECT_PRED2(sameColour, at(28, 24), kBlack);
    EXPECT_EQ(stats().quads, 0);
}

// Batches side by side in one layer (the food of neighbouring sectors) share a draw: each is
// drawn at its own position, and the shared buffer is sent again only when one of them changes,
// moves, or another batch takes a place in the run.
TEST_F(RenderTest, NeighbouringBatchesOfALayerShareADraw) {
    auto tex = solidTexture(8, 8, kWhite);
    auto layer = std::make_shared<plat::Layer>();
    layer->x = 4;
    root->addChild(layer);
    std::vector<plat::QuadBatchPtr> cells;
    const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<plat::QuadBatch>();
        b->x = 20 * i;
        b->y = 10;
        b->addQuad(whole(tex), 0, 0, 1, 1, 0, 0, 0, colours[i], 1);
        layer->addChild(b);
        cells.push_back(b);
    }
    // A point 2 pixels into each cell.
    const auto shows = [&](const Rgb(&px)[3]) {
        for (int i = 0; i < 3; ++i) EXPECT_PRED2(sameColour, at(6 + 20 * i, 12), px[i]) << "cell " << i;
    };
    draw();
    EXPECT_EQ(stats().drawCalls, 1);
    EXPECT_EQ(stats().quads, 3);
    EXPECT_EQ(stats().batchUploads, 1);
    shows({kRedPx, kGreenPx, kBluePx});

    draw(); // nothing changed: nothing is sent
    EXPECT_EQ(stats().batchUploads, 0);
    EXPECT_EQ(stats().vertexBytes, 0u);

    struct Change {
        const char* what;
        std::function<void()> apply;
        int drawCalls;
        Rgb px[3];
    };
    const Change changes[] = {
        {"a rebuilt cell",
         [&] {
             cells[1]->reset();
             cells[1]->addQuad(whole(tex), 0, 0, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
         },
         1,
         {kRedPx, kWhitePx, kBluePx}},
        {"a moved cell", [&] { cells[2]->y = 30; }, 1, {kRedPx, kWhitePx, kBlack}},
        {"a hidden cell", [&] { cells[2]->y = 10, cells[1]->visible = false; }, 1, {kRedPx, kBlack, kBluePx}},
        {"a shown cell", [&] { cells[1]->visible = true; }, 1, {kRedPx, kWhitePx, kBluePx}},
        {"an emptied cell", [&] { cells[1]->reset(); }, 1, {kRedPx, kBlack, kBluePx}},
        {"another batch in the run",
         [&] {
             auto b = std::make_shared<plat::QuadBatch>();
             b->x = 20;
             b->y = 10;
             b->addQuad(whole(tex), 0, 0, 1, 1, 0, 0, 0, 0x00FF00, 1);
             layer->removeChild(cells[1].get());
             layer->addChildAt(b, 1);
             cells[1] = b;
         },
         1,
         {kRedPx, kGreenPx, kBluePx}},
        {"a scaled cell draws alone",
         [&] { cells[1]->scaleX = cells[1]->scaleY = 0.5; },
         3,
         {kRedPx, kGreenPx, kBluePx}},
    };
    for (const Change& c : changes) {
        c.apply();
        draw();
        EXPECT_EQ(stats().drawCalls, c.drawCalls) << c.what;
        EXPECT_GE(stats().batchUploads, 1) << c.what;
        shows(c.px);
        draw();
        EXPECT_EQ(stats().batchUploads, 0) << c.what << ": sent once";
    }

    // After a lost context the shared buffer is made again.
    cells[1]->scaleX = cells[1]->scaleY = 1;
    draw();
    ASSERT_TRUE(platform->recreateContext());
    draw();
    EXPECT_EQ(stats().drawCalls, 1);
    EXPECT_EQ(stats().batchUploads, 1);
    shows({kRedPx, kGreenPx, kBluePx});
}

// The heads-up layer's case: two text batches drawn together, then loose pictures of the same
// texture. The pictures are drawn where they are, and the shared draw shows only its batches,
// nothing of what its buffer held in an earlier frame.
TEST_F(RenderTest, ImagesAfterNeighbouringBatchesAreDrawnAndNothingStaleIs) {
    auto tex = solidTexture(8, 8, kWhite);
    auto layer = std::make_shared<plat::Layer>();
    root->addChild(layer);
    plat::QuadBatchPtr cells[2];
    for (int i = 0; i < 2; ++i) {
        cells[i] = std::make_shared<plat::QuadBatch>();
        cells[i]->x = 20 * i;
        for (int k = 0; k < 3; ++k) cells[i]->addQuad(whole(tex), 0, 10 * k, 1, 1, 0, 0, 0, 0xFF0000, 1);
        layer->addChild(cells[i]);
    }
    draw(); // the shared buffer now holds six quads, three of them down the second column
    auto img = imageAt(tex, 44, 44);
    img->color = 0x00FF00;
    layer->addChild(img);
    auto img2 = imageAt(tex, 44, 4);
    img2->color = 0x0000FF;
    layer->addChild(img2);
    cells[1]->reset();
    cells[1]->addQuad(whole(tex), 0, 0, 1, 1, 0, 0, 0, 0xFF0000, 1); // one quad left
    draw();
    EXPECT_PRED2(sameColour, at(46, 46), kGreenPx) << "the first picture after the shared draw";
    EXPECT_PRED2(sameColour, at(46, 6), kBluePx) << "the second";
    EXPECT_PRED2(sameColour, at(22, 2), kRedPx) << "the cell that stays";
    EXPECT_PRED2(sameColour, at(22, 12), kBlack) << "a quad the cell no longer has";
    EXPECT_PRED2(sameColour, at(22, 22), kBlack) << "a quad the cell no longer has";
    EXPECT_EQ(stats().quads, 6);
}

TEST_F(RenderTest, BatchLargerThanOneIndexRangeIsSplitAndDrawsItsLastQuad) {
    auto tex = solidTexture(8, 8, kWhite);
    auto batch = std::make_shared<plat::QuadBatch>();
    const int n = plat::GlRenderer::kMaxQuadsPerDraw + 1;
    for (int i = 0; i < n - 1; ++i) batch->addQuad(whole(tex), 0, 0, 0.25, 0.25, 0, 0, 0, 0x0000FF, 1);
    batch->addQuad(whole(tex), 48, 48, 1, 1, 0, 0, 0, 0xFF0000, 1);
    root->addChild(batch);
    draw();
    EXPECT_EQ(stats().drawCalls, 2);
    EXPECT_EQ(stats().quads, n);
    EXPECT_PRED2(sameColour, at(52, 52), kRedPx);
    EXPECT_PRED2(sameColour, at(1, 1), kBluePx);
}

TEST_F(RenderTest, AdditiveBlendingIsBrighterThanNormal) {
    root->addChild(imageAt(solidTexture(8, 8, 0xFF404040), 0, 0, 8)); // dark grey floor
    auto glow = solidTexture(8, 8, 0x80404040);                       // half-transparent, premultiplied
    auto normal = imageAt(glow, 8, 8, 2);
    auto added = imageAt(glow, 40, 8, 2);
    added->blend = plat::BlendMode::Add;
    root->addChild(normal);
    root->addChild(added);
    draw();
    // Normal: 0x40 + 0x40 * (1 - 0.5) = 0x60. Add: 0x40 + 0x40 = 0x80.
    EXPECT_PRED2(sameColour, at(16, 16), (Rgb{0x60, 0x60, 0x60}));
    EXPECT_PRED2(sameColour, at(48, 16), (Rgb{0x80, 0x80, 0x80}));
    EXPECT_PRED2(sameColour, at(16, 48), (Rgb{0x40, 0x40, 0x40}));
}

TEST_F(RenderTest, OpacityMultipliesDownTheTreeForImagesAndBatches) {
    auto white = solidTexture(8, 8, kWhite);
    auto half = std::make_shared<plat::Layer>();
    half->alpha = 0.5;
    half->addChild(imageAt(white, 0, 0, 2));
    auto quarter = std::make_shared<plat::Layer>();
    quarter->alpha = 0.5;
    quarter->addChild(imageAt(white, 0, 32, 2));
    half->addChild(quarter);
    auto batch = std::make_shared<plat::QuadBatch>();
    batch->addQuad(whole(white), 32, 0, 2, 2, 0, 0, 0, 0xFFFFFF, 1);
    half->addChild(batch);
    root->addChild(half);
    draw();
    EXPECT_PRED2(sameColour, at(8, 8), (Rgb{128, 128, 128}));  // image at half opacity
    EXPECT_PRED2(sameColour, at(8, 40), (Rgb{64, 64, 64}));    // half of half
    EXPECT_PRED2(sameColour, at(40, 8), (Rgb{128, 128, 128})); // batch: opacity applied on the GPU

    half->alpha = 0;
    draw();
    EXPECT_EQ(stats().drawCalls, 0) << "a transparent layer is skipped";
}

TEST_F(RenderTest, TintMultipliesTheTexture) {
    auto white = imageAt(solidTexture(8, 8, kWhite), 0, 0, 2);
    white->color = 0xFF8000;
    auto brown = imageAt(solidTexture(8, 8, 0xFFC86432), 32, 0, 2);
    brown->color = 0x808080;
    root->addChild(white);
    root->addChild(brown);
    draw();
    EXPECT_PRED2(sameColour, at(8, 8), (Rgb{255, 128, 0}));
    EXPECT_PRED2(sameColour, at(40, 8), (Rgb{100, 50, 25}));
}

TEST_F(RenderTest, ChangedTextureIsSentAgainAndUnusableOnesDrawNothing) {
    auto tex = solidTexture(8, 8, kRed);
    root->addChild(imageAt(tex, 0, 0, 2));
    draw();
    EXPECT_PRED2(sameColour, at(8, 8), kRedPx);
    tex->bitmap = std::make_shared<plat::Bitmap>(8, 8, kBlue);
    ++tex->version;
    draw();
    EXPECT_EQ(stats().textureUploads, 1);
    EXPECT_PRED2(sameColour, at(8, 8), kBluePx);

    auto noPixels = std::make_shared<plat::Texture>();
    noPixels->width = noPixels->height = 8;
    auto shortBitmap = solidTexture(8, 8, kWhite);
    std::const_pointer_cast<plat::Bitmap>(shortBitmap->bitmap)->pixels.resize(10);
    root->addChild(imageAt(noPixels, 32, 0, 2));
    root->addChild(imageAt(shortBitmap, 32, 32, 2));
    draw();
    EXPECT_EQ(stats().drawCalls, 1);
    EXPECT_PRED2(sameColour, at(40, 8), kBlack);
    EXPECT_PRED2(sameColour, at(40, 40), kBlack);
    EXPECT_PRED2(sameColour, at(8, 8), kBluePx);
}

TEST_F(RenderTest, WideTextureGoesUpInBandsWithEveryRowInItsPlace) {
    // 2048 pixels wide: sent a band of rows at a time, the last band shorter than the others.
    constexpr int w = 2048, h = 100;
    auto bm = std::make_shared<plat::Bitmap>(w, h);
    auto rowColour = [](int y) { return Rgb{(y * 5) % 256, 255 - (y * 7) % 256, (y % 3) * 120}; };
    for (int y = 0; y < h; ++y) {
        const Rgb c = rowColour(y);
        for (int x = 0; x < w; ++x)
            bm->at(x, y) = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    }
    auto tex = plat::makeTexture(bm, false);
    auto top = std::make_shared<plat::Image>(plat::SubTexture{tex, 1000, 0, 32, 64});
    auto bottom = std::make_shared<plat::Image>(plat::SubTexture{tex, w - 32, h - 64, 32, 64});
    bottom->x = 32;
    root->addChild(top);
    root->addChild(bottom);
    draw();
    EXPECT_EQ(stats().textureUploads, 1);
    EXPECT_EQ(stats().textureBytes, size_t(w) * h * 4);
    for (int y = 0; y < kH; ++y) {
        EXPECT_PRED2(sameColour, at(5, y), rowColour(y)) << "row " << y;
        EXPECT_PRED2(sameColour, at(60, y), rowColour(h - 64 + y)) << "row " << h - 64 + y;
    }
}

TEST_F(RenderTest, DeadBatchesAndTexturesFreeTheirGpuCopies) {
    auto tex = solidTexture(8, 8, kWhite);
    auto batch = std::make_shared<plat::QuadBatch>();
    batch->addQuad(whole(tex), 0, 0, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
    root->addChild(batch);
    auto other = solidTexture(4, 4, kRed);
    root->addChild(imageAt(other, 32, 32));
    draw();
    EXPECT_EQ(renderer().liveBatchBuffers(), 1u);
    EXPECT_EQ(renderer().liveTextures(), 2u);

    root->removeChild(batch.get());
    draw();
    EXPECT_EQ(renderer().liveBatchBuffers(), 1u) << "a batch out of the tree but alive keeps its buffer";
    batch.reset();
    root->children.clear();
    other.reset();
    draw();
    EXPECT_EQ(renderer().liveBatchBuffers(), 0u);
    EXPECT_EQ(renderer().liveTextures(), 1u) << "only the texture still held stays";
}

TEST_F(RenderTest, ViewportIsPlacedFromTheTopLeftInStagePixels) {
    // A viewport larger than the window (a desktop window smaller than the screen) keeps one
    // stage pixel per window pixel from the top-left corner.
    platform->scene().viewportWidth = 128;
    platform->scene().viewportHeight = 96;
    auto red = solidTexture(8, 8, kRed);
    root->addChild(imageAt(red, 0, 0));
    root->addChild(imageAt(red, 52, 52));
    draw();
    EXPECT_PRED2(sameColour, at(3, 3), kRedPx);
    EXPECT_PRED2(sameColour, at(56, 56), kRedPx);
    EXPECT_PRED2(sameColour, at(12, 12), kBlack);
}

TEST_F(RenderTest, LostContextComesBackWithEveryTexture) {
    auto split = splitTexture(16, 16, kRed, kBlue);
    root->addChild(imageAt(split, 0, 0, 2));
    auto white = solidTexture(8, 8, kWhite);
    auto batch = std::make_shared<plat::QuadBatch>();
    batch->addQuad(whole(white), 40, 40, 2, 2, 0, 0, 0, 0x00FF00, 1);
    root->addChild(batch);
    draw();
    EXPECT_PRED2(sameColour, at(4, 16), kRedPx);
    EXPECT_PRED2(sameColour, at(28, 16), kBluePx);
    EXPECT_PRED2(sameColour, at(48, 48), kGreenPx);
    const uint32_t before = renderer().generation();

    // The old context and every object in it are destroyed; a new one starts empty.
    ASSERT_TRUE(platform->recreateContext());
    EXPECT_NE(renderer().generation(), before);
    EXPECT_EQ(split->gpuGeneration, renderer().generation()) << "textures are restored straight away";
    EXPECT_EQ(white->gpuGeneration, renderer().generation());
    draw();
    EXPECT_EQ(stats().textureUploads, 2) << "both textures went up again from their bitmaps";
    EXPECT_EQ(stats().batchUploads, 1) << "the batch's buffer was made again";
    EXPECT_PRED2(sameColour, at(4, 16), kRedPx);
    EXPECT_PRED2(sameColour, at(28, 16), kBluePx);
    EXPECT_PRED2(sameColour, at(48, 48), kGreenPx);

    // A texture first used after the loss is uploaded as usual.
    root->addChild(imageAt(solidTexture(8, 8, kBlue), 40, 0, 2));
    draw();
    EXPECT_PRED2(sameColour, at(48, 8), kBluePx);
}

TEST_F(RenderTest, BigBitmapOnlyItsTextureHoldsIsKeptPackedAndEveryUploadStaysExact) {
    // A sheet-like bitmap (1 MB): a picture in the bottom-left corner, the rest transparent.
    static constexpr int side = 512;
    auto picture = [](uint32_t salt) {
        auto bm = std::make_shared<plat::Bitmap>(side, side);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                bm->at(x, side - kH + y) =
                    0xFF000000u | uint32_t((x * 4 + salt) % 256) << 16 | uint32_t(y * 4) << 8 | salt;
        bm->at(side - 1, 0) = 0x80808080u;
        return bm;
    };
    const plat::Bitmap first = *picture(0);
    auto tex = plat::makeTexture(picture(0), false);
    root->addChild(std::make_shared<plat::Image>(plat::SubTexture{tex, 0, side - kH, kW, kH}));
    auto shows = [&](const plat::Bitmap& b) {
        draw();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t p = b.at(x, side - kH + y);
                const Rgb want{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
                if (!sameColour(at(x, y), want))
                    return ::testing::AssertionFailure() << "at " << x << ", " << y;
            }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(shows(first));
    EXPECT_EQ(tex->bitmap, nullptr) << "the renderer took the bitmap over";
    ASSERT_NE(renderer().pixelsOf(*tex), nullptr);
    EXPECT_EQ(renderer().pixelsOf(*tex)->pixels, first.pixels);

    // Up again from the kept pixels: after a lost context, and after its GPU copy was freed.
    ASSERT_TRUE(platform->recreateContext());
    EXPECT_EQ(tex->gpuGeneration, renderer().generation());
    EXPECT_TRUE(shows(first));
    renderer().releaseTexture(*tex);
    EXPECT_EQ(renderer().liveTextures(), 0u);
    EXPECT_TRUE(shows(first));
    EXPECT_EQ(stats().textureUploads, 1);

    // A new bitmap replaces the kept pixels.
    const plat::Bitmap second = *picture(77);
    tex->bitmap = picture(77);
    ++tex->version;
    EXPECT_TRUE(shows(second));
    EXPECT_EQ(renderer().pixelsOf(*tex)->pixels, second.pixels);
    ASSERT_TRUE(platform->recreateContext());
    EXPECT_TRUE(shows(second));

    // A bitmap someone else still holds stays with its texture; so does a small one.
    auto held = std::make_shared<plat::Bitmap>(side, side, kRed);
    auto shared = plat::makeTexture(held);
    auto small = solidTexture(8, 8, kBlue);
    root->addChild(imageAt(shared, 0, 0));
    root->addChild(imageAt(small, 32, 32));
    draw();
    EXPECT_EQ(shared->bitmap, held);
    EXPECT_NE(small->bitmap, nullptr);
    EXPECT_EQ(renderer().pixelsOf(*small), small->bitmap);
}

TEST_F(RenderTest, BitmapKeptBeforeItsFirstUseGoesUpOnlyWhenDrawn) {
    auto bm = std::make_shared<plat::Bitmap>(1024, 256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) bm->at(1000 + x, 240 + y) = x < 8 ? kRed : kBlue;
    const plat::Bitmap pixels = *bm;
    auto tex = plat::makeTexture(std::move(bm), false);
    platform->scene().texturesToKeep.push_back(tex);
    draw(); // the platform hands it over; nothing draws from it yet
    EXPECT_TRUE(platform->scene().texturesToKeep.empty());
    EXPECT_EQ(tex->bitmap, nullptr);
    EXPECT_EQ(renderer().pixelsOf(*tex)->pixels, pixels.pixels);
    EXPECT_EQ(stats().textureUploads, 0);
    EXPECT_EQ(renderer().liveTextures(), 0u);
    ASSERT_TRUE(platform->recreateContext());
    EXPECT_EQ(tex->gpuName, 0u) << "a texture never drawn is not sent up after a lost context";

    root->addChild(std::make_shared<plat::Image>(plat::SubTexture{tex, 1000, 240, 16, 16}));
    draw();
    EXPECT_EQ(stats().textureUploads, 1);
    EXPECT_PRED2(sameColour, at(3, 3), kRedPx);
    EXPECT_PRED2(sameColour, at(12, 12), kBluePx);
    EXPECT_PRED2(sameColour, at(20, 20), kBlack);
}

// A texture sent ahead a part at a time is drawn only once it is all there: meanwhile the copy
// it had is drawn (or nothing takes its place), the new pixels show once the last part is sent,
// and a texture asked for at the new version sooner has its remaining rows sent at that draw.
TEST_F(RenderTest, TextureSentAheadInPartsIsDrawnOnlyWhole) {
    constexpr int side = 64;
    auto bm = std::make_shared<plat::Bitmap>(side, side, kRed);
    auto tex = plat::makeTexture(bm, true);
    auto paint = [&](uint32_t argb) { std::fill(bm->pixels.begin(), bm->pixels.end(), argb); };
    root->addChild(imageAt(tex, 0, 0, 1));
    plat::Renderer& r = renderer();
    int calls = 1;
    while (!r.uploadAhead(tex, tex->version, 16)) ++calls;
    EXPECT_EQ(calls, 4) << "16 rows a call";
    draw();
    EXPECT_EQ(stats().textureUploads, 1) << "counted once, when the last part went up";
    EXPECT_PRED2(sameColour, at(2, 2), kRedPx);
    EXPECT_PRED2(sameColour, at(2, side - 2), kRedPx);

    // Changed in place, shown at the next version once every row is sent.
    paint(kBlue);
    const uint32_t v = tex->version;
    ASSERT_FALSE(r.uploadAhead(tex, v + 1, 16));
    ASSERT_FALSE(r.uploadAhead(tex, v + 1, 16));
    EXPECT_EQ(tex->version, v);
    draw();
    EXPECT_EQ(stats().textureUploads, 0);
    EXPECT_PRED2(sameColour, at(2, 2), kRedPx) << "half sent: the old copy is drawn";
    EXPECT_PRED2(sameColour, at(2, side - 2), kRedPx);
    while (!r.uploadAhead(tex, v + 1, 16)) {
    }
    EXPECT_EQ(tex->version, v + 1);
    draw();
    EXPECT_PRED2(sameColour, at(2, 2), kBluePx);
    EXPECT_PRED2(sameColour, at(2, side - 2), kBluePx);

    // Wanted sooner: the version goes up before the last part, and the draw sends the rest.
    paint(kWhite);
    ASSERT_FALSE(r.uploadAhead(tex, v + 2, 16));
    tex->version = v + 2;
    draw();
    EXPECT_EQ(stats().textureUploads, 1);
    EXPECT_PRED2(sameColour, at(2, 2), kWhitePx);
    EXPECT_PRED2(sameColour, at(2, side - 2), kWhitePx);
    EXPECT_TRUE(r.uploadAhead(tex, v + 2, 16)) << "nothing is left to send";
    draw();
    EXPECT_EQ(stats().textureUploads, 0);

    // A lost context takes the parts sent with it: they go again once it is back.
    paint(kRed);
    ASSERT_FALSE(r.uploadAhead(tex, v + 3, 16));
    ASSERT_TRUE(platform->recreateContext());
    calls = 1;
    while (!r.uploadAhead(tex, v + 3, 16)) ++calls;
    EXPECT_EQ(calls, 4);
    draw();
    EXPECT_PRED2(sameColour, at(2, side - 2), kRedPx);
}

// A sheet whose pixels the renderer took over (packed) once sent, and that then goes up again at
// its next version from those pixels, keeps them for that version: they can still be read, and
// a lost context brings them back.
TEST_F(RenderTest, PackedPixelsSentAheadAgainStayTheTexturesPixels) {
    auto bm = std::make_shared<plat::Bitmap>(512, 512, kBlue);
    const plat::Bitmap pixels = *bm;
    auto tex = plat::makeTexture(std::move(bm), true);
    plat::Renderer& r = renderer();
    while (!r.uploadAhead(tex, tex->version, 256)) {
    }
    ASSERT_EQ(tex->bitmap, nullptr) << "taken over once sent";
    const uint32_t v = tex->version;
    while (!r.uploadAhead(tex, v + 1, 256)) {
    }
    EXPECT_EQ(tex->version, v + 1);
    const auto kept = renderer().pixelsOf(*tex);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->pixels, pixels.pixels);
    ASSERT_TRUE(platform->recreateContext());
    root->addChild(imageAt(tex, 0, 0, 0.125));
    draw();
    EXPECT_PRED2(sameColour, at(30, 30), kBluePx);
}

TEST_F(RenderTest, FrameLoopNoticesAContextMadeAnewUnderItAndBringsThePicturesBack) {
    auto& scene = platform->scene();
    auto split = splitTexture(16, 16, kRed, kBlue);
    scene.onRootCreated = [&] {
        scene.root->addChild(imageAt(split, 0, 0, 2));
        scene.onFrame = [] {};
        scene.start();
    };
    auto frame = [&] {
        ASSERT_TRUE(platform->runFrame());
        int w = 0, h = 0;
        ASSERT_TRUE(platform->captureRgba(pixels, w, h)); // what this frame drew, before any swap
    };
    frame();
    EXPECT_PRED2(sameColour, at(4, 16), kRedPx);
    EXPECT_PRED2(sameColour, at(28, 16), kBluePx);
    EXPECT_TRUE(renderer().contextAlive());

    // Another context takes the window's place, as after a GPU reset: nothing of ours lives in it.
    SDL_GLContext other = SDL_GL_CreateContext(platform->window());
    ASSERT_NE(other, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(platform->window(), other);
    EXPECT_FALSE(renderer().contextAlive());
    frame();
    EXPECT_EQ(platform->contextLosses(), 1);
    EXPECT_TRUE(renderer().contextAlive());
    EXPECT_EQ(split->gpuGeneration, renderer().generation()) << "the texture went up again from its bitmap";
    EXPECT_PRED2(sameColour, at(4, 16), kRedPx);
    EXPECT_PRED2(sameColour, at(28, 16), kBluePx);
    SDL_GL_DeleteContext(other);
    EXPECT_FALSE(platform->runFrame()) << "the picture on the screen is already this frame's";
    EXPECT_EQ(platform->contextLosses(), 1) << "a living context is left alone";
}

TEST_F(RenderTest, SceneDrawsOnlyWhileRunning) {
    auto& scene = platform->scene();
    int frames = 0;
    scene.onRootCreated = [&] {
        scene.root->addChild(imageAt(solidTexture(8, 8, kRed), 0, 0, 8));
        scene.onFrame = [&] { ++frames; };
        scene.start();
    };
    EXPECT_TRUE(platform->runFrame());
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(stats().drawCalls, 1);
    platform->present();

    scene.stop();
    EXPECT_FALSE(platform->runFrame());
    EXPECT_EQ(frames, 1);
}

// Every level of a texture's GPU copy as RGBA bytes, read through a framebuffer (which GLES 2
// allows for the levels below the first with an extension most drivers have).
std::vector<std::vector<uint8_t>> gpuLevels(const plat::Texture& t) {
    std::vector<std::vector<uint8_t>> levels;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (int k = 0, w = t.width, h = t.height;; ++k, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.gpuName, k);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "level " << k;
        levels.emplace_back(size_t(w) * size_t(h) * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
        if (w == 1 && h == 1) break;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return levels;
}

TEST_F(RenderTest, MipmapsMadeAsTheRowsGoUpHoldWhatTheDriverMakesOfEveryLevel) {
    const auto* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!ext || !std::strstr(ext, "GL_OES_fbo_render_mipmap"))
        GTEST_SKIP() << "levels below the first cannot be read";
    // Mesa's software rasteriser averages as the renderer does, to the bit; other drivers may
    // round otherwise.
    const auto* gpu = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const int tolerance = gpu && std::strstr(gpu, "llvmpipe") ? 0 : 1;
    struct Case {
        int w, h;
        bool fromKept; // the second upload, from the pixels the renderer packed
    };
    // One band a level, level 0 in bands, tall, one texel wide or high, a sheet-like bitmap kept
    // packed and sent again.
    const Case cases[] = {{256, 256, false}, {2048, 64, false}, {32, 1024, false},
                          {1, 16, false},    {16, 1, false},    {512, 512, true}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        plat::Bitmap bm(c.w, c.h);
        for (uint32_t& px : bm.pixels) {
            const uint32_t a = rng() % 3 == 0 ? 0 : rng() % 256; // transparent runs, as on a sheet
            auto ch = [&] { return a ? rng() % (a + 1) : 0; };
            px = a << 24 | ch() << 16 | ch() << 8 | ch();
        }
        auto own = plat::makeTexture(std::make_shared<plat::Bitmap>(bm));
        auto driver = plat::makeTexture(std::make_shared<plat::Bitmap>(bm));
        renderer().ownMipmaps = true;
        ASSERT_TRUE(renderer().uploadTexture(own));
        if (c.fromKept) {
            ASSERT_EQ(own->bitmap, nullptr) << "the renderer keeps the pixels packed";
            renderer().releaseTexture(*own);
            ASSERT_TRUE(renderer().uploadTexture(own));
        }
        renderer().ownMipmaps = false;
        ASSERT_TRUE(renderer().uploadTexture(driver));
        renderer().ownMipmaps = true;
        const auto mine = gpuLevels(*own), theirs = gpuLevels(*driver);
        ASSERT_EQ(mine.size(), theirs.size());
        for (size_t k = 0; k < mine.size(); ++k) {
            int worst = 0;
            for (size_t i = 0; i < mine[k].size(); ++i)
                worst = std::max(worst, std::abs(mine[k][i] - theirs[k][i]));
            EXPECT_LE(worst, tolerance) << "level " << k;
        }
    }
}

// Multisampling: asked for more than the context may have, it falls back, and where it has any,
// a slanted edge comes out with in-between shades.
TEST(RenderMultisample, FallsBackAndSmoothsEdgesWhereAvailable) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    plat::SdlOptions o;
    o.windowWidth = o.windowHeight = 64;
    o.samples = 16;
    std::string err;
    auto p = plat::SdlPlatform::create(o, nullptr, &err);
    if (!p) GTEST_SKIP() << "no GLES 2 context can be made offscreen here: " << err;
    if (p->samples() == 0) GTEST_SKIP() << "this context has no multisampling";
    EXPECT_LE(p->samples(), 16);

    auto img = imageAt(solidTexture(8, 8, kWhite), 32, 32, 4);
    img->pivotX = img->pivotY = 4;
    img->rotation = 0.5;
    p->scene().root->addChild(img);
    p->renderScene();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(p->captureRgba(px, w, h));
    int between = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] > 20 && px[i] < 235) ++between;
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 4) lit += px[i] >= 235;
    EXPECT_GT(between, 10) << "edges are not smoothed at " << p->samples() << " samples; lit " << lit;
}

} // namespace
