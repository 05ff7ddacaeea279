/*
 * Decides whether a downloaded launcher program may be used, giving the first failed test as the
 * verdict. The folder may hold nothing but the expected files, and its version file must load
 * under the public key. That file's record then gives the size and digest the program has to
 * match. Last come the ages: the version file's game version against the installed game, and the
 * version mark inside the program against the running launcher.
 */
#include "launcher/update/selfupdate/DownloadedLauncherCheck.h"

#include "basic/StrProc.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/VersionCompare.h"
#include "io/FileAttributes.h"
#include "io/FileTree.h"
#include "io/Md5.h"
#include "io/MemoryStream.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/selfupdate/LauncherVersionMark.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

// These names are compared with folded ones, so they have to stay in lower case with forward
// slashes. A stored folder "Bin\" folds to "bin/" and matches, while "bin" without a separator
// does not.
constexpr char kVersionFileName[] = "game.version";
constexpr char kProgramName[] = "launcher.exe";
constexpr char kRecordFolder[] = "bin/";
// The torrent session keeps a torrent's resume data beside it under this suffix.
constexpr char kResumeSuffix[] = ".fastresume";
// Far above any real version file, far below what would strain the memory.
constexpr std::size_t kMaxVersionFileSize = 64u << 20;

// Lower case with forward slashes, for the comparison of stored names.
nstl::string Folded(const nstl::string& text) {
    nstl::string out;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 may become.
    for (char c : text)
        out.push_back(c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

} // namespace

// The first matching name decides: if its record is of another type, the cast gives null and the
// search ends. The pointer belongs to the version and is valid only as long as that lives.
const Game::Content5* FindLauncherRecord(const Game::IGameVersion& version) {
    for (const Strong<Game::GameFolder>& folder : version.GetFolders()) {
        if (Folded(folder->name) != kRecordFolder)
            continue;
        for (const Strong<Game::GameFolder::Content>& record : folder->contents) {
            if (Folded(record->name) == kProgramName)
                return dynamic_cast<const Game::Content5*>(record.Get());
        }
    }
    return nullptr;
}

// A folder that cannot be listed counts as holding something else. Absent files pass here, since
// the caller tests for the program and the version file itself.
bool HoldsOnlyLauncherFiles(const nstl::string& launcherFolder) {
    std::vector<NFile::FolderEntry> entries;
    if (!NFile::ListFolder(NFile::ToSystemPath(launcherFolder), &entries))
        return false;
    const nstl::string torrent = Folded(StrProc::ToAnsi(LoadResString(StringId::kLauncherTorrent)));
    int programs = 0;
    int versionFiles = 0;
    for (const NFile::FolderEntry& entry : entries) {
        const nstl::string name = Folded(entry.name);
        if (entry.kind == NFile::EntryKind::File && name == kProgramName)
            ++programs;
        else if (entry.kind == NFile::EntryKind::File && name == kVersionFileName)
            ++versionFiles;
        else if (entry.kind != NFile::EntryKind::File || torrent.empty() ||
                 (name != torrent && name != torrent + kResumeSuffix))
            return false;
    }
    // On a file system that tells case apart, "Launcher.exe" and "launcher.exe" can lie side by
    // side and fold to one name, so more than one is refused.
    return programs <= 1 && versionFiles <= 1;
}

// The output is complete only on true: a file that was read but did not load leaves its bytes
// there without a new model. The size limit is 64 * 1,048,576 = 67,108,864 bytes.
bool ReadSignedVersionFile(const nstl::string& path, std::span<const std::uint8_t> publicKey,
                           SignedVersionFile* out) {
    if (!NFile::IsPlainFile(path) || !NFile::ReadWholeFile(path, kMaxVersionFileSize, &out->bytes))
        return false;
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (!stream->Write(out->bytes.c_str(), out->bytes.size()) || stream->IsFailed())
        return false;
    stream->Seek(0);
    Strong<Game::GameVersion5> model(new Game::GameVersion5(""));
    model->SetMask(0);
    if (!model->Load(*stream, publicKey))
        return false;
    out->model = Strong<Game::IGameVersion>(model.Get());
    return true;
}

DownloadedLauncherVerdict CheckDownloadedLauncher(const nstl::string& launcherFolder,
                                                  const nstl::string& programFile,
                                                  std::span<const std::uint8_t> publicKey,
                                                  const DownloadedLauncherBounds& bounds) {
    if (!NFile::IsPlainFile(programFile))
        return DownloadedLauncherVerdict::kMissing;
    if (!HoldsOnlyLauncherFiles(launcherFolder))
        return DownloadedLauncherVerdict::kForeignFile;
    SignedVersionFile versionFile;
    if (!ReadSignedVersionFile(NFile::ToSystemPath(NFile::JoinPaths(launcherFolder, kVersionFileName)),
                               publicKey, &versionFile))
        return DownloadedLauncherVerdict::kNoVersionFile;
    // The record points into the version file's model, which lives until this function returns.
    const Game::Content5* record = FindLauncherRecord(*versionFile.model);
    if (record == nullptr)
        return DownloadedLauncherVerdict::kNoRecord;
    // The full digest whatever the record's flags (the quick one leaves most of a program unread), and
    // the version mark from the same bytes.
    MD5Context md5;
    MD5Init(md5);
    std::uint64_t size = 0;
    LauncherVersionMarkReader mark;
    // Reading goes on only while the total is within the recorded size, so an oversized program is
    // not read to its end. With a record of 1000 bytes and blocks of 600, the second block brings
    // the total to 1200 and the callback returns false.
    const bool read = NFile::ReadFileBlocks(programFile, [&](const char* data, std::size_t length) {
        MD5Update(md5, data, length);
        mark.Feed(data, length);
        size += length;
        return size <= record->size;
    });
    MD5Final(md5);
    // A shorter file reads without error, so the size is compared as well as the digest.
    if (!read || size != record->size || std::memcmp(md5.digest, record->fullDigest, sizeof md5.digest) != 0)
        return DownloadedLauncherVerdict::kMismatch;
    // An empty installed version skips this test. An equal version passes, as only a result below
    // zero is refused.
    if (!bounds.installedGame.empty() &&
        CompareVersions(StrProc::ToAnsi(versionFile.model->GetVersion()), bounds.installedGame) < 0)
        return DownloadedLauncherVerdict::kOlderGame;
    // A program without a mark tells no version: it is no newer than anything.
    const nstl::string version = mark.Version();
    // The mark is judged only after the digest has matched, so it comes from the very bytes the
    // signed record describes. The running launcher's own version passes too: the comparison then
    // gives 0.
    if (version.empty() || CompareVersions(version, bounds.runningLauncher) < 0)
        return DownloadedLauncherVerdict::kOlderLauncher;
    return DownloadedLauncherVerdict::kGenuine;
}
