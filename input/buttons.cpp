// Buttons and their touch regions.
#include "shell/controller.h"

#include <algorithm>
#include <cmath>

namespace {

struct Box {
    bool valid = false;
    double l = 0, t = 0, r = 0, b = 0;
    void add(double x, double y) {
        if (!valid) {
            l = r = x;
            t = b = y;
            valid = true;
            return;
        }
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
    }
};

// Adds a point of obj's own space, carried into obj's parent space.
void addTransformed(Box& box, const plat::DisplayObject& o, double px, double py) {
    const double c = std::cos(o.rotation), s = std::sin(o.rotation);
    const double sx = px * o.scaleX, sy = py * o.scaleY;
    box.add(o.x + sx * c - sy * s, o.y + sx * s + sy * c);
}

// Bounds of obj in its own space (before its own transform).
Box localBounds(const plat::DisplayObject& o);

// Bounds of obj in its parent's space.
Box parentBounds(const plat::DisplayObject& o) {
    Box inner = localBounds(o), out;
    if (!inner.valid) return out;
    addTransformed(out, o, inner.l, inner.t);
    addTransformed(out, o, inner.r, inner.t);
    addTransformed(out, o, inner.l, inner.b);
    addTransformed(out, o, inner.r, inner.b);
    return out;
}

Box localBounds(const plat::DisplayObject& o) {
    Box box;
    switch (o.kind) {
    case plat::DisplayObject::Kind::Image: {
        const auto& im = static_cast<const plat::Image&>(o);
        box.add(-im.pivotX, -im.pivotY);
        box.add(im.tex.width - im.pivotX, im.tex.height - im.pivotY);
        break;
    }
    case plat::DisplayObject::Kind::QuadBatch: {
        const auto& qb = static_cast<const plat::QuadBatch&>(o);
        for (const auto& v : qb.vertices) box.add(v.x, v.y);
        break;
    }
    case plat::DisplayObject::Kind::Layer: {
        const auto& layer = static_cast<const plat::Layer&>(o);
        for (const auto& child : layer.children) {
            if (!child) continue;
            Box cb = parentBounds(*child);
            if (!cb.valid) continue;
            box.add(cb.l, cb.t);
            box.add(cb.r, cb.b);
        }
        break;
    }
    }
    return box;
}

void tintObject(plat::DisplayObject* o, uint32_t tint) {
    if (o && o->kind == plat::DisplayObject::Kind::Image) static_cast<plat::Image*>(o)->color = tint;
}

} // namespace

bool MyVonkPutta::rootBounds(const plat::DisplayObject* obj, Rect& out) const {
    if (!obj) return false;
    Box box = localBounds(*obj);
    if (!box.valid) return false;
    // Carry the box up through each ancestor until the children of the scene root.
    for (const plat::DisplayObject* o = obj; o && o != starfield.get(); o = o->parent) {
        Box up;
        addTransformed(up, *o, box.l, box.t);
        addTransformed(up, *o, box.r, box.t);
        addTransformed(up, *o, box.l, box.b);
        addTransformed(up, *o, box.r, box.b);
        box = up;
    }
    out = Rect{box.l, box.t, box.r, box.b};
    return true;
}

void MyVonkPutta::makeBtn(const BtnPtr& btn) {
    btns.push_back(btn);
    Btn* b = btn.get();
    b->uv = b->wuv = 1;
    if (std::isnan(b->touch_padding)) b->touch_padding = 0;
    if (!b->clicked) b->clicked = [] {};
    b->touchDown = [this, b](TouchRegion&) {
        if (b->disabled || b->down) return;
        b->down = true;
        b->wuv = 0.4;
        down_btns.push_back(b);
    };
    b->touchMove = [b](TouchRegion& r) {
        if (b->down) b->wuv = r.inside ? 0.4 : 1;
    };
    b->touchUp = [b](TouchRegion& r) {
        if (!b->down) return;
        b->down = false;
        if (r.inside) {
            b->uv = 0.4;
            b->clicked();
        }
        b->wuv = 1;
    };
    b->enable = [b] { b->disabled = false; };
    b->disable = [this, b] {
        if (b->disabled) return;
        b->disabled = true;
        clearTouchRegion(b);
        // A press in progress loses its region and will never see its touch-up: let it go,
        // so the button brightens again and takes new presses once it is enabled.
        b->down = false;
        b->wuv = 1;
    };
}

void MyVonkPutta::makeTextBtn(const BtnPtr& btn, const plat::LayerPtr& layer, const std::string& text,
                              uint32_t colour, double size, uint32_t top, uint32_t bottom, double height,
                              double extra_width, double label_offset) {
    btn->text_qb = std::make_shared<plat::QuadBatch>();
    const TextSize ts = drawText(text, *btn->text_qb, 0, 0, size, colour, 1, 1);
    const int tw = int(std::ceil(ts.w + extra_width));
    makeTextBtnPill(*btn, tw, height, top, bottom);
    auto container = newSprite();
    container->addChild(btn->up1);
    btn->ii = container;
    btn->colorable = {btn->up1};
    btn->holder = newSprite();
    btn->holder->addChild(container);
    btn->holder->addChild(btn->text_qb);
    btn->text_qb->y = -ts.h / 2 + label_offset;
    btn->layer = layer;
    if (layer) layer->addChild(btn->holder);
    makeBtn(btn);
}

