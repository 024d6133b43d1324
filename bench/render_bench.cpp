// The renderer side by side with SDL's own 2D renderer, in one process: both draw the same
// textured, rotated, tinted quads (20,000 by default) every frame, rebuilt from scratch each frame.
//
//   ours:   one shared Image reconfigured per quad and added to a QuadBatch (the world drawing's
//           way), then GlRenderer::render (upload of the batch and its draw call);
//   theirs: SDL_RenderGeometry of one SDL_Vertex array with all quads (corners computed here with
//           the same arithmetic), on SDL's opengles2 renderer with SDL_HINT_RENDER_BATCHING=1,
//           then SDL_RenderFlush (its upload and draw calls);
//   floor:  the quads of one frame in a vertex buffer uploaded once, drawn with one call and the
//           same shading and blending: nothing built, nothing uploaded, so only the rasteriser's
//           own work is left. No renderer that draws these quads can beat it on this machine.
//
// Besides build and submit, each side's whole frame is timed up to glFinish (the rasteriser
// done), the figure the floor is compared on.
//
// Each side is timed in two parts: "build" (our vertices / their SDL_Vertex array and its
// queueing) and "submit" (upload and draw calls). Rasterising is waited for outside the timings.
// Runs alternate between the two sides and the medians are printed. Run it with GALLIUM_NOOP=1
// to drop the software rasteriser's own geometry work from the submit time (uploads still copy).
//
// Usage: render_bench [frames] [quads] [--only ours|sdl|floor] [--png PREFIX]
#include "platform/sdl/sdl_platform.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double usSince(Clock::time_point t) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int kW = 854, kH = 480, kTex = 256, kCell = 64;

struct QuadSpec {
    float x, y, scale, rot, spin, alpha;
    uint32_t tint;
    int cell; // one of the four 64 x 64 pictures of the texture
};

// Four soft discs of different shapes on one 256 x 256 texture, premultiplied ARGB.
plat::Bitmap makePictures() {
    plat::Bitmap bm(kTex, kTex, 0);
    for (int c = 0; c < 4; ++c) {
        const int ox = (c % 2) * 128, oy = (c / 2) * 128;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                const double dx = (x + 0.5 - 32) / 32, dy = (y + 0.5 - 32) / (32 - 6.0 * c);
                const double d = std::sqrt(dx * dx + dy * dy);
                const double a = std::clamp((1.0 - d) * 8, 0.0, 1.0);
                const double shade = 0.6 + 0.4 * (x < 32 ? 1.0 : 0.5);
                const auto v = uint32_t(std::lround(255 * a * shade)), aa = uint32_t(std::lround(255 * a));
                bm.at(ox + x, oy + y) = (aa << 24) | (v << 16) | (v << 8) | v;
            }
    }
    return bm;
}

std::vector<QuadSpec> makeQuads(int n) {
    std::vector<QuadSpec> q(static_cast<size_t>(n));
    uint32_t s = 12345;
    auto rnd = [&] {
        s = s * 1664525u + 1013904223u;
        return double(s >> 8) / double(1 << 24);
    };
    for (QuadSpec& e : q) {
        e.x = float(rnd() * kW);
        e.y = float(rnd() * kH);
        e.scale = float(0.15 + rnd() * 0.35);
        e.rot = float(rnd() * 6.283);
        e.spin = float((rnd() - 0.5) * 0.2);
        e.alpha = float(0.5 + rnd() * 0.5);
        e.tint = uint32_t(rnd() * 0xFFFFFF);
        e.cell = int(rnd() * 4) & 3;
    }
    return q;
}

struct Ours {
    plat::SdlPlatform* platform = nullptr;
    SDL_GLContext context = nullptr;
    std::shared_ptr<plat::QuadBatch> batch = std::make_shared<plat::QuadBatch>();
    plat::Image imgs[4]; // one shared image a picture, reconfigured per quad
};

// The floor: a program of its own in a context of its own on our window, so that nothing of its
// state reaches our renderer's context.
struct Floor {
    SDL_GLContext context = nullptr;
    GLuint program = 0, vbo = 0, ibo = 0, texture = 0;
    GLsizei count = 0; // indices
    GLenum indexType = GL_UNSIGNED_SHORT;
    int draws = 0; // draw calls a frame (one where the GPU takes 32-bit indices)
};

