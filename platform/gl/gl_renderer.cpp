// The OpenGL ES 2 renderer. The same code and shaders run on WebGL 1.
//
// A frame is built in two steps: the tree walk turns every visible Image into four world-space
// vertices in one stream array (runs of the same texture and blend mode become one command) and
// every QuadBatch into a command that draws the batch's own buffer with its world matrix; then the
// stream array is sent once and the commands are drawn in order. Nothing is allocated per frame
// once the arrays have reached their size.
#include "platform/gl/gl_renderer.h"
#include "platform/gl/gl_internal.h"
#include "platform/packed_bitmap.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

constexpr GLuint kPosition = 0, kTexCoord = 1, kColor = 2;

const char* const kVertexShader = R"(#version 100
attribute vec2 aPosition;
attribute vec2 aTexCoord;
attribute vec4 aColor;
uniform vec4 uMatrix;    // 2x2 part (a, b, c, d) of the transform into clip space
uniform vec2 uTranslate; // its translation
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
    vTexCoord = aTexCoord;
    vColor = aColor;
    gl_Position = vec4(uMatrix.x * aPosition.x + uMatrix.z * aPosition.y + uTranslate.x,
                       uMatrix.y * aPosition.x + uMatrix.w * aPosition.y + uTranslate.y, 0.0, 1.0);
}
)";

// Colours are premultiplied, so the tint, the vertex alpha and the batch alpha all multiply in.
const char* const kFragmentShader = R"(#version 100
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D uTexture;
uniform float uAlpha;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
    gl_FragColor = texture2D(uTexture, vTexCoord) * (vColor * uAlpha);
}
)";

// A shader's source handed to the driver to compile; its status is asked only once the program
// is linked (GlRenderer::finishGl), so that the compiles and the link can run side by side.
GLuint compile(GLenum type, const char* src, std::string* error) {
    GLuint s = glCreateShader(type);
    if (!s) {
        *error = "glCreateShader failed";
        return 0;
    }
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// Why a shader did not compile ("" when it did).
std::string compileError(GLuint s) {
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return "";
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    return std::string("shader does not compile: ") + log;
}

// KHR_parallel_shader_compile: whether the program's link has finished, asked without waiting.
constexpr GLenum kCompletionStatus = 0x91B1;

GlRenderer::Affine compose(const GlRenderer::Affine& p, const DisplayObject& o) {
    return composeTransform(p, localTransform(o));
}

} // namespace

GlRenderer::GlRenderer() : generation_(gl_internal::nextGeneration()) {}

std::unique_ptr<GlRenderer> GlRenderer::create(std::string* error, bool leaveLinking) {
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    if (leaveLinking) {
        if (!r->startProgram()) {
            if (error) *error = r->error_;
            r->deleteGlObjects();
            return nullptr;
        }
        r->linking_ = true;
        return r;
    }
    if (!r->initGl()) {
        if (error) *error = r->error_;
        r->deleteGlObjects();
        return nullptr;
    }
    r->ready_ = true;
    return r;
}

GlRenderer::~GlRenderer() {
    if (ready_ || linking_) deleteGlObjects();
}

GlRenderer::Linking GlRenderer::finishLinking(bool wait) {
    if (!linking_) return ready_ ? Linking::Ready : Linking::Failed;
    if (!wait && parallelCompile) {
        GLint done = 0;
        glGetProgramiv(program_, kCompletionStatus, &done);
        if (!done) return Linking::Pending;
    }
    linking_ = false;
    if (!finishGl()) {
        deleteGlObjects();
        return Linking::Failed;
    }
    ready_ = true;
    return Linking::Ready;
}

bool GlRenderer::initGl() {
    return startProgram() && finishGl();
}

