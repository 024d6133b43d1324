// The texture phase: every picture of the game drawn at start-up and queued on the atlas,
// and the images made from them once the atlas is finished.
#include "render/render.h"

#include "platform/file_store.h"
#include "platform/kept_sheets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

using plat::Matrix;
using plat::Paint;

// Size and label of the stand-in drawn for a library clip whose file is missing.
struct ClipStandIn {
    const char* name;
    int w, h;
    const char* label;
};
constexpr ClipStandIn kStandIns[] = {
    {"TitleLogo", 700, 220, "QuorlSnake"},
    {"SelectSnakeBtn", 240, 100, "Skins"},
    {"MultiplayerBtn", 1100, 300, "Play Online"},
    {"SinglePlayerBtn", 1260, 340, "Play Offline"},
    {"settingsBtn", 300, 300, "Settings"},
    {"BackGroundImg", 599, 519, ""},
    {"PowerBtn", 220, 220, "Boost"},
};

// Per-pixel formula over a whole canvas: f(x, y) gives a straight ARGB pixel.
template <class F> void paintPixels(plat::Canvas& c, F f) {
    plat::Bitmap b(c.width(), c.height());
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const uint32_t argb = f(x, y);
            const uint32_t a = argb >> 24;
            auto pm = [&](int sh) { return ((((argb >> sh) & 0xFF) * a + 127) / 255) << sh; };
            b.at(x, y) = (a << 24) | pm(16) | pm(8) | pm(0);
        }
    c.writeBitmap(b);
}

using ClipDraw = std::function<std::shared_ptr<plat::Canvas>(const plat::Clip&)>;

// The recipes of the library clips' pictures, each drawing one clip onto a canvas of its own.
ClipDraw scaledClip(plat::CanvasFactory& cf, double scale) {
    return [&cf, scale](const plat::Clip& clip) { return drawClipAtScale(cf, clip, scale); };
}

// A control-choice illustration, with room for its label below.
ClipDraw choiceClip(plat::CanvasFactory& cf, double scale) {
    return [&cf, scale](const plat::Clip& clip) {
        const plat::Rect b = clip.bounds();
        const int w = int(std::ceil(scale * b.width)), h = int(std::ceil(scale * b.height)) + 56;
        std::shared_ptr<plat::Canvas> c = cf.makeCanvas(w, h);
        c->drawClip(clip, Matrix::translate(-b.x, -b.y).then(Matrix::scale(scale, scale)), true);
        return c;
    };
}

// The settings icon: scaled 0.6 about its bottom centre, which lands on the canvas's bottom centre.
ClipDraw settingsClip(plat::CanvasFactory& cf) {
    return [&cf](const plat::Clip& clip) {
        const plat::Rect b = clip.bounds();
        std::shared_ptr<plat::Canvas> c = cf.makeCanvas(220, 220);
        c->drawClip(clip,
                    Matrix::translate(-(b.x + b.width / 2), -(b.y + b.height))
                        .then(Matrix::scale(0.6, 0.6))
                        .then(Matrix::translate(110, 220)),
                    true);
        return c;
    };
}

// The arena floor: the tile four times so the 8-pixel overhang repeats its start.
ClipDraw floorClip(plat::CanvasFactory& cf, int tw, int th) {
    return [&cf, tw, th](const plat::Clip& clip) {
        std::shared_ptr<plat::Canvas> c = cf.makeCanvas(tw + 8, th + 8, 0xFF080808);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const plat::Rect tile{double(i * tw), double(j * th), double(tw), double(th)};
                c->drawClip(clip, Matrix::translate(tile.x, tile.y), true, &tile);
            }
        return c;
    };
}

// The boost button, unscaled, its bounding box at the canvas origin.
ClipDraw boostClip(plat::CanvasFactory& cf) {
    return [&cf](const plat::Clip& clip) {
        const plat::Rect b = clip.bounds();
        std::shared_ptr<plat::Canvas> c = cf.makeCanvas(int(std::ceil(b.width)), int(std::ceil(b.height)));
        c->drawClip(clip, Matrix::translate(-b.x, -b.y), true);
        return c;
    };
}

// The menu's clips with their scales, drawn before the first frame in this order.
constexpr std::pair<const char*, double> kMenuClips[] = {
    {"TitleLogo", 0.9}, {"SelectSnakeBtn", 1}, {"MultiplayerBtn", 0.4}, {"SinglePlayerBtn", 0.35}};

} // namespace

