// The browser's services: the alert dialog as an HTML overlay (its answer comes back from
// poll(), the frame loop never waits for it), the network status from navigator.onLine, and
// links opened in a new tab. The browser has no advert network and no analytics of ours:
// those report themselves unavailable and the game plays on.
#pragma once

#include "platform/services.h"

#include <memory>

namespace plat {

std::unique_ptr<Services> makeWebServices();

} // namespace plat
