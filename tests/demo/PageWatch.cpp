// Saves what a person at the screen would have seen of the launcher's road, for a demo run on a display
// nobody looks at, and tells the run when the road waits for the player.
//
//   page_watch BIN DIR
//
// Installs a page probe (support/PageProbe.h) in the installation's BIN folder and prints "ready";
// every launcher started from there afterwards reports the events its page gets. It saves a picture of
// the launcher's window (the screen cut to it and its dialogs) as DIR/NNN-<event>.png and prints "saved
// FILE": after each event that changes the page's status line, when a question box opens or changes, and
// during a download at least once a second; events that come while it looks share one picture, named after
// the latest, and a picture that shows the same as the one before it is not kept. Once the game step has told
// a page it is ready and the page shows Play, it saves that picture too (named after the game step's event)
// and prints "waiting". On SIGTERM or SIGINT it prints the events, "event SECONDS NAME DATA" (seconds since
// "ready"), takes the probe's script out of the installation again and ends.

#include "support/PageProbe.h"
#include "support/XWindows.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gdk/gdk.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kStatusLine = "#statusLine";
constexpr const char* kPlay = "#btnPlay";
// The page's message box: its text shows while a question waits for the player.
constexpr const char* kQuestionText = "#msgText";
// A download runs from its start event (or the first of the torrent's own events) to its end or error.
constexpr std::string_view kDownloadEvents = "Downloader.";
constexpr const char* kDownloadStarts[] = {"OnDownloadStart", "OnStartTorrentDownload",
                                           "OnStartFilesDownload"};
constexpr const char* kDownloadEnds[] = {
    "OnDownloadComplete", "OnFinishTorrentDownload", "OnFinishFilesDownload", "Error", "Timeout", "AppReady"};
constexpr auto kDownloadPictureEvery = 1s;

bool NameHas(const std::string& name, std::string_view part) {
    return name.find(part) != std::string::npos;
}
// The game step's events after which the page shows Play (the second when the publisher runs no shop).
constexpr const char* kGameReadyEvents[] = {"Game.OnReady", "Game.OnEpayCheck"};

volatile std::sig_atomic_t stopRequested = 0;

