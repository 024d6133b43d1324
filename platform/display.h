// The display tree: plain data that the game builds and a renderer walks once per frame.
// It knows nothing of any GPU API. Layers own their children through shared pointers; the
// parent link is a non-owning back pointer that a layer clears when it lets a child go.
#pragma once

#include "platform/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace plat {

enum class BlendMode : uint8_t { Normal, Add };

// A number no other object made in this run holds, so that an object made where a freed one lay
// is not taken for it (the frame-change check compares what frames show by these). A copy takes
// a number of its own.
struct Serial {
    uint64_t value;
    Serial() : value(next()) {}
    Serial(const Serial&) : value(next()) {}
    Serial& operator=(const Serial&) { return *this; }
    static uint64_t next(); // thread-safe: pictures are made on worker threads too
};

class PackedBitmap;

// A GPU texture. The bitmap is kept so that a renderer can upload it again after a lost context.
struct Texture {
    int width = 0;
    int height = 0;
    bool mipmaps = true;
    std::shared_ptr<const Bitmap> bitmap; // kept pixels (premultiplied ARGB)
    uint32_t gpuName = 0;                 // renderer's handle; 0 while not uploaded
    uint32_t gpuGeneration = 0;           // context generation the handle belongs to
    uint32_t version = 1;                 // bumped when the bitmap changes
    Serial serial;                        // this texture among all made in the run
    // Or, with no bitmap, its pixels packed (a kept atlas sheet): a renderer that keeps pixels of
    // its own takes them over at first sight, as it takes a big bitmap over once uploaded.
    std::shared_ptr<const PackedBitmap> packed;
};
using TexturePtr = std::shared_ptr<Texture>;

TexturePtr makeTexture(std::shared_ptr<const Bitmap> bitmap, bool mipmaps = true);
TexturePtr makePackedTexture(std::shared_ptr<const PackedBitmap> pixels, bool mipmaps = true);
// A texture's pixels as it holds them: its bitmap, or its packed pixels unpacked (nullptr when it
// holds neither: a renderer has taken them over).
std::shared_ptr<const Bitmap> heldPixels(const Texture& t);

// A rectangle of a texture, in texture pixels. The texture coordinates of its corners are worked
// out once, when it is made, for the quad batches; make a new one to change the rectangle.
struct SubTexture {
    TexturePtr texture;
    double x = 0, y = 0, width = 0, height = 0;
    // u, v of the top-left, top-right, bottom-left and bottom-right corners (the vertex order)
    float uv[8] = {};

    SubTexture() = default;
    SubTexture(TexturePtr t, double x, double y, double width, double height);
};

class Layer;

class DisplayObject {
  public:
    enum class Kind : uint8_t { Layer, Image, QuadBatch };
    explicit DisplayObject(Kind k) : kind(k) {}
    virtual ~DisplayObject() = default;
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    const Kind kind;
    double x = 0, y = 0;
    double scaleX = 1, scaleY = 1;
    double rotation = 0; // radians, clockwise on screen
    double alpha = 1;
    bool visible = true;
    bool touchable = false; // the game does its own hit testing; nothing here takes touches
    Layer* parent = nullptr;
    const Serial serial; // this object among all made in the run

    void setScale(double s) { scaleX = scaleY = s; }
    void removeFromParent();
};

// A textured quad with pivot, tint and blend mode.
class Image : public DisplayObject {
  public:
    Image() : DisplayObject(Kind::Image) {}
    explicit Image(const SubTexture& t) : DisplayObject(Kind::Image), tex(t) {}
    SubTexture tex;
    double pivotX = 0, pivotY = 0; // in texture pixels, before scaling
    uint32_t color = 0xFFFFFF;     // tint multiplied into the texture
    BlendMode blend = BlendMode::Normal;
    // When set, only the texels [0, showWidth) x [0, showHeight) from the image's corner are
    // drawn, by the pixels the whole image gives there (a renderer may draw a pixel or two more
    // around them); an image drawn turned is drawn whole. 0: all of it.
    double showWidth = 0, showHeight = 0;
};

// One vertex as it goes to the GPU: position, texture coordinate, premultiplied RGBA8 colour.
struct Vertex {
    float x, y;
    float u, v;
    uint32_t rgba; // bytes in memory: r, g, b, a (premultiplied by alpha)
};
static_assert(sizeof(Vertex) == 20, "20 bytes a vertex, 80 a quad");

// The vertices of a batch: a vector that makes room for a quad with one check. It grows like a
// vector and never shrinks; clear() keeps the room.
class VertexArray {
  public:
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    size_t capacity() const { return room_; }
    Vertex* data() { return store_.data(); }
    const Vertex* data() const { return store_.data(); }
    Vertex& operator[](size_t i) { return store_[i]; }
    const Vertex& operator[](size_t i) const { return store_[i]; }
    Vertex* begin() { return data(); }
    Vertex* end() { return data() + n_; }
    const Vertex* begin() const { return data(); }
    const Vertex* end() const { return data() + n_; }
    Vertex& back() { return store_[n_ - 1]; }
    const Vertex& back() const { return store_[n_ - 1]; }
    void clear() { n_ = 0; }
    void reserve(size_t n) {
        if (n > store_.size()) grow(n);
    }
    bool hasRoom(size_t count) const { return room_ - n_ >= count; }
    void push_back(const Vertex& v) { *append(1) = v; }
    // Room for `count` more vertices at the end, to be written by the caller.
    Vertex* append(size_t count) {
        if (room_ - n_ < count) grow(std::max(n_ + count, room_ * 2));
        Vertex* p = store_.data() + n_;
        n_ += count;
        return p;
    }

