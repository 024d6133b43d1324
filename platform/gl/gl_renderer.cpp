// The OpenGL ES 2 renderer. The same code and shaders run on WebGL 1.
//
// A frame is built in two steps: the tree walk turns every visible Image into four world-space
// vertices in one stream array (runs of the same texture and blend mode become one command) and
// every QuadBatch into a command that draws the batch's own buffer with its world matrix; then the
// stream array is sent once and the commands are drawn in order. Nothing is allocated per frame
// once the arrays have reached their size.
#include "platform/gl/gl_renderer.h"
#include "platform/packed_bitmap.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

namespace plat {

namespace {

// Unique across all renderers, so a texture uploaded by one renderer (or before a loss) is never
// mistaken for a live handle of another context.
std::atomic<uint32_t> g_nextGeneration{1};

constexpr GLuint kPosition = 0, kTexCoord = 1, kColor = 2;

// Bytes of converted pixels sent to the driver in one call while a texture is uploaded.
constexpr size_t kUploadBandBytes = size_t(256) << 10;
// Bitmaps of this size and more (an atlas sheet) are kept packed once uploaded.
constexpr size_t kPackFromBytes = size_t(1) << 20;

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

GLuint compile(GLenum type, const char* src, std::string* error) {
    GLuint s = glCreateShader(type);
    if (!s) {
        *error = "glCreateShader failed";
        return 0;
    }
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        *error = std::string("shader does not compile: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Each byte of the result is the average of the two words' bytes, rounded up.
inline uint32_t averageBytes(uint32_t a, uint32_t b) {
    return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

// The mip-maps of a texture, made here as the rows of level 0 go up instead of by
// glGenerateMipmap, which on a software rasteriser draws every level through the whole pipeline
// (most of a start's upload time). A texel is the average of its 2 x 2 texels above, each
// channel alone, rounded up across the row and then down the column: what Mesa's rasteriser's
// own mip-maps hold, to the bit. Levels are made a row at a time from pairs of rows of the level
// above and sent in bands, so no level is held whole.
class MipRows {
  public:
    // Levels 1.. of a w x h level 0 (sides powers of two), into the bound texture.
    MipRows(int w, int h) {
        while (w > 1 || h > 1) {
            w = std::max(1, w / 2), h = std::max(1, h / 2);
            Level l;
            l.w = w, l.h = h;
            l.bandRows = std::max(1, std::min(h, int(kUploadBandBytes / (size_t(w) * 4))));
            l.band.resize(size_t(l.bandRows) * size_t(w));
            l.pending.resize(size_t(w) * 2);
            levels_.push_back(std::move(l));
        }
        for (size_t k = 0; k < levels_.size(); ++k)
            if (levels_[k].bandRows < levels_[k].h) // sent in bands: the level's store first
                glTexImage2D(GL_TEXTURE_2D, GLint(k + 1), GL_RGBA, levels_[k].w, levels_[k].h, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
    }
    // The next `rows` rows of level 0, `w0` texels each, in the bytes the texture takes.
    void add(const uint32_t* rows, int count, int w0, int h0) {
        for (int r = 0; r < count; ++r) rowAbove(0, rows + size_t(r) * size_t(w0), w0, h0);
    }
    size_t bytes() const {
        size_t n = 0;
        for (const Level& l : levels_) n += size_t(l.w) * size_t(l.h) * 4;
        return n;
    }

  private:
    struct Level {
        int w = 0, h = 0;
        int bandRows = 0, inBand = 0, sent = 0;
        std::vector<uint32_t> band;    // rows made and not sent yet
        std::vector<uint32_t> pending; // the first row of a pair from the level above
        bool hasPending = false;
    };
    // A row of the level above levels_[k] (`wa` texels; that level is `ha` rows high).
    void rowAbove(size_t k, const uint32_t* row, int wa, int ha) {
        if (k == levels_.size()) return;
        Level& l = levels_[k];
        const uint32_t* r0 = row;
        if (ha > 1) {
            if (!l.hasPending) {
                std::memcpy(l.pending.data(), row, size_t(wa) * 4);
                l.hasPending = true;
                return;
            }
            r0 = l.pending.data();
            l.hasPending = false;
        }
        const uint32_t* r1 = row;
        uint32_t* out = l.band.data() + size_t(l.inBand) * size_t(l.w);
        if (wa > 1) {
            for (int x = 0; x < l.w; ++x)
                out[x] = averageBytes(averageBytes(r0[2 * x], r0[2 * x + 1]),
                                      averageBytes(r1[2 * x], r1[2 * x + 1]));
        } else {
            out[0] = averageBytes(r0[0], r1[0]);
        }
        ++l.inBand;
        rowAbove(k + 1, out, l.w, l.h);
        if (l.inBand == l.bandRows || l.sent + l.inBand == l.h) {
            const auto level = GLint(k + 1);
            if (l.bandRows >= l.h)
                glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, l.w, l.h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             l.band.data());
            else
                glTexSubImage2D(GL_TEXTURE_2D, level, 0, l.sent, l.w, l.inBand, GL_RGBA, GL_UNSIGNED_BYTE,
                                l.band.data());
            l.sent += l.inBand;
            l.inBand = 0;
        }
    }
    std::vector<Level> levels_;
};

GlRenderer::Affine compose(const GlRenderer::Affine& p, const DisplayObject& o) {
    double a = o.scaleX, b = 0, c = 0, d = o.scaleY;
    if (o.rotation != 0) {
        const double cs = std::cos(o.rotation), sn = std::sin(o.rotation);
        a = cs * o.scaleX;
        b = sn * o.scaleX;
        c = -sn * o.scaleY;
        d = cs * o.scaleY;
    }
    GlRenderer::Affine m;
    m.a = p.a * a + p.c * b;
    m.b = p.b * a + p.d * b;
    m.c = p.a * c + p.c * d;
    m.d = p.b * c + p.d * d;
    m.tx = p.a * o.x + p.c * o.y + p.tx;
    m.ty = p.b * o.x + p.d * o.y + p.ty;
    return m;
}

} // namespace

GlRenderer::GlRenderer() : generation_(g_nextGeneration.fetch_add(1)) {}

std::unique_ptr<GlRenderer> GlRenderer::create(std::string* error) {
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    if (!r->initGl()) {
        if (error) *error = r->error_;
        r->deleteGlObjects();
        return nullptr;
    }
    r->ready_ = true;
    return r;
}

GlRenderer::~GlRenderer() {
    if (ready_) deleteGlObjects();
}

bool GlRenderer::initGl() {
    error_.clear();
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, &error_);
    if (!vs) return false;
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, &error_);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glBindAttribLocation(program_, kPosition, "aPosition");
    glBindAttribLocation(program_, kTexCoord, "aTexCoord");
    glBindAttribLocation(program_, kColor, "aColor");
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program_, sizeof log - 1, nullptr, log);
        error_ = std::string("shader program does not link: ") + log;
        return false;
    }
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

    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        error_ = "GL error " + std::to_string(err) + " while setting up the renderer";
        return false;
    }
    return true;
}

