/*
 * Brings downloaded files into the installation one by one, each checked against its signed
 * record. For every name Move builds a source and a target path, logs the pair and lets MoveOne
 * decide whether the replacement may go ahead. The first failure ends the loop, so true means that
 * the whole list was moved.
 */
#include "launcher/game/FullVersionMove.h"

#include "basic/StrProc.h"
#include "io/FileMove.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "platform/FileLock.h"

#include <cstdio>
#include <memory>
#include <string>

namespace FullVersion {

namespace {

bool EndsWithTorrent(const nstl::string& path) {
    static constexpr char kSuffix[] = ".torrent";
    constexpr std::size_t length = sizeof kSuffix - 1;
    // Keeps the subtraction below from wrapping for a path shorter than the suffix.
    if (path.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (StrProc::ToLower(path[path.size() - length + i]) != kSuffix[i])
            return false;
    }
    return true;
}

// The source or target of one name, spelled as on the disk; false when the name leaves the folder.
bool Resolve(const nstl::string& folder, const nstl::string& name, nstl::string& path) {
    nstl::string joined;
    // On failure `path` is left as it was, so callers must not use it unless the result is true.
    if (!NFile::StaysInsideRoot(folder, name, &joined))
        return false;
    path = NFile::ToSystemPath(joined);
    return true;
}

bool MoveOne(const nstl::string& source, const nstl::string& target, const SignedFile* expected) {
    // The download is unsigned: a file the installed version file does not record never goes in.
    if (expected == nullptr)
        return false;
    // A file another program keeps locked (the running game's data) is not replaced under it.
    if (platform::IsFileLockedByAnother(std::string(target.c_str(), target.size())))
        return false;
    // Only Moved counts as success; every other result of the checked replacement stops the whole
    // move.
    SignedFileCheck check(*expected);
    return NFile::MoveReplacingChecked(source, target, check) == NFile::MoveResult::Moved;
}

} // namespace

nstl::wstring DownloadFolder(const nstl::wstring& torrentPath) {
    nstl::string path = NFile::GetTrueCasePath(StrProc::ToAnsi(torrentPath), '/');
    if (EndsWithTorrent(path))
        path = nstl::string(path.c_str(), path.size() - 8);
    return StrProc::ToWide(path);
}

bool Move(const nstl::vector<nstl::wstring>& names, const SignedFiles& signedFiles,
          const nstl::wstring& downloadFolder, const nstl::wstring& installRoot,
          const nstl::wstring& logPath) {
    if (names.empty() || downloadFolder.empty())
        return false;
    const nstl::string from = StrProc::ToAnsi(downloadFolder);
    const nstl::string to = StrProc::ToAnsi(installRoot);
    const nstl::string logFile = StrProc::ToAnsi(logPath);
    NFile::CreateDirectories(NFile::GetFolder(logFile));
    // Writing an empty file clears the old log and shows whether logging works. A failure here
    // only turns the log off; the files are still moved.
    const bool log = NFile::WriteWholeFile(logFile, "", 0);
    bool moved = true;
    for (const nstl::wstring& wideName : names) {
        const nstl::string name = StrProc::ToAnsi(wideName);
        nstl::string source;
        nstl::string target;
        const bool inside = Resolve(from, name, source) && Resolve(to, name, target);
        // Logged before the attempt, so after a failure the last pair in the log is the one that
        // stopped the move.
        if (log) {
            // A refused name has no complete pair of resolved paths, so the plain joins are logged
            // to show what was asked for.
            const nstl::string shownSource = inside ? source : NFile::JoinPaths(from, name);
            const nstl::string shownTarget = inside ? target : NFile::JoinPaths(to, name);
            NFile::AppendToFile(logFile,
                                std::string(shownSource.c_str()) + "\n" + shownTarget.c_str() + "\n\n");
        }
        // The order matters: a refused name never reaches MoveOne, where its paths could be empty.
        // The record is looked up by the name as listed, not by the resolved path.
        moved = inside && MoveOne(source, target, signedFiles.Find(wideName));
        if (!moved)
            break;
    }
    return moved;
}

} // namespace FullVersion
