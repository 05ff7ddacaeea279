#pragma once

// The patch set the outside applier is handed, and its job file "patching.cmd": the launcher writes it
// into the patches folder before it ends, and a left-over one is read back by the initial check.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/step/IView.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>

class AppParams;

struct PatchDescription {
    // The installation's version after this patch.
    nstl::wstring version;
    nstl::wstring gameVersionFile;
    nstl::vector<nstl::wstring> patchFiles;
};

class MultiPatch : public RefCounter {
public:
    nstl::vector<PatchDescription> patches;
};

// A patch set that brings its own applier.
class CumulativePatch : public MultiPatch {
public:
    nstl::wstring upkeeperPath;
    // The signed version file that travels with the applier (same torrent or folder) and the version
    // it must name: the applier runs only when that file vouches for it.
    nstl::wstring upkeeperVersionFile;
    nstl::wstring upkeeperVersion;
};

// What the job-file writer and the apply step need of the page side.
class IPatchesApplyView : public IView {
public:
    // Ends the dialog with the job file's path as the applier's command line.
    virtual void HandOver(const nstl::wstring& jobPath) = 0;
    // "Launcher.OnAccessRightsError".
    virtual void OnAccessRightsError() = 0;
};

// The job file's path: the patches folder joined with "patching.cmd".
nstl::wstring PatchingCmdPath(const AppParams& params);

// Leaves out of each description the first "_1" part when the progressive download did not fetch the
// full content (the player did not ask for it).
void DropProgressiveParts(MultiPatch& patchSet, bool fullContentWanted);

// Writes the job file (under a temporary name, synced, then renamed) and hands it over through the
// view. False, and no hand-over, when the file could not be written whole.
bool WritePatchingCmd(IPatchesApplyView* view, const AppParams& params, const MultiPatch& patchSet);

// Either form of the job file; null for anything else, a "format" other than "multi" or no
// description. Files larger than maxSize are not read.
inline constexpr std::size_t kMaxJobFileSize = 1024 * 1024;
Strong<MultiPatch> ReadPatchingCmd(const nstl::wstring& path, std::size_t maxSize = kMaxJobFileSize);
