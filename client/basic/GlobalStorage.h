#pragma once

// The storage tags of the settings: which store, if any, loads and saves a setting. A tag is an
// identity compared by address; the three of them are constant statics, so they exist before any
// setting is constructed, whatever the order of static initialisation.

namespace Global {

struct StorageTag {
    char reached; // non-zero from the start: the tag is usable during static initialisation
    const char* name;
};

} // namespace Global

// Settings that keep their defaults for the run unless the program sets them; never loaded or saved.
const Global::StorageTag* GetTransientStorage();
// The player's settings, "Personal/Global.cfg".
const Global::StorageTag* GetUserStorage();
// The server settings of the installation, "Profiles/Launcher.cfg".
const Global::StorageTag* GetHostStorage();
