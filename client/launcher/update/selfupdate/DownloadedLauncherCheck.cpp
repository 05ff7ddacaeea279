#include "launcher/update/selfupdate/DownloadedLauncherCheck.h"

#include "gamebase/GameVersion5.h"
#include "gamebase/QuickDigest.h"
#include "io/CheckedFile.h"
#include "io/FileAttributes.h"
#include "io/NFile.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char kVersionFileName[] = "game.version";
constexpr char kRecordFolder[] = "bin/";
constexpr char kRecordName[] = "launcher.exe";

// Lower case with forward slashes, for the comparison of stored names.
nstl::string Folded(const nstl::string& text) {
    nstl::string out;
    for (char c : text)
        out.push_back(c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

const Game::Content5* FindLauncherRecord(const Game::IGameVersion& version) {
    for (const Strong<Game::GameFolder>& folder : version.GetFolders()) {
        if (Folded(folder->name) != kRecordFolder)
            continue;
        for (const Strong<Game::GameFolder::Content>& record : folder->contents) {
            if (Folded(record->name) == kRecordName)
                return dynamic_cast<const Game::Content5*>(record.Get());
        }
    }
    return nullptr;
}

} // namespace

DownloadedLauncherVerdict CheckDownloadedLauncher(const nstl::string& launcherFolder,
                                                  const nstl::string& programFile,
                                                  std::span<const std::uint8_t> publicKey) {
    if (!NFile::IsPlainFile(programFile))
        return DownloadedLauncherVerdict::kMissing;
    nstl::string root = launcherFolder;
    NFile::AddTrailingSeparator(root, '/');
    const Strong<Game::IGameVersion> version = Game::LoadGameVersion5(root, kVersionFileName, 0, publicKey);
    if (!version)
        return DownloadedLauncherVerdict::kNoVersionFile;
    const Game::Content5* record = FindLauncherRecord(*version);
    if (record == nullptr)
        return DownloadedLauncherVerdict::kNoRecord;
    CheckedFile file{SystemPath(programFile)};
    if (!file.IsOpen())
        return DownloadedLauncherVerdict::kMissing;
    const std::uint64_t size = file.Size();
    if (size != record->size)
        return DownloadedLauncherVerdict::kMismatch;
    // The full digest whatever the record's flags: the quick one leaves most of a program unread.
    const Game::Digest digest = Game::FullDigest(file, size);
    if (std::memcmp(digest.bytes, record->fullDigest, sizeof digest.bytes) != 0)
        return DownloadedLauncherVerdict::kMismatch;
    return DownloadedLauncherVerdict::kGenuine;
}