void GlRenderer::deleteGlObjects() {
    for (auto& [tex, e] : textures_) {
        if (e.name) glDeleteTextures(1, &e.name);
        e.name = 0;
    }
    for (auto& [batch, e] : batches_) {
        if (e.vbo) glDeleteBuffers(1, &e.vbo);
        e.vbo = 0;
        e.valid = false;
    }
    for (GroupEntry& g : groups_) {
        if (g.vbo) glDeleteBuffers(1, &g.vbo);
        g.vbo = 0;
        g.capacity = 0;
        g.valid = false;
    }
    if (streamBuffer_) glDeleteBuffers(1, &streamBuffer_);
    if (indexBuffer_) glDeleteBuffers(1, &indexBuffer_);
    if (program_) glDeleteProgram(program_);
    streamBuffer_ = indexBuffer_ = program_ = 0;
}

void GlRenderer::contextLost() {
    // The objects died with the context: forget the names without deleting anything.
    for (auto& [tex, e] : textures_) {
        e.restore = e.restore || e.name != 0;
        e.name = 0;
    }
    for (auto& [batch, e] : batches_) {
        e.vbo = 0;
        e.capacity = 0;
        e.valid = false;
    }
    for (GroupEntry& g : groups_) {
        g.vbo = 0;
        g.capacity = 0;
        g.valid = false;
    }
    streamBuffer_ = indexBuffer_ = program_ = 0;
    streamCapacity_ = 0;
    boundTexture_ = nullptr;
    boundBlend_ = -1;
    ready_ = false;
    generation_ = g_nextGeneration.fetch_add(1);
}

