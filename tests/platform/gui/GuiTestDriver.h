#pragma once

// Drives the GTK main loop in the page host's tests: the display is opened once per test program with
// the XDG folders (where the engine writes caches) in a temporary folder, and the loop is iterated until
// a condition holds or a bounded deadline passes. Nothing sleeps.

#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtk/gtk.h>
#include <string>

namespace gui_test {

inline bool InitGui() {
    static testing_support::TempDir folders;
    static const bool ready = [] {
        for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            std::filesystem::create_directories(folders.path() / name);
            setenv(name, (folders.path() / name).c_str(), 1);
        }
        // No accessibility bus runs under the test display.
        setenv("NO_AT_BRIDGE", "1", 1);
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ready;
}

// Iterates the loop until `done()` holds; false when `limit` passed first. A short periodic wake-up
// keeps the iteration from blocking while nothing else is pending.
template <class Condition>
bool RunUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const guint wake = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(wake);
    return held;
}

} // namespace gui_test
