// The texture atlas: pictures drawn at start-up are queued, packed onto 2048 x 2048 sheets,
// and each sheet becomes one texture; every queued picture gets back its region of a sheet.
#include "platform/png_file.h"
#include "render/rect_packer.h"
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

void Render::startTextures() {
    textures.clear();
}

void Render::checkSheetExistence(int32_t n) {
    if (n < 0 || n >= max_sheets) return;
    // The pixels are made when the sheet is packed (finishTexturesStep), each in a piece of
    // work of its own.
    while (int32_t(texture_sheets.size()) < n + 1) texture_sheets.push_back(nullptr);
}

PreparedTexturePtr Render::prepareTexture(std::shared_ptr<plat::Canvas> canvas, int32_t sheet) {
    auto pt = std::make_shared<PreparedTexture>();
    pt->bm = std::move(canvas);
    pt->sheet = sheet;
    checkSheetExistence(sheet);
    textures.push_back(pt);
    return pt;
}

PreparedTexturePtr Render::prepareTextureFromClip(const plat::Clip& clip, double scale, int32_t sheet) {
    PreparedTexturePtr pt = prepareTexture(drawClipAtScale(canvases(), clip, scale), 0);
    pt->sheet = sheet;
    checkSheetExistence(sheet);
    return pt;
}

void Render::finishTextures() {
    sheet_work = SheetWork{};
    while (!finishTexturesStep()) {
    }
}

namespace {

// Pictures copied onto their sheet in one go at most: their box on the sheet, in pixels (a read
// from the browser's canvas is of the box of what it copies).
constexpr double kCopyBandPixels = 512.0 * 512.0;

} // namespace