struct Theirs {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

// The timed parts are functions of their own so that callgrind can count them by name.
__attribute__((noinline)) void buildOurs(Ours& o, const std::vector<QuadSpec>& quads, int frame) {
    o.batch->reset();
    for (const QuadSpec& q : quads) {
        plat::Image& img = o.imgs[q.cell];
        img.x = q.x;
        img.y = q.y;
        img.setScale(q.scale);
        img.rotation = q.rot + q.spin * float(frame);
        img.color = q.tint;
        img.alpha = q.alpha;
        o.batch->addImage(img);
    }
}

__attribute__((noinline)) void submitOurs(Ours& o) {
    o.platform->renderScene();
}

__attribute__((noinline)) void buildSdl(Theirs& t, const std::vector<QuadSpec>& quads, int frame) {
    SDL_SetRenderDrawColor(t.renderer, 0, 0, 0, 255);
    SDL_RenderClear(t.renderer);
    SDL_Vertex* v = t.vertices.data();
    const float iw = 1.0f / kTex;
    for (const QuadSpec& q : quads) {
        const float rot = q.rot + q.spin * float(frame);
        const float c = std::cos(rot), s = std::sin(rot);
        const float half = kCell * 0.5f * q.scale;
        const float ux = c * half, uy = s * half, vx = -s * half, vy = c * half; // the two half edges
        const float u0 = float((q.cell % 2) * 128) * iw, v0 = float((q.cell / 2) * 128) * iw;
        const float u1 = u0 + kCell * iw, v1 = v0 + kCell * iw;
        const SDL_Color col{Uint8(q.tint >> 16), Uint8(q.tint >> 8), Uint8(q.tint),
                            Uint8(std::lround(q.alpha * 255))};
        v[0] = SDL_Vertex{{q.x - ux - vx, q.y - uy - vy}, col, {u0, v0}};
        v[1] = SDL_Vertex{{q.x + ux - vx, q.y + uy - vy}, col, {u1, v0}};
        v[2] = SDL_Vertex{{q.x - ux + vx, q.y - uy + vy}, col, {u0, v1}};
        v[3] = SDL_Vertex{{q.x + ux + vx, q.y + uy + vy}, col, {u1, v1}};
        v += 4;
    }
    SDL_RenderGeometry(t.renderer, t.texture, t.vertices.data(), int(t.vertices.size()), t.indices.data(),
                       int(t.indices.size()));
}

__attribute__((noinline)) void submitSdl(Theirs& t) {
    SDL_RenderFlush(t.renderer);
}

__attribute__((noinline)) void drawFloor(Floor& fl) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (fl.indexType == GL_UNSIGNED_INT) {
        glDrawElements(GL_TRIANGLES, fl.count, GL_UNSIGNED_INT, nullptr);
    } else {
        // 16-bit indices reach 16,384 quads a draw: the rest in as few draws as that allows.
        constexpr GLsizei kQuadsPerDraw = 16384;
        const GLsizei quads = fl.count / 6;
        for (GLsizei q = 0; q < quads; q += kQuadsPerDraw) {
            const GLsizei n = std::min(kQuadsPerDraw, quads - q);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(plat::Vertex),
                                  reinterpret_cast<const void*>(size_t(q) * 4 * sizeof(plat::Vertex)));
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(plat::Vertex),
                                  reinterpret_cast<const void*>(size_t(q) * 4 * sizeof(plat::Vertex) + 8));
            glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(plat::Vertex),
                                  reinterpret_cast<const void*>(size_t(q) * 4 * sizeof(plat::Vertex) + 16));
            glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, nullptr);
        }
    }
}

GLuint compileShader(GLenum type, const char* src) {
    const GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    return ok ? sh : 0;
}

