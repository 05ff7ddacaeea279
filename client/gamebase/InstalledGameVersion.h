#pragma once

// The installation's version model as the launcher takes it at every start: the version file loaded as
// any other (CreateGameVersion.h), then held to the installation's version floor (VersionFloor.h). A
// file that names a version below the floor counts as damaged, as one that does not verify does: the
// checks then offer the repair, which never goes below the floor either. A file that loads raises the
// floor to its version.

#include "gamebase/IGameVersion.h"
#include "gamebase/key/BuiltInKey.h"

#include <cstdint>
#include <span>

namespace Game {

// Loads root + file in the given layout (the key is used for layout 5); null when it does not load or
// names a version below the floor recorded under root.
Strong<IGameVersion> LoadInstalledGameVersion(int format, const nstl::string& root, const nstl::string& file,
                                              std::span<const std::uint8_t> publicKey = BuiltInPublicKey());

} // namespace Game
