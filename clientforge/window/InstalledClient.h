#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <wx/string.h>

namespace ClientForge {

// The uninstall entries looked for, in this order.
inline constexpr const char* kUninstallNames[] = {"Талворы Онлайн", "Talvor Online"};

// The folder that holds the current user's registry file, "HKEY_CURRENT_USER.ini": the folder the
// launcher's registry store uses, by the same rule. Empty when the user has no home folder.
std::filesystem::path RegistryFolder();

// The "InstallLocation" text of the uninstall entry of that name, read from a registry file; none
// when the file, the key or a text value of that name is missing. Read as it is, nothing expanded.
std::optional<std::string> ReadInstallLocation(const std::filesystem::path& hiveFile, std::string_view name);

// The first uninstall entry whose folder exists.
bool FindInstalledClient(wxString& folder);

} // namespace ClientForge
