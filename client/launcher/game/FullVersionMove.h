#pragma once

// The move of a downloaded full version of the game into the installation.

#include "launcher/update/check/SignedFiles.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

namespace FullVersion {

// Where the files of the full version's torrent are downloaded: the torrent file's path as it stands
// on the disk, without its final ".torrent" (a folder beside the torrent file that bears its name).
nstl::wstring DownloadFolder(const nstl::wstring& torrentPath);

// Moves each named file from the download folder to the same name below the installation root, in
// list order, replacing what is there, and stops at the first that cannot be moved (what was moved
// stays moved). A file moves only when its bytes are the ones `signedFiles` records for its name; one
// with other bytes, or without a record, stays in the download and its target stays as it was. A
// name that is absolute or climbs out of either folder, a missing source, and a target that another
// program holds locked also count as failed moves. Each pair tried is written to the log (emptied
// first) when it can be opened. False without a list or a download folder, without touching the log.
bool Move(const nstl::vector<nstl::wstring>& names, const SignedFiles& signedFiles,
          const nstl::wstring& downloadFolder, const nstl::wstring& installRoot,
          const nstl::wstring& logPath);

} // namespace FullVersion
