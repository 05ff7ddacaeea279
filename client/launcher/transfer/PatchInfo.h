#pragma once

// The patches' .torrent files as the patch server delivered them, and their saving into the download
// folder before the patch download adds them. The update pipeline adds its own fields to the records.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"

#include <vector>

// Results of the saving (the patches step turns 1 and 2 into kind 2, 4 into kind 3, 5 into kind 4).
namespace SaveTorrentResult {
inline constexpr int kWritten = 0;
inline constexpr int kNoUsablePath = 1;
inline constexpr int kNothingToWrite = 2;
inline constexpr int kCannotWrite = 4;
inline constexpr int kNoSpace = 5;
} // namespace SaveTorrentResult

class PatchInfo : public RefCounter {
public:
    // The version the patch leads to.
    nstl::wstring patchedTo;
    // The server path of the .torrent, which is also its path below the download folder.
    nstl::wstring torrentFile;
    std::vector<char> torrentBytes;

    // Writes the bytes to the folder joined with torrentFile, its folders made. A name that is empty,
    // absolute or climbs out of the folder gives 1; a file that cannot be created or written whole, 4.
    int SaveTorrentFile(const nstl::wstring& folder) const;
};

class PatchInfos : public RefCounter {
public:
    std::vector<Strong<PatchInfo>> patches;

    // Every .torrent in list order, each only when 1.3 times its size is free (else 5). 2 for an empty
    // list or folder text; otherwise the first failure of SaveTorrentFile. Files already written stay.
    int SaveTorrentFiles(const nstl::wstring& folder) const;
};
