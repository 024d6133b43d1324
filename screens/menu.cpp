// The main menu, its buttons and the name field.
#include "input/saved_settings.h"
#include "screens/screens.h"
#include "world/name.h"

#include <cctype>
#include <cmath>

namespace {

bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

const char* const kNamePlaceholder = "Enter Your Name";
constexpr uint32_t kNameText = 0x000000;
constexpr uint32_t kNamePlaceholderText = 0x808080; // black at half opacity on the white field

// What may stand in the field: the characters it lets through, at most 24 of them.
std::string fieldText(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch >= ' ' && ch <= '~' && out.size() < 24) out.push_back(ch);
    return out;
}

// A button whose touch area is an image of `tex` at `scale`, added to `layer`.
// A button on one of the ready-made button pictures, put into `layer`.
BtnPtr imageButton(const plat::LayerPtr& layer, const plat::ImagePtr& im) {
    auto b = std::make_shared<Btn>();
    b->ii = im;
    b->layer = layer;
    if (layer && im) layer->addChild(im);
    return b;
}

// A button on an image made elsewhere (may still be missing: then it has no touch area).
BtnPtr existingImageButton(const plat::LayerPtr& layer, const plat::ImagePtr& im) {
    auto b = std::make_shared<Btn>();
    b->ii = im;
    b->layer = layer;
    return b;
}

} // namespace

std::string Screens::typedName() {
    return platform->nameField().text;
}

void Screens::leaveMenu() {
    platform->nameField().touchable = false;
}

void Screens::buildNameField() {
    plat::NameField& nf = platform->nameField();
    nf.placeholder = kNamePlaceholder;
    nf.text = kNamePlaceholder;
    nf.textColor = kNamePlaceholderText;
    nf.fontSize = 16;
    // The text box, in units: nick_w + 12 wide, one line of the size-16 Arial plus 10 high.
    double line = 16 * 1.15; // Arial's line height, when there is no canvas to measure it
    if (plat::CanvasFactory* cf = platform->canvasFactory()) {
        plat::TextFormat f;
        f.fontFile = platform->assetDir() + "/LiberationSans-Regular.ttf";
        f.size = 16;
        try {
            const double h = cf->measureText("Xg", f).height;
            if (h > 0 && std::isfinite(h)) line = h;
        } catch (...) {
        }
    }
    nf.width = 212;
    nf.height = line + 10;
    nf.allowed = [](char32_t ch) { return ch >= U' ' && ch <= U'~'; };
    nf.onFocusIn = [this] { nick_focus(); };
    nf.onFocusOut = [this] { nick_unfocus(); };
    nf.inOverlay = false;
    // The name played last time stands in the field, as if typed.
    const std::string last = fieldText(getSo(saved::kLastName));
    if (!last.empty() && last != kNamePlaceholder) {
        nf.text = last;
        nf.textColor = kNameText;
    }
}

void Screens::rememberName(const std::string& played) {
    if (getSo(saved::kLastName) != played) setSo(saved::kLastName, played);
}

void Screens::nick_focus() {
    plat::NameField& nf = platform->nameField();
    if (nf.text == kNamePlaceholder) {
        nf.text.clear();
        nf.textColor = kNameText;
    }
}

void Screens::nick_unfocus() {
    plat::NameField& nf = platform->nameField();
    if (nf.text.empty()) {
        nf.text = kNamePlaceholder;
        nf.textColor = kNamePlaceholderText;
    }
}

void Screens::dropNameFocus() {
    plat::NameField& nf = platform->nameField();
    if (!nf.focused) return;
    nf.focused = false;
    nick_unfocus();
}

void Screens::putNameFieldInOverlay() {
    platform->nameField().inOverlay = true;
}

void Screens::cutTypedName() {
    if (jcfr == 1) return;
    // 24 characters; a byte that continues a multi-byte character is not a character of its own.
    std::string& t = platform->nameField().text;
    int chars = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
        if (++chars > 24) {
            t.resize(i);
            return;
        }
    }
}

