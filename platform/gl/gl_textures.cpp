// The renderer's textures: uploads (with the mip-maps it makes itself), the pixels it keeps for
// big sheets, binding, the sweep of dead textures and buffers, and the loss and return of the
// GL context.
#include "platform/gl/gl_internal.h"
#include "platform/gl/gl_renderer.h"
#include "platform/packed_bitmap.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

namespace plat {

namespace gl_internal {

std::atomic<uint32_t> g_nextGeneration{1};

uint32_t nextGeneration() {
    return g_nextGeneration.fetch_add(1);
}

} // namespace gl_internal

namespace {

// Bytes of converted pixels sent to the driver in one call while a texture is uploaded.
constexpr size_t kUploadBandBytes = size_t(256) << 10;
// Bitmaps of this size and more (an atlas sheet) are kept packed once uploaded.
constexpr size_t kPackFromBytes = size_t(1) << 20;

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

} // namespace

// A texture's next copy on the GPU while its rows go up a part at a time.
struct GlRenderer::Staged {
    unsigned name = 0;
    uint32_t version = 0; // the texture's version it holds the pixels of
    int w = 0, h = 0;
    int sent = 0; // rows of level 0 sent so far
    bool mip = false;
    std::optional<MipRows> mips; // the mip-maps made here as level 0 goes up
};

void GlRenderer::deleteGlObjects() {
    for (auto& [tex, e] : textures_) {
        if (e.name) glDeleteTextures(1, &e.name);
        e.name = 0;
        dropStaged(e);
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
    if (vertexShader_) glDeleteShader(vertexShader_);
    if (fragmentShader_) glDeleteShader(fragmentShader_);
    vertexShader_ = fragmentShader_ = 0;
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
        e.staged.reset(); // its name died too; the rows go again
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
    vertexShader_ = fragmentShader_ = 0;
    streamCapacity_ = 0;
    boundTexture_ = nullptr;
    boundBlend_ = -1;
    ready_ = false;
    linking_ = false;
    generation_ = gl_internal::nextGeneration();
}

bool GlRenderer::contextAlive() const {
    // One cheap query a frame: a lost context answers false to everything, a new one has no
    // objects of ours.
    return ready_ && program_ && glIsProgram(program_) == GL_TRUE && glIsBuffer(indexBuffer_) == GL_TRUE;
}

bool GlRenderer::contextRestored() {
    if (ready_ || linking_) contextLost(); // restored without a reported loss: old names mean nothing now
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
    if (linking_) finishLinking(true);
    if (!ready_ || !texture) return false;
    return upload(texture);
}

void GlRenderer::releaseTexture(const Texture& texture) {
    auto it = textures_.find(&texture);
    if (it == textures_.end()) return;
    if (ready_ && it->second.name) glDeleteTextures(1, &it->second.name);
    dropStaged(it->second);
    if (boundTexture_ == &texture) boundTexture_ = nullptr;
    // Pixels kept for it are all there is of them: the entry stays, without a GPU copy.
    if (it->second.kept && !it->second.ref.expired()) {
        it->second.name = 0;
        return;
    }
    textures_.erase(it);
}

bool GlRenderer::upload(const TexturePtr& tp) {
    adoptPacked(tp);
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
    if (e.staged && e.staged->version == t.version && ready_ && e.ref.lock() == tp) {
        // Rows of this version are on their way: the rest goes now, and the copy is drawn.
        if (uploadAhead(tp, t.version, e.staged->h)) {
            glBindTexture(GL_TEXTURE_2D, e.name);
            boundTexture_ = &t;
            return true;
        }
    }
    dropStaged(e);
    if (usable) e.kept.reset(); // the bitmap is the texture's pixels now
    e.ref = tp;
    if (!e.name) glGenTextures(1, &e.name);
    glBindTexture(GL_TEXTURE_2D, e.name);
    boundTexture_ = &t;

    // GLES 2 allows mip-maps and repeat only on power-of-two sides; the game needs neither on the
    // others, so they are clamped and filtered without mip-maps. The filter is set first: the
    // driver then makes room for every level at once (or for level 0 alone).
    const bool mip = t.mipmaps && isPowerOfTwo(w) && isPowerOfTwo(h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    e.mip = mip;
    e.minLinear = !mip;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Premultiplied 0xAARRGGBB words to R, G, B, A bytes, a band of rows at a time: a sheet's
    // bytes are never all held twice (and the driver stages a band, not the whole picture).
    const size_t n = size_t(w) * size_t(h);
    const int band = std::max(1, std::min(h, int(kUploadBandBytes / (size_t(w) * 4))));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (band < h) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    std::optional<MipRows> mips;
    if (mip && ownMipmaps) mips.emplace(w, h);
    for (int y0 = 0; y0 < h; y0 += band) {
        const int rows = std::min(band, h - y0);
        const void* out = rowsToSend(usable ? bm : nullptr, kept, w, y0, rows);
        if (band < h)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, out);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, out);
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

const void* GlRenderer::rowsToSend(const Bitmap* bm, const PackedBitmap* kept, int w, int y0, int rows) {
    const size_t count = size_t(rows) * size_t(w);
    if (scratch_.size() < count) scratch_.resize(count);
    const uint32_t* in = nullptr;
    if (bm) {
        in = bm->pixels.data() + size_t(y0) * size_t(w);
    } else {
        if (unpacked_.size() < count) unpacked_.resize(count);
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
    return scratch_.data();
}

void GlRenderer::dropStaged(TexEntry& e) {
    if (!e.staged) return;
    if (ready_ && e.staged->name) glDeleteTextures(1, &e.staged->name);
    e.staged.reset();
}

bool GlRenderer::uploadAhead(const TexturePtr& tp, uint32_t version, int rows) {
    if (!tp) return true;
    if (linking_) finishLinking(true);
    if (!ready_) return false; // sent once a context is back
    adoptPacked(tp);
    Texture& t = *tp;
    version = std::max(version, t.version);
    auto found = textures_.find(&t);
    if (found != textures_.end() &&
        found->second.ref.lock() != tp) { // a dead texture's entry at this address
        if (found->second.name) glDeleteTextures(1, &found->second.name);
        dropStaged(found->second);
        if (boundTexture_ == found->first) boundTexture_ = nullptr;
        textures_.erase(found);
    }
    TexEntry& e = textures_[&t];
    e.ref = tp;
    if (e.name && t.gpuName == e.name && t.gpuGeneration == generation_ && e.version == version &&
        t.version == version) {
        dropStaged(e);
        return true;
    }
    const Bitmap* bm = t.bitmap.get();
    if (bm &&
        (bm->width <= 0 || bm->height <= 0 || bm->pixels.size() != size_t(bm->width) * size_t(bm->height)))
        bm = nullptr;
    const PackedBitmap* kept = !bm && e.kept && e.keptVersion == t.version ? e.kept.get() : nullptr;
    const int w = bm ? bm->width : kept ? kept->width() : 0, h = bm ? bm->height : kept ? kept->height() : 0;
    if ((!bm && !kept) || w > maxTextureSize_ || h > maxTextureSize_) {
        // Nothing that can be sent: its first draw says why, as for any texture.
        dropStaged(e);
        t.version = version;
        return true;
    }
    if (e.staged && (e.staged->version != version || e.staged->w != w || e.staged->h != h)) dropStaged(e);
    if (!e.staged) {
        auto s = std::make_shared<Staged>();
        s->version = version, s->w = w, s->h = h;
        s->mip = t.mipmaps && isPowerOfTwo(w) && isPowerOfTwo(h);
        glGenTextures(1, &s->name);
        glBindTexture(GL_TEXTURE_2D, s->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s->mip ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (s->mip && ownMipmaps) s->mips.emplace(w, h);
        e.staged = std::move(s);
    } else {
        glBindTexture(GL_TEXTURE_2D, e.staged->name);
    }
    boundTexture_ = nullptr; // the copy being sent is bound, not what the last draw used
    Staged& s = *e.staged;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const int band = std::max(1, std::min(h, int(kUploadBandBytes / (size_t(w) * 4))));
    const int end = rows >= h - s.sent ? h : s.sent + std::max(1, rows);
    for (; s.sent < end;) {
        const int n = std::min(band, end - s.sent);
        const void* out = rowsToSend(bm, kept, w, s.sent, n);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, s.sent, w, n, GL_RGBA, GL_UNSIGNED_BYTE, out);
        if (s.mips) s.mips->add(scratch_.data(), n, w, h);
        s.sent += n;
    }
    if (s.sent < h) return false;
    // Every row is there: the copy takes the texture's place.
    if (s.mip && !s.mips) glGenerateMipmap(GL_TEXTURE_2D);
    if (e.name) glDeleteTextures(1, &e.name);
    e.name = s.name;
    e.version = version;
    e.mip = s.mip;
    e.minLinear = !s.mip;
    pending_.textureBytes += size_t(w) * size_t(h) * 4 + (s.mips ? s.mips->bytes() : 0);
    pending_.textureUploads += 1;
    e.staged.reset();
    t.version = version;
    t.gpuName = e.name;
    t.gpuGeneration = generation_;
    if (bm) {
        e.kept.reset();
        keepPacked(e, t);
    } else {
        e.keptVersion = version; // the pixels kept are those just sent (a bitmap changed in place)
        std::vector<uint32_t>().swap(unpacked_);
    }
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

// Packed pixels a texture was made with (a kept atlas sheet) are kept here from the first time
// the texture is met, as a big bitmap is once uploaded (a bitmap given to it replaces them).
void GlRenderer::adoptPacked(const TexturePtr& tp) {
    Texture& t = *tp;
    if (!t.packed) return;
    if (t.bitmap) {
        t.packed.reset();
        return;
    }
    auto it = textures_.find(&t);
    if (it != textures_.end() && it->second.ref.lock() != tp) { // an entry of a dead texture at this address
        if (ready_ && it->second.name) glDeleteTextures(1, &it->second.name);
        dropStaged(it->second);
        if (boundTexture_ == it->first) boundTexture_ = nullptr;
        textures_.erase(it);
    }
    TexEntry& e = textures_[&t];
    e.ref = tp;
    e.kept = std::move(t.packed);
    e.keptVersion = t.version;
}

void GlRenderer::keepBitmap(const TexturePtr& tp) {
    if (tp && tp->packed) adoptPacked(tp);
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
    if (texture.bitmap || texture.packed) return heldPixels(texture);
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

void GlRenderer::sweep() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.ref.expired()) {
            if (it->second.name) glDeleteTextures(1, &it->second.name);
            dropStaged(it->second);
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

} // namespace plat
