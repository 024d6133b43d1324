// The desktop program with one thing more, for the tests that kill it while it writes its settings:
// `qs_settings_writer KEY [the program's arguments]` starts as quorlsnake does and then writes the
// settings over and over (see writeSettingsForever). Built for the tests only.
#include "app/desktop_program.h"
#include "base/num.h"
#include "platform/desktop/desktop_services.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void say(const std::string& line) {
    const std::string s = line + "\n";
    (void)!::write(1, s.data(), s.size()); // unbuffered: the line is out before the next write starts
}

// Once the game is up, writes the settings as the game writes them, version after version, until
// killed. With "1", version N stores best_score N, control_mode 2 or 3 and skin N % 43 in one
// device write through the frame step's delayed write; with any other text, that key alone holds N. "wrote N"
// is printed once that write is on the device; a write that fails is tried again with the same N.
[[noreturn]] void writeSettingsForever(MyVonkPutta& c, const std::string& loop) {
    const bool all = loop == "1";
    const std::string counted = all ? "best_score" : loop;
    double start = 0;
    if (!parseCanonicalNumber(c.getSo(counted), &start)) start = 0;
    say("ready " + canonicalNumberText(start));
    for (long n = long(start) + 1;;) {
        if (all) {
            c.setSo("control_mode", n % 2 ? "3" : "2");
            c.setSo("snakercv123", std::to_string(n % 43));
        }
        c.setSo(counted, std::to_string(n));
        c.ctm = c.sso_lsmtm + 1001; // a second later, as the frame step would see it
        c.stepStoreWrite();
        if (c.sso_lsmtm == -1) say("wrote " + std::to_string(n++));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !*argv[1]) {
        std::fprintf(stderr, "usage: qs_settings_writer KEY [quorlsnake arguments]\n");
        return 2;
    }
    // Started by the program itself to show one alert dialog in its own process.
    if (std::string(argv[1]) == plat::kAlertDialogFlag) return runDesktopProgram(argc, argv);
    const std::string loop = argv[1];
    std::vector<char*> args{argv[0]};
    for (int i = 2; i <= argc; ++i) args.push_back(argv[i]); // with the closing null
    return runDesktopProgram(argc - 1, args.data(),
                             [&](DesktopGame& game) { writeSettingsForever(game.game(), loop); });
}
