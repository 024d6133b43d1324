// A written PNG read back by a decoder of its own: every channel where it belongs, the colours
// of premultiplied pixels made straight again, and transparency kept.
#include "platform/png_file.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(PngFile, WhatIsWrittenDecodesToTheSamePixels) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qs_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Premultiplied ARGB: opaque red, green and blue, half-transparent orange, nothing.
    plat::Bitmap b(5, 1);
    b.pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80804000u, 0x00000000u};
    const unsigned char want[5][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 128, 0, 128}, {0, 0, 0, 0}};
    const std::string path = (dir / "five.png").string();
    std::string why;
    ASSERT_TRUE(plat::writeBitmapPng(path, b, &why)) << why;
    int w = 0, h = 0, comp = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &comp, 4);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 1);
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(px[i * 4 + c], want[i][c], 1) << "pixel " << i << " channel " << c;
    stbi_image_free(px);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