// The library clips are independent of each other and of everything else drawn here, and reading
// and drawing them is most of the texture phase: each is loaded and drawn onto its own canvas on a
// worker thread while the rest is drawn, and its canvas is queued in its usual place. A clip that
// cannot be loaded gives no canvas, and its recipe then runs as before on this thread.
class ClipJobs {
  public:
    using Draw = ClipDraw;
    ClipJobs(plat::CanvasFactory& cf, std::string dir, plat::PictureCache* cache)
        : cf_(cf), dir_(std::move(dir)), cache_(cache) {}
    ~ClipJobs() { // a job still deferred was not needed (its picture was kept): it is dropped
        for (auto& [k, f] : jobs_)
            if (f.valid() && f.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) f.wait();
    }
    void start(const std::string& key, const std::string& clipName, Draw draw) {
        plat::CanvasFactory& cf = cf_;
        plat::PictureCache* cache = cache_;
        const std::string path = dir_ + "/" + clipName + ".svg";
        auto job = [&cf, cache, key, path, draw = std::move(draw)]() -> std::shared_ptr<plat::Canvas> {
            // Kept from an earlier run when nothing that draws it has changed: this recipe's code
            // (the digest of the drawing sources), its name and the art's bytes.
            std::string cacheKey;
            if (cache) {
                std::string bytes;
                if (plat::readPlainFile(path, plat::kMaxClipFileBytes, &bytes)) {
                    cacheKey = std::string(QS_ART_DIGEST) + "\n" + key + "\n" + bytes;
                    if (std::shared_ptr<plat::Bitmap> kept = cache->find(cacheKey)) {
                        std::shared_ptr<plat::Canvas> c = cf.makeCanvas(kept->width, kept->height);
                        c->writeBitmap(*kept);
                        return c;
                    }
                }
            }
            const std::shared_ptr<plat::Clip> clip = cf.loadClip(path);
            if (!clip) return nullptr;
            std::shared_ptr<plat::Canvas> c = draw(*clip);
            if (cache && c && !cacheKey.empty()) cache->keep(cacheKey, c->toBitmap());
            return c;
        };
        if (!cf.drawsOnWorkerThreads()) { // drawn when taken, on this thread
            jobs_[key] = std::async(std::launch::deferred, std::move(job));
            return;
        }
        try {
            jobs_[key] = std::async(std::launch::async, job);
        } catch (const std::system_error&) { // no thread to be had: drawn when taken
            jobs_[key] = std::async(std::launch::deferred, std::move(job));
        }
    }
    // The canvas of a job (waits for it), or nullptr when its clip could not be loaded.
    std::shared_ptr<plat::Canvas> take(const std::string& key) {
        auto it = jobs_.find(key);
        if (it == jobs_.end()) return nullptr;
        std::shared_ptr<plat::Canvas> c = it->second.get();
        jobs_.erase(it);
        return c;
    }

  private:
    plat::CanvasFactory& cf_;
    std::string dir_;
    plat::PictureCache* cache_; // nullptr: every clip is drawn
    std::map<std::string, std::future<std::shared_ptr<plat::Canvas>>> jobs_;
};

std::string fontFile(plat::Platform& p, const char* file) {
    std::string path = p.assetDir() + "/" + file;
    if (plat::isPlainFile(path)) return path;
    std::string packed = path.substr(0, path.rfind('.')) + ".woff2";
    if (plat::isPlainFile(packed)) return packed;
    throw std::runtime_error("font file missing: " + path);
}

std::shared_ptr<plat::Canvas> drawClipAtScale(plat::CanvasFactory& cf, const plat::Clip& clip, double scale) {
    const plat::Rect b = clip.bounds();
    const int w = int(std::ceil(std::ceil(b.width + 2) * scale));
    const int h = int(std::ceil(std::ceil(b.height + 2) * scale));
    std::shared_ptr<plat::Canvas> c = cf.makeCanvas(w, h);
    // One scaled pixel in from the top-left corner: translate, then scale (translation included).
    const plat::Matrix m = plat::Matrix::translate(1 - std::floor(b.x), 1 - std::floor(b.y))
                               .then(plat::Matrix::scale(scale, scale));
    c->drawClip(clip, m, true);
    return c;
}

