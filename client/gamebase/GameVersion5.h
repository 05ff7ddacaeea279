#pragma once

// Version file layout 5, the layout in force: a payload block ("ver5", the version text, a zlib-compressed
// folder list) and an RSA-PSS signature of it over MD5. A file whose signature does not verify is not
// loaded at all.

#include "gamebase/GameVersionModel.h"
#include "gamebase/key/BuiltInKey.h"

#include <cstdint>
#include <span>

namespace Game {

class GameVersion5 : public GameVersionModel {
public:
    explicit GameVersion5(const nstl::string& root) : GameVersionModel(root) {}

    // The whole check and parse. False leaves the model unusable.
    bool Load(IFileReader& stream, std::span<const std::uint8_t> publicKey = BuiltInPublicKey());

    int CheckFiles(nstl::string& failedPath, bool progressive, std::stop_token stop = {}) override;

    static bool VerifySignature(const std::uint8_t* payload, std::size_t length,
                                const std::uint8_t* signature, std::size_t signatureLength,
                                std::span<const std::uint8_t> publicKey);

protected:
    bool ReadName(VersionReader& in, nstl::string& name) override { return in.ReadString5(name); }
    Strong<GameFolder::Content> ReadRecord(VersionReader& in) override;

private:
    bool ReadHeader(VersionReader& in);
    bool ReadFolders(VersionReader& in);
};

// Opens root + file (joined as they stand) and loads it; null when the file does not open or does not
// load. Tests pass a key pair of their own.
Strong<IGameVersion> LoadGameVersion5(const nstl::string& root, const nstl::string& file, int mask,
                                      std::span<const std::uint8_t> publicKey = BuiltInPublicKey());

} // namespace Game
