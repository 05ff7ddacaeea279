#pragma once

// The scrambler for the password the game receives in its environment, and the launch token on its
// command line. Both are formats the game reads back: the password with the key rebuilt from its
// parent's process id, the token by the same rule over the same clock and device list. The scrambler
// is obfuscation for the game's format, not protection.

#include "nstl/String.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace TeaCrypt {

using Key = std::array<std::uint32_t, 4>;

// The key both sides build from a process id: the launcher from its own, the game from its parent's.
Key KeyFromProcessId(std::uint32_t processId);

// XXTEA encryption of `count` words in place, with the two right shifts of the mixing function taken
// on signed words (sign-propagating), as the game's decoder expects. Fewer than 2 words is reported
// and the words are left as they are.
void XxteaEncode(const Key& key, std::int32_t* words, std::size_t count);

// The UTF-16 units packed two to a little-endian word (at least two words), encrypted and printed as
// "%08X" per word.
nstl::wstring ScrambleText(const Key& key, const nstl::wstring& text);

// ScrambleText under the key of the calling process.
nstl::wstring ScramblePassword(const nstl::wstring& password);

} // namespace TeaCrypt