plat::CanvasFactory& Render::canvases() {
    if (!cvf) cvf = platform ? platform->canvasFactory() : nullptr;
    if (!cvf) throw std::runtime_error("the platform has no bitmap canvas: cannot draw the game's pictures");
    return *cvf;
}

std::shared_ptr<plat::Clip> Render::libraryClip(const std::string& name) {
    plat::CanvasFactory& cf = canvases();
    if (auto clip = cf.loadClip(platform->assetDir() + "/" + name + ".svg")) return clip;
    // The art is missing or unreadable: a plain stand-in of the size the layout expects.
    missing_clips.push_back(name);
    ClipStandIn s{"", 200, 100, ""};
    for (const auto& k : kStandIns)
        if (name == k.name) s = k;
    for (const SchemeInfo& k : kSchemes) // a scheme's option: its short label
        if (k.option.clip && name == k.option.clip) s = {k.option.clip, 560, 460, k.option.spare};
    auto c = cf.makeCanvas(s.w, s.h);
    if (name == "BackGroundImg") {
        // A quiet tileable lattice of dots.
        c->fillRect({0, 0, double(s.w), double(s.h)}, Paint::solid(0xFF1A1F26));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                c->fillCircle(x * s.w / 3.0 + s.w / 6.0, y * s.h / 3.0 + s.h / 6.0, 18,
                              Paint::solid(0xFF2C3440));
    } else {
        const double r = std::min(s.w, s.h) * 0.25;
        c->fillRoundRect({2, 2, s.w - 4.0, s.h - 4.0}, r,
                         Paint::linear(0, 0, 0, s.h, {{0, 0xFF76DCA1}, {1, 0xFF387155}}));
        plat::TextFormat f;
        f.fontFile = fontFile(*platform, "DejaVuSans-Bold.ttf");
        f.size = std::min(s.h * 0.28, (s.w - 20.0) / (0.75 * std::max<size_t>(1, std::strlen(s.label))));
        f.argb = 0xFFFFFFFF;
        f.align = plat::TextFormat::Align::Center;
        f.wrap = true;
        f.boxWidth = s.w - 20.0;
        const plat::TextExtent e = cf.measureText(s.label, f);
        c->drawText(s.label, f, 10, (s.h - e.height) / 2);
    }
    return cf.clipFromCanvas(*c);
}

void Render::texturePhase() {
    while (!texturePhaseStep()) {
    }
}