bool GlRenderer::startProgram() {
    error_.clear();
    while (glGetError() != GL_NO_ERROR) {
    }
    vertexShader_ = compile(GL_VERTEX_SHADER, kVertexShader, &error_);
    if (!vertexShader_) return false;
    fragmentShader_ = compile(GL_FRAGMENT_SHADER, kFragmentShader, &error_);
    if (!fragmentShader_) {
        glDeleteShader(vertexShader_);
        vertexShader_ = 0;
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    glBindAttribLocation(program_, kPosition, "aPosition");
    glBindAttribLocation(program_, kTexCoord, "aTexCoord");
    glBindAttribLocation(program_, kColor, "aColor");
    glLinkProgram(program_);
    return true;
}

bool GlRenderer::finishGl() {
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        error_ = compileError(vertexShader_);
        if (error_.empty()) error_ = compileError(fragmentShader_);
        if (error_.empty()) {
            char log[1024] = {};
            glGetProgramInfoLog(program_, sizeof log - 1, nullptr, log);
            error_ = std::string("shader program does not link: ") + log;
        }
    }
    glDeleteShader(vertexShader_);
    glDeleteShader(fragmentShader_);
    vertexShader_ = fragmentShader_ = 0;
    if (!ok) return false;
    locMatrix_ = glGetUniformLocation(program_, "uMatrix");
    locTranslate_ = glGetUniformLocation(program_, "uTranslate");
    locAlpha_ = glGetUniformLocation(program_, "uAlpha");
    locSampler_ = glGetUniformLocation(program_, "uTexture");
    glUseProgram(program_);
    glUniform1i(locSampler_, 0);

    // Quads are TL, TR, BL, BR: triangles (0, 1, 2) and (2, 1, 3).
    std::vector<uint16_t> idx(size_t(kMaxQuadsPerDraw) * 6);
    for (int q = 0; q < kMaxQuadsPerDraw; ++q) {
        const auto v = uint16_t(q * 4);
        uint16_t* o = &idx[size_t(q) * 6];
        o[0] = v;
        o[1] = uint16_t(v + 1);
        o[2] = uint16_t(v + 2);
        o[3] = uint16_t(v + 2);
        o[4] = uint16_t(v + 1);
        o[5] = uint16_t(v + 3);
    }
    glGenBuffers(1, &indexBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint16_t)), idx.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &streamBuffer_);
    streamCapacity_ = 0;

    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    maxTextureSize_ = v > 0 ? v : 2048;
    v = 0;
    glGetIntegerv(GL_SAMPLES, &v);
    samples_ = v;
    boundTexture_ = nullptr;
    boundBlend_ = -1;
    scissorOn_ = false;

    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        error_ = "GL error " + std::to_string(err) + " while setting up the renderer";
        return false;
    }
    return true;
}

void GlRenderer::walk(DisplayObject& obj, const std::shared_ptr<DisplayObject>* owner, const Affine& parent,
                      double parentAlpha) {
    if (!obj.visible) return;
    const double alpha = parentAlpha * obj.alpha;
    if (!(alpha > 0) || obj.scaleX == 0 || obj.scaleY == 0) return;
    switch (obj.kind) {
    case DisplayObject::Kind::Layer: {
        const Affine world = compose(parent, obj);
        auto& layer = static_cast<Layer&>(obj);
        for (auto& child : layer.children)
            if (child) walk(*child, &child, world, alpha);
        break;
    }
    case DisplayObject::Kind::Image:
        addImage(static_cast<Image&>(obj), parent, alpha);
        break;
    case DisplayObject::Kind::QuadBatch:
        addBatch(static_cast<QuadBatch&>(obj), owner, parent, alpha);
        break;
    }
}

