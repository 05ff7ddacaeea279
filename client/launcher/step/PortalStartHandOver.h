#pragma once

// The start-up hand-over to the portal client (when the setting "use_playhall_start" is on): the
// application asks it before it opens its window, and the portal-client step puts it in. Until then
// nothing is handed over.

#include <functional>

// True when the portal client took over and the launcher ends.
using PortalStartHandOver = std::function<bool()>;
void SetPortalStartHandOver(PortalStartHandOver handOver);
// The hand-over put in; empty when none was.
const PortalStartHandOver& GetPortalStartHandOver();
