// What the offline game's step asks the presenting side to show, as plain records.
#pragma once

#include <cstdint>

// What a game's end asks of the presenting side, in the order the world asks it.
enum class GameEndStep {
    Advert,    // the advert turn (whichAdd still names the service whose turn it is) and the smaller title
    Score,     // final_score_line is set: show it
    BestScore, // final_score is set: the best score line is made (a new best stored), the view reported
    Menu,      // the wait has begun: bring the menu and its buttons back
};

// What a step of the offline game asks the presenting side to show, as plain records in
// `WorldState::shows`, oldest first. The presenting side takes them after each world call
// (Screens::showWorld: after the fades, after the step, after a game's start) and shows them in
// their order, so the order within a step is kept: the four steps of a game's end come in the
// order the end takes them, each with what it showed then (the advert's turn before it
// passes on), and a fade's placement of the menu comes after the fade's own changes (a reset
// at its end included). Nothing the world does later in the same call reads what showing
// writes (the drawing, the name field, the buttons, the services), so showing later changes
// nothing a player sees.
struct ShowEvent {
    enum Kind : uint8_t {
        Controls,    // a game began: the on-screen controls of the chosen scheme
        GameShown,   // the fade into the game began: the name field takes no more taps
        GameEnd,     // a step of a game's end: `step`; the advert's with `service_b`, whose turn it is
        Leaderboard, // fake_top, rank or snake_count changed: the leaderboard is drawn again
        MenuFade,    // the fade between game and menu: the menu at `scale` and `alpha`, `hidden` once gone
        Advert,      // the fade back to the menu shows an advert (the host's)
    };
    Kind kind = Controls;
    GameEndStep step = GameEndStep::Advert; // GameEnd
    bool service_b = false;                 // GameEnd, Advert step: advert service B's turn
    double scale = 1, alpha = 1;            // MenuFade
    bool hidden = false;                    // MenuFade
};
