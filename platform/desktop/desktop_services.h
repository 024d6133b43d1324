// Services of the desktop program. No advert network here (adverts report not ready); the alert
// dialog runs a helper program (zenity, else kdialog, else the game's own program with
// kAlertDialogFlag) as a child process that poll() watches,
// so the frame loop never waits; analytics appends each screen view with its time to a file
// in the data folder; the network status is asked of the OS; links go to xdg-open.
#pragma once

#include "platform/services.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

// `dataDir` is the player's data folder ("" = none: no analytics, no settings override); with
// `writable` false its settings override is read and nothing is written there (no analytics).
// `dialogHelper`, when given, is a program that shows a dialog when started as
//   dialogHelper --alert-dialog TITLE MESSAGE BUTTON... and exits with the index of the button
// pressed (any other code: no answer); it serves where neither zenity nor kdialog is installed.
// `demo` (the attract mode): every screen view is logged with " (demo)" after its name, so that
// the autopilot's views are not counted as a player's.
std::unique_ptr<Services> makeDesktopServices(const std::string& dataDir,
                                              const std::string& dialogHelper = "", bool demo = false,
                                              bool writable = true);
inline constexpr const char* kAlertDialogFlag = "--alert-dialog";

// The OS network query used by networkUp(): an interface that is up and running with a
// non-loopback address, and a route through a non-loopback interface.
bool desktopNetworkUp();
// The route part of it, over the text of /proc/net/route and /proc/net/ipv6_route.
bool routeTablesHaveRoute(const std::string& ipv4, const std::string& ipv6);

// The program a dialog runs and its arguments (exposed for tests); empty when `tool` is not
// "zenity", "kdialog" or "self" (the dialog helper) or the buttons are not one or two.
std::vector<std::string> dialogCommand(const std::string& tool, const std::string& message,
                                       const std::string& title, const std::vector<std::string>& buttons);

} // namespace plat