void GlRenderer::addImage(Image& img, const Affine& parent, double alpha) {
    const SubTexture& st = img.tex;
    if (!st.texture || st.texture->width <= 0 || st.texture->height <= 0) return;
    const Texture& tex = *st.texture;
    const Affine m = compose(parent, img);
    const double w = st.width, h = st.height;
    // Top-left corner (the pivot goes to the image's position) and the two edge vectors.
    const double x0 = m.tx - m.a * img.pivotX - m.c * img.pivotY;
    const double y0 = m.ty - m.b * img.pivotX - m.d * img.pivotY;
    const double exx = m.a * w, exy = m.b * w, eyx = m.c * h, eyy = m.d * h;
    const double iw = 1.0 / tex.width, ih = 1.0 / tex.height;
    const float u0 = float(st.x * iw), v0 = float(st.y * ih);
    const float u1 = float((st.x + w) * iw), v1 = float((st.y + h) * ih);
    const uint32_t rgba = packRgba(img.color, alpha);
    Vertex quad[4] = {{float(x0), float(y0), u0, v0, rgba},
                      {float(x0 + exx), float(y0 + exy), u1, v0, rgba},
                      {float(x0 + eyx), float(y0 + eyy), u0, v1, rgba},
                      {float(x0 + exx + eyx), float(y0 + exy + eyy), u1, v1, rgba}};
    if (trimQuads) {
        // Wholly outside the viewport, colourless, or cut down to what its texels can show.
        float lx = quad[0].x, hx = lx, ly = quad[0].y, hy = ly;
        for (const Vertex& v : quad)
            lx = std::min(lx, v.x), hx = std::max(hx, v.x), ly = std::min(ly, v.y), hy = std::max(hy, v.y);
        if (!(hx > 0 && hy > 0 && lx < float(viewW_) && ly < float(viewH_))) return;
        Vertex cut[4];
        if (trimQuad(quad, Affine{}, 0, 0, trimTexture(tex), cut) == 0) return;
        std::copy(cut, cut + 4, quad);
    }

    // Drawn within part of it: the whole quad through a scissor box, so every pixel drawn is the
    // one the whole image gives. The box takes a pixel more on each side than the part's edges,
    // which fall between pixel centres as the rasteriser rounds them: the image that meets it
    // there, drawn after it, covers that pixel as it did when the whole image was drawn.
    Command part;
    if ((img.showWidth > 0 || img.showHeight > 0) && m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0) {
        const double sw = img.showWidth > 0 ? std::min(w, img.showWidth) : w;
        const double sh = img.showHeight > 0 ? std::min(h, img.showHeight) : h;
        const double bx0 = std::floor(x0) - 1, by0 = std::floor(y0) - 1;
        const double bx1 = std::ceil(x0 + m.a * sw) + 1, by1 = std::ceil(y0 + m.d * sh) + 1;
        auto inView = [](double v, int most) { return int(std::clamp(v, 0.0, double(most))); };
        part.scissor = true;
        part.sx0 = inView(bx0, viewW_), part.sy0 = inView(by0, viewH_);
        part.sx1 = inView(bx1, viewW_), part.sy1 = inView(by1, viewH_);
        if (part.sx1 <= part.sx0 || part.sy1 <= part.sy0) return;
    }

    bool merged = false;
    if (!commands_.empty() && !part.scissor) {
        Command& last = commands_.back();
        // Only a run of loose images takes another: a batch's draw or a group's (which has no
        // batch either) reads its own buffer, where this image is not.
        if (!last.batch && last.group < 0 && !last.scissor && last.texture->get() == &tex &&
            last.blend == img.blend) {
            ++last.quads;
            merged = true;
        }
    }
    if (!merged) {
        Command c = part;
        c.texture = &st.texture;
        c.blend = img.blend;
        c.firstQuad = int(imageVertices_.size() / 4);
        c.quads = 1;
        commands_.push_back(c);
    }
    if (measureCover) imageSources_.push_back(&img);
    for (const Vertex& v : quad) imageVertices_.push_back(v);
}

