// Runs ClientForge for a run nobody watches: it names the client through a registry of its own, presses
// Start as a player would once the window shows the folders, and saves pictures of the window.
//
//   forge_watch CLIENTFORGE SOURCE PICTURES
//
// The registry's uninstall entry names SOURCE, so the window proposes SOURCE + "_ЗВН" as the copy. Saves
// PICTURES/01-ready.png once both folders show, then a picture each second while the window changes
// (a copy of a few hundred files takes moments), and prints "saved FILE" for each. When the window has
// closed after a successful copy it prints "copied FOLDER" and ends the launcher the copy started (and
// whatever else runs from the copy). When ClientForge shows an error, its error is what is printed (the
// program writes the whole message on its error output, which is ours). Exit code: ClientForge's, or 1
// when it fails or takes too long.

// First: support/XWindows.h takes Xlib's macro names back, which the XTest declarations use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// The rest.
#include "clientforge/resources/StringTable.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "support/XWindows.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTimeLimit = 300s;
// The start button's middle in the window (centred, 10 pixels above the bottom of 338).
constexpr int kStartX = 277;
constexpr int kStartY = 316;
// The caption of the question about files of the include list the client lacks.
const std::string kQuestionTitle = "Не найдены файлы клиента:";

// Text in a field: dark pixels on a light ground inside the rectangle.
bool TextIn(const std::vector<x_test::Rgb>& pixels, int width, int left, int top, int right, int bottom) {
    int dark = 0;
    int light = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right && x < width; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (at >= pixels.size())
                return false;
            const int sum = pixels[at].r + pixels[at].g + pixels[at].b;
            dark += sum < 240 ? 1 : 0;
            light += sum > 660 ? 1 : 0;
        }
    }
    return dark > 20 && light > 200;
}

bool Same(const std::vector<x_test::Rgb>& a, const std::vector<x_test::Rgb>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
            return false;
    }
    return true;
}

// Presses the first mouse button at (x, y) of the window, through a connection of its own.
void Click(Window window, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, 1, CurrentTime); // pressed
    XTestFakeButtonEvent(display, 1, 0, CurrentTime); // released
    XFlush(display);
    XCloseDisplay(display);
}

// Presses Return with the pointer over the window: without a window manager the keyboard goes where
// the pointer is.
void PressReturnOver(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2, 4, &rootX,
                          &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    const KeyCode key = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, key, 1, CurrentTime);
    XTestFakeKeyEvent(display, key, 0, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
}

// Ends every process whose program lies below `folder`: what the finished copy started.
void EndProgramsBelow(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        const fs::path program = fs::read_symlink(it->path() / "exe", linkError);
        const auto relative = program.lexically_relative(folder);
        if (!linkError && !relative.empty() && *relative.begin() != "..")
            ::kill(std::stoi(name), SIGTERM);
    }
}

class Pictures {
public:
    Pictures(fs::path folder, Window root) : folder_(std::move(folder)), root_(root) {}