bool GlRenderer::contextAlive() const {
    // One cheap query a frame: a lost context answers false to everything, a new one has no
    // objects of ours.
    return ready_ && program_ && glIsProgram(program_) == GL_TRUE && glIsBuffer(indexBuffer_) == GL_TRUE;
}

bool GlRenderer::contextRestored() {
    if (ready_) contextLost(); // restored without a reported loss: old names mean nothing now
    if (!initGl()) {
        deleteGlObjects();
        return false;
    }
    ready_ = true;
    // Every live texture that was on the GPU goes back from its kept bitmap now, so the next frame
    // does not stall; those whose pixels are only kept here wait for their first use.
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (TexturePtr t = it->second.ref.lock()) {
            if (it->second.restore) upload(t);
            it->second.restore = false;
            ++it;
        } else {
            it = textures_.erase(it);
        }
    }
    return true;
}

bool GlRenderer::uploadTexture(const TexturePtr& texture) {
    if (!ready_ || !texture) return false;
    return upload(texture);
}

void GlRenderer::releaseTexture(const Texture& texture) {
    auto it = textures_.find(&texture);
    if (it == textures_.end()) return;
    if (ready_ && it->second.name) glDeleteTextures(1, &it->second.name);
    if (boundTexture_ == &texture) boundTexture_ = nullptr;
    // Pixels kept for it are all there is of them: the entry stays, without a GPU copy.
    if (it->second.kept && !it->second.ref.expired()) {
        it->second.name = 0;
        return;
    }
    textures_.erase(it);
}

