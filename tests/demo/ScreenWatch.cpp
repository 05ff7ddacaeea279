// Saves what a person at the screen would have seen, for a demo run on a display nobody looks at.
//
//   screen_watch DIR
//
// Grabs the whole screen a few times a second and saves each picture that differs from the last saved
// one once it has held still for one more grab (a spinner or a progress bar in motion saves only where
// it rests), as DIR/NNN-HHMMSS.png. Prints "saved FILE" for each. Runs until SIGTERM or SIGINT.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <gdk/gdk.h>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

volatile std::sig_atomic_t stopRequested = 0;

void OnStop(int) {
    stopRequested = 1;
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

Pixbuf GrabScreen() {
    GdkWindow* root = gdk_get_default_root_window();
    return Pixbuf(
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
}

bool SamePicture(GdkPixbuf* a, GdkPixbuf* b) {
    if (!a || !b)
        return a == b;
    gsize sizeA = 0;
    gsize sizeB = 0;
    const guint8* bytesA = gdk_pixbuf_read_pixels(a);
    const guint8* bytesB = gdk_pixbuf_read_pixels(b);
    sizeA = gdk_pixbuf_get_byte_length(a);
    sizeB = gdk_pixbuf_get_byte_length(b);
    return sizeA == sizeB && std::equal(bytesA, bytesA + sizeA, bytesB);
}

std::string ClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H%M%S", &local);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_watch DIR\n");
        return 2;
    }
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "screen_watch: no display\n");
        return 1;
    }
    std::signal(SIGTERM, OnStop);
    std::signal(SIGINT, OnStop);
    const fs::path folder = argv[1];
    fs::create_directories(folder);

    Pixbuf saved;
    Pixbuf previous;
    int number = 0;
    while (!stopRequested) {
        Pixbuf current = GrabScreen();
        if (current && SamePicture(current.get(), previous.get()) &&
            !SamePicture(current.get(), saved.get())) {
            char name[32];
            std::snprintf(name, sizeof name, "%03d-", ++number);
            const fs::path file = folder / (name + ClockText() + ".png");
            GError* error = nullptr;
            if (gdk_pixbuf_save(current.get(), file.c_str(), "png", &error, nullptr)) {
                std::printf("saved %s\n", file.c_str());
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "screen_watch: %s\n", error ? error->message : file.c_str());
                g_clear_error(&error);
            }
            saved.reset(GDK_PIXBUF(g_object_ref(current.get())));
        }
        previous = std::move(current);
        // A person's glance, not a clock anyone waits on: nothing depends on how often this looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return 0;
}
