// The close button of the window's title strip, pressed with the player's mouse, in states where it
// once did nothing: while the game starts ("Starting the game" over the page) and under an error box
// (a self-update whose copy found the disk full). The launcher ends within a few seconds; a game it
// started keeps running.

// First: support/XWindows.h takes Xlib's macro names back, which the XTest declarations use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// The rest.
#include "support/LauncherWindow.h"
#include "support/PlayerRig.h"
#include "support/StandIn.h"
#include "support/XWindows.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PageProbe;
using testing_support::PlayerRig;

constexpr auto kCloseLimit = 5s;

// The middle of the title strip's close button, from the window's right edge and top
// (css/launcher.css: the buttons 3 px from the top and 6 px from the right, 22 x 17 px).
constexpr int kCloseFromRight = 6 + 11;
constexpr int kCloseFromTop = 3 + 8;

// The main window of any launcher of the run, once one shows it.
std::optional<x_test::TopWindow> MainWindow(x_test::XDisplay& x, PlayerRig& rig,
                                            std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const pid_t pid : rig.Launchers())
            if (std::optional<x_test::TopWindow> window = x.FindTitled(pid, x_test::kMainTitle))
                return window;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Presses the first mouse button over the window's close button, as the player's mouse does. Other
// tests' windows may come and go on the same display: the window is raised first, and the button is
// pressed only once the pointer is over it. False when it never was.
bool PressClose(x_test::XDisplay& x, const x_test::TopWindow& window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    bool pressed = false;
    for (int attempt = 0; attempt < 100 && !pressed; ++attempt) {
        const std::optional<x_test::Rect> place = x.Placement(window.id);
        if (!place)
            break;
        XRaiseWindow(display, window.id);
        XTestFakeMotionEvent(display, -1, place->x + place->width - kCloseFromRight, place->y + kCloseFromTop,
                             CurrentTime);
        XSync(display, 0);
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                      &mask);
        if (child == window.id) {
            XTestFakeButtonEvent(display, 1, 1, CurrentTime);
            XTestFakeButtonEvent(display, 1, 0, CurrentTime);
            XSync(display, 0);
            pressed = true;
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
    XCloseDisplay(display);
    return pressed;
}

// Brings the window above the other tests' windows, so that what it shows can be read.
void Raise(const x_test::TopWindow& window) {
    if (Display* display = XOpenDisplay(nullptr)) {
        XRaiseWindow(display, window.id);
        XSync(display, 0);
        XCloseDisplay(display);
    }
}

std::uintmax_t BytesBelow(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            total += entry.file_size();
    return total;
}

class WindowClose : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PlayerRig::HasDisplay())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(x.ok());
    }

    x_test::XDisplay x;
};

TEST_F(WindowClose, WhileTheGameStartsTheLauncherEndsAndTheGameRuns) {
    PlayerRig rig({"--installed", "1.0.2"});
    rig.StartLauncher();
    PageProbe& probe = rig.probe();
    ASSERT_TRUE(probe.WaitForEvent("Game.OnEpayCheck", 90s)) << rig.Logs();
    // The game stand-in without a mode runs its minute and never says that it started.
    ASSERT_TRUE(probe.Press("#btnPlay")) << rig.Logs();
    ASSERT_TRUE(probe.WaitForEvent("Game.OnPreRun", 30s)) << rig.Logs();
    const std::optional<x_test::TopWindow> window = MainWindow(x, rig, 30s);
    ASSERT_TRUE(window) << rig.Logs();
    ASSERT_TRUE(PressClose(x, *window));
    EXPECT_TRUE(rig.WaitForNoLauncher(kCloseLimit)) << rig.Logs();
    EXPECT_FALSE(rig.RunProcesses().empty()) << "the game keeps running";
}

TEST_F(WindowClose, UnderTheErrorBoxOfASelfUpdateOnAFullDiskTheLauncherEnds) {
    PlayerRig rig({"--installed", "1.0.2", "--newer-launcher"});
    // Room for the download of the newer launcher, not for its copy into bin beside the old one.
    const std::uintmax_t launcher = fs::file_size(rig.publisher() / "site/mirror/bin/Launcher.exe");
    const std::uintmax_t size = BytesBelow(rig.installation()) + launcher + 2 * 1024 * 1024;
    rig.StartLauncher({}, {testing_support::StandInPath("small_disk").string(), "--folder",
                           rig.installation().string(), "--size", std::to_string(size), "--keep", "--"});
    ASSERT_TRUE(rig.probe().WaitForEvent("Patching.OnUpdateLauncher", 120s)) << rig.Logs();
    ASSERT_TRUE(rig.probe().Press("#msgBtn-ok")) << rig.Logs();
    ASSERT_TRUE(rig.probe().WaitForEvent("LauncherDownload.OnFinishFilesDownload", 120s)) << rig.Logs();
    // The downloaded launcher's window, once its copy has failed and its box shows ("/update" runs
    // outside the probed folder: its page is seen on the screen only).
    std::optional<x_test::TopWindow> window;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool boxShown = false;
    while (!boxShown && std::chrono::steady_clock::now() < deadline) {
        window = MainWindow(x, rig, 1s);
        if (window)
            Raise(*window);
        int width = 0;
        int height = 0;
        const std::vector<x_test::Rgb> pixels =
            window ? x.Pixels(window->id, width, height) : std::vector<x_test::Rgb>();
        // The box's gold frame at its top edge (css/launcher.css: .msgbox at 154 px, 180 px).
        if (!pixels.empty() && width > 400 && height > 200) {
            const x_test::Rgb& edge = pixels[std::size_t(180) * std::size_t(width) + 300];
            boxShown = edge.r > 0x5a && edge.r < 0x7c && edge.g > 0x4a && edge.g < 0x6a;
        }
        if (!boxShown)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(boxShown) << rig.Logs();
    ASSERT_TRUE(PressClose(x, *window));
    EXPECT_TRUE(rig.WaitForNoLauncher(kCloseLimit)) << rig.Logs();
}

} // namespace
