#pragma once

// Reading one key of a Windows-style INI file ("[Section]" lines, "key=value" lines), as the portal
// client writes its configuration: section and key names compare without regard to ASCII letter case,
// the value is trimmed and a pair of enclosing quotes (" or ') is removed.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The value of the key in the section; `fallback` when the file, the section or the key is missing.
// A key present with an empty value gives the empty text.
std::string ReadIniString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view fallback);

} // namespace platform