void OnStop(int) {
    stopRequested = 1;
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

using Area = x_test::Rect;

// The screen inside `area`, or all of it without one.
Pixbuf GrabScreen(const std::optional<Area>& area) {
    GdkWindow* root = gdk_get_default_root_window();
    const Area all{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
    Area cut = area.value_or(all);
    cut.x = std::max(cut.x, 0);
    cut.y = std::max(cut.y, 0);
    cut.width = std::min(cut.width, all.width - cut.x);
    cut.height = std::min(cut.height, all.height - cut.y);
    if (cut.width <= 0 || cut.height <= 0)
        cut = all;
    return Pixbuf(gdk_pixbuf_get_from_window(root, cut.x, cut.y, cut.width, cut.height));
}

// The pixels of a picture, to tell two pictures apart.
std::string PixelsOf(GdkPixbuf* picture) {
    const int rowLength = gdk_pixbuf_get_width(picture) * gdk_pixbuf_get_n_channels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* data = gdk_pixbuf_read_pixels(picture);
    std::string pixels = std::to_string(gdk_pixbuf_get_width(picture)) + "x" +
                         std::to_string(gdk_pixbuf_get_height(picture)) + ":";
    for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y)
        pixels.append(reinterpret_cast<const char*>(data + std::ptrdiff_t(y) * stride),
                      std::size_t(rowLength));
    return pixels;
}

// The shown windows of the programs started from the installation (`root`, the folder above BIN): the
// launcher's main window and any dialog of its own.
std::vector<std::pair<Window, Area>> LauncherWindows(x_test::XDisplay& x, const fs::path& root) {
    std::vector<std::pair<Window, Area>> found;
    for (const x_test::TopWindow& window : x.AllWindows()) {
        if (!window.viewable)
            continue;
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/" + std::to_string(window.pid) + "/exe", error);
        const fs::path relative = program.lexically_relative(root);
        if (error || relative.empty() || *relative.begin() == "..")
            continue;
        if (const std::optional<Area> area = x.Placement(window.id))
            found.emplace_back(window.id, *area);
    }
    return found;
}

// The part of the screen the windows cover together; none without a window.
std::optional<Area> Around(const std::vector<std::pair<Window, Area>>& windows) {
    std::optional<Area> around;
    for (const auto& [id, area] : windows) {
        if (!around) {
            around = area;
            continue;
        }
        const int right = std::max(around->x + around->width, area.x + area.width);
        const int bottom = std::max(around->y + around->height, area.y + area.height);
        around->x = std::min(around->x, area.x);
        around->y = std::min(around->y, area.y);
        around->width = right - around->x;
        around->height = bottom - around->y;
    }
    return around;
}

// The files below `folder`, to find what the probe adds there.
std::set<fs::path> FilesBelow(const fs::path& folder) {
    std::set<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        files.insert(it->path());
    return files;
}

// Takes out of the installation whatever the probe put there, so that a later run with a display gets
// the page as shipped; what was there before stays.
class InstalledProbe {
public:
    explicit InstalledProbe(const fs::path& bin) : bin_(bin), before_(FilesBelow(bin)) {
        probe_ = std::make_unique<testing_support::PageProbe>(bin);
    }
    ~InstalledProbe() {
        probe_.reset();
        const std::set<fs::path> after = FilesBelow(bin_);
        // Deepest first, so that a folder the probe made is empty when its turn comes.
        for (auto it = after.rbegin(); it != after.rend(); ++it) {
            if (!before_.count(*it)) {
                std::error_code error;
                fs::remove(*it, error);
            }
        }
    }
    InstalledProbe(const InstalledProbe&) = delete;
    InstalledProbe& operator=(const InstalledProbe&) = delete;

    testing_support::PageProbe& probe() { return *probe_; }

private:
    fs::path bin_;
    std::set<fs::path> before_;
    std::unique_ptr<testing_support::PageProbe> probe_;
};

// A name that is safe as a part of a file name.
std::string FilePart(const std::string& name) {
    std::string part;
    for (const char c : name)
        part += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    return part.empty() ? "event" : part;
}

class Watcher {
public:
    Watcher(testing_support::PageProbe& probe, fs::path folder, fs::path installation)
        : probe_(probe), folder_(std::move(folder)), installation_(std::move(installation)) {}

    // Looks at the events that came since the last look, and whether the page now waits for Play.
    void Look() {
        const std::vector<testing_support::PageEvent> events = probe_.Events();
        const bool fresh = events.size() != seen_;
        for (std::size_t i = seen_; i < events.size(); ++i) {
            for (const char* name : kGameReadyEvents) {
                if (gameReady_.empty() && events[i].name == name)
                    gameReady_ = name;
            }
            const std::string& name = events[i].name;
            if (name.rfind(kDownloadEvents, 0) == 0 ||
                std::any_of(std::begin(kDownloadStarts), std::end(kDownloadStarts),
                            [&](const char* part) { return NameHas(name, part); }))
                downloading_ = true;
            if (std::any_of(std::begin(kDownloadEnds), std::end(kDownloadEnds),
                            [&](const char* part) { return NameHas(name, part); }))
                downloading_ = false;
        }
        seen_ = events.size();
        bool changed = false;
        bool asked = false;
        if (fresh) {
            // No page answers between the hand-over and the next launcher: nothing to compare then.
            const std::optional<std::string> status = StatusLine();
            changed = status && *status != status_;
            if (status)
                status_ = *status;
            // A question box opens on an event; its text tells one question from the next.
            const std::string question = probe_.Text(kQuestionText, 1s).value_or("");
            asked = !question.empty() && question != question_;
            question_ = question;
        }
        // A dialog of the launcher's own (the page's script asking through the system's box): a new
        // window beside the largest one.
        const auto windows = LauncherWindows(x_, installation_);
        std::set<Window> dialogs;
        if (windows.size() > 1) {
            const auto main =
                std::max_element(windows.begin(), windows.end(), [](const auto& a, const auto& b) {
                    return a.second.width * a.second.height < b.second.width * b.second.height;
                });
            for (const auto& window : windows) {
                if (window.first != main->first)
                    dialogs.insert(window.first);
            }
        }
        for (const Window dialog : dialogs)
            asked = asked || !dialogs_.count(dialog);
        dialogs_ = std::move(dialogs);
        const bool due = downloading_ && Clock::now() - lastPicture_ >= kDownloadPictureEvery;
        const bool waiting = !announced_ && !gameReady_.empty() && probe_.Text(kPlay, 1s).has_value();
        const std::string latest = events.empty() ? std::string("start") : events.back().name;
        if (waiting)
            Save(gameReady_);
        else if (changed || asked)
            Save(latest);
        else if (due)
            Save(latest, false);
        if (waiting) {
            announced_ = true;
            std::printf("waiting\n");
            std::fflush(stdout);
        }
    }

private:
    // The status line as the player reads it, "" when hidden; none when no page answers.
    std::optional<std::string> StatusLine() {
        if (std::optional<std::string> text = probe_.Text(kStatusLine, 1s))
            return text;
        // A hidden line reads like no answer: a page that shows its body is there and hides the line.
        if (probe_.Text("body", 1s))
            return std::string();
        return std::nullopt;
    }

    // `settle`: the page has just taken a change, which the window paints a moment later.
    void Save(const std::string& event, bool settle = true) {
        if (settle)
            std::this_thread::sleep_for(300ms);
        lastPicture_ = Clock::now();
        Pixbuf picture = GrabScreen(Around(LauncherWindows(x_, installation_)));
        if (!picture)
            return;
        std::string pixels = PixelsOf(picture.get());
        if (pixels == lastPixels_)
            return;
        lastPixels_ = std::move(pixels);
        char number[16];
        std::snprintf(number, sizeof number, "%03d-", ++pictures_);
        const fs::path file = folder_ / (number + FilePart(event) + ".png");
        GError* error = nullptr;
        if (gdk_pixbuf_save(picture.get(), file.c_str(), "png", &error, nullptr)) {
            std::printf("saved %s\n", file.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "page_watch: %s\n", error ? error->message : file.c_str());
            g_clear_error(&error);
        }
    }

    testing_support::PageProbe& probe_;
    fs::path folder_;
    fs::path installation_;
    x_test::XDisplay x_;
    std::size_t seen_ = 0;
    std::string status_;
    std::string question_;
    std::set<Window> dialogs_;
    bool downloading_ = false;
    Clock::time_point lastPicture_{};
    std::string lastPixels_;
    int pictures_ = 0;
    // The game step's event that told a page it is ready, once one has.
    std::string gameReady_;
    bool announced_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: page_watch BIN DIR\n");
        return 2;
    }
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "page_watch: no display\n");
        return 1;
    }
    std::signal(SIGTERM, OnStop);
    std::signal(SIGINT, OnStop);
    try {
        const fs::path folder = argv[2];
        fs::create_directories(folder);
        InstalledProbe installed(argv[1]);
        const Clock::time_point start = Clock::now();
        std::printf("ready\n");
        std::fflush(stdout);
        Watcher watcher(installed.probe(), folder, fs::absolute(argv[1]).lexically_normal().parent_path());
        while (!stopRequested) {
            watcher.Look();
            // The page reports on its own; this only decides how soon a picture follows an event.
            std::this_thread::sleep_for(50ms);
        }
        for (const testing_support::PageEvent& event : installed.probe().Events()) {
            std::printf("event %8.3f %s %s\n", std::chrono::duration<double>(event.at - start).count(),
                        event.name.c_str(), event.arguments.c_str());
        }
        std::fflush(stdout);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "page_watch: %s\n", failure.what());
        return 1;
    }
    return 0;
}