void GlRenderer::addBatch(QuadBatch& batch, const std::shared_ptr<DisplayObject>* owner, const Affine& parent,
                          double alpha) {
    if (!batch.texture || batch.vertices.size() < 4 || !owner) return;
    const int quads = int(batch.vertices.size() / 4);
    const bool shiftOnly = batch.scaleX == 1 && batch.scaleY == 1 && batch.rotation == 0;
    if (shiftOnly && !commands_.empty()) {
        Command& last = commands_.back();
        const Affine& p = last.parent;
        if (last.shiftOnly && last.texture->get() == batch.texture.get() && last.blend == batch.blend &&
            last.alpha == float(alpha) && p.a == parent.a && p.b == parent.b && p.c == parent.c &&
            p.d == parent.d && p.tx == parent.tx && p.ty == parent.ty &&
            last.quads + quads <= kMaxQuadsPerDraw) {
            if (last.group < 0) {
                if (groupsUsed_ == groups_.size()) groups_.emplace_back();
                GroupEntry& g = groups_[groupsUsed_];
                g.members.clear();
                g.members.push_back({last.batch, last.owner, last.x, last.y});
                last.group = int(groupsUsed_++);
                last.batch = nullptr;
                last.world = parent;
            }
            groups_[size_t(last.group)].members.push_back({&batch, owner, batch.x, batch.y});
            last.quads += quads;
            return;
        }
    }
    Command c;
    c.texture = &batch.texture;
    c.blend = batch.blend;
    c.batch = &batch;
    c.owner = owner;
    c.quads = quads;
    c.world = compose(parent, batch);
    c.alpha = float(alpha);
    c.shiftOnly = shiftOnly;
    c.parent = parent;
    c.x = batch.x;
    c.y = batch.y;
    commands_.push_back(c);
}

int GlRenderer::scaledSize(int stagePixels) const {
    const double k = drawScale > 0 && drawScale < 1 ? drawScale : 1;
    return std::max(1, int(std::lround(stagePixels * k)));
}

// Rewrites the group's buffer when a member changed, moved, or is another batch than before, or
// when its cut would differ (another scale, the texture's ink).
void GlRenderer::drawGroup(GroupEntry& g, const Affine& m, const TrimTexture& trim) {
    if (!g.vbo) glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    const bool cut = trimQuads;
    const Texture* tex = g.members.front().batch->texture.get();
    bool same = g.valid && g.stored.size() == g.members.size() && g.cut == cut && g.toInk == cutToInk &&
                (!cut || (g.a == m.a && g.b == m.b && g.c == m.c && g.d == m.d && g.inked == bool(trim.ink) &&
                          g.texture == tex && g.inkVersion == tex->version));
    for (size_t i = 0; same && i < g.members.size(); ++i) {
        const GroupMember& mb = g.members[i];
        const GroupEntry::Stored& st = g.stored[i];
        same = st.ref.lock() == *mb.owner && st.version == mb.batch->version && st.x == mb.x && st.y == mb.y;
    }
    if (same) return;
    g.verts.clear();
    g.stored.resize(g.members.size());
    Vertex moved[4];
    for (size_t i = 0; i < g.members.size(); ++i) {
        const GroupMember& mb = g.members[i];
        g.stored[i] = {*mb.owner, mb.batch->version, mb.x, mb.y};
        const Vertex* v = mb.batch->vertices.data();
        for (size_t q = 0; q + 4 <= mb.batch->vertices.size(); q += 4) {
            for (int k = 0; k < 4; ++k) {
                moved[k] = v[q + size_t(k)];
                moved[k].x = float(double(moved[k].x) + mb.x);
                moved[k].y = float(double(moved[k].y) + mb.y);
            }
            const size_t at = g.verts.size();
            g.verts.resize(at + 4);
            const int n = cut ? trimQuad(moved, m, 0, 0, trim, g.verts.data() + at) : 4;
            if (!cut) std::copy(moved, moved + 4, g.verts.data() + at);
            g.verts.resize(at + size_t(n));
        }
    }
    g.quads = int(g.verts.size() / 4);
    g.cut = cut;
    g.toInk = cutToInk;
    g.a = m.a, g.b = m.b, g.c = m.c, g.d = m.d;
    g.inked = bool(trim.ink);
    g.texture = tex;
    g.inkVersion = tex->version;
    const size_t bytes = g.verts.size() * sizeof(Vertex);
    if (bytes > g.capacity) {
        g.capacity = bytes + bytes / 2;
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(g.capacity), nullptr, GL_DYNAMIC_DRAW);
    }
    if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), g.verts.data());
    g.valid = true;
    stats_.vertexBytes += bytes;
    stats_.batchUploads += 1;
}