// The floor's buffers: the quads of frame 0 in clip space, premultiplied colours, the texture.
bool makeFloor(Floor& fl, SDL_Window* window, const std::vector<QuadSpec>& quads,
               const plat::Bitmap& pictures) {
    fl.context = SDL_GL_CreateContext(window);
    if (!fl.context || SDL_GL_MakeCurrent(window, fl.context) != 0) return false;
    const char* vs =
        "#version 100\n"
        "attribute vec2 aPosition; attribute vec2 aTexCoord; attribute vec4 aColor;\n"
        "varying vec2 vTexCoord; varying vec4 vColor;\n"
        "void main() { vTexCoord = aTexCoord; vColor = aColor; gl_Position = vec4(aPosition, 0.0, 1.0); }\n";
    const char* fs = "#version 100\nprecision mediump float;\n"
                     "uniform sampler2D uTexture; varying vec2 vTexCoord; varying vec4 vColor;\n"
                     "void main() { gl_FragColor = texture2D(uTexture, vTexCoord) * vColor; }\n";
    const GLuint v = compileShader(GL_VERTEX_SHADER, vs), f = compileShader(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) return false;
    fl.program = glCreateProgram();
    glAttachShader(fl.program, v);
    glAttachShader(fl.program, f);
    glBindAttribLocation(fl.program, 0, "aPosition");
    glBindAttribLocation(fl.program, 1, "aTexCoord");
    glBindAttribLocation(fl.program, 2, "aColor");
    glLinkProgram(fl.program);
    GLint linked = 0;
    glGetProgramiv(fl.program, GL_LINK_STATUS, &linked);
    if (!linked) return false;
    glUseProgram(fl.program);
    glUniform1i(glGetUniformLocation(fl.program, "uTexture"), 0);

    std::vector<plat::Vertex> vertices;
    vertices.reserve(quads.size() * 4);
    const float iw = 1.0f / kTex;
    auto clipX = [](float x) { return x * 2.0f / kW - 1.0f; };
    auto clipY = [](float y) { return 1.0f - y * 2.0f / kH; };
    for (const QuadSpec& q : quads) {
        const float c = std::cos(q.rot), s = std::sin(q.rot), half = kCell * 0.5f * q.scale;
        const float ux = c * half, uy = s * half, vx = -s * half, vy = c * half;
        const float u0 = float((q.cell % 2) * 128) * iw, v0 = float((q.cell / 2) * 128) * iw;
        const float u1 = u0 + kCell * iw, v1 = v0 + kCell * iw;
        auto ch = [&](uint32_t shift) {
            return uint32_t(std::lround(float((q.tint >> shift) & 255) * q.alpha));
        };
        const uint32_t rgba =
            ch(16) | (ch(8) << 8) | (ch(0) << 16) | (uint32_t(std::lround(q.alpha * 255)) << 24);
        vertices.push_back({clipX(q.x - ux - vx), clipY(q.y - uy - vy), u0, v0, rgba});
        vertices.push_back({clipX(q.x + ux - vx), clipY(q.y + uy - vy), u1, v0, rgba});
        vertices.push_back({clipX(q.x - ux + vx), clipY(q.y - uy + vy), u0, v1, rgba});
        vertices.push_back({clipX(q.x + ux + vx), clipY(q.y + uy + vy), u1, v1, rgba});
    }
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool wide = ext && std::strstr(ext, "GL_OES_element_index_uint");
    fl.indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    fl.count = GLsizei(quads.size() * 6);
    fl.draws = wide ? 1 : int((quads.size() + 16383) / 16384);
    std::vector<uint32_t> idx32;
    std::vector<uint16_t> idx16;
    for (size_t q = 0; q < quads.size(); ++q) {
        const uint32_t b = wide ? uint32_t(q * 4) : uint32_t((q % 16384) * 4);
        for (uint32_t o : {0u, 1u, 2u, 2u, 1u, 3u}) {
            if (wide)
                idx32.push_back(b + o);
            else
                idx16.push_back(uint16_t(b + o));
        }
    }
    glGenBuffers(1, &fl.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, fl.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(plat::Vertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &fl.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, fl.ibo);
    if (wide)
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx32.size() * 4), idx32.data(), GL_STATIC_DRAW);
    else
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx16.size() * 2), idx16.data(), GL_STATIC_DRAW);
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(plat::Vertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(plat::Vertex), reinterpret_cast<const void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(plat::Vertex),
                          reinterpret_cast<const void*>(16));

    // The same pictures, premultiplied, sampled as our renderer samples them: mip-mapped, the
    // nearest level read bilinearly.
    std::vector<uint8_t> rgba(pictures.pixels.size() * 4);
    for (size_t i = 0; i < pictures.pixels.size(); ++i) {
        const uint32_t p = pictures.pixels[i];
        rgba[i * 4] = uint8_t(p >> 16), rgba[i * 4 + 1] = uint8_t(p >> 8), rgba[i * 4 + 2] = uint8_t(p),
                 rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    glGenTextures(1, &fl.texture);
    glBindTexture(GL_TEXTURE_2D, fl.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTex, kTex, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kW, kH);
    return glGetError() == GL_NO_ERROR;
}

bool writePpm(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; --y) // GL rows run from the bottom
        for (int x = 0; x < w; ++x) std::fwrite(&rgba[(size_t(y) * w + x) * 4], 1, 3, f);
    std::fclose(f);
    return true;
}

