// A started game on the headless platform with the screen laid out as on an 854 x 480 stage,
// the service calls that reached the platform, and helpers to touch the stage and place buttons.
#pragma once

#include "support/game_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

struct ControlsTest : ::testing::Test {
    GameHarness h;
    MyVonkPutta* c = nullptr;
    size_t seenCalls = 0; // calls of the platform's services before this are forgotten

    void SetUp() override {
        h.platform.servicesImpl.networkIsUp = false; // tests that want a network say so
        c = &h.start();
        // The layout an 854 x 480 stage gets (force_game_scale is 1 there).
        c->mww = 854;
        c->mhh = 480;
        c->mww2 = 427;
        c->mhh2 = 240;
        c->bsx = c->mww2 - 100;
        c->bsy = c->mhh2 - 100;
        c->jsx = -c->mww2 + 90;
        c->jsy = c->mhh2 - 90;
        c->all_layer->x = c->mww2;
        c->all_layer->y = c->mhh2;
        forget();
        h.frames(10); // touches count from the 8th frame on
    }

    void begin(int id, double x, double y) { h.stage().touchBegin(id, x, y); }
    void move(int id, double x, double y) { h.stage().touchMove(id, x, y); }
    void end(int id, double x, double y) { h.stage().touchEnd(id, x, y); }
    void tap(int id, double x, double y) {
        begin(id, x, y);
        end(id, x, y);
    }

    // A living player's snake in a scheme, heading right.
    MyVonk* player(int32_t mode) {
        MyVonk* s = &c->snake_pool.acquire();
        *s = MyVonk();
        s->sc = 1;
        s->tsp = 0;
        s->fsp = 5;
        s->arrow_color = 0x33CC99;
        c->snake = s;
        c->gsc = 1;
        c->twang = 0;
        c->control_mode = ControlScheme(mode);
        return s;
    }

    // Gives a button's image a size (units at scale 1) and a place in its layer.
    static void place(const BtnPtr& b, double w, double hgt, double x, double y) {
        auto* im = static_cast<plat::Image*>(b->ii.get());
        im->tex.width = w / im->scaleX;
        im->tex.height = hgt / im->scaleY;
        if (im->scaleX < 0) im->tex.width = -im->tex.width;
        im->x = x;
        im->y = y;
    }

    // The menu, chooser and panel buttons where the layout puts them, with pictures of a
    // plausible size.
    void layOutButtons() {
        place(c->playbtn, 100, 50, -50, 15);       // root (377, 255) .. (477, 305)
        place(c->offlinebtn, 100, 50, -50, 126);   // root (377, 366) .. (477, 416)
        place(c->skinbtn, 100, 50, 273, 182);      // root (700, 422) .. (800, 472)
        place(c->settingsbtn, 50, 50, -400, 130);  // root (27, 370) .. (77, 420)
        place(c->prevskinbtn, 100, 60, -177, -30); // mirrored: root (150, 210) .. (250, 270)
        place(c->nextskinbtn, 100, 60, 177, -30);  // root (604, 210) .. (704, 270)
        c->skinokbtn->holder->y = 150;             // centred on root (427, 390)
        c->settingsokbtn->holder->y = 200;         // centred on root (427, 440), clear of the menu
    }

    // A plain image button on the menu layer, at root rectangle (x, y, w, h).
    BtnPtr testButton(double x, double y, double w, double hgt, int* clicks) {
        auto b = std::make_shared<Btn>();
        auto im = std::make_shared<plat::Image>();
        im->tex.width = w;
        im->tex.height = hgt;
        im->x = x - c->mww2;
        im->y = y - c->mhh2;
        c->login_layer->addChild(im);
        b->ii = im;
        b->layer = c->login_layer;
        b->clicked = [clicks] { ++*clicks; };
        c->makeBtn(b);
        return b;
    }

    // The calls of the platform's services since the last forget(), in order: "A.loadInterstitial"
    // (advert service A, and so on), "view MenuPage" (analytics), "networkUp", "dialog <title>"...
    std::vector<std::string> calls() const {
        const auto& log = h.platform.servicesImpl.log;
        return {log.begin() + long(std::min(seenCalls, log.size())), log.end()};
    }
    void forget() { seenCalls = h.platform.servicesImpl.log.size(); }
    int count(const std::string& what) const {
        int n = 0;
        for (auto& s : calls()) n += s == what;
        return n;
    }
};
