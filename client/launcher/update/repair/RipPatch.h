#pragma once

// What the rip download hands to the repair: the damaged-file list and the folder that holds the
// freshly downloaded copies under the same relative names.
//
// The folder is the download folder joined with the rip torrent's own top folder. The repair deletes it
// whole when it is done, so it must never be the download folder itself: a torrent whose files lie
// loose, without one top folder of their own, gives no patch.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/update/check/IChecker.h"
#include "nstl/String.h"

class RipPatch : public RefCounter {
public:
    // Null without a rip, or when the top folder is not one plain folder name (empty, ".", "..", or
    // holding a separator or NUL).
    static Strong<RipPatch> Make(Strong<Rip> rip, const nstl::wstring& downloadFolder,
                                 const nstl::wstring& topFolder);

    Rip* GetRip() const { return rip_; }
    // In UTF-8, the file system's form, as the repair walks it.
    const nstl::string& GetFolder() const { return folder_; }

    // Where the downloaded copy of a damaged file lies: the folder joined with the entry's name, both
    // in UTF-8. Empty when the name is absolute or climbs out of the folder.
    nstl::string SourceOf(const nstl::string& name) const;

private:
    RipPatch(Strong<Rip> rip, nstl::string folder);

    Strong<Rip> rip_;
    nstl::string folder_;
};
