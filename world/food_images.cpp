// Pellet pictures into quad batches: the picture of the pellet's colour and size class, additive.
#include "shell/controller.h"

void MyVonkPutta::addFoodImage(plat::QuadBatch& batch, const Mydtem& f, double x, double y, double alpha,
                               double scale) {
    if (f.cv < 0 || size_t(f.cv) >= per_color_imgs.size()) return;
    const MyVonkRangudi& rg = per_color_imgs[size_t(f.cv)];
    if (f.cv2 < 0 || size_t(f.cv2) >= rg.imgs.size() || !rg.imgs[size_t(f.cv2)]) return;
    const plat::Image& ii = *rg.imgs[size_t(f.cv2)];
    batch.blend = ii.blend; // every pellet picture glows (additive), so a batch has one blend
    batch.addQuad(ii.tex, x, y, scale, scale, 0, ii.pivotX, ii.pivotY, ii.color, alpha);
}
