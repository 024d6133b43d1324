// A display object's transform: scaled, then turned, then moved; and transforms one after another.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

// The scales differ so that the order shows: (1, 0) scaled by 2 and then turned lands at y 22, but
// turned first it would take the vertical scale of 3 and land at 23.
TEST(DisplayTransform, ScaleThenTurnThenMove) {
    plat::Image o;
    o.x = 10;
    o.y = 20;
    o.scaleX = 2;
    o.scaleY = 3;
    const plat::DisplayTransform still = plat::localTransform(o);
    EXPECT_EQ(still.mapX(1, 1), 12);
    EXPECT_EQ(still.mapY(1, 1), 23);
    o.rotation = M_PI / 2; // clockwise on screen: +x turns to +y
    const plat::DisplayTransform turned = plat::localTransform(o);
    EXPECT_NEAR(turned.mapX(1, 0), 10, 1e-12);
    EXPECT_NEAR(turned.mapY(1, 0), 22, 1e-12);
    // (0, 1) is scaled to (0, 3), turned to (-3, 0), then moved to (7, 20).
    EXPECT_NEAR(turned.mapX(0, 1), 7, 1e-12);
    EXPECT_NEAR(turned.mapY(0, 1), 20, 1e-12);
}

TEST(DisplayTransform, ComposedIsTheLocalMapThenTheParents) {
    plat::Layer parent;
    parent.x = -5;
    parent.y = 7;
    parent.scaleX = 0.5;
    parent.scaleY = -1.5;
    parent.rotation = 0.3;
    plat::Image child;
    child.x = 3;
    child.y = -4;
    child.setScale(1.25);
    child.rotation = -2;
    const plat::DisplayTransform p = plat::localTransform(parent), l = plat::localTransform(child);
    // The parent comes first and the child second, though the child's map is applied first.
    const plat::DisplayTransform m = plat::composeTransform(p, l);
    // Three points not on one line fix an affine map, so agreement here means agreement
    // everywhere, within rounding.
    for (const auto& pt : {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{-3.5, 8.0}}) {
        const double lx = l.mapX(pt.first, pt.second), ly = l.mapY(pt.first, pt.second);
        EXPECT_NEAR(m.mapX(pt.first, pt.second), p.mapX(lx, ly), 1e-12);
        EXPECT_NEAR(m.mapY(pt.first, pt.second), p.mapY(lx, ly), 1e-12);
    }
}
