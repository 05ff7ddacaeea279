// The demo publisher's site in the real launcher: the sign-up tab finds the publisher's page, and a tab
// whose page the server does not have shows the server's bare answer where the player can read it.

#include "support/PlayerRig.h"
#include "support/XWindows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PlayerRig;

// The area the page's frames fill, in the launcher's window: inside the content box's border, clear of
// its edges.
constexpr x_test::Rect kFrameArea{20, 140, 700, 320};

// The relative luminance of an sRGB colour, as contrast is measured for readability.
double Luminance(const x_test::Rgb& colour) {
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

double Contrast(const x_test::Rgb& a, const x_test::Rgb& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Reading {
    x_test::Rgb background;
    // The pixel that stands out most from the background: the text's own colour.
    x_test::Rgb text;
    // How many pixels differ from the background at all.
    std::size_t marked = 0;
};

// What the frame area of the launcher's main window shows now; none without the window.
std::optional<Reading> ReadFrameArea(PlayerRig& rig) {
    x_test::XDisplay x;
    std::optional<x_test::TopWindow> main;
    int largest = 0;
    for (const pid_t launcher : rig.Launchers()) {
        for (const x_test::TopWindow& window : x.WindowsOf(launcher)) {
            const std::optional<x_test::Rect> place = x.Placement(window.id);
            if (window.viewable && place && place->width * place->height > largest) {
                largest = place->width * place->height;
                main = window;
            }
        }
    }
    if (!main)
        return std::nullopt;
    int width = 0;
    int height = 0;
    const std::vector<x_test::Rgb> pixels = x.Pixels(main->id, width, height);
    if (pixels.empty() || width < kFrameArea.x + kFrameArea.width ||
        height < kFrameArea.y + kFrameArea.height)
        return std::nullopt;
    std::map<std::tuple<int, int, int>, std::size_t> counts;
    for (int y = kFrameArea.y; y < kFrameArea.y + kFrameArea.height; ++y) {
        for (int x = kFrameArea.x; x < kFrameArea.x + kFrameArea.width; ++x) {
            const x_test::Rgb& p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            ++counts[{p.r, p.g, p.b}];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    Reading reading;
    reading.background = {std::get<0>(most->first), std::get<1>(most->first), std::get<2>(most->first)};
    reading.text = reading.background;
    for (const auto& [colour, count] : counts) {
        const x_test::Rgb pixel{std::get<0>(colour), std::get<1>(colour), std::get<2>(colour)};
        if (colour == most->first)
            continue;
        reading.marked += count;
        if (Contrast(pixel, reading.background) > Contrast(reading.text, reading.background))
            reading.text = pixel;
    }
    return reading;
}

TEST(DemoSite, TheSignUpPageLoadsAndAMissingPageReadsOnTheFramesBackdrop) {
    if (!PlayerRig::HasDisplay())
        GTEST_SKIP() << "no display";
    PlayerRig rig;
    // The licence's page is gone from the site: the server answers the frame with its bare "Not Found".
    for (const char* page : {"license.html", "en/license.html"})
        fs::remove(rig.publisher() / "site/launcher" / page);
    rig.StartLauncher();
    const auto ready = [&] {
        return !rig.probe().EventsNamed("Game.OnEpayCheck").empty() ||
               !rig.probe().EventsNamed("Game.OnReady").empty();
    };
    const auto limit = std::chrono::steady_clock::now() + 150s;
    while (!ready() && std::chrono::steady_clock::now() < limit)
        rig.probe().WaitForMore(rig.probe().Count(), rig.probe().Views().size(), 1s);
    ASSERT_TRUE(ready()) << rig.Logs();

    // The publisher's sign-up page reported its load in the sign-up frame.
    bool signUp = false;
    for (const testing_support::PageEvent& event : rig.probe().EventsNamed("Launcher.OnFrameLoad"))
        signUp = signUp || (!event.items.empty() && event.items[0] == "registration");
    EXPECT_TRUE(signUp) << rig.Logs();

    ASSERT_TRUE(rig.probe().Press("#tab-license")) << rig.Logs();
    // The frame shows the answer once the window has painted it: text on the area's background.
    std::optional<Reading> reading;
    const auto painted = std::chrono::steady_clock::now() + 20s;
    do {
        reading = ReadFrameArea(rig);
        if (reading && reading->marked > 50)
            break;
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < painted);
    ASSERT_TRUE(reading && reading->marked > 50) << "no text in the licence's frame" << rig.Logs();
    EXPECT_GE(Contrast(reading->text, reading->background), 4.5)
        << "text " << reading->text.r << "," << reading->text.g << "," << reading->text.b << " on "
        << reading->background.r << "," << reading->background.g << "," << reading->background.b;
}

} // namespace