void GlRenderer::render(Layer& root, const Viewport& viewport, int targetWidth, int targetHeight) {
    stats_ = pending_;
    pending_ = RenderStats{};
    if (linking_) finishLinking(true);
    if (!ready_ || targetWidth <= 0 || targetHeight <= 0) return;

    commands_.clear();
    imageVertices_.clear();
    coverLog_.clear();
    imageSources_.clear();
    groupsUsed_ = 0;
    // At a draw scale below 1 the drawable has fewer pixels than the stage: the tree is scaled
    // into it, and everything below (the clip space, what the quads cover, which draws are
    // magnified) is in the drawable's pixels.
    const double k = drawScale > 0 && drawScale < 1 ? drawScale : 1;
    targetWidth = scaledSize(targetWidth);
    targetHeight = scaledSize(targetHeight);
    const int vw = viewport.width > 0 ? scaledSize(viewport.width) : targetWidth;
    const int vh = viewport.height > 0 ? scaledSize(viewport.height) : targetHeight;
    const int vx = int(std::lround(viewport.x * k)), vy = int(std::lround(viewport.y * k));
    viewW_ = vw, viewH_ = vh;
    Affine top;
    top.a = top.d = k;
    walk(root, nullptr, top, 1.0);

    glViewport(0, 0, targetWidth, targetHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(float((clearColor >> 16) & 0xFF) / 255.f, float((clearColor >> 8) & 0xFF) / 255.f,
                 float(clearColor & 0xFF) / 255.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL counts rows from the bottom; the viewport is given from the top.
    glViewport(vx, targetHeight - vy - vh, vw, vh);
    glUseProgram(program_);
    glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glEnableVertexAttribArray(kPosition);
    glEnableVertexAttribArray(kTexCoord);
    glEnableVertexAttribArray(kColor);
    boundTexture_ = nullptr;
    boundBlend_ = -1;

    if (!imageVertices_.empty()) {
        const size_t bytes = imageVertices_.size() * sizeof(Vertex);
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
        if (bytes > streamCapacity_) streamCapacity_ = std::max(bytes, streamCapacity_ * 2);
        // A fresh store each frame, so the GPU never waits for last frame's draws.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamCapacity_), nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), imageVertices_.data());
        stats_.vertexBytes += bytes;
    }

    // Stage pixels (y down) to clip space (y up).
    const double sx = 2.0 / vw, sy = -2.0 / vh;
    for (const Command& c : commands_) {
        if (!bindTexture(*c.texture)) continue;
        const int blend = int(c.blend);
        if (blend != boundBlend_) {
            glBlendFunc(GL_ONE, c.blend == BlendMode::Add ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
            boundBlend_ = blend;
        }
        const Affine& m = c.world;
        setMinFilter(c, m);
        if (c.scissor) {
            if (!scissorOn_) glEnable(GL_SCISSOR_TEST);
            scissorOn_ = true;
            glScissor(vx + c.sx0, targetHeight - vy - c.sy1, c.sx1 - c.sx0, c.sy1 - c.sy0);
        } else if (scissorOn_) {
            glDisable(GL_SCISSOR_TEST);
            scissorOn_ = false;
        }
        // The vertices the draw reads (a batch's and a group's as cut by trimQuad), and their quads.
        const Vertex* drawn = nullptr;
        int quads = c.quads;
        const TrimTexture trim = trimTexture(**c.texture);
        if (c.group >= 0) {
            GroupEntry& g = groups_[size_t(c.group)];
            drawGroup(g, m, trim);
            drawn = g.verts.data();
            quads = g.quads;
        } else if (c.batch) {
            BatchEntry& e = batches_[c.batch];
            if (e.ref.expired()) { // new, or a dead batch's entry at this address
                e.ref = *c.owner;
                e.valid = false;
            }
            if (!e.vbo) glGenBuffers(1, &e.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, e.vbo);
            // A cut depends on the scale the batch is drawn at, and on its texture's ink.
            const bool cut = trimQuads;
            const bool sameScale = e.a == m.a && e.b == m.b && e.c == m.c && e.d == m.d;
            if (!e.valid || e.version != c.batch->version || e.cut != cut || e.toInk != cutToInk ||
                (cut && (!sameScale || e.texture != c.texture->get() ||
                         e.inkVersion != (*c.texture)->version || e.inked != bool(trim.ink)))) {
                const Vertex* src = c.batch->vertices.data();
                e.quads = c.quads;
                if (cut) {
                    e.verts.resize(size_t(c.quads) * 4);
                    int n = 0;
                    for (int q = 0; q < c.quads; ++q)
                        n += trimQuad(src + size_t(q) * 4, m, 0, 0, trim, e.verts.data() + n);
                    e.quads = n / 4;
                    src = e.verts.data();
                }
                const size_t bytes = size_t(e.quads) * 4 * sizeof(Vertex);
                if (bytes > e.capacity) {
                    e.capacity = bytes + bytes / 2;
                    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(e.capacity), nullptr, GL_DYNAMIC_DRAW);
                }
                if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), src);
                e.version = c.batch->version;
                e.valid = true;
                e.cut = cut;
                e.toInk = cutToInk;
                e.a = m.a, e.b = m.b, e.c = m.c, e.d = m.d;
                e.texture = c.texture->get();
                e.inkVersion = (*c.texture)->version;
                e.inked = bool(trim.ink);
                stats_.vertexBytes += bytes;
                stats_.batchUploads += 1;
            }
            drawn = e.cut ? e.verts.data() : c.batch->vertices.data();
            quads = e.quads;
        } else {
            glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
            drawn = imageVertices_.data() + size_t(c.firstQuad) * 4;
        }
        if (quads == 0) continue;
        // What the draw covers, and the most texels it reads per pixel along a screen axis: a
        // second walk of every quad, so only when asked for (tests and benchmarks).
        if (measureCover) {
            const bool add = c.blend == BlendMode::Add;
            const double tw = (*c.texture)->width, th = (*c.texture)->height, before = stats_.pixelsCovered;
            double texelsPerPixel = 0;
            if (c.batch || c.group >= 0) {
                texelsPerPixel = countCover(drawn, size_t(quads) * 4, m, 0, 0, add, vw, vh, tw, th);
                const DisplayObject* source = c.batch ? static_cast<const DisplayObject*>(c.batch)
                                                      : groups_[size_t(c.group)].members.front().batch;
                coverLog_.push_back({source, stats_.pixelsCovered - before});
            } else {
                for (int q = 0; q < quads; ++q) {
                    const double b = stats_.pixelsCovered;
                    texelsPerPixel = std::max(texelsPerPixel, countCover(drawn + size_t(q) * 4, 4, m, 0, 0,
                                                                         add, vw, vh, tw, th, &c));
                    coverLog_.push_back({imageSources_[size_t(c.firstQuad + q)], stats_.pixelsCovered - b});
                }
            }
            // A draw whose every pixel reads less than a texel along each axis is magnified
            // throughout (the magnifying filter alone decides its colours); the others may read
            // mip-maps, which costs a software rasteriser much more a pixel.
            if (!(texelsPerPixel < kMagnifiedBelow)) stats_.pixelsMipmapped += stats_.pixelsCovered - before;
        }
        glUniform4f(locMatrix_, float(sx * m.a), float(sy * m.b), float(sx * m.c), float(sy * m.d));
        glUniform2f(locTranslate_, float(sx * m.tx - 1.0), float(sy * m.ty + 1.0));
        glUniform1f(locAlpha_, c.alpha);
        const int first = c.batch || c.group >= 0 ? 0 : c.firstQuad;
        for (int q = 0; q < quads; q += kMaxQuadsPerDraw) {
            const int n = std::min(kMaxQuadsPerDraw, quads - q);
            const auto base = reinterpret_cast<const char*>(size_t(first + q) * 4 * sizeof(Vertex));
            glVertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base);
            glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base + 8);
            glVertexAttribPointer(kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), base + 16);
            glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, nullptr);
            stats_.drawCalls += 1;
            stats_.quads += n;
        }
    }
    if (scissorOn_) glDisable(GL_SCISSOR_TEST);
    scissorOn_ = false;
    // Uploads made while drawing belong to this frame.
    stats_.textureBytes += pending_.textureBytes;
    stats_.textureUploads += pending_.textureUploads;
    pending_ = RenderStats{};
    sweep();
    // The frame goes to the GPU now. A swap does this too, but a swap of an offscreen (pbuffer)
    // surface does nothing, and a driver left unflushed keeps every buffer store the frames
    // replaced: the software driver grew by a quarter of a megabyte a frame that way.
    glFlush();
}