bool Render::finishTexturesStep() {
    SheetWork& w = sheet_work;
    if (w.sheet < 0) { // the start: every index checked first
        for (const auto& pt : textures)
            if (pt->sheet < 0 || pt->sheet >= max_sheets)
                throw AtlasError("texture atlas: a picture asks for sheet " + std::to_string(pt->sheet) +
                                 "; sheets run from 0 to " + std::to_string(max_sheets - 1));
        sprite_textures.resize(texture_sheets.size());
        sheet_has_pictures.assign(texture_sheets.size(), false);
        w = SheetWork{};
        w.sheet = 0;
    }
    const int32_t s = w.sheet;
    if (s < int32_t(texture_sheets.size()) && !w.packed) {
        RectPacker packer(sheet_size, sheet_size, sheet_spacing);
        int32_t wanted = 0;
        for (size_t i = 0; i < textures.size(); ++i) {
            const PreparedTexture& pt = *textures[i];
            if (pt.sheet != s) continue;
            packer.insert(pt.bm ? pt.bm->width() : 0, pt.bm ? pt.bm->height() : 0, int32_t(i));
            ++wanted;
        }
        if (packer.pack() != wanted) {
            std::string detail;
            for (size_t i = 0; i < textures.size(); ++i) {
                const PreparedTexture& pt = *textures[i];
                if (pt.sheet != s || !pt.bm) continue;
                bool placed = false;
                for (int32_t k = 0; k < packer.numPlaced(); ++k) placed |= packer.placed(k).id == int32_t(i);
                if (!placed)
                    detail += " " + std::to_string(pt.bm->width()) + "x" + std::to_string(pt.bm->height());
            }
            throw AtlasError("texture atlas: sheet " + std::to_string(s) + " overflows: " +
                             std::to_string(wanted - packer.numPlaced()) + " of " + std::to_string(wanted) +
                             " pictures do not fit on " + std::to_string(sheet_size) + " x " +
                             std::to_string(sheet_size) + " (unplaced:" + detail + ")");
        }
        // The sheet's pixels are made now (a sheet handed to its texture by an earlier finish
        // starts again transparent).
        if (!texture_sheets[size_t(s)])
            texture_sheets[size_t(s)] = std::make_shared<plat::Bitmap>(sheet_size, sheet_size, 0u);
        for (int32_t k = 0; k < packer.numPlaced(); ++k) {
            const RectPacker::Placed& p = packer.placed(k);
            const PreparedTexturePtr& pt = textures[size_t(p.id)];
            pt->r = {p.x, p.y, p.width, p.height};
            w.placed.push_back(pt);
            if (pt->later) {
                w.waits = true; // for a picture drawn after the first frame
            } else if (pt->bm) {
                w.copies.push_back({pt->bm.get(), p.x, p.y});
            }
        }
        // Copied onto the sheet, unscaled, a band of neighbours at a time.
        std::stable_sort(w.copies.begin(), w.copies.end(),
                         [](const plat::PlacedCanvas& a, const plat::PlacedCanvas& b) {
                             return a.y != b.y ? a.y < b.y : a.x < b.x;
                         });
        w.packed = true;
        return false;
    }
    if (s < int32_t(texture_sheets.size())) {
        plat::Bitmap& sheet = *texture_sheets[size_t(s)];
        if (w.copied < w.copies.size()) {
            std::vector<plat::PlacedCanvas> band;
            int x0 = sheet_size, y0 = sheet_size, x1 = 0, y1 = 0;
            size_t k = w.copied;
            for (; k < w.copies.size(); ++k) {
                const plat::PlacedCanvas& p = w.copies[k];
                const int nx0 = std::min(x0, p.x), ny0 = std::min(y0, p.y);
                const int nx1 = std::max(x1, p.x + p.canvas->width()),
                          ny1 = std::max(y1, p.y + p.canvas->height());
                if (!band.empty() && double(nx1 - nx0) * double(ny1 - ny0) > kCopyBandPixels) break;
                x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
                band.push_back(p);
            }
            canvases().copyOnto(sheet, band);
            w.copied = k;
            if (w.copied < w.copies.size()) return false;
        }
        // Each picture's canvas goes once it is on the sheet.
        for (const PreparedTexturePtr& pt : w.placed) {
            if (pt->later) continue;
            if (pt->bm) keepFromSheet(*pt, sheet);
            if (!pt->from_keep) pt->bm.reset(); // a kept one may be drawn from (by a later picture)
        }
        sheet_has_pictures[size_t(s)] = !w.copies.empty();
        // One texture per sheet, with mip-maps; the renderer uploads it. The texture holds the
        // sheet from now on (the renderer may keep it packed once uploaded, but not while
        // pictures are still to come onto it).
        if (w.waits) pending_sheets.push_back({s, texture_sheets[size_t(s)]});
        sprite_textures[size_t(s)] = plat::makeTexture(std::move(texture_sheets[size_t(s)]), true);
        for (const PreparedTexturePtr& pt : w.placed) {
            double x = pt->r.x, y = pt->r.y, wd = pt->r.width, h = pt->r.height;
            if (pt->inset) {
                const double in = *pt->inset;
                x += in, y += in, wd -= 2 * in, h -= 2 * in;
            }
            pt->texture = plat::SubTexture{sprite_textures[size_t(s)], x, y, wd < 0 ? 0 : wd, h < 0 ? 0 : h};
            pt->placed = true;
        }
        const int32_t next = s + 1;
        w = SheetWork{};
        w.sheet = next;
        if (next < int32_t(texture_sheets.size())) return false;
    }
    for (const PreparedTexturePtr& pt : textures) // in the order queued: a picture may draw an earlier one
        if (pt->later) pending_pictures.push_back(pt);
    if (pending_pictures.empty())
        for (const PreparedTexturePtr& pt : textures)
            if (pt->from_keep) pt->bm.reset();
    w = SheetWork{};
    return true;
}

