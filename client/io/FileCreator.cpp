/*
 * Creates, deletes and renames files below a base folder and announces the affected paths through
 * changed. Each operation first has Target turn the name into a full path, and a refused name ends
 * the call before the disk or the subscribers are touched. The creating calls then prepare the
 * folder and fire once the file is open, while Delete and Move fire before they act.
 */
#include "io/FileCreator.h"

#include "io/CompressedFiles.h"
#include "io/MappedFile.h"
#include "io/NFile.h"
#include "io/VfsPaths.h"
#include "io/WinVFS.h"
#include "nstl/Report.h"

#include <cstdio>
#include <unistd.h>

namespace NVFS {

CWinFileCreator::CWinFileCreator(const nstl::string& base) : base_(base) {
    // With no global file system, or one of another type, the cast gives null and nothing is
    // connected.
    if (auto* vfs = dynamic_cast<CWinVFS*>(GetGlobalVFS()))
        changed.Connect<&CWinVFS::OnFileChanged>(vfs);
}

Strong<IFileCreator> CreateWinFileCreator(const nstl::string& base) {
    return Strong<IFileCreator>(new CWinFileCreator(base));
}

bool CWinFileCreator::Target(const nstl::string& path, nstl::string* full) const {
    nstl::string relative;
    if (base_.empty()) {
        relative = path;
        NFile::ReplaceChar(relative, '\\', '/');
    } else if (CWinVFS::ResolveAgainst(base_, path, &relative) != CWinVFS::kRelative) {
        return false;
    }
    // Applied with or without a base. An empty result would name the base folder itself, so it is
    // refused; full is written only on success.
    if (!MakeInsideRelative(relative, &relative) || relative.empty())
        return false;
    *full = base_.empty() ? relative : NFile::JoinPaths(base_, relative);
    return true;
}

void CWinFileCreator::GetFullPath(nstl::string* full, const nstl::string& path) {
    if (full == nullptr)
        return;
    nstl::string relative;
    // Target would refuse such a path, so it is answered first. This only reports the path; the
    // writing calls still reject it.
    if (!base_.empty() && CWinVFS::ResolveAgainst(base_, path, &relative) == CWinVFS::kOutside) {
        *full = path;
        return;
    }
    if (!Target(path, full))
        full->clear();
}

bool CWinFileCreator::PrepareFolder(const nstl::string& full) const {
    const nstl::string folder = NFile::GetFolder(full);
    // A bare file name has no folder part, so there is nothing to create.
    return folder.empty() || NFile::CreateDirectories(folder);
}

Strong<CDataStream> CWinFileCreator::CreateMapped(const nstl::string& path) {
    nstl::string full;
    if (!Target(path, &full) || !PrepareFolder(full))
        return nullptr;
    Strong<CMemoryMappedFile> file(new CMemoryMappedFile(full.c_str(), FileMapping::kReadWrite));
    if (file->IsFailed() || !file->GetFileMapping().IsUsable())
        return nullptr;
    if (!file->IsWritable())
        nstl::Report("FileCreator", __LINE__, "No write access rights");
    // Drops whatever an existing file held, so the stream starts empty.
    file->SetSize(0);
    changed.Invoke(full);
    return Strong<CDataStream>(file.Get());
}

Strong<ZipPacker> CWinFileCreator::CreatePacked(const nstl::string& path) {
    nstl::string full;
    if (!Target(path, &full) || !PrepareFolder(full))
        return nullptr;
    Strong<ZipPacker> packer = CreateZipPackerFile(full.c_str());
    if (packer)
        changed.Invoke(full);
    return packer;
}

bool CWinFileCreator::Delete(const nstl::string& path) {
    nstl::string full;
    if (!Target(path, &full))
        return false;
    // Sent whatever unlink then returns, so it is no proof that the file is gone.
    changed.Invoke(full);
    return unlink(NFile::ToSystemPath(full).c_str()) == 0;
}

bool CWinFileCreator::Move(const nstl::string& from, const nstl::string& to) {
    nstl::string fullFrom;
    nstl::string fullTo;
    // Both names are resolved before any event, so a bad target leaves the source unannounced and
    // in place.
    if (!Target(from, &fullFrom) || !Target(to, &fullTo))
        return false;
    changed.Invoke(fullFrom);
    changed.Invoke(fullTo);
    // No folder is created for the target; rename fails when it is missing.
    return std::rename(NFile::ToSystemPath(fullFrom).c_str(), NFile::ToSystemPath(fullTo).c_str()) == 0;
}

} // namespace NVFS
