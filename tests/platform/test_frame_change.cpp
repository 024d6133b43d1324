// The frame-change check: every change a renderer would draw differently is seen, and what it
// would draw the same (a change under a hidden layer, the same values written again) is not.
#include "platform/frame_change.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace plat;

// Each call makes a separate texture, even with equal size and colour; the fresh-texture case
// relies on that.
TexturePtr texture(int w = 16, int h = 16) {
    return makeTexture(std::make_shared<Bitmap>(w, h, 0xFF102030u));
}

// A small scene: a layer holding an image and a batch, a hidden layer holding an image, and a
// second image on the root.
struct Scene {
    LayerPtr root = std::make_shared<Layer>();
    LayerPtr group = std::make_shared<Layer>();
    LayerPtr hidden = std::make_shared<Layer>();
    // Must stay declared above the images: members initialise in declaration order, and their
    // initialisers copy this pointer.
    TexturePtr tex = texture();
    ImagePtr image = std::make_shared<Image>(SubTexture{tex, 0, 0, 8, 8});
    ImagePtr second = std::make_shared<Image>(SubTexture{tex, 8, 8, 8, 8});
    ImagePtr underHidden = std::make_shared<Image>(SubTexture{tex, 0, 0, 8, 8});
    QuadBatchPtr batch = std::make_shared<QuadBatch>();
    FrameTarget target{Viewport{0, 0, 0, 0}, 320, 200, 0x000000, 1};

