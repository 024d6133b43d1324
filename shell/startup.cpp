// Start-up of the controller: the constructor, the build of the scene once its root exists,
// and activation.
#include "input/saved_settings.h"
#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"

#include "platform/file_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// What a frame spends at most on drawing the pictures the menu does not show, ms.
constexpr double kPictureSliceMs = 3;

// The shipped list is about 28 KiB; a file far past that is not one the game shipped.
constexpr size_t kMaxNameListBytes = 1 << 20;

std::vector<std::string> readFakeNames(const std::string& path) {
    std::string all, why;
    if (!plat::readPlainFile(path, kMaxNameListBytes, &all, &why)) {
        // The leaderboard and the computer snakes then go without invented names.
        std::fprintf(stderr, "quorlsnake: the name list %s cannot be read (%s); playing without it\n",
                     path.c_str(), why.c_str());
        return {};
    }
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == '`') {
            std::string n = all.substr(start, i - start);
            while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
            if (!n.empty()) names.push_back(std::move(n));
            start = i + 1;
        }
    }
    return names;
}

// Two copies of the game on one data folder may both end a game before either has saved: the
// best score that reaches the device is the higher of the two, whichever copy writes last.
std::string keepTheHigherBestScore(const std::string& key, const std::string& mine,
                                   const std::string& stored) {
    if (key != saved::kBestScore) return mine;
    const auto b = saved::bestScore(stored);
    if (!b) return mine;
    const auto a = saved::bestScore(mine);
    if (!a) return stored;
    return *b > *a ? stored : mine;
}

} // namespace

MyVonkPutta::MyVonkPutta(plat::Platform& p, Vonk* host) {
    platform = &p;
    stg = &p.stage();
    // The screens show what the world asks (Screens::showWorld).
    presenting = true;
    shows.reserve(16);
    // 1. Tables and containers; the clock starts now.
    angx.resize(65536);
    angy.resize(65536);
    snakes.reserve(64);
    foods.reserve(1024);
    ltm = stg->nowMs();
    // 2. Skin colour tables.
    buildSkinColourTables();
    // 3. Hooks start as no-ops (their initialisers).
    // 4. Invented names and the leaderboard entries.
    fake_names = readFakeNames(p.assetDir() + "/fake_names.txt");
    buildLeaderboardEntries();
    // 5. Stage and host.
    root_mc = host;
    // 6. The settings store; failure leaves sso empty.
    sso = p.openStore(saved::kStore);
    if (sso) sso->setMergeRule(keepTheHigherBestScore);
    // 7. Desktop test runtime.
    is_mac = stg->version.rfind("MAC", 0) == 0;
    // 8. Touch input.
    registerTouchHandlers();
    // 9. Direction tables.
    buildAngleTables();
    // 10. No automatic stage scaling: the platform never scales; nothing to do.
    // 11. Name field.
    buildNameField();
    // 12. Skin patterns.
    buildSkinPatterns();
    // 13. Landscape screen size.
    screenWidth = std::max(stg->fullScreenWidth, stg->fullScreenHeight);
    screenHeight = std::min(stg->fullScreenWidth, stg->fullScreenHeight);
    viewPort = {0, 0, screenWidth, screenHeight};
    // 14. The GPU scene restores its own textures after a lost context; anti-aliasing 16.
    plat::Scene& scene = p.scene();
    scene.restoresTextures = true;
    scene.viewportX = 0;
    scene.viewportY = 0;
    scene.viewportWidth = screenWidth;
    scene.viewportHeight = screenHeight;
    scene.antiAlias = 16;
    // 15. Activation and keep-awake.
    if (!is_mac) {
        stg->onActivate = [this] { onStageActive(); };
        stg->onDeactivate = [this] { onStageDeactivate(); };
        stg->setKeepAwake(true);
    }
    // 16. Smoothing tables.
    buildSmoothingTables();
    // 17. Length tables start empty.
    fmlts.clear();
    fpsls.clear();
    // 18. Build the rest once the root exists.
    scene.onRootCreated = [this] { rootCreated(); };
}