bool GlRenderer::upload(const TexturePtr& tp) {
    Texture& t = *tp;
    auto found = textures_.find(&t);
    // Pixels this renderer kept for the texture: only those of this very texture and version.
    const PackedBitmap* kept = nullptr;
    if (found != textures_.end() && found->second.kept && found->second.keptVersion == t.version &&
        found->second.ref.lock() == tp)
        kept = found->second.kept.get();
    const Bitmap* bm = t.bitmap.get();
    const bool usable =
        bm && bm->width > 0 && bm->height > 0 && bm->pixels.size() == size_t(bm->width) * size_t(bm->height);
    if (!usable && !kept) {
        error_ = "texture without a usable bitmap";
        return false;
    }
    const int w = usable ? bm->width : kept->width(), h = usable ? bm->height : kept->height();
    if (w > maxTextureSize_ || h > maxTextureSize_) {
        error_ = "texture larger than the GPU allows";
        return false;
    }
    TexEntry& e = found != textures_.end() ? found->second : textures_[&t];
    if (usable) e.kept.reset(); // the bitmap is the texture's pixels now
    e.ref = tp;
    if (!e.name) glGenTextures(1, &e.name);
    glBindTexture(GL_TEXTURE_2D, e.name);
    boundTexture_ = &t;

    // GLES 2 allows mip-maps and repeat only on power-of-two sides; the game needs neither on the
    // others, so they are clamped and filtered without mip-maps. The filter is set first: the
    // driver then makes room for every level at once (or for level 0 alone).
    const bool mip = t.mipmaps && isPowerOfTwo(w) && isPowerOfTwo(h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Premultiplied 0xAARRGGBB words to R, G, B, A bytes, a band of rows at a time: a sheet's
    // bytes are never all held twice (and the driver stages a band, not the whole picture).
    const size_t n = size_t(w) * size_t(h);
    const int band = std::max(1, std::min(h, int(kUploadBandBytes / (size_t(w) * 4))));
    scratch_.resize(size_t(band) * size_t(w));
    if (!usable) unpacked_.resize(size_t(band) * size_t(w));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (band < h) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    std::optional<MipRows> mips;
    if (mip && ownMipmaps) mips.emplace(w, h);
    for (int y0 = 0; y0 < h; y0 += band) {
        const int rows = std::min(band, h - y0);
        const size_t count = size_t(rows) * size_t(w);
        const uint32_t* in = nullptr;
        if (usable) {
            in = bm->pixels.data() + size_t(y0) * size_t(w);
        } else {
            kept->unpackRows(y0, rows, unpacked_.data());
            in = unpacked_.data();
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Little-endian: R, G, B, A bytes are the word A << 24 | B << 16 | G << 8 | R; red and blue
        // swap places. Word by word, which the compiler turns into vector code.
        uint32_t* out = scratch_.data();
        for (size_t i = 0; i < count; ++i) {
            const uint32_t wd = in[i];
            out[i] = (wd & 0xFF00FF00u) | ((wd >> 16) & 0xFFu) | ((wd & 0xFFu) << 16);
        }
#else
        auto* out = reinterpret_cast<uint8_t*>(scratch_.data());
        for (size_t i = 0; i < count; ++i) {
            const uint32_t wd = in[i];
            out[0] = uint8_t(wd >> 16);
            out[1] = uint8_t(wd >> 8);
            out[2] = uint8_t(wd);
            out[3] = uint8_t(wd >> 24);
            out += 4;
        }
#endif
        if (band < h)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, scratch_.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, scratch_.data());
        if (mips) mips->add(scratch_.data(), rows, w, h); // the bytes averaged are the texture's
    }
    if (mip && !mips) glGenerateMipmap(GL_TEXTURE_2D);
    if (!usable) std::vector<uint32_t>().swap(unpacked_); // restorations are rare

    // A big bitmap that only the texture holds is kept packed from now on, for the next upload.
    if (usable) keepPacked(e, t);

    t.gpuName = e.name;
    t.gpuGeneration = generation_;
    e.version = t.version;
    pending_.textureBytes += n * 4 + (mips ? mips->bytes() : 0);
    pending_.textureUploads += 1;
    return true;
}

void GlRenderer::keepPacked(TexEntry& e, Texture& t) {
    const Bitmap* bm = t.bitmap.get();
    if (!bm || bm->width <= 0 || bm->height <= 0 ||
        bm->pixels.size() != size_t(bm->width) * size_t(bm->height) ||
        bm->pixels.size() * 4 < kPackFromBytes || t.bitmap.use_count() != 1)
        return;
    e.kept = std::make_shared<const PackedBitmap>(*bm);
    e.keptVersion = t.version;
    t.bitmap.reset();
}

void GlRenderer::keepBitmap(const TexturePtr& tp) {
    if (!tp || !tp->bitmap) return;
    auto it = textures_.find(tp.get());
    if (it != textures_.end() && it->second.ref.lock() != tp) { // an entry of a dead texture at this address
        if (ready_ && it->second.name) glDeleteTextures(1, &it->second.name);
        if (boundTexture_ == it->first) boundTexture_ = nullptr;
        textures_.erase(it);
        it = textures_.end();
    }
    const bool had = it != textures_.end();
    TexEntry& e = had ? it->second : textures_[tp.get()];
    e.ref = tp;
    keepPacked(e, *tp);
    if (!had && !e.kept) textures_.erase(tp.get()); // nothing kept: it stays the texture's own
}

size_t GlRenderer::liveTextures() const {
    return size_t(std::count_if(textures_.begin(), textures_.end(),
                                [](const auto& kv) { return kv.second.name != 0; }));
}

std::shared_ptr<const Bitmap> GlRenderer::pixelsOf(const Texture& texture) const {
    if (texture.bitmap) return texture.bitmap;
    auto it = textures_.find(&texture);
    if (it == textures_.end() || !it->second.kept || it->second.keptVersion != texture.version ||
        it->second.ref.lock().get() != &texture)
        return nullptr;
    return std::make_shared<const Bitmap>(it->second.kept->unpack());
}

bool GlRenderer::bindTexture(const TexturePtr& tp) {
    const Texture* t = tp.get();
    if (!t) return false;
    if (t == boundTexture_) return true;
    auto it = textures_.find(t);
    if (it != textures_.end()) {
        const TexEntry& e = it->second;
        // An expired entry at this address belonged to a texture that died; the new one is uploaded.
        if (e.name && t->gpuName == e.name && t->gpuGeneration == generation_ && e.version == t->version &&
            !e.ref.expired()) {
            glBindTexture(GL_TEXTURE_2D, e.name);
            boundTexture_ = t;
            return true;
        }
    }
    return upload(tp);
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

    bool merged = false;
    if (!commands_.empty()) {
        Command& last = commands_.back();
        // Only a run of loose images takes another: a batch's draw or a group's (which has no
        // batch either) reads its own buffer, where this image is not.
        if (!last.batch && last.group < 0 && last.texture->get() == &tex && last.blend == img.blend) {
            ++last.quads;
            merged = true;
        }
    }
    if (!merged) {
        Command c;
        c.texture = &st.texture;
        c.blend = img.blend;
        c.firstQuad = int(imageVertices_.size() / 4);
        c.quads = 1;
        commands_.push_back(c);
    }
    imageVertices_.push_back(Vertex{float(x0), float(y0), u0, v0, rgba});
    imageVertices_.push_back(Vertex{float(x0 + exx), float(y0 + exy), u1, v0, rgba});
    imageVertices_.push_back(Vertex{float(x0 + eyx), float(y0 + eyy), u0, v1, rgba});
    imageVertices_.push_back(Vertex{float(x0 + exx + eyx), float(y0 + exy + eyy), u1, v1, rgba});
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

// Rewrites the group's buffer when a member changed, moved, or is another batch than before.
void GlRenderer::drawGroup(GroupEntry& g) {
    if (!g.vbo) glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    bool same = g.valid && g.stored.size() == g.members.size();
    for (size_t i = 0; same && i < g.members.size(); ++i) {
        const GroupMember& m = g.members[i];
        const GroupEntry::Stored& s = g.stored[i];
        same = s.ref.lock() == *m.owner && s.version == m.batch->version && s.x == m.x && s.y == m.y;
    }
    if (same) return;
    groupVertices_.clear();
    g.stored.resize(g.members.size());
    for (size_t i = 0; i < g.members.size(); ++i) {
        const GroupMember& m = g.members[i];
        g.stored[i] = {*m.owner, m.batch->version, m.x, m.y};
        for (const Vertex& v : m.batch->vertices) {
            Vertex w = v;
            w.x = float(double(v.x) + m.x);
            w.y = float(double(v.y) + m.y);
            groupVertices_.push_back(w);
        }
    }
    const size_t bytes = groupVertices_.size() * sizeof(Vertex);
    if (bytes > g.capacity) {
        g.capacity = bytes + bytes / 2;
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(g.capacity), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), groupVertices_.data());
    g.valid = true;
    stats_.vertexBytes += bytes;
    stats_.batchUploads += 1;
}

void GlRenderer::render(Layer& root, const Viewport& viewport, int targetWidth, int targetHeight) {
    stats_ = pending_;
    pending_ = RenderStats{};
    if (!ready_ || targetWidth <= 0 || targetHeight <= 0) return;

    commands_.clear();
    imageVertices_.clear();
    groupsUsed_ = 0;
    walk(root, nullptr, Affine{}, 1.0);

    const int vw = viewport.width > 0 ? viewport.width : targetWidth;
    const int vh = viewport.height > 0 ? viewport.height : targetHeight;
    glViewport(0, 0, targetWidth, targetHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(float((clearColor >> 16) & 0xFF) / 255.f, float((clearColor >> 8) & 0xFF) / 255.f,
                 float(clearColor & 0xFF) / 255.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL counts rows from the bottom; the viewport is given from the top.
    glViewport(viewport.x, targetHeight - viewport.y - vh, vw, vh);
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
        if (c.group >= 0) {
            drawGroup(groups_[size_t(c.group)]);
        } else if (c.batch) {
            BatchEntry& e = batches_[c.batch];
            if (e.ref.expired()) { // new, or a dead batch's entry at this address
                e.ref = *c.owner;
                e.valid = false;
            }
            if (!e.vbo) glGenBuffers(1, &e.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, e.vbo);
            if (!e.valid || e.version != c.batch->version) {
                const size_t bytes = size_t(c.quads) * 4 * sizeof(Vertex);
                if (bytes > e.capacity) {
                    e.capacity = bytes + bytes / 2;
                    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(e.capacity), nullptr, GL_DYNAMIC_DRAW);
                }
                glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), c.batch->vertices.data());
                e.version = c.batch->version;
                e.valid = true;
                stats_.vertexBytes += bytes;
                stats_.batchUploads += 1;
            }
        } else {
            glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
        }
        const Affine& m = c.world;
        // What the draw covers, and the most texels it reads per pixel along a screen axis: a
        // second walk of every quad, so only when asked for (tests and benchmarks).
        if (measureCover) {
            const bool add = c.blend == BlendMode::Add;
            const double tw = (*c.texture)->width, th = (*c.texture)->height, before = stats_.pixelsCovered;
            double texelsPerPixel = 0;
            if (c.group >= 0) {
                for (const GroupMember& g : groups_[size_t(c.group)].members)
                    texelsPerPixel = std::max(texelsPerPixel,
                                              countCover(g.batch->vertices.data(), g.batch->vertices.size(),
                                                         m, g.x, g.y, add, vw, vh, tw, th));
            } else if (c.batch) {
                texelsPerPixel =
                    countCover(c.batch->vertices.data(), size_t(c.quads) * 4, m, 0, 0, add, vw, vh, tw, th);
            } else {
                texelsPerPixel = countCover(imageVertices_.data() + size_t(c.firstQuad) * 4,
                                            size_t(c.quads) * 4, m, 0, 0, add, vw, vh, tw, th);
            }
            // A draw whose every pixel reads less than a texel along each axis is magnified
            // throughout (the magnifying filter alone decides its colours); the others may read
            // mip-maps, which costs a software rasteriser much more a pixel.
            if (!(texelsPerPixel < kMagnifiedBelow)) stats_.pixelsMipmapped += stats_.pixelsCovered - before;
        }
        glUniform4f(locMatrix_, float(sx * m.a), float(sy * m.b), float(sx * m.c), float(sy * m.d));
        glUniform2f(locTranslate_, float(sx * m.tx - 1.0), float(sy * m.ty + 1.0));
        glUniform1f(locAlpha_, c.alpha);
        for (int q = 0; q < c.quads; q += kMaxQuadsPerDraw) {
            const int n = std::min(kMaxQuadsPerDraw, c.quads - q);
            const auto base = reinterpret_cast<const char*>(size_t(c.firstQuad + q) * 4 * sizeof(Vertex));
            glVertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base);
            glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base + 8);
            glVertexAttribPointer(kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), base + 16);
            glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, nullptr);
            stats_.drawCalls += 1;
            stats_.quads += n;
        }
    }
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

