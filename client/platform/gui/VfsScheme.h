#pragma once

// The "vfs:" URL scheme of the launcher's pages. The engine allows a scheme to be registered once per
// process and never taken back, so registration happens once; the resolver behind it can be replaced
// or dropped at any time (a dropped resolver makes every request fail as a missing entry).

#include "platform/gui/VfsRequest.h"

#include <memory>

namespace page_host {

// Registers the scheme on the engine's default context (first call only) and makes `resolver` answer
// its requests. Returns false when the engine refused the registration. UI thread only.
bool RegisterVfsScheme(std::shared_ptr<IVfsResolver> resolver);

// Drops the resolver; the registration itself stays.
void UnregisterVfsScheme();

bool IsVfsSchemeRegistered();

} // namespace page_host