void MyVonkPutta::rootCreated() {
    plat::Scene& scene = platform->scene();
    // 1. The host removes its loading screen.
    ready();
    // 2 and 6. The texture sheets and the texture phase.
    // 3. Root, opacity 0.999, started.
    starfield = scene.root;
    starfield->alpha = 0.999;
    scene.start();
    // 4. Scale to a 480-unit-high screen (480 / stage height, unless the stage is too narrow
    // for the layout: screens/layout.cpp).
    fitToStage();
    // 5. The layer tree, in drawing order.
    all_layer = newSprite();
    gameholder_layer = newSprite();
    bg_layer = newSprite();
    game_layer = newSprite();
    food_layer = newSprite();
    moving_food_batch = std::make_shared<plat::QuadBatch>();
    snake_batch = std::make_shared<plat::QuadBatch>();
    snake_add_batch = std::make_shared<plat::QuadBatch>();
    snake_add_batch->blend = plat::BlendMode::Add;
    stats_layer = newSprite();
    login_layer = newSprite();
    skin_layer = newSprite();
    settings_layer = newSprite();
    arrow_batch = std::make_shared<plat::QuadBatch>();
    arrow_add_batch = std::make_shared<plat::QuadBatch>();
    arrow_add_batch->blend = plat::BlendMode::Add;
    skin_layer->visible = false;
    settings_layer->visible = false;

    starfield->addChild(all_layer);
    all_layer->addChild(gameholder_layer);
    gameholder_layer->addChild(bg_layer);
    gameholder_layer->addChild(game_layer);
    game_layer->addChild(food_layer);
    food_layer->children.reserve(96); // one batch a food cell of a busy game
    game_layer->addChild(moving_food_batch);
    game_layer->addChild(snake_batch);
    game_layer->addChild(snake_add_batch);
    all_layer->addChild(stats_layer);
    all_layer->addChild(login_layer);
    all_layer->addChild(skin_layer);
    all_layer->addChild(settings_layer);
    all_layer->addChild(arrow_batch);
    all_layer->addChild(arrow_add_batch);

    // 6 to 14, a piece at a time where the platform spreads the start over tasks.
    build_step = 0;
    if (scene.slicesStart) {
        scene.onBuildSlice = [this](double budgetMs) { return buildSlice(budgetMs); };
    } else {
        while (!buildPiece()) {
        }
    }
}

bool MyVonkPutta::buildSlice(double budgetMs) {
    const double start = stg->nowMs();
    for (;;) {
        if (buildPiece()) {
            platform->scene().onBuildSlice = nullptr;
            return true;
        }
        if (!(stg->nowMs() - start < budgetMs)) return false;
    }
}

bool MyVonkPutta::buildPiece() {
    plat::Scene& scene = platform->scene();
    switch (build_step) {
    case 0:
        // 6. Every picture, packed into the atlas.
        if (!texturePhaseStep()) return false;
        break;
    case 1:
        // 7. Control settings from the store.
        if (const auto scheme = saved::controlScheme(getSo(saved::kControlScheme))) control_mode = *scheme;
        flipped_controls = saved::flippedControls(getSo(saved::kFlippedControls));
        // 8, 9, 11. Images made from the atlas: settings panel, arrows, glyphs, food, snakes, HUD.
        makeGameImages();
        break;
    case 2:
        // 10. Lookup tables.
        buildLookupTables();
        break;
    case 3:
        // 12. The menu, the skin chooser and the settings panel with their buttons.
        buildScreens();
        break;
    case 4:
        // 13. The name field above the scene.
        putNameFieldInOverlay();
        // 14. Layout; the frame handler goes in last.
        resize();
        // The pictures the menu does not show are drawn after the first frame, a few
        // milliseconds of them a frame (a phone's browser stays responsive meanwhile), or at
        // once when something needs them (a game, the skin chooser, the settings panel).
        scene.onFrame = [this] {
            if (ccfr >= 1) stepPictures(kPictureSliceMs);
            oef();
        };
        built_game = true;
        resize();
        build_step = 5;
        return true;
    default:
        return true;
    }
    ++build_step;
    return false;
}

void MyVonkPutta::onStageDeactivate() {
    rendering_paused = true;
    platform->scene().stop();
}

void MyVonkPutta::onStageActive() {
    rendering_paused = false;
    platform->scene().start();
}