// The most texels the quad at `v` (its corners on screen at px, py) reads per pixel along a
// screen axis: a sum over the texture's two axes, which bounds every way a GPU measures it (the
// length of the texel step, or its larger part), as long as the quads are drawn by affine maps.
double gl_internal::quadTexelsPerPixel(const Vertex* v, const double* px, const double* py, double texW,
                                       double texH) {
    double most = 0;
    // Both triangles, (0, 1, 2) and (2, 1, 3): texel steps = dT * inverse(dP).
    for (const auto& t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{3, 2, 1}}) {
        const Vertex &a = v[t[0]], &b = v[t[1]], &c = v[t[2]];
        const double p00 = px[t[1]] - px[t[0]], p01 = px[t[2]] - px[t[0]];
        const double p10 = py[t[1]] - py[t[0]], p11 = py[t[2]] - py[t[0]];
        const double det = p00 * p11 - p01 * p10;
        if (!(std::abs(det) > 1e-12)) continue; // draws nothing
        const double u1 = (double(b.u) - a.u) * texW, u2 = (double(c.u) - a.u) * texW;
        const double w1 = (double(b.v) - a.v) * texH, w2 = (double(c.v) - a.v) * texH;
        // inverse(dP) = [[p11, -p01], [-p10, p00]] / det
        const double dudx = (u1 * p11 - u2 * p10) / det, dudy = (-u1 * p01 + u2 * p00) / det;
        const double dvdx = (w1 * p11 - w2 * p10) / det, dvdy = (-w1 * p01 + w2 * p00) / det;
        most = std::max(most, std::max(std::abs(dudx) + std::abs(dvdx), std::abs(dudy) + std::abs(dvdy)));
    }
    return most;
}

