#pragma once

// What the publisher's signed version file says each file of the game must be, found by the file's name
// below the game root, and the check that a file put into the installation is exactly that. The
// downloads of a repair or of the full version come unsigned over BitTorrent and HTTP: only this
// comparison lets their bytes in.

#include "gamebase/IGameVersion.h"
#include "io/FileMove.h"
#include "io/Md5.h"
#include "nstl/String.h"

#include <cstdint>
#include <string>
#include <unordered_map>

struct SignedFile {
    std::uint32_t size = 0;
    std::uint8_t digest[16] = {};
};

class SignedFiles {
public:
    // Every layout-5 record of the model; none for a null model or records of another layout.
    static SignedFiles FromModel(const Game::IGameVersion* model);

    // `name` is relative to the game root, with either separator, in any letter case, one leading
    // separator allowed (the form of the damaged-file list).
    void Add(const nstl::wstring& name, const SignedFile& file);
    const SignedFile* Find(const nstl::wstring& name) const;
    bool Empty() const { return files_.empty(); }

private:
    std::unordered_map<std::string, SignedFile> files_;
};

// Accepts the bytes fed when their count and full MD5 are the record's.
class SignedFileCheck final : public NFile::IContentCheck {
public:
    explicit SignedFileCheck(const SignedFile& file) : file_(file) {}

    void Begin() override;
    void Feed(const void* data, std::size_t length) override;
    bool Accept() override;

private:
    SignedFile file_;
    MD5Context md5_{};
    std::uint64_t size_ = 0;
};
