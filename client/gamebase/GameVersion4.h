#pragma once

// Version file layout 4, the older layout: a CRC-32 and a SHA-1 of the payload instead of a signature,
// and one CRC-32 per record instead of the two digests. Read only when the build's layout is 4.
//
//   u32 CRC-32 of the payload | payload (S - d - 8 bytes) | d bytes hash | trailer: d as signed byte + 3

#include "gamebase/GameVersionModel.h"

#include <cstddef>
#include <cstdint>

class CDataStream;

namespace Game {

class GameVersion4 : public GameVersionModel {
public:
    explicit GameVersion4(const nstl::string& root) : GameVersionModel(root) {}

    // The whole file's bytes.
    bool Load(const std::uint8_t* data, std::size_t size);

    // Layout 4 has no minimum client: progressive is ignored and every record is checked.
    int CheckFiles(nstl::string& failedPath, bool progressive, std::stop_token stop = {}) override;

protected:
    bool ReadName(VersionReader& in, nstl::string& name) override { return in.ReadString4(name); }
    Strong<GameFolder::Content> ReadRecord(VersionReader& in) override;

private:
    static bool CheckPayloadHash(const std::uint8_t* payload, std::size_t length, const std::uint8_t* hash,
                                 std::size_t hashLength);
    bool ReadHeader(CDataStream& payload);
    bool ReadFolders(CDataStream& payload);
};

Strong<IGameVersion> LoadGameVersion4(const nstl::string& root, const nstl::string& file, int mask);

} // namespace Game