namespace {

using gl_internal::quadTexelsPerPixel;

// True when no quad reads kMagnifiedBelow texels a pixel or more; stops at the first that does.
bool quadsMagnified(const Vertex* v, size_t n, const GlRenderer::Affine& m, double dx, double dy, double texW,
                    double texH) {
    for (size_t q = 0; q + 4 <= n; q += 4) {
        double px[4], py[4];
        for (size_t k = 0; k < 4; ++k) {
            const double x = double(v[q + k].x) + dx, y = double(v[q + k].y) + dy;
            px[k] = m.mapX(x, y), py[k] = m.mapY(x, y);
        }
        if (!(quadTexelsPerPixel(v + q, px, py, texW, texH) < GlRenderer::kMagnifiedBelow)) return false;
    }
    return true;
}

} // namespace

bool GlRenderer::magnifiedThroughout(const Command& c, const Affine& m) const {
    const double tw = (*c.texture)->width, th = (*c.texture)->height;
    if (c.group >= 0) {
        for (const GroupMember& g : groups_[size_t(c.group)].members)
            if (!quadsMagnified(g.batch->vertices.data(), g.batch->vertices.size(), m, g.x, g.y, tw, th))
                return false;
        return true;
    }
    if (c.batch) return quadsMagnified(c.batch->vertices.data(), size_t(c.quads) * 4, m, 0, 0, tw, th);
    return quadsMagnified(imageVertices_.data() + size_t(c.firstQuad) * 4, size_t(c.quads) * 4, m, 0, 0, tw,
                          th);
}

