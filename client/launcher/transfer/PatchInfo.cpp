/*
 * Writes the delivered .torrent bytes below the download folder and answers with a result code.
 * The list's save makes the folder, then asks one disk space checker about each record before that
 * record writes itself. A record converts folder and name to UTF-8, joins them under a containment
 * check, makes the subfolders and writes. The first result other than kWritten ends the loop.
 */
#include "launcher/transfer/PatchInfo.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "launcher/transfer/DiskSpaceChecker.h"

namespace {

constexpr double kSafetyFactor = 1.3;

} // namespace

int PatchInfo::SaveTorrentFile(const nstl::wstring& folder) const {
    if (torrentFile.empty())
        return SaveTorrentResult::kNoUsablePath;
    nstl::string root;
    nstl::string name;
    if (!StrProc::WideToUtf8(&root, MakeLongPath(folder)) || !StrProc::WideToUtf8(&name, torrentFile) ||
        root.empty())
        return SaveTorrentResult::kNoUsablePath;
    // The name comes from the server: it must name a file inside the folder.
    nstl::string path;
    if (!NFile::StaysInsideRoot(root, name, &path))
        return SaveTorrentResult::kNoUsablePath;
    NFile::ReplaceChar(path, '\\', '/');
    NFile::CreateDirectories(NFile::GetFolder(path));
    return NFile::WriteWholeFile(path, torrentBytes.data(), torrentBytes.size())
               ? SaveTorrentResult::kWritten
               : SaveTorrentResult::kCannotWrite;
}

int PatchInfos::SaveTorrentFiles(const nstl::wstring& folder) const {
    if (patches.empty() || folder.empty())
        return SaveTorrentResult::kNothingToWrite;
    nstl::string narrow;
    if (StrProc::WideToUtf8(&narrow, folder) && !NFile::Exists(narrow))
        NFile::CreateDirectories(narrow); // a failure shows as a file that cannot be written
    Strong<DiskSpaceChecker> checker = DiskSpaceChecker::Create(folder);
    for (const Strong<PatchInfo>& patch : patches) {
        // Asked just before each write rather than once for the sum: a .torrent of 100,000 bytes
        // asks for 130,000.
        if (!checker->IsEnough(kSafetyFactor * static_cast<double>(patch->torrentBytes.size())))
            return SaveTorrentResult::kNoSpace;
        const int result = patch->SaveTorrentFile(folder);
        if (result != SaveTorrentResult::kWritten)
            return result;
    }
    return SaveTorrentResult::kWritten;
}