// Adds the quads' bounding boxes, clipped to the viewport, to the frame's cover counts, and
// returns the most texels any of them reads per pixel along a screen axis (0 for none). That is
// a sum over the texture's two axes, which bounds every way a GPU measures it (the length of the
// texel step, or its larger part), as long as the quads are drawn by affine maps.
double GlRenderer::countCover(const Vertex* v, size_t n, const Affine& m, double dx, double dy, bool add,
                              int vw, int vh, double texW, double texH) {
    double most = 0;
    for (size_t q = 0; q + 4 <= n; q += 4) {
        double px[4], py[4];
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (size_t k = 0; k < 4; ++k) {
            const double x = double(v[q + k].x) + dx, y = double(v[q + k].y) + dy;
            px[k] = m.a * x + m.c * y + m.tx, py[k] = m.b * x + m.d * y + m.ty;
            x0 = std::min(x0, px[k]), x1 = std::max(x1, px[k]), y0 = std::min(y0, py[k]),
            y1 = std::max(y1, py[k]);
        }
        x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0), x1 = std::min(x1, double(vw)),
        y1 = std::min(y1, double(vh));
        if (!(x1 > x0 && y1 > y0)) continue;
        const double area = (x1 - x0) * (y1 - y0);
        stats_.pixelsCovered += area;
        if (add) stats_.pixelsAdded += area;
        if (x0 <= 0 && y0 <= 0 && x1 >= vw && y1 >= vh) stats_.fullScreenQuads += 1;
        // Both triangles, (0, 1, 2) and (2, 1, 3): texel steps = dT * inverse(dP).
        for (const auto& t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{3, 2, 1}}) {
            const Vertex &a = v[q + size_t(t[0])], &b = v[q + size_t(t[1])], &c = v[q + size_t(t[2])];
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
    }
    return most;
}

void GlRenderer::sweep() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.ref.expired()) {
            if (it->second.name) glDeleteTextures(1, &it->second.name);
            if (boundTexture_ == it->first) boundTexture_ = nullptr;
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = batches_.begin(); it != batches_.end();) {
        if (it->second.ref.expired()) {
            if (it->second.vbo) glDeleteBuffers(1, &it->second.vbo);
            it = batches_.erase(it);
        } else {
            ++it;
        }
    }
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
