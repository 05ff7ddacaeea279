#pragma once

#include <optional>
#include <string>

namespace platform {

// The calling user's private folder for the named objects its own processes share (shared memory,
// locks, local sockets). Such objects never go to a world-writable place under a predictable name:
// another user could make the name first and block or spoof them.
//
// The folder is, in this order:
//   1. $XDG_RUNTIME_DIR, when it is an absolute path naming a folder (not a link) owned by the
//      effective user with no group or other access;
//   2. "/tmp/launcher-<euid>", made with mode 0700 when missing, then checked the same way (a link
//      or a folder of another user under that name is refused, never followed or taken over).
// Empty when neither passes: the caller then makes no object. The answer has no trailing '/'. It is
// checked afresh on each call, from any thread.
std::string UserRuntimeFolder();

// The same rule with its two inputs given: `xdgRuntimeDir` is the variable's value (nullopt when it is
// not set) and `fallbackParent` the folder that holds "launcher-<euid>" (normally "/tmp").
std::string UserRuntimeFolder(const std::optional<std::string>& xdgRuntimeDir,
                              const std::string& fallbackParent);

} // namespace platform
