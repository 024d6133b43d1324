// The renderer: draws a display tree into a viewport once per frame and keeps the GPU copies
// of textures and quad batches. One implementation (platform/gl) serves desktop and web.
//
// Drawing rules, for every backend:
//  - the tree is walked once, children in order (later ones on top); a layer's position, scale,
//    rotation and opacity apply to everything under it, an invisible or fully transparent
//    object is skipped with its children;
//  - an Image is one quad; consecutive Images with the same texture and blend mode share a draw;
//  - a QuadBatch is one draw call: its vertices are in its own space and go to the GPU only when
//    its `version` changed, its transform and opacity are applied on the GPU;
//  - colours are premultiplied: Normal blending is (one, one - source alpha), Add is (one, one);
//    the tint multiplies the texture;
//  - a texture is uploaded from its bitmap on first use (with mip-maps when it asks for them
//    and its sides are powers of two) and again whenever its `version` changes or the GPU context
//    was lost. `Texture::gpuGeneration` tells which context a texture's handle belongs to;
//  - a big bitmap (an atlas sheet) that nothing but its texture holds may be taken over once
//    uploaded, or before when handed to keepBitmap: the renderer keeps its pixels in a packed,
//    exact form for the next upload and clears `Texture::bitmap`; a new bitmap given to the
//    texture (with its `version` bumped) replaces them.
#pragma once

#include "platform/display.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

// What one render call did.
struct RenderStats {
    int drawCalls = 0;       // draw calls issued
    int quads = 0;           // quads drawn
    size_t vertexBytes = 0;  // vertex data sent to the GPU (images and changed batches)
    size_t textureBytes = 0; // texture pixels sent to the GPU
    int textureUploads = 0;  // textures (re)uploaded
    int batchUploads = 0;    // quad batches whose vertices were sent
    // What the frame's quads cover, each by its bounding box inside the viewport: the sum of
    // their areas in pixels (the fill work: 1 viewport's worth per full-screen layer), the part
    // of it drawn with additive blending, and the quads that cover the whole viewport. Counted
    // only while the renderer is asked to (GlRenderer::measureCover); 0 otherwise.
    double pixelsCovered = 0;
    double pixelsAdded = 0;
    int fullScreenQuads = 0;
    double pixelsMipmapped = 0; // the part of pixelsCovered drawn by draws not magnified throughout
    size_t bytesUploaded() const { return vertexBytes + textureBytes; }
};

// A rectangle of the render target in pixels, from its top-left corner. A zero width or height
// means the whole target. The display tree's origin is the viewport's top-left corner.
struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
};

class Renderer {
  public:
    virtual ~Renderer() = default;

    // Clears the target to `clearColor` and draws the tree. `targetWidth`/`targetHeight` are the
    // size of the drawable in pixels. Allocates nothing once the tree has reached its size.
    virtual void render(Layer& root, const Viewport& viewport, int targetWidth, int targetHeight) = 0;
    // Counts of the last render call (uploads made outside it are counted in the next one).
    virtual const RenderStats& stats() const = 0;

    // Uploads a texture now instead of on first use; false when it cannot be (no bitmap, bitmap of
    // the wrong size, larger than the GPU allows). A texture that cannot be uploaded draws nothing.
    virtual bool uploadTexture(const TexturePtr& texture) = 0;
    // Frees the GPU copy now; it comes back on next use. Dead textures are freed automatically.
    virtual void releaseTexture(const Texture& texture) = 0;
    // Takes a texture's big bitmap over now, before its first use, when nothing else holds it
    // (the rule above); nothing is uploaded. A renderer that keeps no pixels of its own leaves
    // the texture as it is.
    virtual void keepBitmap(const TexturePtr& texture) { (void)texture; }
    // Sends at most `rows` rows of a texture's pixels to the GPU ahead of its use, into a copy of
    // their own that takes the texture's place once every row is there: a texture is never drawn
    // half sent, and the copy it had is drawn meanwhile. They go up as `version`, which the
    // texture takes then if it is still behind it (its bitmap changed in place, to be shown once
    // sent). True once the texture is on the GPU at `version` or later; false while rows remain
    // or there is no context to send them to. A texture drawn sooner at that version has its
    // remaining rows sent then. A renderer that sends nothing ahead only brings the version up.
    virtual bool uploadAhead(const TexturePtr& texture, uint32_t version, int rows) {
        (void)rows;
        if (texture && texture->version < version) texture->version = version;
        return true;
    }

    // The GPU context is gone: forget every GPU handle (there is nothing left to delete).
    virtual void contextLost() = 0;
    // A fresh context is current: rebuild shaders and buffers and upload every live texture again
    // from its kept bitmap. False when the context is unusable.
    virtual bool contextRestored() = 0;
    // Changes on every context loss; textures whose `gpuGeneration` differs are uploaded again.
    virtual uint32_t generation() const = 0;

    // Reads pixels of the target as RGBA bytes, rows from the top. False on failure.
    virtual bool readPixels(int x, int y, int width, int height, int targetHeight,
                            std::vector<uint8_t>& rgba) = 0;

    uint32_t clearColor = 0x000000; // 0xRRGGBB, opaque
};

} // namespace plat
