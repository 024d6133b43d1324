// PNG files of pictures: screenshots and the atlas sheets written for a person to look at.
#pragma once

#include "platform/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Straight-alpha RGBA bytes, rows from the top. The file is replaced in one step (see
// replaceFile). False when it could not be written, with the reason in `why` ("No space left on
// device").
bool writePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string* why = nullptr);

// A premultiplied bitmap, un-premultiplied so transparent pixels keep their true colour.
bool writeBitmapPng(const std::string& path, const Bitmap& bitmap, std::string* why = nullptr);

} // namespace plat