// The pill: a rounded rectangle 2*tw x 2*height pixels, 20 pixels in from the corner of its
// canvas, with quarter-circle corners of radius height - 2, filled with a vertical gradient
// whose box is the whole canvas height starting at the shape's top.
void MyVonkPutta::makeTextBtnPill(Btn& btn, int tw, double height, uint32_t top, uint32_t bottom) {
    tw = std::max(tw, 1);
    const int ih = std::max(1, int(std::ceil(height)));
    const int W = 2 * tw + 40, H = 2 * ih + 40;
    const double rad = std::max(0.0, std::min({height - 2, double(tw), height}));
    auto canvas = canvases().makeCanvas(W, H);
    canvas->fillRoundRect({20, 20, 2.0 * tw, 2.0 * height}, rad,
                          plat::Paint::linear(0, 20, 0, 20 + H, {{0, 0xFF000000u | top}, {1, 0xFF000000u | bottom}}));
    auto bm = std::make_shared<plat::Bitmap>(canvas->toBitmap());
    btn.bm = bm;
    btn.txr = plat::makeTexture(bm, true);
    btn.up1 = std::make_shared<plat::Image>(plat::SubTexture{btn.txr, 0, 0, double(W), double(H)});
    btn.up1->pivotX = W / 2.0;
    btn.up1->pivotY = H / 2.0;
    btn.up1->setScale(0.5);
}

bool MyVonkPutta::setTouchRegion(Btn* btn, const Rect& r) {
    for (auto& reg : touch_regions)
        if (reg.tgo == btn) {
            reg.r = r;
            return true;
        }
    touch_regions.push_back(TouchRegion{btn, r, -1, false});
    return true;
}

void MyVonkPutta::clearTouchRegion(Btn* btn) {
    touch_regions.erase(std::remove_if(touch_regions.begin(), touch_regions.end(),
                                       [btn](const TouchRegion& reg) { return reg.tgo == btn; }),
                        touch_regions.end());
}

void MyVonkPutta::buttonTouchBegin(int id, double x, double y) {
    for (size_t i = btns.size(); i-- > 0;) {
        Btn& b = *btns[i];
        if (b.disabled) continue;
        Rect r;
        if (!rootBounds(b.ii.get(), r)) {
            clearTouchRegion(&b);
            continue;
        }
        r.left -= b.touch_padding;
        r.top -= b.touch_padding;
        r.right += b.touch_padding;
        r.bottom += b.touch_padding;
        setTouchRegion(&b, r);
    }
    for (size_t i = touch_regions.size(); i-- > 0;) {
        TouchRegion& reg = touch_regions[i];
        if (!reg.r.contains(x, y)) continue;
        reg.id = id;
        reg.inside = true;
        reg.tgo->touchDown(reg);
        break;
    }
}

void MyVonkPutta::buttonTouchMove(int id, double x, double y) {
    for (auto& reg : touch_regions) {
        if (reg.id != id) continue;
        reg.inside = reg.r.contains(x, y);
        reg.tgo->touchMove(reg);
    }
}

void MyVonkPutta::buttonTouchEnd(int id, double x, double y) {
    for (size_t i = touch_regions.size(); i-- > 0;) {
        if (i >= touch_regions.size()) continue; // an action removed regions
        if (touch_regions[i].id != id) continue;
        if (touch_regions[i].r.contains(x, y)) {
            touch_regions[i].inside = true;
            // The click may disable buttons and so remove regions: work on a copy.
            TouchRegion copy = touch_regions[i];
            Btn* b = copy.tgo;
            b->touchUp(copy);
            for (auto& reg : touch_regions)
                if (reg.tgo == b) reg.inside = false;
            return;
        }
        touch_regions[i].inside = false;
        TouchRegion copy = touch_regions[i];
        copy.tgo->touchUp(copy);
    }
}

void MyVonkPutta::stepButtonFeedback() {
    for (size_t i = down_btns.size(); i-- > 0;) {
        Btn* b = down_btns[i];
        const double step = vfr / 40;
        if (b->uv < b->wuv)
            b->uv = std::min(b->wuv, b->uv + step);
        else
            b->uv = std::max(b->wuv, b->uv - step);
        const double level = std::max(0.0, std::min(255.0, std::floor(b->uv * 256 + 0.5)));
        const uint32_t tint = 0x010101u * uint32_t(level);
        if (!b->colorable.empty()) {
            for (auto& im : b->colorable)
                if (im) im->color = tint;
        } else {
            tintObject(b->ii.get(), tint);
        }
        if (!b->down && b->uv == 1) down_btns.erase(down_btns.begin() + std::ptrdiff_t(i));
    }
}
