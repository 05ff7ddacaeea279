// Saves what a person at the screen would have seen of the launcher's road, for a run on a display
// nobody looks at, and tells the run when the road waits for the player.
//
//   page_watch BIN DIR
//   page_watch --remove-leftovers BIN
//
// Installs a page probe (support/PageProbe.h) in the installation's BIN folder and prints "ready";
// every launcher started from there afterwards reports the events its page gets and what it shows. It
// saves a picture of the launcher's window (the screen cut to it and its dialogs) as
// DIR/NNN-<event>.png, named after the event that made the state it shows, and prints "saved SECONDS
// FILE": each time the page's status line, its message box, its notice or its buttons change (named
// after the event the page was handling then; a picture that a later change may already have reached is
// not kept, and the later state gets its own), when a dialog of the launcher's own opens, and during a
// download at least once a second (named after the latest event; it opens the download's peers view,
// as a person watching would, so that the pictures show the peers and their rates beside the
// progress); a picture that shows the same as the one before it is not kept. Once the game step has told a
// page it is ready and the page shows Play, it prints "waiting" (with a picture named after the game step's
// event, unless the one before shows the same). On SIGTERM or SIGINT, or when the process that started it
// ends, it prints the events, "event SECONDS NAME DATA", and what the page showed, "shown SECONDS
// EVENT<TAB>STATUS<TAB>BOX<TAB>NOTICE<TAB> BUTTONS" (seconds since "ready"; see PageView), takes the probe's
// script out of the installation again and ends.
//
// --remove-leftovers takes out of BIN what a probe left whose process has ended (a watcher killed, or
// one whose display went first), and needs no display.

#include "support/PageProbe.h"
#include "support/XWindows.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gdk/gdk.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPlay = "#btnPlay";
// The download's peers view: who sends what, and how fast.
constexpr const char* kPeers = "#btnPeers";
// How long the window takes to show what the page has painted.
constexpr auto kPaintSettles = 40ms;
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

// A name that is safe as a part of a file name.
std::string FilePart(const std::string& name) {
    std::string part;
    for (const char c : name)
        part += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    return part.empty() ? "event" : part;
}

class Watcher {
public:
    Watcher(testing_support::PageProbe& probe, fs::path folder, fs::path installation,
            Clock::time_point start)
        : probe_(probe), folder_(std::move(folder)), installation_(std::move(installation)), start_(start) {}

    // Waits a moment for news from the page.
    void Wait(std::chrono::milliseconds limit) { probe_.WaitForMore(seenEvents_, seenViews_, limit); }

    // Looks at what came since the last look, and whether the page now waits for Play.
    void Look() {
        const std::vector<testing_support::PageEvent> events = probe_.Events();
        for (std::size_t i = seenEvents_; i < events.size(); ++i) {
            const std::string& name = events[i].name;
            for (const char* ready : kGameReadyEvents) {
                if (gameReady_.empty() && name == ready)
                    gameReady_ = ready;
            }
            if (name.rfind(kDownloadEvents, 0) == 0 ||
                std::any_of(std::begin(kDownloadStarts), std::end(kDownloadStarts),
                            [&](const char* part) { return NameHas(name, part); }))
                downloading_ = true;
            if (std::any_of(std::begin(kDownloadEnds), std::end(kDownloadEnds),
                            [&](const char* part) { return NameHas(name, part); })) {
                downloading_ = false;
                peersOpened_ = false;
            }
        }
        // A person watching a download opens its peers: the pictures then show them and their rates
        // beside the progress. The page goes back to its tab by itself when the download ends.
        if (downloading_ && !peersOpened_)
            peersOpened_ = probe_.Press(kPeers, 1s);
        seenEvents_ = events.size();
        // Only the newest change is still on the screen; the ones before it are gone.
        const std::vector<testing_support::PageView> views = probe_.Views();
        const bool changed = views.size() > seenViews_;
        seenViews_ = views.size();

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
        bool asked = false;
        for (const Window dialog : dialogs)
            asked = asked || !dialogs_.count(dialog);
        dialogs_ = std::move(dialogs);
        const bool due = downloading_ && Clock::now() - lastPicture_ >= kDownloadPictureEvery;
        const bool waiting = !announced_ && !gameReady_.empty() && probe_.Text(kPlay, 1s).has_value();
        const std::string latest = events.empty() ? std::string("start") : events.back().name;
        if (changed)
            Save(views.back().event.empty() ? latest : views.back().event);
        else if (waiting)
            Save(gameReady_);
        else if (asked)
            Save(latest);
        else if (due)
            Save(latest);
        if (waiting) {
            announced_ = true;
            std::printf("waiting\n");
            std::fflush(stdout);
        }
    }

