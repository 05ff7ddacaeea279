#pragma once

// What the player sees of the launcher's page, and the player's hand on its buttons, for tests of the
// real program. The launcher takes a file of its "Resources/" folder that is newer than the archive's
// copy in place of it, so the probe installs a copy of one of the page's own scripts with an observer
// appended. The observer reports every event the program hands the page (its name and data, exactly
// as the page gets them) to a small HTTP listener on 127.0.0.1, then lets the page handle it
// unchanged. It also asks the listener for presses: a press runs the same click a player's mouse
// gives the element, so the page's own handler sends whatever command follows. Nothing is sent to
// the program by the test itself.
//
//   testing_support::PageProbe probe(installation / "bin");
//   ... start the launcher from that bin folder ...
//   ASSERT_TRUE(probe.WaitForEvent("FastCheck.OnSuccess", 60s));
//   ASSERT_TRUE(probe.Press("#btnPlay"));
//
// The observer also reports what the player reads and can press, each time it changes: the status line,
// the open message box's text, the notice over the page and the buttons at its foot, once the page has
// painted them, with the event the page was handling (Views()).
//
// The listener runs on a thread of its own from construction to destruction. Every launcher started
// from the folder while the probe lives reports to it, one after the other. The destructor takes the
// script, and the folders made for it, out of the installation again; RemoveLeftovers takes out what a
// probe left whose process ended without that (killed, or its display gone).

#include "platform/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

struct PageEvent {
    std::string name;
    // The event's data items joined by "|", for messages and simple comparisons.
    std::string arguments;
    // The data items themselves.
    std::vector<std::string> items;
    // When the probe heard of it.
    std::chrono::steady_clock::time_point at;
    // Which page load saw it: each start of the launcher (and each reload) is a new page.
    std::string page;
};

// What the page shows the player once it changed: the status line, the open box, the notice over the
// page and the buttons at its foot.
struct PageView {
    // The event the page was handling when it changed (the latest one it got, for a change of its own).
    std::string event;
    // The status line's text; empty while it is hidden.
    std::string status;
    // The open message box's text; empty while none is open.
    std::string box;
    // The notice shown over the whole page while work runs (the game starts, the launcher updates).
    std::string notice;
    // The ids of the buttons shown at the page's foot (such as "btnPlay"), in the page's order.
    std::string buttons;
    // When the probe heard of it, after the page had painted it.
    std::chrono::steady_clock::time_point at;
    std::string page;
};

class PageProbe {
public:
    // Starts the listener and installs the observed script below `installationBin`/Resources.
    explicit PageProbe(const std::filesystem::path& installationBin);
    ~PageProbe();
    PageProbe(const PageProbe&) = delete;
    PageProbe& operator=(const PageProbe&) = delete;

    std::uint16_t port() const { return port_; }

    // Every event so far, in the order each page got them.
    std::vector<PageEvent> Events() const;
    // The events named `name` so far.
    std::vector<PageEvent> EventsNamed(std::string_view name) const;
    // How many events have been seen; an index for WaitForEvent's `from`.
    std::size_t Count() const;
    // True once an event named `name` is among the events from index `from` on (0: since the probe
    // started), waiting up to `limit` for it.
    bool WaitForEvent(std::string_view name, std::chrono::milliseconds limit, std::size_t from = 0);
    // The first event named `name` from index `from` on, waiting up to `limit`.
    std::optional<PageEvent> NextEvent(std::string_view name, std::chrono::milliseconds limit,
                                       std::size_t from = 0);
    // The events, one a line, for failure messages.
    std::string Transcript() const;
    // Every change of what the page shows so far, in the order each page made them.
    std::vector<PageView> Views() const;
    // Waits up to `limit` until more than `events` events or more than `views` views have come; true
    // when they have.
    bool WaitForMore(std::size_t events, std::size_t views, std::chrono::milliseconds limit);
    // Takes out of the bin folder the observed script of a probe whose process no longer runs, and the
    // folders made for it that are then empty; a probe that still lives, and a script of the
    // installation's own, stay. True when no probe of an ended process is left there.
    static bool RemoveLeftovers(const std::filesystem::path& installationBin);
    // The text the page's locale `locale` ("rus", "eng") gives `key`, as the page's own scripts hold
    // it; empty when the key is not there.
    static std::string LocaleText(std::string_view locale, std::string_view key);

    // The page runs a player's click on the first element matching the CSS `selector`. Waits up to
    // `limit` for a page to take the press; true when the element was there, shown, and clicked. A
    // hidden or missing element is not clicked: a player could not press it.
    bool Press(std::string_view selector, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The text the first element matching `selector` shows (its rendered text), as the player reads
    // it; none when it is missing or hidden, or no page answered within `limit`.
    std::optional<std::string> Text(std::string_view selector,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    struct Connection {
        platform::UniqueFd socket;
        std::string request;
        std::string reply;
        std::size_t sent = 0;
    };
    // A click or a reading the page runs for the test.
    struct PressState {
        std::string action;
        std::string selector;
        bool taken = false;
        std::optional<bool> shown;
        std::string text;
    };

    void Serve();
    bool ReadRequest(Connection& connection);
    std::optional<std::string> Run(std::string_view action, std::string_view selector,
                                   std::chrono::milliseconds limit);
    std::string Answer(const std::string& target);

    std::filesystem::path script_;
    // The folders made for the script, deepest first.
    std::vector<std::filesystem::path> madeFolders_;
    platform::UniqueFd listener_;
    platform::UniqueFd wake_;
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PageEvent> events_;
    std::vector<PageView> views_;
    std::set<std::string> reports_; // page and number of each report taken
    std::map<int, PressState> presses_;
    int nextPress_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace testing_support