std::vector<uint8_t> readBack() {
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 200, nquads = 20000;
    std::string only, png;
    int pos = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--png" && i + 1 < argc)
            png = argv[++i];
        else if (pos == 0 && ++pos)
            frames = std::max(1, std::atoi(a.c_str()));
        else
            nquads = std::max(1, std::min(plat::GlRenderer::kMaxQuadsPerDraw * 4, std::atoi(a.c_str())));
    }
    const bool runOurs = only.empty() || only == "ours", runSdl = only.empty() || only == "sdl",
               runFloor = only.empty() || only == "floor";
    setenv("SDL_VIDEODRIVER", "offscreen", 0);

    plat::SdlOptions opt;
    opt.windowWidth = kW;
    opt.windowHeight = kH;
    opt.samples = 0; // SDL's renderer has no multisampling either
    opt.vsync = false;
    opt.hasSeed = true;
    opt.dataDir = "/tmp/qs_render_bench";
    plat::SdlPlatform::Failure fail{};
    std::string err;
    auto platform = plat::SdlPlatform::create(opt, &fail, &err);
    if (!platform) {
        std::fprintf(stderr, "render_bench: no GLES 2 window: %s\n", err.c_str());
        return 2;
    }
    const auto quads = makeQuads(nquads);
    const plat::Bitmap pictures = makePictures();

    Ours ours;
    ours.platform = platform.get();
    ours.context = SDL_GL_GetCurrentContext();
    auto texture = plat::makeTexture(std::make_shared<plat::Bitmap>(pictures), true);
    for (int c = 0; c < 4; ++c) {
        ours.imgs[c].tex = {texture, double((c % 2) * 128), double((c / 2) * 128), kCell, kCell};
        ours.imgs[c].pivotX = ours.imgs[c].pivotY = kCell / 2.0;
    }
    ours.batch->vertices.reserve(size_t(nquads) * 4);
    platform->scene().root->addChild(ours.batch);

    // SDL's renderer in a second window of the same size.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    Theirs theirs;
    theirs.window = SDL_CreateWindow("sdl", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    theirs.renderer =
        theirs.window ? SDL_CreateRenderer(theirs.window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info{};
    if (!theirs.renderer || SDL_GetRendererInfo(theirs.renderer, &info) != 0 ||
        std::strcmp(info.name, "opengles2")) {
        std::fprintf(stderr, "render_bench: SDL's opengles2 renderer is not available: %s\n", SDL_GetError());
        return 2;
    }
    {
        // The same pictures with straight alpha, as SDL blends them.
        std::vector<uint32_t> straight(pictures.pixels.size());
        for (size_t i = 0; i < straight.size(); ++i) {
            const uint32_t p = pictures.pixels[i], a = p >> 24;
            auto un = [&](uint32_t v) { return a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0; };
            straight[i] = (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
        }
        theirs.texture = SDL_CreateTexture(theirs.renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kTex, kTex);
        SDL_UpdateTexture(theirs.texture, nullptr, straight.data(), kTex * 4);
        SDL_SetTextureBlendMode(theirs.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(theirs.texture, SDL_ScaleModeLinear);
    }
    theirs.vertices.resize(size_t(nquads) * 4);
    theirs.indices.resize(size_t(nquads) * 6);
    for (int q = 0; q < nquads; ++q) {
        int* o = &theirs.indices[size_t(q) * 6];
        const int v = q * 4;
        o[0] = v, o[1] = v + 1, o[2] = v + 2, o[3] = v + 2, o[4] = v + 1, o[5] = v + 3;
    }

    Floor floor;
    if (runFloor && !makeFloor(floor, platform->window(), quads, pictures)) {
        std::fprintf(stderr, "render_bench: the floor's buffers could not be made: %s\n", SDL_GetError());
        return 2;
    }

    std::vector<double> oursBuild, oursSubmit, sdlBuild, sdlSubmit, oursFrame, sdlFrame, floorFrame;
    plat::RenderStats ourStats;
    GLint sdlVbo = -1, sdlStride = 0; // what SDL's last draw read its positions from
    const int warm = std::min(frames, 5);
    for (int f = 0; f < frames + warm; ++f) {
        // Rotate which side goes first, so none always runs on a warm cache.
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (turn + f) % 3; // 0 ours, 1 SDL, 2 the floor
            if (side == 0 && runOurs) {
                SDL_GL_MakeCurrent(platform->window(), ours.context);
                const auto start = Clock::now();
                auto t = start;
                buildOurs(ours, quads, f);
                const double b = usSince(t);
                t = Clock::now();
                submitOurs(ours);
                const double s = usSince(t);
                glFinish();
                const double whole = usSince(start);
                ourStats = platform->renderer().stats();
                if (f >= warm) oursBuild.push_back(b), oursSubmit.push_back(s), oursFrame.push_back(whole);
            } else if (side == 1 && runSdl) {
                const auto start = Clock::now();
                auto t = start;
                buildSdl(theirs, quads, f);
                const double b = usSince(t);
                t = Clock::now();
                submitSdl(theirs);
                const double s = usSince(t);
                glFinish(); // SDL's context is current after its flush
                const double whole = usSince(start);
                glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &sdlVbo);
                glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &sdlStride);
                if (f >= warm) sdlBuild.push_back(b), sdlSubmit.push_back(s), sdlFrame.push_back(whole);
            } else if (side == 2 && runFloor) {
                SDL_GL_MakeCurrent(platform->window(), floor.context);
                const auto start = Clock::now();
                drawFloor(floor);
                glFinish();
                if (f >= warm) floorFrame.push_back(usSince(start));
            }
        }
    }

    if (!png.empty()) {
        // The last frame of each side, to compare by eye.
        SDL_GL_MakeCurrent(platform->window(), ours.context);
        if (runOurs) writePpm(png + "_ours.ppm", readBack(), kW, kH);
        if (runSdl) {
            buildSdl(theirs, quads, frames + warm - 1);
            submitSdl(theirs);
            writePpm(png + "_sdl.ppm", readBack(), kW, kH);
        }
        if (runFloor) {
            SDL_GL_MakeCurrent(platform->window(), floor.context);
            drawFloor(floor);
            writePpm(png + "_floor.ppm", readBack(), kW, kH);
        }
    }

    const char* noop = std::getenv("GALLIUM_NOOP");
    const bool noDraw = noop && std::strcmp(noop, "0") != 0;
    std::printf("render_bench: %d quads a frame, %d frames a side (interleaved), %s\n", nquads, frames,
                noDraw ? "GL driver draws nothing (GALLIUM_NOOP)" : "software rasteriser draws");
    std::printf("  %-34s %10s %10s %10s %10s\n", "median us a frame", "build", "submit", "total",
                "to finish");
    const double ob = median(oursBuild), os = median(oursSubmit), sb = median(sdlBuild),
                 ss = median(sdlSubmit);
    std::vector<double> ot(oursBuild.size()), st(sdlBuild.size());
    for (size_t i = 0; i < ot.size(); ++i) ot[i] = oursBuild[i] + oursSubmit[i];
    for (size_t i = 0; i < st.size(); ++i) st[i] = sdlBuild[i] + sdlSubmit[i];
    if (runOurs)
        std::printf("  %-34s %10.0f %10.0f %10.0f %10.0f\n", "ours (QuadBatch + GlRenderer)", ob, os,
                    median(ot), median(oursFrame));
    if (runSdl)
        std::printf("  %-34s %10.0f %10.0f %10.0f %10.0f\n", "SDL_RenderGeometry (batching on)", sb, ss,
                    median(st), median(sdlFrame));
    if (runFloor)
        std::printf("  %-34s %10s %10s %10s %10.0f\n", "floor (buffer uploaded once)", "-", "-", "-",
                    median(floorFrame));
    if (runOurs && runSdl) std::printf("  SDL / ours: %.2fx\n", median(st) / std::max(1e-9, median(ot)));
    if (runOurs && runFloor)
        std::printf("  ours / floor, whole frame to finish: %.2fx\n",
                    median(oursFrame) / std::max(1e-9, median(floorFrame)));
    if (runSdl && runFloor)
        std::printf("  SDL / floor, whole frame to finish: %.2fx\n",
                    median(sdlFrame) / std::max(1e-9, median(floorFrame)));
    if (runFloor)
        std::printf("  floor: %d draw call%s, %s indices\n", floor.draws, floor.draws == 1 ? "" : "s",
                    floor.indexType == GL_UNSIGNED_INT ? "32-bit" : "16-bit");
    if (runOurs)
        std::printf("  ours: %d draw calls, %d quads, %.1f vertex bytes uploaded a quad\n",
                    ourStats.drawCalls, ourStats.quads,
                    ourStats.quads ? double(ourStats.vertexBytes) / ourStats.quads : 0.0);
    if (runSdl)
        // SDL 2.26's GLES2 back end writes one vertex per index (6 a quad) and draws them from
        // client memory, which the driver copies at draw time.
        std::printf("  SDL: vertices of %d bytes from %s, 6 a quad: %d bytes a quad\n", sdlStride,
                    sdlVbo == 0 ? "client memory (copied by the driver at each draw)" : "a buffer object",
                    6 * sdlStride);

    if (floor.context) SDL_GL_DeleteContext(floor.context);
    SDL_DestroyTexture(theirs.texture);
    SDL_DestroyRenderer(theirs.renderer);
    SDL_DestroyWindow(theirs.window);
    SDL_GL_MakeCurrent(platform->window(), ours.context);
    return 0;
}