bool Render::texturePhaseStep() {
    switch (texture_phase) {
    case TexturePhase::Start:
        texture_sheets.clear();
        pending_sheets.clear();
        pending_pictures.clear();
        picture_steps_done = 0;
        picture_next = 0;
        pictures_to_copy.clear();
        pictures_copied = 0;
        sheets_sent_ahead.clear();
        menu_clips.clear();
        sheet_work = SheetWork{};
        pictures_drawn = 0;
        missing_clips.clear();
        beginLayout(); // through the canvas that writes down its answers, or gives the kept ones
        checkSheetExistence(0);
        startTextures();
        startArtJobs();
        texture_phase = TexturePhase::MenuClips;
        return false;
    case TexturePhase::MenuClips:
        // One of the menu's clips a call, in the order prepareArt queues them.
        if (menu_clips.size() < std::size(kMenuClips) + 1) {
            const size_t i = menu_clips.size();
            const char* name = i < std::size(kMenuClips) ? kMenuClips[i].first : "settingsBtn";
            menu_clips.push_back(menuClip(*art_jobs, name));
            return false;
        }
        texture_phase = TexturePhase::Art;
        return false;
    case TexturePhase::Art:
        prepareArt();
        texture_phase = TexturePhase::Colours;
        return false;
    case TexturePhase::Colours:
        prepareColourPictures();
        texture_phase = TexturePhase::Glyphs;
        return false;
    case TexturePhase::Glyphs:
        prepareGlyphs();
        endLayout();
        if (kept_sheets) {
            // Every picture is on the kept sheets when they are this build's; when they are not,
            // the pictures are laid out again and drawn.
            const bool taken = takeKeptSheets(*kept_sheets);
            kept_sheets.reset();
            if (taken) {
                texture_phase = TexturePhase::Start;
                break;
            }
            sheet_keep->refuse();
            sheets_refused = true;
            texture_phase = TexturePhase::Start;
            return false;
        }
        // Where the clips are drawn on worker threads the start-up's drawing is already spread
        // over the cores: every picture is drawn before the first frame, so each sheet goes up
        // once, whole, and no sheet's pixels are held for later pictures while the GPU makes its
        // copy (that held a fifth more memory at the peak). In queue order: a picture may draw
        // an earlier one.
        if (canvases().drawsOnWorkerThreads())
            for (const PreparedTexturePtr& pt : textures)
                while (pt->later) { // (a drawing may leave a rest of it)
                    auto later = std::move(pt->later);
                    pt->later = nullptr;
                    later(*pt);
                }
        texture_phase = TexturePhase::Sheets;
        return false;
    case TexturePhase::Sheets:
        if (!finishTexturesStep()) return false;
        texture_phase = TexturePhase::Start; // done: a next call begins again
        break;
    }
    menu_clips.clear();
    // The renderer may keep the sheets packed until each is first drawn (sheet 1 waits for the
    // settings panel); a sheet that waits for pictures drawn after the first frame is kept once
    // they are on it (stepPictures).
    plat::Scene& scene = platform->scene();
    std::vector<plat::TexturePtr>& keep = scene.texturesToKeep;
    for (size_t s = 0; s < sprite_textures.size(); ++s) {
        bool waits = false;
        for (const PendingSheet& ps : pending_sheets) waits |= ps.sheet == int32_t(s);
        if (!waits) keep.push_back(sprite_textures[s]);
    }
    // Where the start is spread over tasks, the sheets the first frame draws from (those with
    // pictures on them already) go up a part at a time before it; elsewhere the first frame
    // uploads them whole.
    if (scene.sendsAhead && scene.slicesStart)
        for (size_t s = 0; s < sprite_textures.size(); ++s)
            if (sheet_has_pictures[s])
                scene.texturesAhead.push_back({sprite_textures[s], sprite_textures[s]->version});
    return true;
}

void Render::startArtJobs() {
    plat::CanvasFactory& cf = canvases();
    // Every clip drawing, started on worker threads now (the slowest first) and queued in its
    // place by prepareArt; where the clips are drawn on this thread, each is drawn when taken
    // (the menu's before the first frame, a call each: menuClip; the rest after it).
    art_jobs = std::make_shared<ClipJobs>(cf, platform->assetDir(),
                                          cf.drawsOnWorkerThreads() ? platform->pictureCache() : nullptr);
    ClipJobs& jobs = *art_jobs;
    for (const SchemeInfo& k : kSchemes)
        if (k.option.clip) jobs.start(k.option.clip, k.option.clip, choiceClip(cf, k.option.clip_scale));
    for (const auto& [name, scale] : kMenuClips) jobs.start(name, name, scaledClip(cf, scale));
    jobs.start("settingsBtn", "settingsBtn", settingsClip(cf));
    bgw = 599, bgh = 519, bgw2 = 599 / 2, bgh2 = 519 / 2;
    jobs.start("BackGroundImg", "BackGroundImg", floorClip(cf, bgw, bgh));
    jobs.start("PowerBtn", "PowerBtn", boostClip(cf));
}

Render::MenuClip Render::menuClip(ClipJobs& jobs, const char* name) {
    MenuClip m;
    m.name = name;
    m.canvas = jobs.take(name);
    return m;
}

