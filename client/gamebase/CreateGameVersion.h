#pragma once

#include "gamebase/IGameVersion.h"

namespace Game {

// The version-file layout the launcher reads.
inline constexpr int kGameVersionFormat = 5;

// Loads root + file in the given layout (4 or 5) with the record mask; null for another layout or when
// the file does not open or does not load.
Strong<IGameVersion> CreateGameVersion(int format, const nstl::string& root, const nstl::string& file,
                                       int mask);

} // namespace Game
