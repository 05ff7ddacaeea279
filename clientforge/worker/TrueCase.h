#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace Worker {

// The lists and the program's own names are written in one letter case, the files of an installed
// client in another: "bin/zlib1.dll" may lie on disk as "Bin/ZLIB1.DLL". Each part of `relative`
// ('\' or '/' between parts) is looked for in its folder, first as written, then in any letter case.

// The existing entry the relative path names; none when a part has no entry in any case.
std::optional<std::filesystem::path> FindAnyCase(const std::filesystem::path& root,
                                                 std::string_view relative);

// Where the relative path lies: the existing entries found in any case, and the first missing part
// with everything after it as written.
std::filesystem::path ResolveAnyCase(const std::filesystem::path& root, std::string_view relative);

} // namespace Worker
