/*
 * Presents the key bytes lying between two linked-in symbols as a span, without copying them.
 */
#include "gamebase/key/BuiltInKey.h"

extern "C" {
extern const std::uint8_t launcher_version_key_begin[];
extern const std::uint8_t launcher_version_key_end[];
}

namespace Game {

std::span<const std::uint8_t> BuiltInPublicKey() {
    return {launcher_version_key_begin, launcher_version_key_end};
}

} // namespace Game
