// The texture atlas: pictures drawn at start-up are queued, packed onto 2048 x 2048 sheets,
// and each sheet becomes one texture; every queued picture gets back its region of a sheet.
// Where the platform keeps whole sheets between starts, a start's sheets are kept once every
// picture is on them, and a later start lays its pictures out on the kept sheets instead of
// drawing them.
#include "platform/file_store.h"
#include "platform/kept_sheets.h"
#include "platform/png_file.h"
#include "render/rect_packer.h"
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

// ---- the canvas as the layout meets it ------------------------------------------------------

namespace {

// A canvas of a size that draws nothing: where the sheets were kept, they hold every picture.
class SizedCanvas : public plat::Canvas {
  public:
    SizedCanvas(int w, int h) : w_(std::max(1, w)), h_(std::max(1, h)) {}
    int width() const override { return w_; }
    int height() const override { return h_; }
    void fillRect(const plat::Rect&, const plat::Paint&) override {}
    void fillCircle(double, double, double, const plat::Paint&) override {}
    void fillRoundRect(const plat::Rect&, double, const plat::Paint&) override {}
    void drawPolygon(const std::vector<plat::Point>&, const plat::Paint*, const plat::Stroke*) override {}
    uint32_t getPixel(int, int) const override { return 0; }
    void setPixel(int, int, uint32_t) override {}
    plat::Bitmap toBitmap() const override { return plat::Bitmap(w_, h_); }
    void writeBitmap(const plat::Bitmap&) override {}
    void applyColorTransform(const plat::Rect&, const plat::ColorTransform&) override {}
    void drawCanvas(const plat::Canvas&, const plat::Matrix&, bool) override {}
    void copyPixels(const plat::Canvas&, int, int) override {}
    void drawClip(const plat::Clip&, const plat::Matrix&, bool, const plat::Rect*) override {}
    plat::TextExtent drawText(const std::string&, const plat::TextFormat&, double, double) override {
        return {};
    }

  private:
    int w_, h_;
};

class SizedClip : public plat::Clip {
  public:
    explicit SizedClip(plat::Rect b) : b_(b) {}
    plat::Rect bounds() const override { return b_; }

  private:
    plat::Rect b_;
};

std::string textQuestion(const std::string& text, const plat::TextFormat& f) {
    char format[160];
    std::snprintf(format, sizeof format, "%.17g %.17g %.17g %d %d %u", f.size, f.boxWidth, f.boxHeight,
                  int(f.align), f.wrap ? 1 : 0, unsigned(f.argb));
    return "text\n" + f.fontFile + "\n" + format + "\n" + text;
}

} // namespace

// What decides the pictures' sizes is what the canvas answers while they are laid out: the
// clips' bounds and the texts' extents. Those answers are written down, to be kept with the
// sheets; where the sheets were kept, the kept answers are given instead, with canvases that
// have a size and draw nothing, so that neither the art nor a picture is needed. A question the
// kept answers do not hold is answered "no clip" or "no text" and makes the kept sheets unfit.
class AtlasCanvases : public plat::CanvasFactory {
  public:
    AtlasCanvases(plat::CanvasFactory& real, const plat::KeptSheets* kept) : real_(real) {
        if (kept) kept_ = kept->answers; // a copy: the kept sheets go once taken
    }

    bool drawsOnWorkerThreads() const override { return real_.drawsOnWorkerThreads(); }
    void copyOnto(plat::Bitmap& sheet, const std::vector<plat::PlacedCanvas>& pictures) override {
        real_.copyOnto(sheet, pictures);
    }
    std::unique_ptr<plat::Canvas> makeCanvas(int w, int h, uint32_t argb) override {
        if (kept_) return std::make_unique<SizedCanvas>(w, h);
        return real_.makeCanvas(w, h, argb);
    }
    std::shared_ptr<plat::Clip> loadClip(const std::string& path) override {
        const std::string q = "clip\n" + path;
        if (kept_) {
            const plat::CanvasAnswer* a = answer(q);
            if (!a || a->none) return nullptr;
            return std::make_shared<SizedClip>(plat::Rect{a->v[0], a->v[1], a->v[2], a->v[3]});
        }
        std::shared_ptr<plat::Clip> clip = real_.loadClip(path);
        plat::CanvasAnswer a;
        a.none = !clip;
        if (clip) {
            const plat::Rect b = clip->bounds();
            a.v[0] = b.x, a.v[1] = b.y, a.v[2] = b.width, a.v[3] = b.height;
        }
        write(q, a);
        return clip;
    }
    std::shared_ptr<plat::Clip> clipFromCanvas(const plat::Canvas& c) override {
        if (kept_)
            return std::make_shared<SizedClip>(plat::Rect{0, 0, double(c.width()), double(c.height())});
        return real_.clipFromCanvas(c);
    }
    plat::TextExtent measureText(const std::string& text, const plat::TextFormat& f) override {
        const std::string q = textQuestion(text, f);
        if (kept_) {
            const plat::CanvasAnswer* a = answer(q);
            return a ? plat::TextExtent{a->v[0], a->v[1]} : plat::TextExtent{};
        }
        const plat::TextExtent e = real_.measureText(text, f);
        plat::CanvasAnswer a;
        a.v[0] = e.width, a.v[1] = e.height;
        write(q, a);
        return e;
    }

