// Buttons and their touch regions.
#include "input/input.h"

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
    const plat::DisplayTransform m = plat::localTransform(o);
    box.add(m.mapX(px, py), m.mapY(px, py));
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

plat::LayerPtr Input::newSprite() {
    auto l = std::make_shared<plat::Layer>();
    l->touchable = false;
    return l;
}

bool Input::rootBounds(const plat::DisplayObject* obj, Rect& out) const {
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

void Input::makeBtn(const BtnPtr& btn) {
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

bool Input::setTouchRegion(Btn* btn, const Rect& r) {
    for (auto& reg : touch_regions)
        if (reg.tgo == btn) {
            reg.r = r;
            return true;
        }
    touch_regions.push_back(TouchRegion{btn, r, -1, false});
    return true;
}

void Input::clearTouchRegion(Btn* btn) {
    touch_regions.erase(std::remove_if(touch_regions.begin(), touch_regions.end(),
                                       [btn](const TouchRegion& reg) { return reg.tgo == btn; }),
                        touch_regions.end());
}

void Input::buttonTouchBegin(int id, double x, double y) {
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

void Input::buttonTouchMove(int id, double x, double y) {
    for (auto& reg : touch_regions) {
        if (reg.id != id) continue;
        reg.inside = reg.r.contains(x, y);
        reg.tgo->touchMove(reg);
    }
}

void Input::buttonTouchEnd(int id, double x, double y) {
    // A region keeps the id of the touch that last pressed it after that touch ended, so an
    // older region may hold this id too and contain the end point. Every region of this id hears
    // the end, or the button this touch pressed would stay down; the click goes to the first one
    // that contains the point and is pressed (for a button not pressed touchUp does nothing).
    bool taken = false;
    for (size_t i = touch_regions.size(); i-- > 0;) {
        if (i >= touch_regions.size()) continue; // an action removed regions
        if (touch_regions[i].id != id) continue;
        // The click may disable buttons and so remove regions: work on a copy.
        TouchRegion copy = touch_regions[i];
        Btn* b = copy.tgo;
        if (!taken && b->down && copy.r.contains(x, y)) {
            taken = true;
            touch_regions[i].inside = copy.inside = true;
            b->touchUp(copy);
            for (auto& reg : touch_regions)
                if (reg.tgo == b) reg.inside = false;
            continue;
        }
        touch_regions[i].inside = copy.inside = false;
        b->touchUp(copy);
    }
}

void Input::stepButtonFeedback() {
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