  private:
    void grow(size_t n) {
        store_.resize(n);
        room_ = n;
    }
    std::vector<Vertex> store_; // every element is room; the first n_ are vertices
    size_t n_ = 0;
    size_t room_ = 0; // store_.size(), kept to spare a division by 20 a quad
};

// Quads from one texture and one blend mode, drawn in one call. Adding keeps capacity, so a
// batch that is rebuilt every frame allocates nothing once it has reached its largest size.
class QuadBatch : public DisplayObject {
  public:
    QuadBatch() : DisplayObject(Kind::QuadBatch) {}

    TexturePtr texture; // set by the first quad added
    BlendMode blend = BlendMode::Normal;
    VertexArray vertices; // four per quad: top-left, top-right, bottom-left, bottom-right
    uint32_t version = 0; // bumped on every change, so a renderer uploads only what changed

    int numQuads() const { return int(vertices.size() / 4); }
    void reset();
    // Adds an image as it would be drawn in this batch's own coordinate space, with its
    // position, scale, rotation, pivot, tint and alpha (times parentAlpha).
    void addImage(const Image& img, double parentAlpha = 1.0);
    // Adds a quad of a sub-texture without an Image object.
    void addQuad(const SubTexture& t, double x, double y, double scaleX, double scaleY, double rotation,
                 double pivotX, double pivotY, uint32_t color, double alpha);
    // The same with the rotation given by its cosine and sine (from a table, say).
    void addQuadTurned(const SubTexture& t, double x, double y, double scaleX, double scaleY, double cosR,
                       double sinR, double pivotX, double pivotY, uint32_t color, double alpha);

  private:
    struct Turn; // cos, sin, -sin, cos of the quad's rotation
    void put(const SubTexture& t, double x, double y, double sx, double sy, const Turn& turn, double pivotX,
             double pivotY, uint32_t color, double alpha);
    bool ready(const SubTexture& t) const {
        return t.texture.get() == texture.get() && texture && vertices.hasRoom(4);
    }
    bool prepare(const SubTexture& t); // false for a sub-texture without a texture
    void addImageSlowly(const Image& img, double parentAlpha);
    void addQuadSlowly(const SubTexture& t, double x, double y, double sx, double sy, double rotation,
                       double pivotX, double pivotY, uint32_t color, double alpha);
    // The colour bytes of the last quad's tint and opacity (NaN: none yet).
    uint32_t lastColor_ = 0, lastRgba_ = 0;
    double lastAlpha_ = std::numeric_limits<double>::quiet_NaN();
};

class Layer : public DisplayObject {
  public:
    Layer() : DisplayObject(Kind::Layer) {}
    ~Layer() override;

    std::vector<std::shared_ptr<DisplayObject>> children;

    void addChild(std::shared_ptr<DisplayObject> child);
    void addChildAt(std::shared_ptr<DisplayObject> child, size_t index);
    void removeChild(const DisplayObject* child);
    bool contains(const DisplayObject* child) const;
    size_t numChildren() const { return children.size(); }
};

// An affine map of the plane: x' = a x + c y + tx, y' = b x + d y + ty.
struct DisplayTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    double mapX(double x, double y) const { return a * x + c * y + tx; }
    double mapY(double x, double y) const { return b * x + d * y + ty; }
};

// A display object's own transform, from its space to its parent's: scaled, then turned by its
// rotation, then moved to (x, y). Renderers and hit tests both take it from here, so that what is
// touched is where it is drawn.
inline DisplayTransform localTransform(const DisplayObject& o) {
    DisplayTransform m;
    m.a = o.scaleX;
    m.d = o.scaleY;
    if (o.rotation != 0) {
        const double cs = std::cos(o.rotation), sn = std::sin(o.rotation);
        m.a = cs * o.scaleX;
        m.b = sn * o.scaleX;
        m.c = -sn * o.scaleY;
        m.d = cs * o.scaleY;
    }
    m.tx = o.x;
    m.ty = o.y;
    return m;
}

// `local` followed by `parent`: from the space `local` maps from to the one `parent` maps into.
inline DisplayTransform composeTransform(const DisplayTransform& parent, const DisplayTransform& local) {
    const DisplayTransform& p = parent;
    DisplayTransform m;
    m.a = p.a * local.a + p.c * local.b;
    m.b = p.b * local.a + p.d * local.b;
    m.c = p.a * local.c + p.c * local.d;
    m.d = p.b * local.c + p.d * local.d;
    m.tx = p.a * local.tx + p.c * local.ty + p.tx;
    m.ty = p.b * local.tx + p.d * local.ty + p.ty;
    return m;
}

using LayerPtr = std::shared_ptr<Layer>;
using ImagePtr = std::shared_ptr<Image>;
using QuadBatchPtr = std::shared_ptr<QuadBatch>;

uint32_t packRgba(uint32_t rgb, double alpha); // 0xRRGGBB tint and alpha to premultiplied bytes

} // namespace plat
