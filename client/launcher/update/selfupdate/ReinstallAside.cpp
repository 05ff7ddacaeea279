/*
 * Takes an installation apart by renaming its entries into one folder, then either commits that or
 * merges everything back. SetAside walks the root through MoveAside, Save adds copies of files
 * about to be replaced, and Commit or Undo ends the run. The progress lives on disk, in the name
 * of that folder, so RecoverReinstall can finish or reverse a run with a fresh object. The walks
 * use paths relative to the root, where empty means the root itself; InRoot and InAside map one
 * such path to its two places.
 */
#include "launcher/update/selfupdate/ReinstallAside.h"

#include "io/FileMove.h"
#include "io/FileTree.h"
#include "io/NFile.h"

#include <utility>
#include <vector>

namespace {

// The launcher, its version file and the server settings: the installation starts and reaches its
// servers at every moment of a reinstall.
constexpr const char* kInPlace[] = {"bin/Launcher.exe", "Profiles/game.version", "Profiles/Launcher.cfg"};

nstl::string Join(const nstl::string& folder, const nstl::string& name) {
    return folder + "/" + name;
}

nstl::string Child(const nstl::string& relative, const nstl::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

// The '/' after the prefix keeps partial names out: for "bin/Launcher.exe" the folder "bin"
// matches, while "bi" fails because the next character is 'n'.
bool StartsFolderOf(const nstl::string& folder, const char* file) {
    const nstl::string text(file);
    return text.size() > folder.size() && text.substr(0, folder.size()) == folder &&
           text[folder.size()] == '/';
}

} // namespace

ReinstallAside::ReinstallAside(const nstl::string& root, std::function<bool(const nstl::string&)> keepFolder)
    : root_(root), keepFolder_(std::move(keepFolder)) {
    // Trimmed before aside_ is built, so "C:/Game//" gives "C:/Game/Reinstall.aside". The size
    // check leaves a root that is a lone separator intact.
    while (root_.size() > 1 && NFile::IsSeparator(root_[root_.size() - 1]))
        root_.erase(root_.size() - 1, 1);
    aside_ = Join(root_, kAsideName);
}

nstl::string ReinstallAside::InRoot(const nstl::string& relative) const {
    return relative.empty() ? root_ : Join(root_, relative);
}

nstl::string ReinstallAside::InAside(const nstl::string& relative) const {
    return relative.empty() ? aside_ : Join(aside_, relative);
}

bool ReinstallAside::StaysInPlace(const nstl::string& relative) const {
    for (const char* file : kInPlace)
        if (relative == file)
            return true;
    return false;
}

// Searches the subtree depth first, since a kept folder may lie several levels down. The folder
// passed in is not tested itself: the caller has already asked keepFolder_ about it.
bool ReinstallAside::HoldsKept(const nstl::string& folder) const {
    std::vector<NFile::FolderEntry> entries;
    NFile::ListFolder(folder, &entries);
    for (const NFile::FolderEntry& entry : entries) {
        if (entry.kind != NFile::EntryKind::Folder)
            continue;
        const nstl::string child = Join(folder, entry.name);
        if (keepFolder_(child) || HoldsKept(child))
            return true;
    }
    return false;
}

bool ReinstallAside::SetAside() {
    // Both names must be free: entries of two runs would mix in one aside folder, and Commit needs
    // the done name for its rename.
    if (NFile::GetEntryKind(aside_) != NFile::EntryKind::Missing ||
        NFile::GetEntryKind(InRoot(kDoneName)) != NFile::EntryKind::Missing)
        return false;
    if (!NFile::CreateOneFolder(aside_))
        return false;
    return MoveAside("");
}

bool ReinstallAside::MoveAside(const nstl::string& relative) {
    std::vector<NFile::FolderEntry> entries;
    if (!NFile::ListFolder(InRoot(relative), &entries))
        return false;
    for (const NFile::FolderEntry& entry : entries) {
        const nstl::string child = Child(relative, entry.name);
        // The aside folder lies in the root it is filled from, so without this the walk would try
        // to move it into itself.
        if (relative.empty() && (entry.name == kAsideName || entry.name == kDoneName))
            continue;
        if (StaysInPlace(child))
            continue;
        const nstl::string path = InRoot(child);
        if (entry.kind == NFile::EntryKind::Folder) {
            if (keepFolder_(path))
                continue;
            bool holdsInPlace = false;
            // For example, "Profiles" leads to two of the files in place, so it is opened and its
            // other entries move one by one.
            for (const char* file : kInPlace)
                holdsInPlace = holdsInPlace || StartsFolderOf(child, file);
            // A folder that keeps something is opened and emptied of the rest; any other goes whole.
            if (holdsInPlace || HoldsKept(path)) {
                // The counterpart is created first because the renames one level down need an
                // existing parent. The original folder stays in the root.
                if (!NFile::CreateOneFolder(InAside(child)) || !MoveAside(child))
                    return false;
                continue;
            }
        }
        if (!NFile::RenameEntry(path, InAside(child)))
            return false;
    }
    return true;
}

bool ReinstallAside::Save(const char* relative) {
    const nstl::string source = InRoot(relative);
    if (NFile::GetEntryKind(source) == NFile::EntryKind::Missing)
        return true;
    const nstl::string copy = InAside(relative);
    nstl::string folder = NFile::GetFolder(copy);
    while (folder.size() > 1 && NFile::IsSeparator(folder[folder.size() - 1]))
        folder.erase(folder.size() - 1, 1);
    // MoveAside creates a counterpart only for folders it opened, so the parent may still be
    // lacking here.
    if (!NFile::CreateDirectories(folder))
        return false;
    // A file is copied whole or not at all; anything else in its place is put aside as it is.
    if (NFile::GetEntryKind(source) == NFile::EntryKind::File)
        return NFile::CopyReplacing(source, copy);
    return NFile::RenameEntry(source, copy);
}

bool ReinstallAside::Commit() {
    const nstl::string done = InRoot(kDoneName);
    if (!NFile::RenameEntry(aside_, done))
        return false;
    // The rename has already decided the outcome, so a deletion that fails or is cut short does
    // not change the result; RecoverReinstall removes the remains.
    NFile::RemoveTree(done);
    return true;
}

bool ReinstallAside::Undo() {
    // No aside folder means nothing to undo, which is success; anything else under that name that
    // is not a folder is a failure and stays untouched.
    if (NFile::GetEntryKind(aside_) != NFile::EntryKind::Folder)
        return NFile::GetEntryKind(aside_) == NFile::EntryKind::Missing;
    const bool back = MoveBack("");
    // Only an empty folder is removed, so entries that could not go back survive for another
    // attempt.
    NFile::RemoveEmptyFolder(aside_);
    return back && NFile::GetEntryKind(aside_) == NFile::EntryKind::Missing;
}

bool ReinstallAside::MoveBack(const nstl::string& relative) {
    std::vector<NFile::FolderEntry> entries;
    if (!NFile::ListFolder(InAside(relative), &entries))
        return false;
    // A failure is remembered but does not stop the loop, so as much as possible returns in one
    // pass.
    bool result = true;
    for (const NFile::FolderEntry& entry : entries) {
        const nstl::string child = Child(relative, entry.name);
        const nstl::string target = InRoot(child);
        const NFile::EntryKind there = NFile::GetEntryKind(target);
        // A folder present on both sides is merged: with "bin" in both, the walk enters it and the
        // saved "bin/Launcher.exe" replaces the one there.
        if (entry.kind == NFile::EntryKind::Folder && there == NFile::EntryKind::Folder) {
            // The call stands before the && so that it runs even after an earlier failure; the
            // rename below is ordered the same way.
            result = MoveBack(child) && result;
            NFile::RemoveEmptyFolder(InAside(child));
            continue;
        }
        // What took a saved file's place gives way to it; a folder in the way is never deleted.
        if (there != NFile::EntryKind::Missing &&
            (entry.kind == NFile::EntryKind::Folder || there == NFile::EntryKind::Folder)) {
            result = false;
            continue;
        }
        result = NFile::RenameEntry(InAside(child), target) && result;
    }
    return result;
}

void RecoverReinstall(const nstl::string& root) {
    // An empty root would turn the joined names into paths at the top of the file system.
    if (root.empty())
        return;
    // Undo never asks about kept folders, so a constant answer is enough here.
    ReinstallAside aside(root, [](const nstl::string&) { return false; });
    const nstl::string done = Join(root, ReinstallAside::kDoneName);
    if (NFile::GetEntryKind(done) != NFile::EntryKind::Missing)
        NFile::RemoveTree(done);
    aside.Undo();
}
