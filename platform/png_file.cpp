#include "platform/png_file.h"

#include "platform/file_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace plat {

namespace {

void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

} // namespace

bool writePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string* why) {
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
        if (why) *why = "the picture has no pixels";
        return false;
    }
    // Encoded in memory first; the file is then written as the store writes its files, every
    // write checked, so a full disk is reported and never leaves half a picture behind.
    std::string png;
    if (stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba.data(), width * 4) == 0) {
        if (why) *why = std::strerror(ENOMEM);
        return false;
    }
    return replaceFile(path, png, why);
}

bool writeBitmapPng(const std::string& path, const Bitmap& b, std::string* why) {
    std::vector<uint8_t> rgba(b.pixels.size() * 4);
    for (size_t i = 0; i < b.pixels.size(); ++i) {
        const uint32_t p = b.pixels[i], a = p >> 24;
        auto straight = [&](int shift) {
            return a ? uint8_t(std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a))
                     : uint8_t(0);
        };
        rgba[i * 4 + 0] = straight(16);
        rgba[i * 4 + 1] = straight(8);
        rgba[i * 4 + 2] = straight(0);
        rgba[i * 4 + 3] = uint8_t(a);
    }
    return writePngRgba(path, b.width, b.height, rgba, why);
}

} // namespace plat
