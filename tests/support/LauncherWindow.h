#pragma once

// The launcher's main window as the player sees it on the test's display.

#include "support/XWindows.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace x_test {

inline const std::string kMainTitle =
    "\xD0\xA2\xD0\xB0\xD0\xBB\xD0\xB2\xD0\xBE\xD1\x80\xD1\x8B \xD0\x9E\xD0\xBD\xD0\xBB"
    "\xD0\xB0\xD0\xB9\xD0\xBD"; // "Талворы Онлайн"

// The page on screen: the body's dark bottom corners and the title strip of its style sheet.
inline bool ShowsThePage(const std::vector<Rgb>& pixels, int width, int height) {
    if (width < 700 || height < 500)
        return false;
    auto near = [&](int px, int py, int r, int g, int b, int tolerance) {
        const Rgb& p = pixels[std::size_t(py) * std::size_t(width) + std::size_t(px)];
        return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
               std::abs(p.b - b) <= tolerance;
    };
    return near(2, height - 3, 0x10, 0x12, 0x16, 10) && near(width - 3, height - 3, 0x10, 0x12, 0x16, 10) &&
           near(width / 2, 2, 0x2b, 0x2f, 0x38, 16);
}

} // namespace x_test