    // The layout is over: what is drawn later asks the real canvas, unrecorded.
    void stopWriting() { writing_ = false; }
    const std::map<std::string, plat::CanvasAnswer>& answers() const { return answers_; }
    bool missed() const { return missed_; }

  private:
    const plat::CanvasAnswer* answer(const std::string& q) {
        auto it = kept_->find(q);
        if (it != kept_->end()) return &it->second;
        missed_ = true;
        return nullptr;
    }
    void write(const std::string& q, const plat::CanvasAnswer& a) {
        if (writing_) answers_[q] = a;
    }

    plat::CanvasFactory& real_;
    std::optional<std::map<std::string, plat::CanvasAnswer>> kept_; // none: the real canvas answers
    std::map<std::string, plat::CanvasAnswer> answers_;
    bool writing_ = true;
    bool missed_ = false;
};

std::string atlasKey(const std::string& assetDir) {
    // Worked out once a folder: the assets do not change while the game runs.
    static std::mutex lock;
    static std::map<std::string, std::string> known;
    const std::lock_guard<std::mutex> hold(lock);
    if (auto it = known.find(assetDir); it != known.end()) return it->second;
    // Two FNV-1a lanes over every file's name, size and bytes, in the order of their names.
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(assetDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    uint64_t a = 0xCBF29CE484222325ull, b = 0x84222325CBF29CE4ull;
    auto mix = [&](const std::string& bytes) {
        for (const unsigned char c : bytes) {
            a = (a ^ c) * 0x100000001B3ull;
            b = (b ^ c) * 0x100000001B3ull, b ^= b >> 29;
        }
        for (const unsigned char c : std::to_string(bytes.size()) + "\n") a = (a ^ c) * 0x100000001B3ull;
    };
    for (const std::string& n : names) {
        std::string bytes;
        mix(n);
        mix(plat::readPlainFile(assetDir + "/" + n, size_t(64) << 20, &bytes) ? bytes : std::string("?"));
    }
    char hex[40];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return known[assetDir] = std::string(QS_ATLAS_DIGEST) + " " + hex;
}

void Render::beginLayout() {
    cvf = nullptr; // the platform's own, whatever an earlier layout left
    plat::CanvasFactory& real = canvases();
    sheet_keep = real.drawsOnWorkerThreads() ? nullptr : platform->sheetCache();
    kept_sheets.reset();
    layout_canvases.reset();
    if (!sheet_keep) return;
    if (!sheets_refused && sheet_keep->holdsSheets())
        if (std::optional<plat::KeptSheets> k = sheet_keep->find(atlasKey(platform->assetDir())))
            kept_sheets = std::make_shared<plat::KeptSheets>(std::move(*k));
    // Held by the Render: the pictures drawn after the first frame draw through it.
    layout_canvases = std::make_shared<AtlasCanvases>(real, kept_sheets.get());
    cvf = layout_canvases.get();
}

void Render::endLayout() {
    cvf = nullptr;
    canvases();
    if (layout_canvases) layout_canvases->stopWriting();
}

bool Render::takeKeptSheets(plat::KeptSheets& kept) {
    if (!layout_canvases || layout_canvases->missed()) return false;
    for (const auto& pt : textures)
        if (pt->sheet < 0 || pt->sheet >= max_sheets) return false;
    for (int32_t s = 0; s < int32_t(texture_sheets.size()); ++s) placeSheet(s);
    if (kept.places.size() != textures.size() || kept.sheets.size() != texture_sheets.size()) return false;
    for (size_t i = 0; i < textures.size(); ++i) {
        const PreparedTexture& pt = *textures[i];
        if (!(kept.places[i] == plat::KeptPlace{pt.sheet, pt.r.x, pt.r.y, pt.r.width, pt.r.height}))
            return false;
    }
    for (const plat::PackedBitmap& s : kept.sheets)
        if (s.width() != sheet_size || s.height() != sheet_size) return false;
    // Every picture is on the kept sheets: their textures take the packed pixels as they are, and
    // nothing is drawn, now or after the first frame. (A sheet the first frame draws from is one
    // that holds a picture the layout did not leave for later.)
    sprite_textures.assign(texture_sheets.size(), nullptr);
    sheet_has_pictures.assign(texture_sheets.size(), false);
    for (int32_t s = 0; s < int32_t(texture_sheets.size()); ++s)
        sprite_textures[size_t(s)] = plat::makePackedTexture(
            std::make_shared<const plat::PackedBitmap>(std::move(kept.sheets[size_t(s)])), true);
    for (const PreparedTexturePtr& ptr : textures) {
        PreparedTexture& pt = *ptr;
        if (!pt.later) sheet_has_pictures[size_t(pt.sheet)] = true;
        pt.later = nullptr;
        pt.bm.reset();
        double x = pt.r.x, y = pt.r.y, w = pt.r.width, h = pt.r.height;
        if (pt.inset) {
            const double in = *pt.inset;
            x += in, y += in, w -= 2 * in, h -= 2 * in;
        }
        pt.texture = plat::SubTexture{sprite_textures[size_t(pt.sheet)], x, y, w < 0 ? 0 : w, h < 0 ? 0 : h};
        pt.placed = true;
    }
    texture_sheets.assign(texture_sheets.size(), nullptr);
    return true;
}

void Render::stepKeepSheets() {
    if (!sheet_keep) {
        sheets_to_keep.clear();
        return;
    }
    if (sheets_packed.size() < sheets_to_keep.size()) { // a sheet a call: each is a pass over its pixels
        sheets_packed.emplace_back(*sheets_to_keep[sheets_packed.size()]);
        return;
    }
    if (sheets_encoded.empty()) { // then encoded, and sealed in the next call
        plat::KeptSheets k;
        k.key = sheet_keep->keyOf(atlasKey(platform->assetDir()));
        if (layout_canvases) k.answers = layout_canvases->answers();
        k.places.reserve(textures.size());
        for (const PreparedTexturePtr& pt : textures)
            k.places.push_back({pt->sheet, pt->r.x, pt->r.y, pt->r.width, pt->r.height});
        k.sheets = std::move(sheets_packed);
        sheets_packed.clear();
        sheets_encoded = plat::encodeKeptSheets(k, false);
        if (!sheets_encoded.empty()) return;
    } else {
        plat::sealKeptSheets(sheets_encoded);
        sheet_keep->keep(std::move(sheets_encoded));
    }
    sheets_encoded.clear();
    sheets_to_keep.clear();
    // Nothing but their textures holds the sheets now: the renderer may keep them packed.
    for (const plat::TexturePtr& t : sprite_textures) platform->scene().texturesToKeep.push_back(t);
}

// Pictures wait in `textures` until finishTextures packs them sheet by sheet, and the queue index
// doubles as the packer's id, which leads each placed rectangle back to its entry. Entries with a
// `later` callback get their region then but no pixels; they move to pending_pictures, and their
// sheets to pending_sheets. stepPictures draws those over several calls and copies them on at the
// end, while finishPictures runs it to completion. The order is startTextures, the prepare calls,
// finishTextures, then the steps.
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
    // Queued on sheet 0 and then moved, which works because finishTextures is the first to read
    // the sheet for packing. The target sheet needs its own existence check, as packing visits
    // existing sheets only.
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
        placeSheet(s);
        // The sheet's pixels are made now (a sheet handed to its texture by an earlier finish
        // starts again transparent).
        if (!texture_sheets[size_t(s)])
            texture_sheets[size_t(s)] = std::make_shared<plat::Bitmap>(sheet_size, sheet_size, 0u);
        for (const PreparedTexturePtr& pt : textures) {
            if (pt->sheet != s) continue;
            w.placed.push_back(pt);
            if (pt->later) {
                w.waits = true; // for a picture drawn after the first frame
            } else if (pt->bm) {
                w.copies.push_back({pt->bm.get(), pt->r.x, pt->r.y});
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
        for (const PreparedTexturePtr& pt : w.placed)
            if (!pt->later) pt->bm.reset();
        sheet_has_pictures[size_t(s)] = !w.copies.empty();
        pictures_drawn += int32_t(w.copies.size());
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
    // Sheets drawn here are kept once every picture is on them (stepKeepSheets); their pixels are
    // held till then, and the renderer's packing of them with them.
    sheets_to_keep.clear();
    sheets_packed.clear();
    sheets_encoded.clear();
    if (sheet_keep && sheet_keep->canKeep())
        for (const plat::TexturePtr& t : sprite_textures) sheets_to_keep.push_back(t->bitmap);
    w = SheetWork{};
    return true;
}

void Render::placeSheet(int32_t s) {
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
        throw AtlasError("texture atlas: sheet " + std::to_string(s) +
                         " overflows: " + std::to_string(wanted - packer.numPlaced()) + " of " +
                         std::to_string(wanted) + " pictures do not fit on " + std::to_string(sheet_size) +
                         " x " + std::to_string(sheet_size) + " (unplaced:" + detail + ")");
    }
    for (int32_t k = 0; k < packer.numPlaced(); ++k) {
        const RectPacker::Placed& p = packer.placed(k);
        textures[size_t(p.id)]->r = {p.x, p.y, p.width, p.height};
    }
}

bool Render::stepPictures(double budgetMs) {
    if (picturesReady()) {
        if (keepingSheets()) stepKeepSheets();
        return true;
    }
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
            if (!pt->later) ++pictures_drawn; // (a drawing may leave a rest of it to a later step)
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
        for (; pictures_copied < k; ++pictures_copied) pictures_to_copy[pictures_copied]->bm.reset();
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
        const std::shared_ptr<const plat::Bitmap> pixels = t.bitmap || t.packed ? plat::heldPixels(t)
                                                           : pixelsOf           ? pixelsOf(t)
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
