#pragma once

// The largest body each kind of file the launcher fetches over HTTP may have: a longer answer is not
// that file, and fails with error 3 before it fills the memory (bodies are held whole until they are
// read). Each is far above what the publisher serves.

#include "gamebase/VersionReader.h"

#include <cstdint>

namespace BodyLimit {

// The server's documents: the version and patch lists (.xdb), the global override, the server list.
inline constexpr std::uint64_t kDocument = 4ull * 1024 * 1024;
// .torrent files: the piece hashes of a complete game version fit many times over.
inline constexpr std::uint64_t kTorrent = 8ull * 1024 * 1024;
// The game's version file: its two blocks (list and signature) at their largest, with their lengths.
inline constexpr std::uint64_t kVersionFile = 2ull * (Game::VersionReader::kMaxBlock + 4);
// The portal client's loader program.
inline constexpr std::uint64_t kProgram = 64ull * 1024 * 1024;

} // namespace BodyLimit
