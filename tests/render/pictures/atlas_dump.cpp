// Starts the game headless and writes each atlas sheet to DIR/sheet<N>.png (straight alpha, as
// quorlsnake --dump-atlas does),
// plus its quarters over a dark grey, DIR/sheet<N>_q<K>.png, where white pictures show.
#include "platform/headless/headless.h"
#include "shell/vonk.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

// Exits with 2 on a wrong argument count, 1 when a sheet or a quarter cannot be written, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    plat::HeadlessPlatform platform(854, 480, 7);
    Vonk host(platform);
    // `host.main` is dereferenced only after this call and the tick, which bring up the game's
    // root.
    host.firstFrame();
    platform.sceneImpl.tick();
    MyVonkPutta& c = *host.main;
    // Draws the pictures still outstanding, so the sheets are complete before they are dumped.
    c.finishPictures();
    for (const auto& name : c.missing_clips)
        std::printf("library clip missing, drawn as a stand-in: %s\n", name.c_str());
    std::string why;
    // This call writes the whole sheets. The loop below only prints their names, so its path has
    // to follow the same naming, and adds the quarters.
    if (!c.dumpAtlas(argv[1], &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    for (size_t s = 0; s < c.sprite_textures.size(); ++s) {
        const plat::Bitmap& b = *c.sprite_textures[s]->bitmap;
        const std::string path = std::string(argv[1]) + "/sheet" + std::to_string(s) + ".png";
        std::printf("wrote %s\n", path.c_str());
        // Half the width serves for both directions, which takes the sheet to be square.
        const int half = b.width / 2;
        for (int q = 0; q < 4; ++q) {
            std::vector<unsigned char> rgb(size_t(half) * size_t(half) * 3);
            for (int y = 0; y < half; ++y)
                for (int x = 0; x < half; ++x) {
                    // q % 2 picks the column and q / 2 the row, so q = 2 is the bottom left
                    // quarter.
                    const uint32_t p = b.at(x + (q % 2) * half, y + (q / 2) * half), a = p >> 24;
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t ch =
                            (p >> (16 - 8 * k)) & 0xFF; // premultiplied: over grey adds grey * (1 - a)
                        // Half-transparent white (a = 128, ch = 128) becomes 128 + 48 * 127 / 255
                        // = 151. A premultiplied channel is at most a, so the sum stays within
                        // 255.
                        rgb[(size_t(y) * size_t(half) + size_t(x)) * 3 + size_t(k)] =
                            (unsigned char)(ch + 0x30 * (255 - a) / 255);
                    }
                }
            const std::string qp =
                std::string(argv[1]) + "/sheet" + std::to_string(s) + "_q" + std::to_string(q) + ".png";
            if (!stbi_write_png(qp.c_str(), half, half, 3, rgb.data(), half * 3)) return 1;
        }
    }
    return 0;
}
