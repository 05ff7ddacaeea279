#pragma once

// What the update server gives for a repair or a full download: the rip's torrent, the launcher's
// torrent and the rip's version file, each with the name it is saved under.

#include "basic/RefCounter.h"
#include "nstl/String.h"

#include <vector>

class RipPatchInfo : public RefCounter {
public:
    std::vector<char> versionFileBytes;
    // The server's rip torrent path, collapsed and relative ("/" separators): the path it is fetched
    // by, saved under and added to the torrent session by.
    nstl::wstring ripTorrentName;
    std::vector<char> ripTorrentBytes;
    nstl::wstring launcherTorrentName;
    std::vector<char> launcherTorrentBytes;

    // Each writes its bytes into the folder (made when missing) when 1.3 times their size is free; true
    // when the file was written whole.
    bool SaveRipTorrent(const nstl::wstring& folder) const;
    bool SaveLauncherTorrent(const nstl::wstring& folder) const;
    // The version file takes the place of an existing one in a single step (a temporary beside it,
    // renamed over it), so a failed write leaves the old file whole. The name must stay inside the
    // folder.
    bool SaveVersionFile(const nstl::wstring& folder, const nstl::wstring& name) const;
};
