// PNG files of pictures: screenshots and the atlas sheets written for a person to look at.
#pragma once

#include "platform/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Straight-alpha RGBA bytes, rows from the top. False when the file cannot be written.
bool writePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// A premultiplied bitmap, un-premultiplied so transparent pixels keep their true colour.
bool writeBitmapPng(const std::string& path, const Bitmap& bitmap);

} // namespace plat
