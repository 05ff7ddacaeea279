#pragma once

// A loaded version file: the installed game's version text and every file of the client with its size,
// checksums and flags. Built on the UI thread, read by the check threads afterwards.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "gamebase/GameFolder.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <stop_token>

namespace Game {

// Result codes of the file checkers and of CheckFiles, shared with the page and the repair.
inline constexpr int kCheckMatch = 0;
inline constexpr int kCheckFolderMissing = 2; // CheckFiles only
inline constexpr int kCheckCannotOpen = 3;    // missing, or held by another program
inline constexpr int kCheckSizeDiffers = 4;   // the size or (layout 5) the quick digest differs
inline constexpr int kCheckFullDiffers = 5;   // the full checksum differs, or a record of another layout
// CheckFiles was asked to stop before every record was checked; the walk's answer means nothing.
inline constexpr int kCheckStopped = -1;

class IGameVersion : public RefCounter {
public:
    virtual const nstl::wstring& GetVersion() const = 0;
    virtual const nstl::vector<Strong<GameFolder>>& GetFolders() const = 0;
    // Number of records kept (those that passed the mask).
    virtual int GetContentCount() const = 0;
    // A record is kept only when (flags & mask) == mask; set before loading.
    virtual void SetMask(int mask) = 0;
    // Checks every record in file order (in progressive mode only those of the minimum client) and
    // stops at the first one that does not match: failedPath then names it (root + folder + name), or
    // the folder as stored when a folder is missing. The stop token is read between records.
    virtual int CheckFiles(nstl::string& failedPath, bool progressive, std::stop_token stop = {}) = 0;
    // The root folder the records are below, as the loader was given it ("../" for the installation).
    virtual const nstl::string& GetRoot() const = 0;
};

} // namespace Game
