/*
 * Loads a version file of layout 5 and checks an installation against it. Load reads two blocks,
 * payload and signature, and verifies the signature over the raw payload before a byte of it is
 * parsed. ReadHeader and ReadFolders then share one VersionReader, so the magic and the version
 * text have to be taken before the folder block. That block is inflated and goes to the shared
 * ReadFolderList, which gets its records from ReadRecord.
 */
#include "gamebase/GameVersion5.h"

#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "io/CompressedFiles.h"
#include "io/FileStream.h"
#include "io/MemoryStream.h"

#include <cstring>
#include <vector>

namespace Game {

namespace {

// A memory stream holding a copy of the bytes, rewound to its start.
Strong<CMemoryStream> StreamOver(const std::vector<std::uint8_t>& bytes) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(bytes.data(), bytes.size());
    stream->Seek(0);
    return stream;
}

} // namespace

bool GameVersion5::VerifySignature(const std::uint8_t* payload, std::size_t length,
                                   const std::uint8_t* signature, std::size_t signatureLength,
                                   std::span<const std::uint8_t> publicKey) {
    Strong<IRsaSign> key = RsaSign::Create(publicKey.data(), publicKey.size());
    // Without a key object nothing can be verified, so a key that cannot be created fails the file
    // instead of letting it through.
    return key && key->Verify(payload, length, signature, signatureLength);
}

bool GameVersion5::Load(IFileReader& stream, std::span<const std::uint8_t> publicKey) {
    VersionReader file(stream);
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> signature;
    file.ReadBlock(payload);
    file.ReadBlock(signature);
    if (!file.ok() || payload.empty() || signature.empty())
        return false;
    if (!VerifySignature(payload.data(), payload.size(), signature.data(), signature.size(), publicKey))
        return false;

    Strong<CMemoryStream> payloadStream = StreamOver(payload);
    if (payloadStream->IsFailed())
        return false;
    VersionReader in(*payloadStream);
    return ReadHeader(in) && ReadFolders(in);
}

bool GameVersion5::ReadHeader(VersionReader& in) {
    char magic[4] = {};
    nstl::string version;
    in.Read(magic, sizeof magic);
    in.ReadString5(version);
    // Compares exactly four bytes, as magic has no terminator; ok() comes first, so a short read
    // fails before the compare.
    if (!in.ok() || std::memcmp(magic, "ver5", 4) != 0)
        return false;
    version_ = StrProc::ToWide(version);
    return true;
}

bool GameVersion5::ReadFolders(VersionReader& in) {
    std::vector<std::uint8_t> content;
    if (!in.ReadBlock(content))
        return false;
    Strong<CMemoryStream> compressed = StreamOver(content);
    if (compressed->IsFailed())
        return false;
    Strong<IFileReader> inflated = CreateZipMemoryReader(Strong<CDataStream>(compressed.Get()));
    if (!inflated)
        return false;
    VersionReader list(*inflated);
    return ReadFolderList(list);
}

Strong<GameFolder::Content> GameVersion5::ReadRecord(VersionReader& in) {
    Strong<Content5> record(new Content5);
    std::uint32_t size = 0;
    std::uint8_t flags = 0;
    in.ReadString5(record->name);
    in.ReadU32(size);
    in.Read(record->fullDigest, sizeof record->fullDigest);
    in.Read(record->quickDigest, sizeof record->quickDigest);
    in.ReadU8(flags);
    // Both digests are read straight into the record, which is dropped when a read failed; null
    // then fails the whole folder list.
    if (!in.ok())
        return nullptr;
    record->size = size;
    record->SetFlags(flags);
    return Strong<GameFolder::Content>(record.Get());
}

int GameVersion5::CheckFiles(nstl::string& failedPath, bool progressive, std::stop_token stop) {
    // The layout-5 checker ignores its size argument, and the zip-aware quick digest stays on, as
    // is the checker's default.
    Strong<ICRCChecker> checker = CreateCRCChecker5(0);
    return CheckWith(*checker, failedPath, progressive, stop);
}

Strong<IGameVersion> LoadGameVersion5(const nstl::string& root, const nstl::string& file, int mask,
                                      std::span<const std::uint8_t> publicKey) {
    Strong<CFileStream> stream(new CFileStream(SystemPath(root + file), false));
    if (stream->IsFailed() || !stream->CanRead())
        return nullptr;
    Strong<GameVersion5> model(new GameVersion5(root));
    // Set before Load, since records the mask rules out are dropped during reading: with mask 2, a
    // record with flags 1 is left out.
    model->SetMask(mask);
    if (!model->Load(*stream, publicKey))
        return nullptr;
    return Strong<IGameVersion>(model.Get());
}

} // namespace Game