bool Render::stepPictures(double budgetMs) {
    if (picturesReady()) return true;
    plat::Stage& stage = platform->stage();
    const double start = stage.nowMs();
    bool first = true;
    // Each call does one piece of work at least, then as many as its time allows.
    auto outOfTime = [&] {
        if (first) {
            first = false;
            return false;
        }
        return !(stage.nowMs() - start < budgetMs);
    };
    // The last step: a picture's drawing may leave the rest of it to a later step.
    auto lastStep = [&] {
        int32_t last = 0;
        for (const PreparedTexturePtr& pt : pending_pictures)
            if (pt->later) last = std::max(last, pt->laterStep);
        return last;
    };
    // The pictures step by step, each step's in the order they were queued (a picture may draw
    // an earlier one).
    while (picture_steps_done < lastStep()) {
        const int32_t step = picture_steps_done + 1;
        for (; picture_next < pending_pictures.size(); ++picture_next) {
            const PreparedTexturePtr& pt = pending_pictures[picture_next];
            if (pt->laterStep != step || !pt->later) continue;
            if (outOfTime()) return false;
            const int w = pt->bm ? pt->bm->width() : 0, h = pt->bm ? pt->bm->height() : 0;
            auto later = std::move(pt->later);
            pt->later = nullptr;
            later(*pt);
            if (!pt->bm || pt->bm->width() != w || pt->bm->height() != h)
                throw AtlasError("texture atlas: a picture drawn after the first frame changed its size");
        }
        picture_next = 0;
        picture_steps_done = step;
    }
    // Every picture is drawn: onto the sheets they wait on, a band of neighbours at a time.
    if (pictures_copied == 0 && pictures_to_copy.empty()) {
        for (const PendingSheet& ps : pending_sheets) {
            const size_t from = pictures_to_copy.size();
            for (const PreparedTexturePtr& pt : pending_pictures)
                if (pt->sheet == ps.sheet && pt->bm) pictures_to_copy.push_back(pt);
            std::stable_sort(pictures_to_copy.begin() + std::ptrdiff_t(from), pictures_to_copy.end(),
                             [](const PreparedTexturePtr& a, const PreparedTexturePtr& b) {
                                 return a->r.y != b->r.y ? a->r.y < b->r.y : a->r.x < b->r.x;
                             });
        }
    }
    while (pictures_copied < pictures_to_copy.size()) {
        if (outOfTime()) return false;
        const int32_t sheet = pictures_to_copy[pictures_copied]->sheet;
        std::vector<plat::PlacedCanvas> band;
        int x0 = sheet_size, y0 = sheet_size, x1 = 0, y1 = 0;
        size_t k = pictures_copied;
        for (; k < pictures_to_copy.size() && pictures_to_copy[k]->sheet == sheet; ++k) {
            const PreparedTexture& pt = *pictures_to_copy[k];
            const int nx0 = std::min(x0, pt.r.x), ny0 = std::min(y0, pt.r.y);
            const int nx1 = std::max(x1, pt.r.x + pt.r.width), ny1 = std::max(y1, pt.r.y + pt.r.height);
            if (!band.empty() && double(nx1 - nx0) * double(ny1 - ny0) > kCopyBandPixels) break;
            x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
            band.push_back({pt.bm.get(), pt.r.x, pt.r.y});
        }
        plat::Bitmap* pixels = nullptr;
        for (const PendingSheet& ps : pending_sheets)
            if (ps.sheet == sheet) pixels = ps.pixels.get();
        if (pixels) canvases().copyOnto(*pixels, band);
        for (; pictures_copied < k; ++pictures_copied) {
            PreparedTexture& pt = *pictures_to_copy[pictures_copied];
            if (pixels) keepFromSheet(pt, *pixels);
            pt.bm.reset();
        }
    }
    // Every picture is on its sheet: up they go again, at once, or a part a frame where the
    // platform sends them ahead (shown once they are all there).
    plat::Scene& scene = platform->scene();
    for (const PendingSheet& ps : pending_sheets) {
        const plat::TexturePtr& t = sprite_textures[size_t(ps.sheet)];
        if (scene.sendsAhead) {
            scene.texturesAhead.push_back({t, t->version + 1});
            sheets_sent_ahead.push_back({t, t->version + 1});
        } else {
            t->version += 1;
            scene.texturesToKeep.push_back(t);
        }
    }
    for (const PreparedTexturePtr& pt : pending_pictures) pt->bm.reset();
    for (const PreparedTexturePtr& pt : textures)
        if (pt->from_keep) pt->bm.reset();
    pending_pictures.clear();
    pending_sheets.clear();
    pictures_to_copy.clear();
    pictures_copied = 0;
    picture_next = 0;
    return true;
}

void Render::finishPictures() {
    while (!stepPictures()) {
    }
    // Sheets still on their way to the GPU are shown now: what remains of them goes at their
    // next draw.
    for (const plat::Scene::AheadTexture& a : sheets_sent_ahead)
        if (a.texture->version < a.version) a.texture->version = a.version;
    sheets_sent_ahead.clear();
}

bool Render::dumpAtlas(const std::string& dir, std::string* error, const TexturePixels& pixelsOf) const {
    // The folder itself is made when missing, never the folders above it: a mistyped path is
    // named, not built.
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    for (size_t s = 0; s < sprite_textures.size(); ++s) {
        const plat::Texture& t = *sprite_textures[s];
        const std::shared_ptr<const plat::Bitmap> pixels = t.bitmap   ? t.bitmap
                                                           : pixelsOf ? pixelsOf(t)
                                                                      : nullptr;
        const std::string path =
            (std::filesystem::path(dir) / ("sheet" + std::to_string(s) + ".png")).string();
        if (!pixels) {
            if (error) *error = "the pixels of sheet " + std::to_string(s) + " are not to be had";
            return false;
        }
        std::string why;
        if (!plat::writeBitmapPng(path, *pixels, &why)) {
            if (error) *error = "cannot write " + path + ": " + why;
            return false;
        }
    }
    return true;
}
