#pragma once

// The launcher's settings are defined in SettingsCatalogue.cpp, each once, with its store and
// default; other code binds a variable to a setting by its name:
//
//     static Global::Bool fullUpdates("full_updates");
//
// Besides the settings, the catalogue keeps the list of the game's own settings files whose
// read-only flag the attribute check clears.

#include <cstddef>

namespace Settings {

// "user.cfg.bak", "global.cfg", "social.cfg", "user.cfg".
inline constexpr std::size_t kGameConfigFileCount = 4;
const char* const* GetGameConfigFiles();

} // namespace Settings
