#pragma once

// The scripts the host puts into every page, and the contract they give the page.
//
// Commands: the page calls `window.launcherHost.postMessage("app:<number>[@<text>]")`, which answers
// true when the host took the text; when the object is missing or answers false, the page navigates
// to the text instead (the host catches that navigation too). Links to "app:" texts that the user
// clicks are taken over the same way.
//
// Behind the object, a script of a separate script world (which the page's own scripts cannot reach)
// posts the text to one of two message channels: one for documents of the launcher's own origin
// ("vfs://Launcher") and one for every other document, remote pages in the page's frames above all. The
// host therefore always knows whether a command came from its own page or from elsewhere, wherever that
// document sits in the frame tree.

namespace page_host {

inline constexpr const char kBridgeWorld[] = "LauncherHost";
inline constexpr const char kPageChannel[] = "launcherPage";
inline constexpr const char kFrameChannel[] = "launcherFrame";
inline constexpr const char kCommandEvent[] = "launcher-command";

// Runs in the bridge world of every frame.
extern const char kBridgeWorldScript[];
// Runs in the page's own world of every frame: defines `window.launcherHost`.
extern const char kPageWorldScript[];
// The body of every call into the page: `name` (text), `count` (number) and `args` (an object whose
// keys "0".."count-1" hold the texts; the engine passes objects but not arrays), `spread` (1: one
// argument per text; 0: one array argument).
extern const char kCallFunctionBody[];
// The error text of a call to a page function that does not exist.
inline constexpr const char kUnknownNameText[] = "Unknown name.";

} // namespace page_host
