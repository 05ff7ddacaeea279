#pragma once

// Patch folders on the local disk, for the manual patch. A folder holds the patch files of one update,
// named "<a>_<b>_<from>_<to>_<part>.patch", the signed "game.version" of the target version and the
// applier that came with them. Further folders of a chain lie beside the first and are found by name.

#include "launcher/update/patch/PatchJob.h"
#include "launcher/update/patch/RunForExitCode.h"
#include "nstl/String.h"

#include <cstdint>
#include <span>

struct LocalPatch {
    nstl::wstring sourceVersion;
    nstl::wstring targetVersion;
    // The applier's answer to "-version".
    std::uint32_t versionCode = 0;
    // The name every folder of the next update has: "<a>_<b>_<to>_*_.patch".
    nstl::wstring folderMask;
    PatchDescription description;
    // The target lies beyond the version the patch server announced.
    bool beyondServer = false;
};

// What a folder's applier must pass before it is run at all, and how its run is awaited.
struct LocalPatchCheck {
    std::span<const std::uint8_t> publicKey;
    ProcessWait wait = WaitForProcess;
    // Where the private copy of an applier is made for its run (the launcher's patches folder, on the
    // game's own volume); the user's runtime folder when empty.
    nstl::wstring copyParent;
};

// Reads a patch folder: its "*.patch" files (any letter case, in case-insensitive name order; a later
// name's versions override an earlier one's), then the applier's version code. False when no name has
// the five parts, when "game.version" is missing, when the applier is not the one that signed version
// file records (it is then never started), or when its version code cannot be read. The version query
// runs a private copy of the applier made while its bytes were checked, never the folder's file.
// `beyondServer` is set whenever the names were read.
bool FindLocalPatches(const nstl::wstring& folder, const LocalPatchCheck& check, LocalPatch* patch);

// The first folder inside `parent`, in case-insensitive name order, whose name matches `mask` (in any
// letter case) and that the player owns; empty when there is none, and always empty when `parent` is a
// folder that others can write.
nstl::wstring FindNextPatchFolder(const nstl::wstring& parent, const nstl::wstring& mask);
