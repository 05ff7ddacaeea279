#pragma once

// Finding the portal client through its uninstall entry, the request that shows it for this
// installation, and whether it runs.

#include "nstl/String.h"
#include "platform/RegistryStore.h"

#include <string>

namespace Playhall {

inline constexpr char16_t kShowRequest[] = u"zudadedodov://show/";
// The client's program file; a registered path naming anything else is not run.
inline constexpr char kClientProgramName[] = "PlayhallKorvel.exe";

// The registered client's program: the uninstall entry's "DisplayIcon" up to the first of ",;?*|".
// True only for a regular executable file named kClientProgramName (any case); `path` is empty
// otherwise.
bool FindPlayhallClient(const platform::RegistryStore& registry, nstl::wstring& path);

// The game id of the installation's portal-client configuration (below the root), "0.359" by default.
nstl::wstring ReadPlayhallGameId(const nstl::wstring& installRoot);

// The installation root made absolute (with its trailing separator), in the '\' form the client
// reads, percent-escaped.
nstl::wstring BuildClientPathParameter(const nstl::wstring& installRoot);

// The client's lock names, from its configuration beside the program ("<program>.ini").
struct LockNames {
    nstl::wstring base;
    nstl::wstring suffix;
};
void ReadClientConfig(const nstl::wstring& clientPath, LockNames& names);

// Whether a client instance holds the lock of that name in the runtime folder. Names that cannot be a
// file name there (empty, '/' or a NUL, "." or "..") are held by no one.
bool IsLockHeld(const std::string& runtimeFolder, const nstl::wstring& name);

} // namespace Playhall
