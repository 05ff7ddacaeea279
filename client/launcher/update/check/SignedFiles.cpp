/*
 * Keeps the expected size and MD5 of files under a normalized name and compares a stream of bytes
 * with them. FromModel and Add fill the map and Find reads it, all through Key, so a file is found
 * whichever way its name is spelled. SignedFileCheck needs Begin, then Feed for the pieces in
 * order, then Accept.
 */
#include "launcher/update/check/SignedFiles.h"

#include "basic/StrProc.h"

#include <cstring>

namespace {

// The one spelling a name is looked up by: '/' separators, no leading one, ASCII letters lowered (names
// on Windows disks ignore case).
std::string Key(const nstl::string& name) {
    // For example, \Data\Maps.PAK becomes data/maps.pak.
    std::string key;
    key.reserve(name.size());
    for (const char c : name) {
        const char slashed = c == '\\' ? '/' : c;
        key.push_back(slashed >= 'A' && slashed <= 'Z' ? static_cast<char>(slashed - 'A' + 'a') : slashed);
    }
    if (!key.empty() && key.front() == '/')
        key.erase(0, 1);
    return key;
}

} // namespace

SignedFiles SignedFiles::FromModel(const Game::IGameVersion* model) {
    SignedFiles files;
    if (model == nullptr)
        return files;
    for (const Strong<Game::GameFolder>& folder : model->GetFolders()) {
        for (const Strong<Game::GameFolder::Content>& content : folder->contents) {
            const auto* record = dynamic_cast<const Game::Content5*>(content.Get());
            if (record == nullptr)
                continue;
            SignedFile file;
            file.size = record->size;
            std::memcpy(file.digest, record->fullDigest, sizeof(file.digest));
            // Records whose names differ only in case or separators share a key, and the later one
            // replaces the earlier.
            files.files_[Key(folder->name + record->name)] = file;
        }
    }
    return files;
}

void SignedFiles::Add(const nstl::wstring& name, const SignedFile& file) {
    files_[Key(StrProc::ToAnsi(name))] = file;
}

// The pointer leads into the map, so it is valid only while this object keeps the entry.
const SignedFile* SignedFiles::Find(const nstl::wstring& name) const {
    const auto found = files_.find(Key(StrProc::ToAnsi(name)));
    return found == files_.end() ? nullptr : &found->second;
}

void SignedFileCheck::Begin() {
    MD5Init(md5_);
    size_ = 0;
}

void SignedFileCheck::Feed(const void* data, std::size_t length) {
    MD5Update(md5_, data, length);
    size_ += length;
}

bool SignedFileCheck::Accept() {
    MD5Final(md5_);
    // The count is 64 bits wide, so a stream over 4 GiB cannot wrap round to the recorded 32-bit
    // size.
    return size_ == file_.size && std::memcmp(md5_.digest, file_.digest, sizeof(file_.digest)) == 0;
}