    // The events and what the page showed, with their times.
    void Report() const {
        for (const testing_support::PageEvent& event : probe_.Events())
            std::printf("event %8.3f %s %s\n", Seconds(event.at), event.name.c_str(),
                        event.arguments.c_str());
        for (const testing_support::PageView& view : probe_.Views())
            std::printf("shown %8.3f %s\t%s\t%s\t%s\t%s\n", Seconds(view.at), view.event.c_str(),
                        OneLine(view.status).c_str(), OneLine(view.box).c_str(), OneLine(view.notice).c_str(),
                        view.buttons.c_str());
        std::fflush(stdout);
    }

private:
    double Seconds(Clock::time_point at) const { return std::chrono::duration<double>(at - start_).count(); }

    static std::string OneLine(std::string text) {
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        return text;
    }

    // A picture of what the page shows now, named after `event`. A change of what the page shows that
    // came after the look that named the picture (while it is taken, or already before it starts) may be
    // in it: such a picture is not kept, and the next look takes the newer state under its own name.
    void Save(const std::string& event) {
        std::this_thread::sleep_for(kPaintSettles);
        Pixbuf picture = GrabScreen(Around(LauncherWindows(x_, installation_)));
        if (!picture || probe_.Views().size() != seenViews_)
            return;
        lastPicture_ = Clock::now();
        std::string pixels = PixelsOf(picture.get());
        if (pixels == lastPixels_)
            return;
        lastPixels_ = std::move(pixels);
        char number[16];
        std::snprintf(number, sizeof number, "%03d-", ++pictures_);
        const fs::path file = folder_ / (number + FilePart(event) + ".png");
        GError* error = nullptr;
        if (gdk_pixbuf_save(picture.get(), file.c_str(), "png", &error, nullptr)) {
            std::printf("saved %.3f %s\n", Seconds(lastPicture_), file.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "page_watch: %s\n", error ? error->message : file.c_str());
            g_clear_error(&error);
        }
    }

    testing_support::PageProbe& probe_;
    fs::path folder_;
    fs::path installation_;
    Clock::time_point start_;
    x_test::XDisplay x_;
    std::size_t seenEvents_ = 0;
    std::size_t seenViews_ = 0;
    std::set<Window> dialogs_;
    bool downloading_ = false;
    bool peersOpened_ = false;
    Clock::time_point lastPicture_{};
    std::string lastPixels_;
    int pictures_ = 0;
    // The game step's event that told a page it is ready, once one has.
    std::string gameReady_;
    bool announced_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--remove-leftovers") == 0) {
        if (testing_support::PageProbe::RemoveLeftovers(argv[2]))
            return 0;
        std::fprintf(stderr, "page_watch: the page probe of a running process stays in %s\n", argv[2]);
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: page_watch BIN DIR\n       page_watch --remove-leftovers BIN\n");
        return 2;
    }
    std::signal(SIGTERM, OnStop);
    std::signal(SIGINT, OnStop);
    // The run that started it may end without a word (killed): the probe goes with it all the same.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "page_watch: no display\n");
        return 1;
    }
    try {
        const fs::path bin = argv[1];
        const fs::path folder = argv[2];
        fs::create_directories(folder);
        // A probe an earlier watcher left (killed before it could take it out) would report to nobody.
        testing_support::PageProbe::RemoveLeftovers(bin);
        testing_support::PageProbe probe(bin);
        const Clock::time_point start = Clock::now();
        std::printf("ready\n");
        std::fflush(stdout);
        Watcher watcher(probe, folder, fs::absolute(bin).lexically_normal().parent_path(), start);
        while (!stopRequested) {
            watcher.Look();
            // The page reports on its own; this only bounds how long a download's picture waits.
            watcher.Wait(50ms);
        }
        watcher.Report();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "page_watch: %s\n", failure.what());
        return 1;
    }
    return 0;
}
