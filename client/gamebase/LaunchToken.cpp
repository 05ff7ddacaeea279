/*
 * Hashes the current time period and the machine's device list into a 32-character text.
 * BuildLaunchToken takes the time from the clock and the identifiers from the device tree, joins
 * them in TokenText and passes the bytes to Md5HexUpper. Nothing is kept between calls, so each
 * token reads the device tree again.
 */
#include "gamebase/LaunchToken.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <tomcrypt.h>

namespace fs = std::filesystem;

namespace LaunchToken {

nstl::string Md5HexUpper(const void* bytes, std::size_t count, bool lower) {
    hash_state state;
    unsigned char digest[16];
    md5_init(&state);
    md5_process(&state, static_cast<const unsigned char*>(bytes), static_cast<unsigned long>(count));
    md5_done(&state, digest);
    nstl::string text;
    char pair[3];
    for (const unsigned char byte : digest) {
        // The width of 2 keeps a leading zero (0x0A gives "0A"), and the third byte of `pair`
        // takes the terminator.
        std::snprintf(pair, sizeof pair, lower ? "%02x" : "%02X", static_cast<unsigned>(byte));
        text.push_back(pair[0]);
        text.push_back(pair[1]);
    }
    return text;
}

std::vector<std::string> DeviceIdentifiers(const fs::path& deviceRoot) {
    std::vector<std::string> identifiers;
    std::error_code error;
    const fs::path busRoot = deviceRoot / "bus";
    for (fs::directory_iterator bus(busRoot, error), end; !error && bus != end; bus.increment(error)) {
        // Each bus has its own error code, so one without a readable "devices" folder does not end
        // the outer loop.
        std::error_code inner;
        for (fs::directory_iterator device(bus->path() / "devices", inner); !inner && device != end;
             device.increment(inner)) {
            std::ifstream file(device->path() / "modalias");
            std::string line;
            if (!file || !std::getline(file, line) || line.empty())
                continue;
            identifiers.push_back(std::move(line));
        }
    }
    // Directory order is unspecified; without sorting, the same devices could give different
    // tokens.
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers;
}

std::string TokenText(std::time_t now, const std::vector<std::string>& identifiers) {
    // The division drops the remainder: 1200 and 1799 both give "2".
    std::string text = std::to_string(static_cast<long long>(now / kPeriodSeconds));
    for (const std::string& identifier : identifiers) {
        text += '\n';
        text += identifier;
    }
    return text;
}

nstl::string BuildLaunchToken(const fs::path& deviceRoot, const Clock& clock) {
    const std::string text = TokenText(clock(), DeviceIdentifiers(deviceRoot));
    return Md5HexUpper(text.data(), text.size());
}

nstl::string BuildLaunchToken() {
    return BuildLaunchToken("/sys", [] { return std::time(nullptr); });
}

} // namespace LaunchToken