void Screens::buildScreens() {
    // The end-of-game lines sit above the menu background and the title, below the buttons.
    final_text_batch = std::make_shared<plat::QuadBatch>();
    // Room for both lines (each glyph is two quads), so the frame a game ends in allocates nothing.
    final_text_batch->vertices.reserve(4 * 2 * 96);
    if (login_layer) login_layer->addChild(final_text_batch);

    // Settings panel options (the pictures put their images into the panel layer).
    sfabtn = existingImageButton(settings_layer, sfa_ii);
    sfabtn->clicked = [this] { chooseScheme(ControlScheme::Arrow); };
    makeBtn(sfabtn);
    sfabtn->disable();
    sfjbtn = existingImageButton(settings_layer, sfj_ii);
    sfjbtn->clicked = [this] { chooseScheme(ControlScheme::Joystick); };
    makeBtn(sfjbtn);
    sfjbtn->disable();
    lightSchemePicture();

    // Menu.
    playbtn = imageButton(login_layer, playonline_ii);
    playbtn->clicked = [this] { playOnlineClicked(); };
    makeBtn(playbtn);
    offlinebtn = imageButton(login_layer, playoffline_ii);
    offlinebtn->clicked = [this] { playOfflineClicked(); };
    makeBtn(offlinebtn);
    skinbtn = imageButton(login_layer, changeskin_ii);
    skinbtn->clicked = [this] { openSkinChooser(); };
    makeBtn(skinbtn);
    settingsbtn = imageButton(login_layer, settings_ii);
    settingsbtn->touch_padding = 16;
    settingsbtn->clicked = [this] { openSettings(); };
    makeBtn(settingsbtn);

    // Settings panel: " CONTINUE ".
    settingsokbtn = std::make_shared<Btn>();
    settingsokbtn->clicked = [this] { closeSettings(); };
    makeTextBtn(settingsokbtn, settings_layer, " CONTINUE ", 0x000000, 18, 0xFFFFFF, 0xFFFFFF, 80, 27, 1);
    settingsokbtn->disable();
    settingsok_holder = settingsokbtn->holder.get(); // placed by resize

    // Skin chooser.
    prevskinbtn = imageButton(skin_layer, prevskin_ii);
    prevskinbtn->clicked = [this] { stepSkin(-1); };
    makeBtn(prevskinbtn);
    prevskinbtn->disable();
    nextskinbtn = imageButton(skin_layer, nextskin_ii);
    nextskinbtn->clicked = [this] { stepSkin(1); };
    makeBtn(nextskinbtn);
    nextskinbtn->disable();
    skinokbtn = std::make_shared<Btn>();
    skinokbtn->clicked = [this] { confirmSkin(); };
    makeTextBtn(skinokbtn, skin_layer, " SELECT ", 0x000000, 18, 0xFFFFFF, 0xFFFFFF, 80, 27, 1);
    skinokbtn->disable();
    skinok_holder = skinokbtn->holder.get(); // placed by resize
}

void Screens::showMenuButtons() {
    for (Btn* b : {playbtn.get(), offlinebtn.get(), skinbtn.get(), settingsbtn.get()}) {
        if (!b) continue;
        if (b->ii) b->ii->visible = true;
        b->enable();
    }
}

void Screens::playOnlineClicked() {
    DummyMultiplayer = true;
    // A configured game server is its own test of the network (a server on this machine or
    // network needs no way out): no answer falls back to the game on this device.
    if (!onlineConfigured() && !serviceNetworkUp()) {
        serviceShowNetworkDialog();
        return;
    }
    serviceReportView("MultiPlayer Game");
    serviceLoadInterstitials();
    dropNameFocus();
    if (joinOnline()) return;
    startGameFromMenu(*playbtn);
}

void Screens::playOfflineClicked() {
    serviceLoadInterstitials();
    leaveOnline();
    DummyMultiplayer = false;
    serviceReportView("SinglePlayer Game");
    dropNameFocus();
    startGameFromMenu(*offlinebtn);
}

void Screens::startGameFromMenu(Btn& self) {
    if (settings_shown) return;
    if (playing || dead_mtm != -1 || self.disabled) return;
    finishPictures(); // a game is never drawn without its pictures
    for (Btn* b : {playbtn.get(), offlinebtn.get(), skinbtn.get(), settingsbtn.get()})
        if (b) b->disable();
    startOfflineGame(); // ends with showGame(), which starts the fade out of the menu
}

std::string Screens::onlineName() {
    std::string name = typedName();
    if (name == kNamePlaceholder) return "";
    if (equalsIgnoringCase(name, "QQcarnival3857")) {
        setSo(saved::kSkin, saved::skinText(saved::kHiddenSkin));
        return "";
    }
    name = firstCharacters(name, kNameLength);
    rememberName(name);
    return name;
}

int32_t Screens::onlineSkin() {
    return saved::skin(getSo(saved::kSkin)).value_or(0);
}

void Screens::startOfflineGame() {
    std::string name = typedName();
    bool code = false;
    if (name == kNamePlaceholder) {
        name.clear();
    } else if (equalsIgnoringCase(name, "QQcarnival3857")) {
        setSo(saved::kSkin, saved::skinText(saved::kHiddenSkin));
        name.clear();
        code = true;
    }
    if (!code) rememberName(firstCharacters(name, kNameLength));
    startSinglePlayer(name, saved::skin(getSo(saved::kSkin)).value_or(-1));
    showWorld();
}
