// The ClientForge program itself under the test's display, with a registry of the test's own that
// names an installed client: its window, what it shows, and its end when the player closes it.

#include "clientforge/resources/StringTable.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "support/ProgramWatch.h"
#include "support/TempDir.h"
#include "support/XWindows.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Eventually;

// The tolerance applies to each channel on its own and includes its end values, so with the
// default of 8 an expected red of 232 accepts 224 to 240. This absorbs small rounding differences
// in a drawn gradient or a screen with less colour depth.
bool Near(const x_test::Rgb& p, int r, int g, int b, int tolerance = 8) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

struct Picture {
    std::vector<x_test::Rgb> pixels;
    int width = 0;
    int height = 0;
    // Pixels lie row by row, so at width 555 the point (60, 80) is element 80 * 555 + 60 = 44460.
    // Nothing checks the range here; callers must compare the size first.
    const x_test::Rgb& at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // Text in a field: dark pixels on a light ground inside the rectangle.
    bool TextIn(int left, int top, int right, int bottom) const {
        int dark = 0;
        int light = 0;
        for (int y = top; y < bottom && y < height; ++y) {
            for (int x = left; x < right && x < width; ++x) {
                const auto& p = at(x, y);
                // The sums span three channels: below 240 means an average under 80, above 660 an
                // average over 220. Shades between, such as smoothed glyph edges, count for
                // neither side.
                dark += (p.r + p.g + p.b) < 240 ? 1 : 0;
                light += (p.r + p.g + p.b) > 660 ? 1 : 0;
            }
        }
        // Both counts are needed: an empty light field has too few dark pixels, and a dark or
        // unpainted area has too few light ones.
        return dark > 20 && light > 200;
    }
};

TEST(ClientForgeProgram, ShowsItsWindowWithTheClientFoundAndEndsWhenClosed) {
    x_test::XDisplay x;
    if (!std::getenv("DISPLAY") || !x.ok())
        GTEST_SKIP() << "no display";
    testing_support::TempDir dir;
    const fs::path client = dir / "Games" / "Talvor Online";
    fs::create_directories(client / "bin");
    for (const char* folder : {"home", "xdg/cache", "xdg/data", "xdg/config", "registry"})
        fs::create_directories(dir / folder);
    fs::create_directories(dir / "xdg/run");
    // The XDG rules want the runtime directory open to its owner alone, while a newly created
    // directory gets whatever the umask leaves.
    fs::permissions(dir / "xdg/run", fs::perms::owner_all);
    // The entry must be on disk before the program starts, because its start-up look-up reads it
    // to fill the source field.
    ASSERT_TRUE(platform::RegistryStore(dir / "registry")
                    .SetString(platform::RegistryHive::CurrentUser,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Talvor Online",
                               "InstallLocation", client.string()));

    auto environment = platform::Environment::FromCurrentProcess();
    environment.Set("HOME", (dir / "home").string());
    environment.Set("XDG_CACHE_HOME", (dir / "xdg/cache").string());
    environment.Set("XDG_DATA_HOME", (dir / "xdg/data").string());
    environment.Set("XDG_CONFIG_HOME", (dir / "xdg/config").string());
    environment.Set("XDG_RUNTIME_DIR", (dir / "xdg/run").string());
    environment.Set("LAUNCHER_REGISTRY_DIR", (dir / "registry").string());
    // Keeps GTK from connecting to the accessibility bus, which a bare test display may not have.
    environment.Set("NO_AT_BRIDGE", "1");
    std::error_code error;
    platform::Process program =
        platform::Process::Start({CLIENTFORGE_PROGRAM, {}, dir.path().string(), environment}, error);
    ASSERT_TRUE(program) << error.message();

    const std::string title = StringTable::Text(192).utf8_string();
    std::optional<x_test::TopWindow> window;
    // The assignment sits inside the condition so that the window found by the successful try
    // stays in `window` for the steps below.
    ASSERT_TRUE(Eventually([&] { return (window = x.FindTitled(program.id(), title)).has_value(); }))
        << "no window titled " << title;

    Picture picture;
    const auto look = [&] {
        picture.pixels = x.Pixels(window->id, picture.width, picture.height);
        return !picture.pixels.empty();
    };
    // The banner painted (its triangle and its gradient's top row) and the source field showing the
    // client's folder once the start-up look-up has run.
    ASSERT_TRUE(Eventually([&] {
        // The size is compared before any pixel is read; the short circuit keeps at() inside the
        // picture while the window is still missing or has another size.
        return look() && picture.width == 555 && picture.height == 338 &&
               Near(picture.at(60, 80), 232, 193, 90) && Near(picture.at(300, 2), 30, 60, 91) &&
               picture.TextIn(16, 148, 500, 162);
    })) << "the window never showed its banner and the client's folder";
    // Looks at the picture that ended the wait, not at a new one.
    EXPECT_TRUE(picture.TextIn(16, 202, 500, 216)) << "the destination field stays empty";

    const fs::path artifacts =
        fs::path(std::getenv("LAUNCHER_TEST_BINARY_DIR") ? std::getenv("LAUNCHER_TEST_BINARY_DIR") : ".") /
        "artifacts";
    fs::create_directories(artifacts);
    EXPECT_TRUE(x_test::XDisplay::SavePng(picture.pixels, picture.width, picture.height,
                                          (artifacts / "clientforge-window.png").string()));

    x.RequestClose(window->id);
    ASSERT_TRUE(program.Wait(60s)) << "the program did not end";
    EXPECT_EQ(program.ExitCode(), 0u);
    // Opening and closing the window alone must not create the destination folder, whose path is
    // the client's path with text 195 appended.
    EXPECT_FALSE(fs::exists(client.string() + StringTable::Text(195).utf8_string()));
}

} // namespace
