#pragma once

// The desktop session's message bus, found once for the whole launcher. Without an address in the
// environment every client looks for the bus by itself: on a display without a session bus that means
// running dbus-launch, once for the toolkit in the launcher and once more before each of the engine's
// processes starts, and the start waits for each.

namespace desktop {

// Without an address in the environment, looks the session bus up once (starting it through dbus-launch
// when the display has none, as the toolkit would) and puts its address into the process environment,
// where the toolkit and the engine's processes find it. The programs the launcher starts keep the
// environment it was started with. Changes the process environment: call it at the start of main, before
// any thread runs.
void ShareSessionBusAddress();

} // namespace desktop