// A draw whose every pixel reads less than a texel along each axis is magnified throughout: the
// magnifying filter alone decides its colours, whatever the minifying one is. Its texture's
// minifying filter is then plain linear, which gives the same picture but spares a software
// rasteriser the mip-level work on every pixel (most of a frame's cost there). A minified draw
// reads the one mip level nearest its scale, bilinearly, rather than blending two levels: no
// sharper or blurrier to the eye, and half the texel reads. The texture is bound.
void GlRenderer::setMinFilter(const Command& c, const Affine& m) {
    auto it = textures_.find(c.texture->get());
    if (it == textures_.end() || !it->second.mip) return;
    TexEntry& e = it->second;
    const bool linear = plainWhenMagnified && magnifiedThroughout(c, m);
    if (linear == e.minLinear) return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    e.minLinear = linear;
}

// Adds the quads' bounding boxes, clipped to the viewport, to the frame's cover counts, and
// returns the most texels any of them reads per pixel along a screen axis (0 for none).
double GlRenderer::countCover(const Vertex* v, size_t n, const Affine& m, double dx, double dy, bool add,
                              int vw, int vh, double texW, double texH, const Command* clip) {
    double most = 0;
    for (size_t q = 0; q + 4 <= n; q += 4) {
        double px[4], py[4];
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (size_t k = 0; k < 4; ++k) {
            const double x = double(v[q + k].x) + dx, y = double(v[q + k].y) + dy;
            px[k] = m.mapX(x, y), py[k] = m.mapY(x, y);
            x0 = std::min(x0, px[k]), x1 = std::max(x1, px[k]), y0 = std::min(y0, py[k]),
            y1 = std::max(y1, py[k]);
        }
        x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0), x1 = std::min(x1, double(vw)),
        y1 = std::min(y1, double(vh));
        if (clip && clip->scissor) {
            x0 = std::max(x0, double(clip->sx0)), y0 = std::max(y0, double(clip->sy0));
            x1 = std::min(x1, double(clip->sx1)), y1 = std::min(y1, double(clip->sy1));
        }
        if (!(x1 > x0 && y1 > y0)) continue;
        const double area = (x1 - x0) * (y1 - y0);
        stats_.pixelsCovered += area;
        if (add) stats_.pixelsAdded += area;
        if (x0 <= 0 && y0 <= 0 && x1 >= vw && y1 >= vh) stats_.fullScreenQuads += 1;
        most = std::max(most, quadTexelsPerPixel(v + q, px, py, texW, texH));
    }
    return most;
}

// A multisampled window buffer is read through a copy into a plain texture: the copy resolves
// the samples, while some drivers (Mesa's llvmpipe behind an EGL pbuffer, seen here) answer a
// direct glReadPixels with the first sample of each pixel only, so a screenshot would show hard
// edges the screen never had. False when the driver refuses the copy; the caller then reads directly.
bool GlRenderer::readResolved(int x, int glY, int width, int height, std::vector<uint8_t>& rgba) {
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    boundTexture_ = nullptr; // the frame's texture binding is gone
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, glY, width, height);
    bool ok = glGetError() == GL_NO_ERROR;
    if (ok) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            ok = glGetError() == GL_NO_ERROR;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex);
    while (glGetError() != GL_NO_ERROR) {
    }
    return ok;
}

bool GlRenderer::readPixels(int x, int y, int width, int height, int targetHeight,
                            std::vector<uint8_t>& rgba) {
    if (!ready_ || width <= 0 || height <= 0) return false;
    rgba.resize(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    while (glGetError() != GL_NO_ERROR) {
    }
    const int glY = targetHeight - y - height;
    if (!(samples_ > 0 && readResolved(x, glY, width, height, rgba))) {
        glReadPixels(x, glY, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        if (glGetError() != GL_NO_ERROR) return false;
    }
    // GL rows run from the bottom; flip them.
    const size_t row = size_t(width) * 4;
    std::vector<uint8_t> tmp(row);
    for (int r = 0; r < height / 2; ++r) {
        uint8_t* a = rgba.data() + size_t(r) * row;
        uint8_t* b = rgba.data() + size_t(height - 1 - r) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    return true;
}

} // namespace plat
