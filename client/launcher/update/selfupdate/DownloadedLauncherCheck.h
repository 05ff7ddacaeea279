#pragma once

// Whether a launcher that came by download may be started: its torrent arrives unsigned over plain
// HTTP, so the program is trusted only when the download's own version file carries the publisher's
// signature and names exactly this program file.

#include "nstl/String.h"

#include <cstdint>
#include <span>

enum class DownloadedLauncherVerdict {
    kGenuine,
    kMissing,       // no plain file (a link does not count)
    kNoVersionFile, // missing, unsigned, signed with another key, or damaged
    kNoRecord,      // the version file does not name "bin\Launcher.exe"
    kMismatch,      // size or digest differ from the record
};

// The version file is "game.version" in the launcher's folder; its record of "bin\Launcher.exe" (any
// letter case, either separator) must give the program file's size and full digest.
DownloadedLauncherVerdict CheckDownloadedLauncher(const nstl::string& launcherFolder,
                                                  const nstl::string& programFile,
                                                  std::span<const std::uint8_t> publicKey);
