/*
 * Writes the server's three blocks of bytes to disk. The two torrents go through one plain save,
 * while the version file is checked for its place, given its folder and then swapped in by a
 * replacing file.
 */
#include "launcher/update/repair/RipPatchInfo.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "launcher/transfer/DiskSpaceChecker.h"

namespace {

constexpr double kSaveFactor = 1.3;

bool Save(const std::vector<char>& bytes, const nstl::wstring& folder, const nstl::wstring& name) {
    return SaveBuffer(bytes.data(), bytes.size(), folder, StrProc::ToAnsi(name));
}

} // namespace

bool RipPatchInfo::SaveRipTorrent(const nstl::wstring& folder) const {
    return Save(ripTorrentBytes, folder, ripTorrentName);
}

bool RipPatchInfo::SaveLauncherTorrent(const nstl::wstring& folder) const {
    return Save(launcherTorrentBytes, folder, launcherTorrentName);
}

bool RipPatchInfo::SaveVersionFile(const nstl::wstring& folder, const nstl::wstring& name) const {
    if (folder.empty())
        return false;
    const nstl::string narrowFolder = StrProc::ToAnsi(folder);
    nstl::string target;
    if (!NFile::StaysInsideRoot(narrowFolder, StrProc::ToAnsi(name), &target))
        return false;
    // The name may hold sub-folders, so the folder of the target is made. This follows the inside
    // check, so a refused name creates nothing.
    NFile::CreateDirectories(NFile::GetFolder(target));
    // For a file of 1,000,000 bytes, 1,300,000 must be free.
    if (!DiskSpaceChecker::Create(folder)->IsEnough(kSaveFactor *
                                                    static_cast<double>(versionFileBytes.size())))
        return false;
    NFile::ReplacingFile file(target);
    if (!file.IsOpen())
        return false;
    // An empty file skips the write and is still committed.
    if (!versionFileBytes.empty() && !file.Write(versionFileBytes.data(), versionFileBytes.size()))
        return false;
    return file.Commit(0644);
}