    // Root ends up holding group, hidden and second at indices 0, 1 and 2, and group holds image
    // before batch. The cases that reorder or reinsert children count on this order.
    Scene() {
        root->addChild(group);
        group->addChild(image);
        group->addChild(batch);
        batch->addQuad(SubTexture{tex, 0, 0, 4, 4}, 10, 10, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
        hidden->visible = false;
        hidden->addChild(underHidden);
        root->addChild(hidden);
        root->addChild(second);
    }
};

// One edit to a fresh Scene, with the answer that the next changed() call must give.
struct Case {
    const char* what;
    std::function<void(Scene&)> change;
    bool drawnDifferently;
};

TEST(FrameChange, SeesWhatWouldBeDrawnDifferentlyAndNothingElse) {
    const Case cases[] = {
        {"nothing", [](Scene&) {}, false},
        {"the same position written again", [](Scene& s) { s.image->x = s.image->x; }, false},
        {"an image moved", [](Scene& s) { s.image->x += 0.25; }, true},
        {"a layer moved", [](Scene& s) { s.group->y = 3; }, true},
        {"a layer scaled", [](Scene& s) { s.group->scaleX = 2; }, true},
        {"an image turned", [](Scene& s) { s.image->rotation = 0.1; }, true},
        {"an image fading", [](Scene& s) { s.image->alpha = 0.99; }, true},
        {"an image tinted", [](Scene& s) { s.image->color = 0xFF0000; }, true},
        {"an image drawn additively", [](Scene& s) { s.image->blend = BlendMode::Add; }, true},
        {"a pivot moved", [](Scene& s) { s.image->pivotY = 1; }, true},
        {"another rectangle of the texture",
         [](Scene& s) {
             // Only the rectangle's x differs, 0 to 4; texture and size stay as they were.
             s.image->tex = SubTexture{s.tex, 4, 0, 8, 8};
         },
         true},
        {"a texture drawn anew", [](Scene& s) { s.tex->version += 1; }, true},
        {"a fresh texture of the same size",
         [](Scene& s) {
             s.image->tex = SubTexture{texture(), 0, 0, 8, 8};
         },
         true},
        {"a quad added to a batch",
         [](Scene& s) {
             s.batch->addQuad(SubTexture{s.tex, 0, 0, 4, 4}, 20, 0, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
         },
         true},
        {"a batch rebuilt",
         [](Scene& s) {
             // The quad put back equals the constructor's, argument for argument, yet a rebuild
             // still has to count as a change.
             s.batch->reset();
             s.batch->addQuad(SubTexture{s.tex, 0, 0, 4, 4}, 10, 10, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
         },
         true},
        {"an image hidden", [](Scene& s) { s.second->visible = false; }, true},
        {"an image faded out", [](Scene& s) { s.second->alpha = 0; }, true},
        {"a layer shown", [](Scene& s) { s.hidden->visible = true; }, true},
        {"a child taken out", [](Scene& s) { s.group->removeChild(s.batch.get()); }, true},
        {"children in another order",
         [](Scene& s) {
             // Taking the image out and appending it turns image, batch into batch, image with no
             // property of either touched.
             s.group->removeChild(s.image.get());
             s.group->addChild(s.image);
         },
         true},
        {"a child moved up out of its layer",
         [](Scene& s) {
             s.group->removeChild(s.batch.get());
             // Index 1 puts the batch between group and hidden, so only its place in the tree
             // differs.
             s.root->addChildAt(s.batch, 1);
         },
         true},
        {"an equal image in another's place",
         [](Scene& s) {
             // The twin has the same rectangle and default properties as the image it replaces, so
             // equal values alone must not pass for the same picture.
             auto twin = std::make_shared<Image>(s.second->tex);
             s.root->removeChild(s.second.get());
             s.root->addChild(twin);
         },
         true},
        {"an image under a hidden layer moved", [](Scene& s) { s.underHidden->x = 50; }, false},
        {"a hidden layer's child added",
         [](Scene& s) {
             s.hidden->addChild(std::make_shared<Image>(SubTexture{s.tex, 0, 0, 2, 2}));
         },
         false},
        {"a layer of zero scale", [](Scene& s) { s.group->scaleY = 0; }, true},
        {"a larger drawable", [](Scene& s) { s.target.width = 640; }, true},
        {"another viewport",
         [](Scene& s) {
             s.target.viewport = Viewport{0, 20, 320, 160};
         },
         true},
        {"another clear colour", [](Scene& s) { s.target.clearColor = 0x111111; }, true},
        {"a new GPU context", [](Scene& s) { s.target.generation += 1; }, true},
    };
    for (const Case& c : cases) {
        // A new scene and checker for each case keep one edit from leaking into the next.
        Scene s;
        FrameChange check;
        // changed() also remembers what it saw, so the order of calls matters. The first look
        // stores the tree and the second shows that it is stable, which leaves the edit as the
        // only cause of the third answer.
        EXPECT_TRUE(check.changed(*s.root, s.target)) << "the first frame is always drawn";
        EXPECT_FALSE(check.changed(*s.root, s.target)) << "a second look at the same tree";
        c.change(s);
        EXPECT_EQ(check.changed(*s.root, s.target), c.drawnDifferently) << c.what;
        // The edited tree has become the remembered one, so a change is reported once and not on
        // each later frame.
        EXPECT_FALSE(check.changed(*s.root, s.target)) << c.what << ", seen once";
    }
}

TEST(FrameChange, ForgettingDrawsTheNextFrameAndAGrownTreeIsSeenAfterAShrunkOne) {
    Scene s;
    FrameChange check;
    // The answer is ignored; this look only gives forget() something to drop.
    check.changed(*s.root, s.target);
    check.forget();
    EXPECT_TRUE(check.changed(*s.root, s.target)) << "the window lost its picture";
    EXPECT_FALSE(check.changed(*s.root, s.target));

    // Fewer values, then the same count again with other values: both are changes.
    const size_t full = check.notedValues();
    // The image and the batch leave along with their layer, which is why fewer values are noted.
    s.root->removeChild(s.group.get());
    EXPECT_TRUE(check.changed(*s.root, s.target));
    EXPECT_LT(check.notedValues(), full);
    // Index 0 restores the original order, so the tree again equals the one seen before the
    // removal. The next look must therefore compare with the shortened frame: measured against the
    // older, longer one, it would find nothing changed.
    s.root->addChildAt(s.group, 0);
    EXPECT_TRUE(check.changed(*s.root, s.target));
    EXPECT_EQ(check.notedValues(), full);
    EXPECT_FALSE(check.changed(*s.root, s.target));
}

} // namespace
