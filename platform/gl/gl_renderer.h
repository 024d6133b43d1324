// The OpenGL ES 2 renderer (also WebGL 1): one shader, a shared quad index buffer, one stream
// buffer for loose images and one buffer per quad batch, uploaded only when the batch changed.
// Neighbouring batches of one layer with the same texture, blend and opacity that are only
// moved (the food of the arena's sectors) share one buffer and one draw call.
#pragma once

#include "platform/renderer.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

class PackedBitmap;

class GlRenderer : public Renderer {
  public:
    // Needs a current GLES 2 context. nullptr (and a reason in `error`) when the shaders or
    // buffers cannot be made.
    // With `leaveLinking` the shaders are handed to the driver and left to compile and link:
    // finishLinking says when they are done (the first draw waits for them otherwise).
    static std::unique_ptr<GlRenderer> create(std::string* error = nullptr, bool leaveLinking = false);
    enum class Linking { Pending, Ready, Failed };
    // Pending (only without `wait`, where the driver tells: parallelCompile) while the program
    // still links; Failed with the reason in lastError().
    Linking finishLinking(bool wait);
    // The context compiles shaders beside the page (KHR_parallel_shader_compile, turned on), so
    // whether a link is done can be asked without waiting for it.
    bool parallelCompile = false;
    ~GlRenderer() override; // frees its GPU objects; the context must still be current

    void render(Layer& root, const Viewport& viewport, int targetWidth, int targetHeight) override;
    const RenderStats& stats() const override { return stats_; }
    bool uploadTexture(const TexturePtr& texture) override;
    void releaseTexture(const Texture& texture) override;
    void keepBitmap(const TexturePtr& texture) override;
    bool uploadAhead(const TexturePtr& texture, uint32_t version, int rows) override;
    void contextLost() override;
    bool contextRestored() override;
    uint32_t generation() const override { return generation_; }
    bool readPixels(int x, int y, int width, int height, int targetHeight,
                    std::vector<uint8_t>& rgba) override;

    // False when the current context no longer holds the renderer's objects: it was lost, or
    // replaced by a new one (the caller then makes a context and calls contextRestored).
    bool contextAlive() const;
    int samples() const { return samples_; } // multisampling of the context, 0 when none
    int maxTextureSize() const { return maxTextureSize_; }
    size_t liveTextures() const; // GPU textures held
    // The pixels of a texture: its bitmap, or the pixels kept for it here once it let its bitmap
    // go (unpacked, a fresh copy); nullptr when there are none.
    std::shared_ptr<const Bitmap> pixelsOf(const Texture& texture) const;
    size_t liveBatchBuffers() const { return batches_.size(); }
    const std::string& lastError() const { return error_; }

    // Mip-maps made by the renderer as level 0 goes up (true), or by glGenerateMipmap. The
    // browser's GPU makes them quicker than wasm would; on the desktop the driver may be a
    // software rasteriser, for which glGenerateMipmap is most of a sheet's upload.
#if defined(__EMSCRIPTEN__)
    bool ownMipmaps = false;
#else
    bool ownMipmaps = true;
#endif

    // Count what each frame covers (RenderStats::pixelsCovered and the three after it). It walks
    // every quad once more on the CPU, so it is off unless a test or a benchmark asks.
    bool measureCover = false;
    // While measureCover is on: what each draw of the last frame covered, in drawing order (a
    // group's batches one by one), for a benchmark to share out among the layers.
    struct DrawCover {
        const DisplayObject* source = nullptr; // the batch or the image
        double pixels = 0;                     // as RenderStats::pixelsCovered
    };
    const std::vector<DrawCover>& coverLog() const {
        return coverLog_;
    }

    // Quads that can show nothing are not drawn (gl_trim.cpp): wholly off the viewport, colourless,
    // or with no ink in reach of their texels. The same picture, bit for bit.
    bool trimQuads = true;
    // With trimQuads, quads are also cut down to the ink of their texels: fewer pixels filled,
    // the same picture to the eye but not to the bit (gl_trim.cpp). Off in the game.
    bool cutToInk = false;
    static constexpr int kInkCell = 4; // texels a side of the cells whose ink is noted