void Render::prepareArt() {
    plat::CanvasFactory& cf = canvases();
    auto canvas = [&](int w, int h, uint32_t fill = 0) {
        return std::shared_ptr<plat::Canvas>(cf.makeCanvas(w, h, fill));
    };
    if (!art_jobs) startArtJobs();
    std::shared_ptr<ClipJobs> jobsKept = art_jobs;
    art_jobs.reset(); // the pictures drawn later hold the jobs they take
    ClipJobs& jobs = *jobsKept;
    const ClipDraw drawSettings = settingsClip(cf), drawFloor = floorClip(cf, bgw, bgh),
                   drawBoost = boostClip(cf);
    auto drawChoice = [&cf](double scale) { return choiceClip(cf, scale); };
    // A job's canvas, or the same drawing here with the stand-in when the clip could not be loaded.
    auto clipCanvas = [&](const char* name, const ClipJobs::Draw& draw) {
        if (auto c = jobs.take(name)) return c;
        return draw(*libraryClip(name));
    };
    // Where the clips are drawn on this thread, those the menu does not show are drawn after the
    // first frame: the clip's bounds, which come without drawing it, give the size of its canvas
    // (`size` as its drawing makes it). Null where the clip does not load (it is drawn now, with
    // its stand-in) or the clips are drawn on worker threads anyway.
    const bool drawnHere = !cf.drawsOnWorkerThreads();
    auto clipLater = [&](const char* name, const std::function<std::pair<int, int>(const plat::Rect&)>& size,
                         int32_t sheet) -> PreparedTexturePtr {
        if (!drawnHere) return nullptr;
        const std::shared_ptr<plat::Clip> clip = cf.loadClip(platform->assetDir() + "/" + name + ".svg");
        if (!clip) return nullptr;
        const auto [w, h] = size(clip->bounds());
        PreparedTexturePtr t = prepareTexture(canvas(w, h), sheet);
        t->later = [jobsKept, name = std::string(name)](PreparedTexture& pt) {
            pt.bm = jobsKept->take(name);
        };
        return t;
    };

    // A clip's picture, drawn now (with its stand-in when the clip does not load). The menu's
    // come drawn already (menuClip).
    auto clipPicture = [&](const char* name, const ClipJobs::Draw& draw) {
        MenuClip m;
        bool ahead = false;
        for (MenuClip& a : menu_clips)
            if (a.name == name) m = std::move(a), ahead = true;
        if (!ahead) m = menuClip(jobs, name);
        if (!m.canvas) m.canvas = draw(*libraryClip(name));
        return prepareTexture(m.canvas);
    };

    // Library clips rendered at a scale.
    logo_t = clipPicture("TitleLogo", scaledClip(cf, 0.9));
    changeskin_t = clipPicture("SelectSnakeBtn", scaledClip(cf, 1));
    playonline_t = clipPicture("MultiplayerBtn", scaledClip(cf, 0.4));
    playoffline_t = clipPicture("SinglePlayerBtn", scaledClip(cf, 0.35));

    settings_t = clipPicture("settingsBtn", drawSettings);

    sbg_t = prepareTexture(canvas(32, 32, 0xFF201838));
    sbg_t->inset = 4;

    { // Control-choice pictures, on sheet 1: the illustration with its label below (the label
        // drawn after the first frame, which does not show the settings panel).
        plat::TextFormat label;
        label.fontFile = fontFile(*platform, "DejaVuSans-Bold.ttf");
        label.argb = 0xFFFFFFFF;
        label.align = plat::TextFormat::Align::Center;
        label.wrap = true;
        label.boxHeight = 400;
        auto choice = [&](const char* clipName, double scale, const char* text, double size) {
            plat::TextFormat f = label;
            f.size = size;
            auto drawLabel = [&cf, f, text](plat::Canvas& c) mutable {
                f.boxWidth = c.width() - 24.0;
                const plat::TextExtent e = cf.measureText(text, f);
                c.drawText(text, f, 0, c.height() - (e.height + 10));
            };
            PreparedTexturePtr t = clipLater(
                clipName,
                [scale](const plat::Rect& b) {
                    return std::pair<int, int>{int(std::ceil(scale * b.width)),
                                               int(std::ceil(scale * b.height)) + 56};
                },
                1);
            if (!t) t = prepareTexture(clipCanvas(clipName, drawChoice(scale)), 1);
            // The illustration in one step, its label in the next: each is a long piece of work
            // on a phone.
            auto drawClip = t->later ? std::move(t->later) : nullptr;
            t->later = [drawClip, drawLabel](PreparedTexture& pt) mutable {
                if (!drawClip) return drawLabel(*pt.bm);
                drawClip(pt);
                pt.laterStep += 1;
                pt.later = [drawLabel](PreparedTexture& p) mutable { drawLabel(*p.bm); };
            };
            return t;
        };
        for (size_t i = 0; i < kSchemeCount; ++i) {
            const SchemeOption& o = kSchemes[i].option;
            if (o.clip) scheme_t[i] = choice(o.clip, o.clip_scale, o.label, o.label_size);
        }
    }

    prepareShapes(); // the arrow, the chooser's triangle, the backdrop, the edge, the shadow, an eye

    { // Arena floor: the tile four times so the 8-pixel overhang repeats its start, then dimmed.
        // Not seen in the menu: drawn after the first frame, in the last step.
        bgp_t = prepareTexture(canvas(bgw + 8, bgh + 8));
        bgp_t->inset = 1;
        bgp_t->laterStep = 3;
        // The tiles are drawn in one step and dimmed in the next: each is a long piece of work
        // on a phone.
        bgp_t->later = [this, jobsKept, drawFloor](PreparedTexture& pt) {
            std::shared_ptr<plat::Canvas> c = jobsKept->take("BackGroundImg");
            if (!c) c = drawFloor(*libraryClip("BackGroundImg"));
            pt.bm = std::move(c);
            pt.laterStep += 1;
            pt.later = [](PreparedTexture& p) {
                plat::ColorTransform dim;
                dim.redMultiplier = dim.greenMultiplier = dim.blueMultiplier = 0.6;
                dim.redOffset = dim.greenOffset = dim.blueOffset = 4;
                p.bm->applyColorTransform({0, 0, double(p.bm->width()), double(p.bm->height())}, dim);
            };
        };
    }

    { // Boost button, unscaled, its bounding box at the canvas origin.
        boost_t = clipLater(
            "PowerBtn",
            [](const plat::Rect& b) {
                return std::pair<int, int>{int(std::ceil(b.width)), int(std::ceil(b.height))};
            },
            0);
        if (!boost_t) boost_t = prepareTexture(clipCanvas("PowerBtn", drawBoost));
    }

    prepareJoystickPictures();
}

