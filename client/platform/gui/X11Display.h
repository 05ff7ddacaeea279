#pragma once

// What the launcher asks of the X display beyond its own window: the screen modes the display offers
// (for the game's resolution choice) and which process owns the active window (to tell whether the game
// is in front). Each call opens its own short connection to the display named by $DISPLAY, so it works
// whether or not a toolkit window exists; without a display the answers are empty.

#include <optional>
#include <sys/types.h>
#include <vector>

namespace desktop {

struct ScreenMode {
    int width = 0;
    int height = 0;
};

// Every mode of every output's screen resources, in the order the server gives them, refresh rates
// included (the same size may appear several times). Empty without a display or without XRandR.
std::vector<ScreenMode> XRandrScreenModes();

// The process id that the active window (_NET_ACTIVE_WINDOW) publishes as _NET_WM_PID; none when there
// is no display, no active window, or the window does not say.
std::optional<pid_t> ActiveWindowProcessId();

} // namespace desktop