    // The drawable's pixels per stage pixel, at most 1: a lower pixel ratio than the stage's.
    // render() then draws the stage's `targetWidth` x `targetHeight` (and its viewport) into a
    // drawable of scaledSize() of each, the caller's to make that size.
    double drawScale = 1;
    int scaledSize(int stagePixels) const;

    // A texture with mip-maps is read with the plain linear filter while a draw is magnified
    // throughout (the same picture; setMinFilter). False reads the mip-maps in every draw.
    bool plainWhenMagnified = true;

    // Quads per draw call at most: the shared index buffer holds 16-bit indices.
    static constexpr int kMaxQuadsPerDraw = 16384;
    // A draw is taken as magnified when it reads fewer texels per pixel than this: short of 1 by
    // more than a GPU's rounding of its texel steps.
    static constexpr double kMagnifiedBelow = 0.99;

    using Affine = DisplayTransform; // x' = a x + c y + tx, y' = b x + d y + ty

  private:
    struct Command;
    GlRenderer();
    bool initGl();
    bool startProgram(); // the shaders compiled and the program linked, nothing asked of them yet
    bool finishGl();     // the link's outcome, then the rest of the setup
    void deleteGlObjects();
    void walk(DisplayObject& obj, const std::shared_ptr<DisplayObject>* owner, const Affine& parent,
              double parentAlpha);
    void addImage(Image& img, const Affine& world, double alpha);
    void addBatch(QuadBatch& batch, const std::shared_ptr<DisplayObject>* owner, const Affine& world,
                  double alpha);
    double countCover(const Vertex* v, size_t n, const Affine& m, double dx, double dy, bool add, int vw,
                      int vh, double texW, double texH, const Command* clip = nullptr);
    // True when every quad of the draw reads fewer than kMagnifiedBelow texels per pixel.
    bool magnifiedThroughout(const Command& c, const Affine& m) const;
    void setMinFilter(const Command& c, const Affine& m);
    struct TexEntry;
    // A texture as trimQuad needs it: its size, mip-maps, and which cells hold ink (null: unknown).
    struct TrimTexture {
        double width = 1, height = 1;
        bool mip = false;
        const std::vector<uint8_t>* ink = nullptr;
        int inkW = 0, inkH = 0;
    };
    TrimTexture trimTexture(const Texture& t);
    const std::vector<uint8_t>* inkOf(const Texture& t, TexEntry& e);
    int trimQuad(const Vertex* q, const Affine& m, double dx, double dy, const TrimTexture& tex,
                 Vertex* out) const;
    bool bindTexture(const TexturePtr& tex);
    bool upload(const TexturePtr& tex);
    // Rows [y0, y0 + rows) of a texture's pixels (its bitmap, else `kept`) converted into scratch_
    // as the bytes GL takes.
    const void* rowsToSend(const Bitmap* bm, const PackedBitmap* kept, int w, int y0, int rows);
    void sweep();
    bool readResolved(int x, int glY, int width, int height, std::vector<uint8_t>& rgba);

