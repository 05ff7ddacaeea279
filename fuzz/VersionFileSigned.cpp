// A version file whose check passes: the input is taken apart into the version text and the folder
// list, which the target compresses, frames and signs (layout 5, with a key pair of its own) or hashes
// (layout 4) as the publisher's tool does, so that every input reaches the folder-list reader.
//
// Input: one byte choosing the layout, one byte n, n bytes of version text, the folder list unpacked.
#include "VersionWalk.h"
#include "gamebase/GameVersion4.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "io/MemoryStream.h"
#include "support/VersionFileFormat.h"

#include <openssl/evp.h>

namespace {

const gamebase_testing::KeyPair& Keys() {
    static const gamebase_testing::KeyPair keys = gamebase_testing::MakeKeyPair(1024);
    return keys;
}

std::string Sha1(const std::string& bytes) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(hash), length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    if (size < 2)
        return 0;
    const bool layout4 = (data[0] & 1) != 0;
    const std::size_t versionLength = std::min<std::size_t>(data[1], size - 2);
    const std::string version(reinterpret_cast<const char*>(data) + 2, versionLength);
    const std::string list(reinterpret_cast<const char*>(data) + 2 + versionLength, size - 2 - versionLength);
    const std::string packed = version_format::Compress(list);
    if (layout4) {
        const std::string payload = version_format::Payload4(version, packed);
        const std::string file = version_format::File4(payload, Sha1(payload));
        Strong<Game::GameVersion4> model(new Game::GameVersion4("/game/"));
        if (model->Load(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))
            fuzz_support::WalkVersion(*model, size);
        return 0;
    }
    const std::string payload = version_format::Payload5(version, packed);
    Strong<IRsaSign> signer = RsaSign::Create(Keys().privateKey.data(), Keys().privateKey.size());
    FUZZ_CHECK(signer);
    std::vector<std::uint8_t> signature;
    FUZZ_CHECK(
        signer->Sign(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), signature));
    const std::string file = version_format::File5(
        payload, std::string(reinterpret_cast<const char*>(signature.data()), signature.size()));
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(file.data(), file.size());
    stream->Seek(0);
    Strong<Game::GameVersion5> model(new Game::GameVersion5("/game/"));
    // A signed file that does not load is a fault only when its payload is well formed; the walk checks
    // what did load.
    if (model->Load(*stream, Keys().publicKey))
        fuzz_support::WalkVersion(*model, size);
    return 0;
}
