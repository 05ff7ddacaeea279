#pragma once

// Putting a fresh copy of a file in place of an installed one so that the target is, at every moment,
// either the old file or the complete new one, and the change survives a crash: a rename within one
// volume, else a copy into a temporary beside the target that is then renamed over it. Only regular
// files are moved or copied: a link from a download would otherwise reach into the installation.

#include "nstl/String.h"

#include <cstddef>

namespace NFile {

enum class MoveResult {
    Moved,
    // The two paths lie on different volumes: the caller copies instead.
    OtherVolume,
    Failed,
    // The bytes are not the ones the check expects: the target is untouched.
    Rejected,
};

// Sees every byte of the file being put in place, in order, before the target changes, and then says
// whether they are the expected ones. Begin starts each attempt afresh.
class IContentCheck {
public:
    virtual void Begin() = 0;
    virtual void Feed(const void* data, std::size_t length) = 0;
    virtual bool Accept() = 0;

protected:
    ~IContentCheck() = default;
};

// Renames the source over the target after syncing it, then syncs the target's folder. Fails when the
// source is no regular file.
MoveResult MoveReplacing(const nstl::string& source, const nstl::string& target);
// The same, with the source's bytes read through the check first: the rename happens only when the
// check accepts them and the source is still the file that was read.
MoveResult MoveReplacingChecked(const nstl::string& source, const nstl::string& target, IContentCheck& check);

// Copies the source into a temporary beside the target, with the source's mode (owner-write added),
// syncs it and renames it over the target. The source stays. False when anything failed; the target is
// then untouched and no temporary is left.
bool CopyReplacing(const nstl::string& source, const nstl::string& target);
// The same, with the check reading the very bytes copied: Moved, Failed or Rejected.
MoveResult CopyReplacingChecked(const nstl::string& source, const nstl::string& target, IContentCheck& check);

// Puts an empty file, mode 0644, in place of whatever the target was (temporary and rename). False when
// it cannot be made.
bool CreateEmptyReplacing(const nstl::string& target);

// Opening the path for writing is refused because a process runs it (ETXTBSY) or it is a folder
// (EISDIR). Nothing is written; a link is not followed.
bool IsWriteOpenRefused(const nstl::string& path);

// Adds the owner-write bit to a regular file; a link, a folder or a missing path is left alone.
bool MakeRegularFileWritable(const nstl::string& path);

// Whether a regular file (no link) exists under the path.
bool IsRegularFile(const nstl::string& path);

// Removes a file or a folder with everything below it. Links are removed, never followed. True when
// nothing is left under the path.
bool RemoveTree(const nstl::string& path);

// Gives an entry of any kind (a folder with all it holds, a file, a link itself) another name on the same
// volume; a file or link under the new name is replaced, a folder there makes it fail. The folder of the
// new name is synced, so the change survives a crash.
bool RenameEntry(const nstl::string& from, const nstl::string& to);

// The rename that MoveReplacing and RenameEntry make, unless a test puts another in its place (to play a
// second volume, or a process killed before a given rename). Answers the call it replaces; null puts
// rename back.
using RenameCall = int (*)(const char* from, const char* to);
RenameCall ReplaceRenameCall(RenameCall call);

} // namespace NFile
