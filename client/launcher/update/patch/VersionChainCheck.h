#pragma once

// The version files a patch job hands to the applier. The applier installs a description's
// "game.version" as the installation's own, yet a patch torrent or a patch folder arrives unsigned: only
// the file's own signature vouches for it, and the publisher's older files carry a good signature too. A
// job is written only when every description's file verifies against the key and names exactly that
// description's version, and when the versions rise strictly, starting above the installation's.

#include "gamebase/key/BuiltInKey.h"
#include "launcher/update/patch/PatchJob.h"
#include "nstl/String.h"

#include <cstdint>
#include <span>

// False for an empty set, or when any description fails the rule above; `fromVersion` is the version
// the chain must rise from (the installed one, or the floor above it).
bool IsSignedRisingChain(const MultiPatch& patchSet, const nstl::wstring& fromVersion,
                         std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey());
