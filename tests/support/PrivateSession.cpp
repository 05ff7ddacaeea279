/*
 * Builds the folder tree first and then a copy of this process's environment whose variables name
 * those folders, so a program started with it finds them in place.
 */
#include "support/PrivateSession.h"

namespace testing_support {

namespace fs = std::filesystem;

platform::Environment PrivateSessionEnvironment(const fs::path& folder) {
    for (const char* name : {"xdg/cache", "xdg/data", "xdg/config", "registry"})
        fs::create_directories(folder / name);
    fs::create_directories(folder / "xdg/run");
    // The runtime folder is narrowed to mode 0700 after creation, because the XDG rules want it
    // open to its owner only and create_directories leaves the mode to the umask.
    fs::permissions(folder / "xdg/run", fs::perms::owner_all);
    // The changes go into this object only; the test process keeps its own variables.
    platform::Environment environment = platform::Environment::FromCurrentProcess();
    environment.Set("XDG_CACHE_HOME", (folder / "xdg/cache").string());
    environment.Set("XDG_DATA_HOME", (folder / "xdg/data").string());
    environment.Set("XDG_CONFIG_HOME", (folder / "xdg/config").string());
    environment.Set("XDG_RUNTIME_DIR", (folder / "xdg/run").string());
    environment.Set("LAUNCHER_REGISTRY_DIR", (folder / "registry").string());
    environment.Set("NO_AT_BRIDGE", "1");
    // The launcher's list of remote file systems comes from here only when a test asks for it.
    environment.Unset("LAUNCHER_REMOTE_FS_TYPES");
    return environment;
}

} // namespace testing_support
