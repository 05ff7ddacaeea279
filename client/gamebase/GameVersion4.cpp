/*
 * Loads a layout-4 version file from its bytes in memory and checks an installation against it.
 * Load tests the CRC-32 and the hash over the still unparsed payload, then hands one stream to
 * ReadHeader and ReadFolders, which must run in that order because the second goes on from the
 * position the first one left. The folder list is inflated and passed to the shared
 * ReadFolderList, which calls back into ReadRecord. A false from one of these steps ends the load,
 * and LoadGameVersion4 turns it into null.
 */
#include "gamebase/GameVersion4.h"

#include "basic/StrProc.h"
#include "gamebase/EncryptionChecker.h"
#include "io/CompressedFiles.h"
#include "io/FileStream.h"
#include "io/MemoryStream.h"
#include "nstl/Report.h"

#include <cstring>
#include <zlib.h>

namespace Game {

namespace {

constexpr char kSource[] = "GameVersion4";
constexpr char kInvalidFormat[] = "Invalid game.version format";

// Builds the value byte by byte, lowest first, so the result does not depend on the machine's byte
// order: 10 00 00 00 in hex gives 16.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The bytes left in the payload; a payload that cannot be read at all has none.
std::size_t Remaining(CDataStream& payload) {
    if (!payload.CanRead() || payload.IsFailed()) {
        nstl::Report(kSource, __LINE__, "Can't read from stream");
        return 0;
    }
    return payload.GetSize() - payload.GetPosition();
}

// A header read that first makes sure the payload holds the bytes.
bool ReadChecked(CDataStream& payload, void* destination, std::size_t length) {
    if (Remaining(payload) < length) {
        nstl::Report(kSource, __LINE__, kInvalidFormat);
        return false;
    }
    return payload.Read(destination, length) == length;
}

bool ReadCheckedU32(CDataStream& payload, std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!ReadChecked(payload, bytes, 4))
        return false;
    value = Le32(bytes);
    return true;
}

} // namespace

bool GameVersion4::CheckPayloadHash(const std::uint8_t* payload, std::size_t length, const std::uint8_t* hash,
                                    std::size_t hashLength) {
    Strong<EncryptionChecker> checker = EncryptionChecker::Create();
    if (!checker)
        return true;
    return checker->Check(payload, length, hash, hashLength);
}

bool GameVersion4::Load(const std::uint8_t* data, std::size_t size) {
    // Below 8 bytes there is no room for the CRC and the trailer, and a d outside 0..S-8 would put the
    // hash or the payload outside the file.
    if (data == nullptr || size < 8) {
        nstl::Report(kSource, __LINE__, kInvalidFormat);
        return false;
    }
    const std::uint32_t storedCrc = Le32(data);
    // The trailer's first byte is read as signed, so 0x80 and above come out negative and are
    // refused below. With a size of 128 and a byte of 20, the payload is 100 bytes at offset 4 and
    // the hash starts at 104.
    const int hashLength = static_cast<std::int8_t>(data[size - 4]);
    if (hashLength < 0 || std::size_t(hashLength) > size - 8) {
        nstl::Report(kSource, __LINE__, kInvalidFormat);
        return false;
    }
    const std::size_t payloadLength = size - std::size_t(hashLength) - 8;
    const std::uint8_t* payload = data + 4;
    const std::uint8_t* hash = data + size - 4 - hashLength;

    if (crc32(crc32(0, Z_NULL, 0), payload, static_cast<uInt>(payloadLength)) != storedCrc)
        return false;
    if (!CheckPayloadHash(payload, payloadLength, hash, std::size_t(hashLength)))
        return false;

    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(payload, payloadLength);
    stream->Seek(0);
    return ReadHeader(*stream) && ReadFolders(*stream);
}

bool GameVersion4::ReadHeader(CDataStream& payload) {
    char magic[4];
    if (!ReadChecked(payload, magic, 4) || std::memcmp(magic, "ver4", 4) != 0)
        return false;
    std::uint32_t length = 0;
    if (!ReadCheckedU32(payload, length) || length == 0 || length > VersionReader::kMaxString4)
        return false;
    char text[VersionReader::kMaxString4];
    if (!ReadChecked(payload, text, length))
        return false;
    // The stored text needs no terminator: strnlen stops at the first zero byte or at length,
    // whichever comes first.
    version_ = StrProc::ToWide(text, strnlen(text, length));
    return true;
}

bool GameVersion4::ReadFolders(CDataStream& payload) {
    std::uint32_t length = 0;
    if (!ReadCheckedU32(payload, length))
        return false;
    if (Remaining(payload) < length) {
        nstl::Report(kSource, __LINE__, kInvalidFormat);
        return false;
    }
    Strong<CMemoryStream> compressed(new CMemoryStream);
    // Copies the compressed bytes straight from the payload's memory without moving its position;
    // the length test above keeps the copy inside the payload.
    compressed->Write(payload.Data() + payload.GetPosition(), length);
    compressed->Seek(0);
    if (compressed->IsFailed())
        return false;
    Strong<IFileReader> inflated = CreateZipMemoryReader(Strong<CDataStream>(compressed.Get()));
    if (!inflated)
        return false;
    VersionReader list(*inflated);
    return ReadFolderList(list);
}

Strong<GameFolder::Content> GameVersion4::ReadRecord(VersionReader& in) {
    Strong<Content4> record(new Content4);
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::uint8_t flags = 0;
    in.ReadString4(record->name);
    in.ReadU32(size);
    in.ReadU32(crc);
    in.ReadU8(flags);
    // One test after the four reads covers them all. The numbers go into the record only when it
    // passes, and null makes the whole folder list fail.
    if (!in.ok())
        return nullptr;
    record->size = size;
    record->crc = crc;
    record->SetFlags(flags);
    return Strong<GameFolder::Content>(record.Get());
}

int GameVersion4::CheckFiles(nstl::string& failedPath, bool, std::stop_token stop) {
    // An upper limit of 64 MiB per chunk; a file up to that size is read in one piece.
    Strong<ICRCChecker> checker = CreateCRCChecker4(0x4000000);
    return CheckWith(*checker, failedPath, false, stop);
}

Strong<IGameVersion> LoadGameVersion4(const nstl::string& root, const nstl::string& file, int mask) {
    Strong<CFileStream> stream(new CFileStream(SystemPath(root + file), false));
    if (stream->IsFailed() || !stream->CanRead())
        return nullptr;
    Strong<GameVersion4> model(new GameVersion4(root));
    // Must come before Load: ReadFolder filters by the mask while it reads, and a later change
    // would not bring back dropped records.
    model->SetMask(mask);
    if (!model->Load(stream->Data(), stream->GetSize()))
        return nullptr;
    return Strong<IGameVersion>(model.Get());
}

} // namespace Game
