#pragma once

// What would stop the outside applier midway that the launcher can see for itself: a folder of the
// installation this account cannot change, or too little room on the installation's disk. Once the
// applier has the job nobody is left to tell the player, so the apply step looks before it hands a job
// over; a later start that finds the job did not lead where it should looks again, to name the likely
// cause.

#include "nstl/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AppParams;

struct ApplierObstacle {
    enum class Kind { kNone, kFolders, kRoom };
    Kind kind = Kind::kNone;
    // kFolders: the folders this account cannot change, at most kFoldersNamed, in the order of
    // InstallationFolders.
    std::vector<nstl::string> folders;
    // kRoom: the room the job needs free on the installation's disk (bytes).
    std::uint64_t roomNeeded = 0;

    // The folders named to the player at most.
    static constexpr std::size_t kFoldersNamed = 3;
};

// The installation's root, its folders that the version file names and that exist, the folder the
// applier goes to and the patches folder, each once, as full paths.
std::vector<nstl::string> InstallationFolders(AppParams& params, const nstl::wstring& binFolder);

// Folders come first: one closed to this account stops the applier whatever the room. Then the disk of
// the installation (of binFolder without a root): no more than `roomNeeded` bytes free is too little. A
// roomNeeded of 0 (not known) asks nothing of the disk, and a disk whose free space cannot be measured
// is left to the writes.
ApplierObstacle FindApplierObstacle(AppParams& params, const nstl::wstring& binFolder,
                                    std::uint64_t roomNeeded);