void Render::makeArtImages() {
    auto image = [](const PreparedTexturePtr& t) { return std::make_shared<plat::Image>(t->texture); };
    auto centre = [](plat::Image& ii) {
        ii.pivotX = ii.tex.width / 2;
        ii.pivotY = ii.tex.height / 2;
    };

    // Settings panel: backdrop, then the schemes' options in the order of their table.
    sbg_ii = image(sbg_t);
    settings_layer->addChild(sbg_ii);
    for (size_t i = 0; i < kSchemeCount; ++i) {
        if (!scheme_t[i]) continue;
        const SchemeOption& o = kSchemes[i].option;
        plat::ImagePtr& ii = scheme_ii[i];
        ii = image(scheme_t[i]);
        ii->pivotX = ii->tex.width / 2;
        ii->pivotY = ii->tex.height;
        ii->setScale(o.scale);
        ii->x = o.x, ii->y = o.y;
        settings_layer->addChild(ii);
    }
    lightSchemePicture();

    // Steering arrows.
    arrow_ii = image(arrow_t);
    arrow_ii->pivotX = 1;
    arrow_ii->pivotY = arrow_ii->tex.height / 2;
    arrow_add_ii = image(arrow_t);
    arrow_add_ii->pivotX = 1;
    arrow_add_ii->pivotY = arrow_add_ii->tex.height / 2;
    arrow_add_ii->blend = plat::BlendMode::Add;

    // World drawing.
    border_ii = image(border_t);
    border_ii->pivotX = 0;
    border_ii->pivotY = border_ii->tex.height / 2;
    eye_ii = image(eye_t);
    centre(*eye_ii);
    ksmc_ii = image(ksmc_t);
    ksmc_ii->pivotX = 55;
    ksmc_ii->pivotY = 55;

    // Heads-up display: the text batches, then the controls.
    highscore_batch = std::make_shared<plat::QuadBatch>();
    length_batch = std::make_shared<plat::QuadBatch>();
    stats_layer->addChild(highscore_batch);
    stats_layer->addChild(length_batch);
    boost_ii = image(boost_t);
    centre(*boost_ii);
    boost_ii->setScale(0.4);
    boost_ii->alpha = 0.3;
    joystick_bg_ii = image(joystick_bg_t);
    centre(*joystick_bg_ii);
    joystick_bg_ii->setScale(0.7);
    joystick_bg_ii->alpha = 0.35;
    joystick_ii = image(joystick_t);
    centre(*joystick_ii);
    joystick_ii->setScale(0.375);
    joystick_ii->alpha = 0.35;
    stats_layer->addChild(boost_ii);
    stats_layer->addChild(joystick_bg_ii);
    stats_layer->addChild(joystick_ii);

    // Menu: backdrop first, then the title logo; the screens add the rest.
    lbg_ii = image(lbg_t);
    login_layer->addChild(lbg_ii);
    logo_ii = image(logo_t);
    logo_ii->pivotX = logo_ii->tex.width * 0.5;
    logo_ii->pivotY = logo_ii->tex.height;
    logo_ii->setScale(0.65);
    logo_ii->y = -70;
    login_layer->addChild(logo_ii);

    // Button pictures, for the screens to place in their layers.
    playonline_ii = image(playonline_t);
    playonline_ii->setScale(0.5);
    playoffline_ii = image(playoffline_t);
    playoffline_ii->setScale(0.5);
    changeskin_ii = image(changeskin_t);
    changeskin_ii->setScale(0.5);
    settings_ii = image(settings_t);
    settings_ii->setScale(0.5);
    nextskin_ii = image(next_t);
    prevskin_ii = image(next_t);
    prevskin_ii->scaleX = -1;
}

