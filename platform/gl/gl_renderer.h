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
    static std::unique_ptr<GlRenderer> create(std::string* error = nullptr);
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
    void deleteGlObjects();
    void walk(DisplayObject& obj, const std::shared_ptr<DisplayObject>* owner, const Affine& parent,
              double parentAlpha);
    void addImage(Image& img, const Affine& world, double alpha);
    void addBatch(QuadBatch& batch, const std::shared_ptr<DisplayObject>* owner, const Affine& world,
                  double alpha);
    double countCover(const Vertex* v, size_t n, const Affine& m, double dx, double dy, bool add, int vw,
                      int vh, double texW, double texH);
    // True when every quad of the draw reads fewer than kMagnifiedBelow texels per pixel.
    bool magnifiedThroughout(const Command& c, const Affine& m) const;
    void setMinFilter(const Command& c, const Affine& m);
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
    };
    struct BatchEntry {
        std::weak_ptr<DisplayObject> ref;
        unsigned vbo = 0;
        uint32_t version = 0;
        size_t capacity = 0; // bytes allocated in the buffer
        bool valid = false;  // buffer holds the batch's vertices of `version`
    };
    void keepPacked(TexEntry& e, Texture& t); // takes a big bitmap only `t` holds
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
        unsigned vbo = 0;
        size_t capacity = 0;
        bool valid = false;
    };
    void drawGroup(GroupEntry& g);

    unsigned program_ = 0, indexBuffer_ = 0, streamBuffer_ = 0;
    int locMatrix_ = -1, locTranslate_ = -1, locAlpha_ = -1, locSampler_ = -1;
    size_t streamCapacity_ = 0;
    bool ready_ = false;
    uint32_t generation_ = 0;
    int samples_ = 0, maxTextureSize_ = 2048;
    std::string error_;

    std::unordered_map<const Texture*, TexEntry> textures_;
    std::unordered_map<const QuadBatch*, BatchEntry> batches_;
    std::vector<Command> commands_;
    std::vector<GroupEntry> groups_; // the frame's groups in drawing order; buffers kept for the next frame
    size_t groupsUsed_ = 0;
    std::vector<Vertex> groupVertices_;
    std::vector<Vertex> imageVertices_;
    std::vector<uint32_t> scratch_;  // RGBA bytes of the band of rows being uploaded
    std::vector<uint32_t> unpacked_; // kept pixels of that band, while a packed texture goes up
    RenderStats stats_, pending_;    // pending_: uploads made between render calls

    // GL state already set, to skip redundant calls within a frame.
    const Texture* boundTexture_ = nullptr;
    int boundBlend_ = -1;
};

} // namespace plat