    // Saves the screen where the window lies (with a dialog over it) unless it looks as it did in the
    // last picture.
    void Take(x_test::XDisplay& x, Window window, const std::string& name) {
        const std::optional<x_test::Rect> area = x.Placement(window);
        int screenWidth = 0;
        int screenHeight = 0;
        const std::vector<x_test::Rgb> screen = x.Pixels(root_, screenWidth, screenHeight);
        if (!area || screen.empty())
            return;
        const int left = std::max(area->x, 0);
        const int top = std::max(area->y, 0);
        const int width = std::min(area->width, screenWidth - left);
        const int height = std::min(area->height, screenHeight - top);
        if (width <= 0 || height <= 0)
            return;
        std::vector<x_test::Rgb> pixels;
        pixels.reserve(std::size_t(width) * std::size_t(height));
        for (int y = top; y < top + height; ++y) {
            const auto row = screen.begin() + std::ptrdiff_t(y) * screenWidth + left;
            pixels.insert(pixels.end(), row, row + width);
        }
        if (Same(pixels, last_))
            return;
        char number[16];
        std::snprintf(number, sizeof number, "%02d-", ++count_);
        const fs::path file = folder_ / (number + name + ".png");
        if (x_test::XDisplay::SavePng(pixels, width, height, file.string())) {
            std::printf("saved %s\n", file.c_str());
            std::fflush(stdout);
        }
        last_ = std::move(pixels);
    }

private:
    fs::path folder_;
    Window root_;
    std::vector<x_test::Rgb> last_;
    int count_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: forge_watch CLIENTFORGE SOURCE PICTURES\n");
        return 2;
    }
    const fs::path program = fs::absolute(argv[1]);
    const fs::path source = fs::absolute(argv[2]);
    const fs::path pictures = fs::absolute(argv[3]);
    const fs::path copy = source.string() + StringTable::Text(195).utf8_string();
    x_test::XDisplay x;
    if (!x.ok()) {
        std::fprintf(stderr, "forge_watch: no display\n");
        return 1;
    }
    fs::create_directories(pictures);
    char registryTemplate[] = "/tmp/forge-registry-XXXXXX";
    if (!::mkdtemp(registryTemplate)) {
        std::perror("forge_watch: registry folder");
        return 1;
    }
    const fs::path registry = registryTemplate;
    platform::RegistryStore(registry).SetString(
        platform::RegistryHive::CurrentUser,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Talvor Online", "InstallLocation",
        source.string());

    auto environment = platform::Environment::FromCurrentProcess();
    environment.Set("LAUNCHER_REGISTRY_DIR", registry.string());
    environment.Set("NO_AT_BRIDGE", "1");
    std::error_code error;
    platform::Process forge =
        platform::Process::Start({program.string(), {}, registry.string(), environment}, error);
    if (!forge) {
        std::fprintf(stderr, "forge_watch: cannot start %s: %s\n", program.c_str(), error.message().c_str());
        fs::remove_all(registry);
        return 1;
    }

    const std::string title = StringTable::Text(192).utf8_string();
    const Clock::time_point limit = Clock::now() + kTimeLimit;
    Window root = 0;
    if (Display* own = XOpenDisplay(nullptr)) {
        root = DefaultRootWindow(own);
        XCloseDisplay(own);
    }
    Pictures taken(pictures, root);
    std::optional<x_test::TopWindow> window;
    bool pressed = false;
    bool failed = false;
    std::string reported; // the title of the error ClientForge showed
    std::set<Window> answered;
    while (Clock::now() < limit && !forge.Wait(0ms)) {
        if (!window)
            window = x.FindTitled(forge.id(), title);
        if (window && !pressed) {
            int width = 0;
            int height = 0;
            const auto pixels = x.Pixels(window->id, width, height);
            // Both folders shown: the start button is enabled within the next half second.
            if (TextIn(pixels, width, 16, 148, 500, 162) && TextIn(pixels, width, 16, 202, 500, 216)) {
                std::this_thread::sleep_for(700ms);
                taken.Take(x, window->id, "ready");
                Click(window->id, kStartX, kStartY);
                pressed = true;
            }
        } else if (window) {
            // A dialog of the program: the question about files the client lacks is answered as a player
            // who wants the copy would (OK, the default button); any other is the copy's error.
            for (const x_test::TopWindow& dialog : x.WindowsOf(forge.id())) {
                if (!dialog.viewable || dialog.id == window->id || answered.count(dialog.id))
                    continue;
                std::this_thread::sleep_for(500ms);
                const bool question = dialog.title == kQuestionTitle;
                taken.Take(x, window->id, question ? "question" : "error");
                answered.insert(dialog.id);
                PressReturnOver(dialog.id);
                if (!question && !failed) {
                    reported = dialog.title;
                    failed = true;
                }
            }
            if (failed) {
                std::this_thread::sleep_for(500ms);
                x.RequestClose(window->id);
            } else {
                taken.Take(x, window->id, "copying");
            }
        }
        std::this_thread::sleep_for(pressed ? 1000ms : 100ms);
    }
    int code = 1;
    if (failed) {
        std::fprintf(stderr, "forge_watch: ClientForge stopped on its error: %s\n", reported.c_str());
    } else if (forge.Wait(0ms)) {
        code = static_cast<int>(forge.ExitCode().value_or(1));
    } else {
        std::fprintf(
            stderr, "forge_watch: ClientForge did not finish in %lld s\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kTimeLimit).count()));
    }
    if (!forge.Wait(0ms)) {
        forge.Terminate(0);
        forge.Wait();
    }
    EndProgramsBelow(copy);
    fs::remove_all(registry);
    if (code == 0 && fs::exists(copy / "bin" / "Launcher.exe")) {
        std::printf("copied %s\n", copy.c_str());
        return 0;
    }
    if (!failed)
        std::fprintf(stderr, "forge_watch: no copy in %s (ClientForge ended with %d)\n", copy.c_str(), code);
    return code == 0 ? 1 : code;
}
