#pragma once

// The desktop session's message bus, as the toolkit and the web engine look for it. Without one (no
// desktop session: a bare X server, a remote display) both would start a bus of their own through
// dbus-launch on every start, in the launcher and again in each of the engine's processes, and with it
// the accessibility bus; those daemons stay behind when the launcher ends, and the start waits for them.

#include "platform/Environment.h"

namespace desktop {

// True when `environment` names a session bus, or the session's own bus socket ("bus" in the user's
// runtime folder, a socket of this user) is there.
bool HasSessionBus(const platform::Environment& environment);

// Without a session bus, points the launcher and the engine's processes (which inherit the process
// environment) at no bus, so that nothing is started for one. The programs the launcher starts keep the
// environment it was started with. Changes the process environment: call it at the start of main, before
// any thread runs.
void PreventSessionBusAutolaunch();

} // namespace desktop
