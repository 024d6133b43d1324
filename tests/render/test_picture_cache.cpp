// Pictures kept between runs: a start with kept pictures gives every atlas sheet exactly the
// pixels of a fresh drawing; a kept file that is damaged, cut short, foreign or a link is not
// trusted (the picture is drawn again and the file written anew, the link's target untouched).
#include "platform/picture_cache.h"
#include "support/game_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Counts what the game asks of the cache beneath it.
struct CountingCache : plat::PictureCache {
    std::unique_ptr<plat::PictureCache> inner;
    int found = 0, missed = 0, kept = 0;
    std::shared_ptr<plat::Bitmap> find(const std::string& key) override {
        auto b = inner->find(key);
        ++(b ? found : missed);
        return b;
    }
    void keep(const std::string& key, const plat::Bitmap& b) override {
        ++kept;
        inner->keep(key, b);
    }
};

struct PictureCacheTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/qs_pictures_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Every sheet's pixels after a start (with the cache, when given).
    static std::vector<std::vector<uint32_t>> sheets(plat::PictureCache* cache) {
        GameHarness h;
        h.platform.pictureCacheImpl = cache;
        MyVonkPutta& c = h.start();
        std::vector<std::vector<uint32_t>> out;
        for (const auto& t : c.sprite_textures)
            out.push_back(t && t->bitmap ? t->bitmap->pixels : std::vector<uint32_t>{});
        return out;
    }
    CountingCache cache() {
        CountingCache c;
        c.inner = plat::openFilePictureCache((dir / "cache").string(), plat::cairoCanvasIdentity());
        return c;
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir / "cache")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PictureCacheTest, KeptPicturesGiveTheSheetsOfAFreshDrawing) {
    const auto fresh = sheets(nullptr);
    ASSERT_FALSE(fresh.empty());
    ASSERT_FALSE(fresh[0].empty());

    CountingCache first = cache();
    EXPECT_EQ(sheets(&first), fresh) << "the start that keeps them";
    EXPECT_EQ(first.found, 0);
    EXPECT_GT(first.kept, 0);
    EXPECT_EQ(int(files().size()), first.kept) << "one file a picture, no temporary left behind";

    CountingCache second = cache();
    EXPECT_EQ(sheets(&second), fresh) << "the start that reads them";
    EXPECT_EQ(second.found, first.kept) << "every picture came from its file";
    EXPECT_EQ(second.kept, 0);
}

TEST_F(PictureCacheTest, ADamagedOrForeignFileIsDrawnAgain) {
    const auto fresh = sheets(nullptr);
    {
        CountingCache c = cache();
        sheets(&c);
    }
    const std::vector<fs::path> kept = files();
    ASSERT_GE(kept.size(), 6u);
    const fs::path target = dir / "elsewhere";
    std::ofstream(target) << "not the game's";
    // One file each: a flipped pixel byte, cut short, a longer one, another picture's file
    // under this name, and a link.
    {
        std::fstream f(kept[0], std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(200);
        char ch = 0;
        f.read(&ch, 1);
        f.seekp(200);
        ch = char(ch ^ 0x5A);
        f.write(&ch, 1);
    }
    fs::resize_file(kept[1], fs::file_size(kept[1]) / 2);
    std::ofstream(kept[2], std::ios::app | std::ios::binary) << "more";
    fs::copy_file(kept[4], kept[3], fs::copy_options::overwrite_existing);
    fs::remove(kept[4]);
    fs::create_symlink(target, kept[4]);
    // And a named pipe, which is never waited on.
    fs::remove(kept[5]);
    ASSERT_EQ(::mkfifo(kept[5].c_str(), 0600), 0);

    CountingCache c = cache();
    EXPECT_EQ(sheets(&c), fresh) << "no damaged pixel reaches a sheet";
    EXPECT_EQ(c.missed, 6);
    EXPECT_EQ(c.kept, 6) << "each is written anew";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept[5])));
    EXPECT_FALSE(fs::is_symlink(kept[4])) << "the link is replaced, not written through";
    std::ifstream in(target);
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "not the game's");

    CountingCache again = cache();
    EXPECT_EQ(sheets(&again), fresh);
    EXPECT_EQ(again.missed, 0) << "the rewritten files are good";
}

TEST_F(PictureCacheTest, NoFolderToKeepThemInDrawsEveryTime) {
    std::ofstream(dir / "cache") << "a file where the folder would be";
    CountingCache c = cache();
    EXPECT_EQ(sheets(&c), sheets(nullptr));
    EXPECT_EQ(c.found, 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "cache"));
}

} // namespace