void Render::makeGameImages() {
    makeArtImages();
    makeGlyphImages();
    makeColourImages();
}

void Render::prepareShapes() {
    plat::CanvasFactory& cf = canvases();
    auto canvas = [&](int w, int h, uint32_t fill = 0) {
        return std::shared_ptr<plat::Canvas>(cf.makeCanvas(w, h, fill));
    };

    { // Steering arrow: white with a black rim (the outer half of a 9-pixel mitred stroke).
        static const double outline[7][2] = {{6, 21.12}, {6, 42.88}, {32, 39.68}, {32, 57.6},
                                             {58, 32},   {32, 6.4},  {32, 24.32}};
        std::vector<plat::Point> pts;
        for (const auto& p : outline) pts.push_back({p[0] + 10, p[1] + 10});
        auto c = canvas(84, 84);
        const Paint white = Paint::solid(0xFFFFFFFF);
        plat::Stroke rim;
        rim.width = 9;
        rim.argb = 0xFF000000;
        rim.join = plat::Stroke::Join::Miter;
        rim.miterLimit = 16;
        c->drawPolygon(pts, &white, &rim);
        c->drawPolygon(pts, &white, nullptr);
        arrow_t = prepareTexture(c);
    }

    { // Next / previous triangle.
        auto c = canvas(128, 128);
        const Paint white = Paint::solid(0xFFFFFFFF);
        c->drawPolygon({{6, 42}, {6, 85}, {64, 64}}, &white, nullptr);
        next_t = prepareTexture(c);
    }

    { // Menu backdrop: radial gradient.
        auto c = canvas(64, 64);
        c->fillRect({0, 0, 64, 64}, Paint::radial(32, 32, 42, {{0, 0xFF404958}, {1, 0xFF13191E}}));
        lbg_t = prepareTexture(c);
        lbg_t->inset = 1;
    }

    border_t = prepareTexture(canvas(64, 16, 0xFF440000));
    border_t->inset = 2;

    { // Ring shadow under body segments: a soft dark ring of radius 29 centred 5 pixels below the middle.
        auto c = canvas(110, 110);
        paintPixels(*c, [](int x, int y) {
            const double d = std::hypot(x - 55.0, y - 60.0);
            const double a = std::max(0.0, 1 - std::abs(d - 29) / 20);
            return uint32_t(int(255 * a)) << 24;
        });
        ksmc_t = prepareTexture(c);
    }

    {
        auto c = canvas(32, 32);
        c->fillCircle(16, 16, 16, Paint::solid(0xFFFFFFFF));
        eye_t = prepareTexture(c);
    }
}

void Render::prepareJoystickPictures() {
    plat::CanvasFactory& cf = canvases();
    auto canvas = [&](int w, int h, uint32_t fill = 0) {
        return std::shared_ptr<plat::Canvas>(cf.makeCanvas(w, h, fill));
    };
    {
        auto c = canvas(168, 168);
        c->fillCircle(84, 84, 64, Paint::solid(0xFF808080));
        joystick_bg_t = prepareTexture(c);
    }
    {
        auto c = canvas(128, 128);
        c->fillCircle(64, 64, 48, Paint::solid(0xFFFFFFFF));
        joystick_t = prepareTexture(c);
    }
}
