#pragma once

#include <cstdint>
#include <span>

namespace Game {

// The DER RSAPublicKey that the launcher trusts for version files, chosen when the program is built.
std::span<const std::uint8_t> BuiltInPublicKey();

} // namespace Game
