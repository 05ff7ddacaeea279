#pragma once

// The one check every applier passes before the launcher copies or runs it. The patch formats sign
// nothing but the layout-5 version file, and one travels with every applier (the "game.version" of the
// same torrent or manual-patch folder): the applier is taken only when that file loads with a valid
// signature, names the expected version, and records "bin/Upkeeper.exe" with the applier's size and
// full MD5. Torrents and server documents arrive unsigned, so their hashes alone prove nothing.

#include "gamebase/key/BuiltInKey.h"
#include "nstl/String.h"

#include <cstdint>
#include <span>

struct UpkeeperRecord {
    std::uint32_t size = 0;
    std::uint8_t digest[16] = {};
};

// The applier's record in the signed version file of `version`; false when the file does not load or
// verify, names another version, or lists no applier.
bool FindSignedUpkeeperRecord(const nstl::wstring& versionFile, const nstl::wstring& version,
                              UpkeeperRecord* record,
                              std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey());

// Whether the applier file as it is on disk has the record's size and full MD5.
bool MatchesUpkeeperRecord(const nstl::wstring& applier, const UpkeeperRecord& record);

// The whole check over the applier file as it is on disk.
bool IsUpkeeperSigned(const nstl::wstring& applier, const nstl::wstring& versionFile,
                      const nstl::wstring& version,
                      std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey());

// Copies the applier to `target` through a temporary beside it, checking the size and MD5 of the very
// bytes written against the record, with mode 0755, synced, then renamed. A target that runs or that
// another program holds locked is left untouched. False on any failure; the target is then unchanged.
bool InstallUpkeeper(const nstl::wstring& applier, const nstl::wstring& target, const UpkeeperRecord& record);
