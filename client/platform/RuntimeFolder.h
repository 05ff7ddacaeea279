#pragma once

#include <optional>
#include <string>

namespace platform {

// The variable through which a launcher hands the runtime folder it made for itself (rule 4 below) to
// the programs it starts, so that they meet it there.
inline constexpr char kRuntimeFolderVariable[] = "LAUNCHER_RUNTIME_DIR";

// The calling user's private folder for the named objects its own processes share (shared memory,
// locks, local sockets). Such objects never go to a world-writable place under a predictable name:
// another user could make the name first and block or spoof them.
//
// The folder is, in this order:
//   1. $XDG_RUNTIME_DIR, when it is an absolute path naming a folder (not a link) owned by the
//      effective user with no group or other access;
//   2. $LAUNCHER_RUNTIME_DIR, checked the same way: the folder a launcher made under rule 4;
//   3. "/tmp/launcher-<euid>", made with mode 0700 when missing, then checked the same way (a link
//      or a folder of another user under that name is refused, never followed or taken over);
//   4. when that name is refused (another user took it first), a folder of this process's own, made
//      once with a name nobody can foresee ("/tmp/launcher-<euid>-XXXXXX", mode 0700) and put into
//      the environment the launcher gives the programs it starts (LauncherEnvironment, under
//      kRuntimeFolderVariable).
// Empty when none passes: the caller then makes no object. The answer has no trailing '/'. It is
// checked afresh on each call, from any thread.
std::string UserRuntimeFolder();

// The same rule with its inputs given: `xdgRuntimeDir` and `handedFolder` are the two variables' values
// (nullopt when not set), `fallbackParent` the folder that holds "launcher-<euid>" (normally "/tmp").
// `ownFolder` is the folder made under rule 4 by an earlier call (empty when none): it is used again
// while it passes the check, and replaced by a new one otherwise.
std::string UserRuntimeFolder(const std::optional<std::string>& xdgRuntimeDir,
                              const std::optional<std::string>& handedFolder,
                              const std::string& fallbackParent, std::string& ownFolder);

} // namespace platform
