#include "launcher/update/patch/UpkeeperCheck.h"

#include "basic/StrProc.h"
#include "gamebase/GameVersion5.h"
#include "io/Md5.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "platform/FileLock.h"

#include <cstring>
#include <functional>

namespace {

// Folder and name as the version file stores them, joined, with either separator and in any case.
bool IsUpkeeperEntry(const nstl::string& folder, const nstl::string& name) {
    nstl::string path = folder;
    path += name;
    nstl::string normal;
    for (const char c : path) {
        const char folded = c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        // "bin//Upkeeper.exe" and "./bin/..." are spellings of the same place only on a guess: keep to
        // the plain form.
        normal.push_back(folded);
    }
    return normal == nstl::string("bin/upkeeper.exe");
}

bool ForEachBlock(const nstl::wstring& path, const std::function<bool(const char*, std::size_t)>& sink) {
    return NFile::ReadFileBlocks(StrProc::ToAnsi(path), sink);
}

} // namespace

bool FindSignedUpkeeperRecord(const nstl::wstring& versionFile, const nstl::wstring& version,
                              UpkeeperRecord* record, std::span<const std::uint8_t> publicKey) {
    if (versionFile.empty())
        return false;
    Strong<Game::IGameVersion> model = Game::LoadGameVersion5("", StrProc::ToAnsi(versionFile), 0, publicKey);
    if (!model || !(model->GetVersion() == version))
        return false;
    for (const Strong<Game::GameFolder>& folder : model->GetFolders()) {
        for (const Strong<Game::GameFolder::Content>& content : folder->contents) {
            if (!IsUpkeeperEntry(folder->name, content->name))
                continue;
            const auto* entry = dynamic_cast<const Game::Content5*>(content.Get());
            if (entry == nullptr)
                return false;
            record->size = entry->size;
            std::memcpy(record->digest, entry->fullDigest, sizeof(record->digest));
            return true;
        }
    }
    return false;
}

bool MatchesUpkeeperRecord(const nstl::wstring& applier, const UpkeeperRecord& record) {
    MD5Context md5;
    MD5Init(md5);
    std::uint64_t size = 0;
    const bool read = ForEachBlock(applier, [&](const char* data, std::size_t length) {
        MD5Update(md5, data, length);
        size += length;
        return true;
    });
    MD5Final(md5);
    return read && size == record.size && std::memcmp(md5.digest, record.digest, sizeof(md5.digest)) == 0;
}

bool IsUpkeeperSigned(const nstl::wstring& applier, const nstl::wstring& versionFile,
                      const nstl::wstring& version, std::span<const std::uint8_t> publicKey) {
    UpkeeperRecord record;
    return FindSignedUpkeeperRecord(versionFile, version, &record, publicKey) &&
           MatchesUpkeeperRecord(applier, record);
}

bool InstallUpkeeper(const nstl::wstring& applier, const nstl::wstring& target,
                     const UpkeeperRecord& record) {
    const nstl::string targetPath = StrProc::ToAnsi(target);
    // A rename would slip a new file under a running or locked applier unnoticed; it stays as it is.
    if (NFile::IsRunningExecutable(targetPath) ||
        platform::IsFileLockedByAnother(NFile::ToSystemPath(targetPath).c_str()))
        return false;
    NFile::ReplacingFile copy(targetPath);
    if (!copy.IsOpen())
        return false;
    // The digest is taken over the bytes as they are written, so a file swapped after the check cannot
    // slip in between.
    MD5Context md5;
    MD5Init(md5);
    std::uint64_t size = 0;
    const bool copied = ForEachBlock(applier, [&](const char* data, std::size_t length) {
        MD5Update(md5, data, length);
        size += length;
        return size <= record.size && copy.Write(data, length);
    });
    MD5Final(md5);
    if (!copied || size != record.size || std::memcmp(md5.digest, record.digest, sizeof(md5.digest)) != 0)
        return false;
    return copy.Commit(0755);
}
