// The settings panel: the control scheme.
#include "input/saved_settings.h"
#include "screens/screens.h"

#include <algorithm>

// Refused during play, while dead_mtm is set, and until a closing panel has faded out fully. Only
// the flag is raised here; stepSettingsPanelFade makes the layer visible.
void Screens::openSettings() {
    if (playing || dead_mtm != -1 || settings_shown) return;
    settings_shown = true;
    finishPictures(); // the panel shows the control schemes' pictures
    if (sfabtn) sfabtn->enable();
    if (sfjbtn) sfjbtn->enable();
}

// Each call moves stgsa by vfr / 20, so a full fade takes 20 units of vfr. The name field's
// opacity is the complement: at stgsa 0.25 it is 0.75.
void Screens::stepSettingsPanelFade() {
    plat::NameField& nf = platform->nameField();
    if (settings_shown && !hiding_settings) {
        if (stgsa >= 1) return;
        if (stgsa == 0) {
            if (settings_layer) {
                settings_layer->alpha = 0;
                settings_layer->visible = true;
            }
            if (settingsokbtn) settingsokbtn->enable();
        }
        stgsa = std::min(1.0, stgsa + vfr / 20);
        if (stgsa >= 1) nf.inOverlay = false;
        if (settings_layer) settings_layer->alpha = stgsa;
        nf.alpha = 1 - stgsa;
    } else if (hiding_settings) {
        // Exactly 1 means the fade in had finished and taken the field out of the overlay; a panel
        // closed halfway never did, so there is nothing to put back.
        if (stgsa == 1) nf.inOverlay = true;
        if (stgsa > 0) {
            stgsa = std::max(0.0, stgsa - vfr / 20);
            if (settings_layer) settings_layer->alpha = stgsa;
            nf.alpha = 1 - stgsa;
        }
        if (stgsa <= 0) {
            hiding_settings = false;
            settings_shown = false;
            if (settingsokbtn) settingsokbtn->disable();
        }
    }
}

void Screens::chooseScheme(ControlScheme scheme) {
    if (!settings_shown || hiding_settings) return;
    control_mode = scheme;
    lightSchemePicture();
    // Stored at once, so closing the panel has nothing left to save.
    setSo(saved::kControlScheme, saved::controlSchemeText(scheme));
}

void Screens::closeSettings() {
    if (!settings_shown || hiding_settings) return;
    hiding_settings = true;
    if (sfabtn) sfabtn->disable();
    if (sfjbtn) sfjbtn->disable();
}
