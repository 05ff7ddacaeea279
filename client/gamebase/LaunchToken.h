#pragma once

// The launch token on the game's command line: the MD5 of a text made of the current ten-minute
// period and the machine's device identifiers, which the game computes again and compares (it
// accepts the current and the previous period).

#include "nstl/String.h"

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace LaunchToken {

inline constexpr std::time_t kPeriodSeconds = 600;

using Clock = std::function<std::time_t()>;

// MD5 of the bytes as 32 hexadecimal characters, upper case unless `lower`.
nstl::string Md5HexUpper(const void* bytes, std::size_t count, bool lower = false);

// The identifiers of the present devices: the first line of every "modalias" file of
// <root>/bus/*/devices/*, unreadable and empty ones skipped, sorted.
std::vector<std::string> DeviceIdentifiers(const std::filesystem::path& deviceRoot);

// The digested text: the period (UTC seconds / 600) in decimal, then "\n" and each identifier.
std::string TokenText(std::time_t now, const std::vector<std::string>& identifiers);

// The token over the device tree under `deviceRoot` at the clock's time.
nstl::string BuildLaunchToken(const std::filesystem::path& deviceRoot, const Clock& clock);
// The token of this machine now ("/sys" and the system clock).
nstl::string BuildLaunchToken();

} // namespace LaunchToken
