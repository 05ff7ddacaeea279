#pragma once

// Whether a launcher that came by download may be started or installed: its torrent arrives unsigned
// over plain HTTP, so the program is trusted only when the download's own version file carries the
// publisher's signature and names exactly this program file, when the download holds nothing else, and
// when it moves the installation forward, never back to an older release of the publisher's own.

#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "nstl/String.h"

#include <cstdint>
#include <span>

namespace Game {
struct Content5;
}

enum class DownloadedLauncherVerdict {
    kGenuine,
    kMissing,       // no plain file (a link does not count)
    kForeignFile,   // the launcher's folder holds more than the program and its version file
    kNoVersionFile, // missing, unsigned, signed with another key, or damaged
    kNoRecord,      // the version file does not name "bin\Launcher.exe"
    kMismatch,      // size or digest differ from the record
    kOlderGame,     // the version file names an older game version than the installed one
    kOlderLauncher, // the program's own version text is older than the running launcher's, or missing
};

// What a download must not fall below.
struct DownloadedLauncherBounds {
    // The installed game version, or the installation's floor when that is higher or no installed
    // version file loads (gamebase/VersionFloor.h); empty when neither is known (nothing to stay above).
    nstl::string installedGame;
    // The running launcher's own version text. A release of the same version is no step back: the
    // repair of a damaged launcher and the player's reinstall bring back the running one's release.
    nstl::string runningLauncher;
};

// The version file is "game.version" in the launcher's folder; its record of "bin\Launcher.exe" (any
// letter case, either separator) must give the program file's size and full digest, and the program's
// version mark (LauncherVersionMark.h), read from the same bytes, must be within the bounds.
DownloadedLauncherVerdict CheckDownloadedLauncher(const nstl::string& launcherFolder,
                                                  const nstl::string& programFile,
                                                  std::span<const std::uint8_t> publicKey,
                                                  const DownloadedLauncherBounds& bounds);

// Whether the launcher's folder holds nothing but one plain "Launcher.exe" and one plain "game.version"
// (any letter case), beside, in a download without a sub-folder, the download's own torrent
// ("Launcher.torrent") and its resume data. Anything else, a folder or a link included, makes the whole
// download suspect.
bool HoldsOnlyLauncherFiles(const nstl::string& launcherFolder);

// A version file read once: the model is loaded, signature checked, from exactly these bytes, so the
// bytes installed later are the ones that were checked.
struct SignedVersionFile {
    nstl::string bytes;
    Strong<Game::IGameVersion> model;
};
bool ReadSignedVersionFile(const nstl::string& path, std::span<const std::uint8_t> publicKey,
                           SignedVersionFile* out);

// The record of "bin\Launcher.exe"; null when the version file has none.
const Game::Content5* FindLauncherRecord(const Game::IGameVersion& version);