    struct Staged; // a texture's next copy, sent a part at a time (uploadAhead)
    struct TexEntry {
        std::weak_ptr<Texture> ref;
        unsigned name = 0;
        uint32_t version = 0;
        std::shared_ptr<const PackedBitmap> kept; // the pixels of a texture that let its bitmap go
        uint32_t keptVersion = 0;                 // the texture's version they belong to
        bool restore = false;                     // had a GPU copy when the context was lost
        bool mip = false;                         // it has mip-maps
        bool minLinear = false;                   // its minifying filter is set to plain linear
        std::shared_ptr<Staged> staged;           // its next copy while it is being sent
        std::vector<uint8_t> ink;                 // cells of kInkCell texels: 1 where a texel is not 0
        int inkW = 0, inkH = 0;
        uint32_t inkVersion = 0;
    };
    struct BatchEntry {
        std::weak_ptr<DisplayObject> ref;
        unsigned vbo = 0;
        uint32_t version = 0;
        size_t capacity = 0; // bytes allocated in the buffer
        bool valid = false;  // buffer holds the batch's vertices of `version`
        // The cut vertices the buffer holds (trimQuads), and what they were cut for.
        bool cut = false, toInk = false;
        std::vector<Vertex> verts;
        int quads = 0;
        double a = 0, b = 0, c = 0, d = 0; // the 2 x 2 part of the batch's transform
        const Texture* texture = nullptr;
        uint32_t inkVersion = 0;
        bool inked = false;
    };
    void keepPacked(TexEntry& e, Texture& t); // takes a big bitmap only `t` holds
    void adoptPacked(const TexturePtr& tp);   // takes the packed pixels a texture was made with
    void dropStaged(TexEntry& e);             // deletes a copy being sent
    // One draw (or a run of draws for more than kMaxQuadsPerDraw quads).
    struct Command {
        const TexturePtr* texture = nullptr; // points into the tree, valid during the render call
        BlendMode blend = BlendMode::Normal;
        QuadBatch* batch = nullptr; // null: a run of loose images in the stream buffer
        const std::shared_ptr<DisplayObject>* owner = nullptr;
        int firstQuad = 0, quads = 0;
        Affine world;
        float alpha = 1;
        // A batch that is only moved within its layer (no scale or rotation) can share a draw
        // with its neighbours of the same texture, blend and opacity.
        bool shiftOnly = false;
        Affine parent;       // its layer's transform
        double x = 0, y = 0; // its position in the layer
        int group = -1;      // >= 0: draws the sibling batches of groups_[group] together
        // An image drawn within part of it (Image::showWidth): the pixels [x0, x1) x [y0, y1) of
        // the viewport, from its top-left corner.
        bool scissor = false;
        int sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    };
    // Sibling batches drawn in one call: their vertices, moved to their positions in the layer,
    // stored together in one buffer that is rewritten only when one of them changed.
    struct GroupMember {
        QuadBatch* batch = nullptr;
        const std::shared_ptr<DisplayObject>* owner = nullptr;
        double x = 0, y = 0;
    };
    struct GroupEntry {
        std::vector<GroupMember> members; // this frame's, filled while walking the tree
        struct Stored {
            std::weak_ptr<DisplayObject> ref;
            uint32_t version = 0;
            double x = 0, y = 0;
        };
        std::vector<Stored> stored; // what the buffer holds
        std::vector<Vertex> verts;  // ... its vertices (moved, and cut when trimQuads)
        int quads = 0;
        bool cut = false, toInk = false, inked = false;
        double a = 0, b = 0, c = 0, d = 0; // the 2 x 2 part of the layer's transform they were cut for
        const Texture* texture = nullptr;
        uint32_t inkVersion = 0;
        unsigned vbo = 0;
        size_t capacity = 0;
        bool valid = false;
    };
    void drawGroup(GroupEntry& g, const Affine& m, const TrimTexture& trim);

    unsigned program_ = 0, indexBuffer_ = 0, streamBuffer_ = 0;
    int locMatrix_ = -1, locTranslate_ = -1, locAlpha_ = -1, locSampler_ = -1;
    size_t streamCapacity_ = 0;
    bool ready_ = false;
    bool linking_ = false;                           // created with leaveLinking, finishLinking not done yet
    unsigned vertexShader_ = 0, fragmentShader_ = 0; // until the link's outcome is known
    int viewW_ = 0, viewH_ = 0;                      // the frame's viewport, drawable pixels
    uint32_t generation_ = 0;
    int samples_ = 0, maxTextureSize_ = 2048;
    std::string error_;

    std::unordered_map<const Texture*, TexEntry> textures_;
    std::unordered_map<const QuadBatch*, BatchEntry> batches_;
    std::vector<Command> commands_;
    std::vector<GroupEntry> groups_; // the frame's groups in drawing order; buffers kept for the next frame
    size_t groupsUsed_ = 0;
    std::vector<Vertex> imageVertices_;
    std::vector<uint32_t> scratch_;  // RGBA bytes of the band of rows being uploaded
    std::vector<uint32_t> unpacked_; // kept pixels of that band, while a packed texture goes up
    RenderStats stats_, pending_;    // pending_: uploads made between render calls
    std::vector<DrawCover> coverLog_;
    std::vector<const DisplayObject*> imageSources_; // while measuring: the image of each loose quad

    // GL state already set, to skip redundant calls within a frame.
    const Texture* boundTexture_ = nullptr;
    int boundBlend_ = -1;
    bool scissorOn_ = false;
};

} // namespace plat
