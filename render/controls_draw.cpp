// The pictures of the input: the arrows of the arrow scheme and the pills of the text buttons.
#include "render/render.h"

#include <algorithm>
#include <cmath>

// Refills the two arrow batches from the fingers on each call while the snake lives, and builds
// text buttons whose pill is sized from the measured label. When the snake is dead or gone, one
// call drops the fingers, and a later one empties the batches if had_fingers is set. A button is
// made in one go: makeTextBtn draws the label, has makeTextBtnPill paint the background, then
// joins both under one holder.
void Render::drawArrows() {
    if (!arrow_batch || !arrow_add_batch) return;
    if (finger_count > 0 && snake && !snake->dead) {
        arrow_batch->reset();
        arrow_add_batch->reset();
        const uint32_t tint = uint32_t(snake->arrow_color) & 0xFFFFFF;
        // Counts down, so finger 0 is added to the batches last.
        for (int32_t i = finger_count; i-- > 0;) {
            MyVonkVelu& f = fingers[size_t(i)];
            // The arrow closes 60% of the gap per call, or 20% once the gap, summed over both
            // axes, is below 40. From 0 towards 100 on one axis it goes to 60, 84, then 87.2.
            const double k = std::fabs(f.xx - f.rx) + std::fabs(f.yy - f.ry) < 40 ? 0.2 : 0.6;
            f.rx += (f.xx - f.rx) * k;
            f.ry += (f.yy - f.ry) * k;
            double ax, ay, rot;
            if (f.dead) {
                // The power makes the drift start slowly: dead_fr 0.5 gives about 0.18, or 46
                // units along (avx, avy), and 1 gives the full 260.
                const double d = std::pow(f.dead_fr, 2.5);
                ax = f.rx + f.avx * d * 260;
                ay = f.ry + f.avy * d * 260;
                rot = twang;
            } else {
                ax = f.rx;
                ay = f.ry;
                // Points away from the origin, along the line through the arrow's eased position.
                rot = std::atan2(f.ry, f.rx);
            }
            const double scale = 0.5 + 0.25 * f.accel_a;
            if (arrow_ii) {
                // One image serves every finger, so all its properties are set anew before each
                // add.
                plat::Image& im = *arrow_ii;
                im.x = ax;
                im.y = ay;
                im.rotation = rot;
                im.setScale(scale);
                im.color = tint;
                im.alpha = f.a;
                arrow_batch->addImage(im);
            }
            if (f.accel_a > 0 && arrow_add_ii) {
                plat::Image& im = *arrow_add_ii;
                im.x = ax;
                im.y = ay;
                im.rotation = rot;
                im.setScale(scale);
                im.color = tint;
                // The cosine term swings between 0 and 1, so the glow pulses from nothing up to
                // f.a * f.accel_a.
                im.alpha = f.a * f.accel_a * (0.5 + 0.5 * std::cos(f.accel_fr));
                arrow_add_batch->addImage(im);
            }
        }
    } else if (finger_count > 0) {
        for (int32_t i = 0; i < finger_count; ++i) fingers[size_t(i)] = MyVonkVelu{};
        finger_count = 0;
        cur_finger = -1;
    } else if (had_fingers) {
        arrow_batch->reset();
        arrow_add_batch->reset();
        had_fingers = false;
    }
}

void Render::makeTextBtn(const BtnPtr& btn, const plat::LayerPtr& layer, const std::string& text,
                         uint32_t colour, double size, uint32_t top, uint32_t bottom, double height,
                         double extra_width, double label_offset) {
    btn->text_qb = std::make_shared<plat::QuadBatch>();
    const TextSize ts = drawText(text, *btn->text_qb, 0, 0, size, colour, 1, 1);
    // This is half the pill's width in pixels, and its full width in units once shown at scale
    // 0.5: a label 80 wide plus 35 gives 115, a pill of 230 pixels.
    const int tw = int(std::ceil(ts.w + extra_width));
    makeTextBtnPill(*btn, tw, height, top, bottom);
    auto container = newSprite();
    container->addChild(btn->up1);
    btn->ii = container;
    btn->colorable = {btn->up1};
    btn->holder = newSprite();
    btn->holder->addChild(container);
    btn->holder->addChild(btn->text_qb);
    // The label is centred only horizontally by drawText, so half the line height lifts it to the
    // middle.
    btn->text_qb->y = -ts.h / 2 + label_offset;
    btn->layer = layer;
    if (layer) layer->addChild(btn->holder);
    makeBtn(btn);
}

// The pill: a rounded rectangle 2*tw x 2*height pixels, 20 pixels in from the corner of its
// canvas, with quarter-circle corners of radius height - 2, filled with a vertical gradient
// whose box is the whole canvas height starting at the shape's top.
void Render::makeTextBtnPill(Btn& btn, int tw, double height, uint32_t top, uint32_t bottom) {
    tw = std::max(tw, 1);
    // The canvas needs whole pixels, while the shape keeps the exact height: 52.5 gives a canvas
    // for 53 and a pill 105 pixels tall.
    const int ih = std::max(1, int(std::ceil(height)));
    const int W = 2 * tw + 40, H = 2 * ih + 40;
    const double rad = std::max(0.0, std::min({height - 2, double(tw), height}));
    auto canvas = canvases().makeCanvas(W, H);
    // With height 52 the gradient runs from y 20 to 164 but the pill ends at 124, so its lower
    // edge is about 72% of the way to `bottom`.
    canvas->fillRoundRect(
        {20, 20, 2.0 * tw, 2.0 * height}, rad,
        plat::Paint::linear(0, 20, 0, 20 + H, {{0, 0xFF000000u | top}, {1, 0xFF000000u | bottom}}));
    auto bm = std::make_shared<plat::Bitmap>(canvas->toBitmap());
    btn.bm = bm;
    btn.txr = plat::makeTexture(bm, true);
    btn.up1 = std::make_shared<plat::Image>(plat::SubTexture{btn.txr, 0, 0, double(W), double(H)});
    btn.up1->pivotX = W / 2.0;
    btn.up1->pivotY = H / 2.0;
    btn.up1->setScale(0.5);
}
