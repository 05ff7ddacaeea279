#include "io/DosTime.h"
#include "io/FileFinder.h"
#include "io/NFile.h"
#include "io/VfsPaths.h"
#include "io/WinVFS.h"
#include "io/WinVfsEntries.h"
#include "io/ZipFormat.h"

// Searches over the file system: files by folder and mask, and the folder tree.

namespace NVFS {

namespace {

// Deeper than any real tree; it stops a folder link that points back up from recursing forever.
constexpr int kMaxScanDepth = 64;

bool IsHidden(const nstl::string& name) {
    return name.empty() || name[0] == '.';
}

bool MatchesMask(const nstl::string& mask, bool allFiles, const nstl::string& path) {
    return allFiles || NFile::WildcardMatch(mask.c_str(), NFile::GetFileName(path).c_str(), false);
}

// The folder with '/' at its end, or empty for the root.
nstl::string AsPrefix(const nstl::string& folder) {
    return folder.empty() ? folder : folder + "/";
}

} // namespace

void CWinVFS::FindFiles(nstl::vector<nstl::string>& files, const nstl::string& folder,
                        const nstl::string& mask, bool recursive, std::uint64_t modifiedSince) {
    files.clear();
    nstl::string relative;
    if (!ResolveInside(folder, &relative))
        return;
    // A mask names files of the folder, never another folder.
    if (mask.Find('/') >= 0 || mask.Find('\\') >= 0)
        return;
    const bool allFiles = mask == "*.*";
    std::lock_guard<std::mutex> guard(lock_);
    if (!root_.empty() && !rootIsFile_ && !treeScanned_) {
        ScanDisk(relative, mask, recursive, modifiedSince, 0);
        // Once every disk file has been registered, the index answers every later search by itself.
        if (relative.empty() && recursive && allFiles && modifiedSince == 0)
            treeScanned_ = true;
    }
    if (relative.empty() && recursive) {
        for (Index::Node& node : index_) {
            if (MatchesMask(mask, allFiles, node.key.text) && Settle(node.key.text, node.value, false))
                files.push_back(node.key.text);
        }
        return;
    }
    BuildOrderedSet();
    // "res/" sorts right before everything inside "res" (a folder's files sort before deeper paths, so
    // "res" itself would sort before the files of the root that follow it).
    const nstl::string start = AsPrefix(relative);
    for (auto it = ordered_.lower_bound(&start); it != ordered_.end(); ++it) {
        const nstl::string& path = *it->first;
        // Paths inside one folder sort together: the first one outside ends the walk.
        if (!relative.empty() && !NFile::IsPathPrefix(path, relative, true))
            break;
        if (!NFile::IsPathPrefix(path, relative, recursive) || !MatchesMask(mask, allFiles, path))
            continue;
        if (Settle(path, *it->second, false))
            files.push_back(path);
    }
}

void CWinVFS::ScanDisk(const nstl::string& folder, const nstl::string& mask, bool recursive,
                       std::uint64_t modifiedSince, int depth) {
    const nstl::string prefix = AsPrefix(folder);
    FileFinder finder;
    if (finder.First(root_ + prefix + mask)) {
        do {
            if (finder.IsDirectory() || finder.GetSize() == 0)
                continue;
            if (DosTime::FileTimeFromUnix(finder.GetWriteTime()) < modifiedSince)
                continue;
            const nstl::string relative = prefix + finder.GetFileName();
            const std::uint32_t time = DosTime::FromUnix(finder.GetWriteTime());
            Index::Node* node = index_.Find(PathKey{relative});
            if (node == nullptr) {
                Insert(relative, MakeDiskEntry(relative, time, nullptr));
            } else if (node->value->priority_ == 0 && node->value->time_ < time) {
                Strong<CFileEntry>& slot = node->value;
                Strong<CFileEntry> hidden =
                    slot->IsDiskFile() ? static_cast<const CWinFileEntry*>(slot.Get())->GetHidden() : slot;
                slot = MakeDiskEntry(relative, time, hidden);
                slot->verified_ = true;
            }
        } while (finder.Next());
    }
    if (!recursive || depth >= kMaxScanDepth)
        return;
    FileFinder folders;
    if (!folders.First(root_ + prefix + "*.*"))
        return;
    do {
        if (folders.IsDirectory() && !IsHidden(folders.GetFileName()))
            ScanDisk(prefix + folders.GetFileName(), mask, recursive, modifiedSince, depth + 1);
    } while (folders.Next());
}

void CWinVFS::BuildOrderedSet() {
    if (orderedBuilt_)
        return;
    for (Index::Node& node : index_)
        ordered_.emplace(&node.key.text, &node.value);
    orderedBuilt_ = true;
}

void CWinVFS::AddArchiveFolders(std::set<nstl::string, FolderLess>& folders) {
    nstl::string name;
    nstl::string relative;
    for (const MountedArchive& mounted : archives_) {
        ZipArchive* archive = mounted.archive.Get();
        for (int i = 0; i < archive->GetEntryCount(); ++i) {
            if (archive->GetEntrySize(i) == 0)
                continue;
            if (!ResolveArchiveEntry(*archive, i, &name, &relative))
                continue;
            // A folder record names a folder itself; a file names the folder it lies in.
            int end = (archive->GetExternalAttributes(i) & zip::kFolderAttribute) != 0
                          ? static_cast<int>(relative.size())
                          : NFile::FindLastSeparator(relative);
            while (end > 0) {
                nstl::string folder = relative.Substr(0, static_cast<std::size_t>(end));
                NFile::ReplaceChar(folder, '/', '\\');
                folders.insert(folder);
                end = folder.FindLast('\\');
            }
        }
    }
}

void CWinVFS::ListFolders(nstl::vector<nstl::string>& folders, const nstl::string& folder) {
    folders.clear();
    nstl::string relative;
    if (!ResolveInside(folder, &relative))
        return;
    if (!foldersBuilt_) {
        AddArchiveFolders(folders_);
        foldersBuilt_ = true;
    }
    const nstl::string prefix = AsPrefix(relative);
    FileFinder finder;
    if (!root_.empty() && finder.First(root_ + prefix + "*.*")) {
        do {
            if (!finder.IsDirectory() || IsHidden(finder.GetFileName()))
                continue;
            nstl::string found = prefix + finder.GetFileName();
            NFile::ReplaceChar(found, '/', '\\');
            folders_.insert(found);
        } while (finder.Next());
    }
    for (const nstl::string& known : folders_) {
        if (NFile::IsPathPrefix(known, relative, false))
            folders.push_back(known);
    }
}

} // namespace NVFS
