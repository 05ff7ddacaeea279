#include "platform/gui/SessionBus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// No transport of this name exists: a client refuses it at once instead of starting a bus.
constexpr const char* kNoBus = "disabled:";

} // namespace

bool HasSessionBus(const platform::Environment& environment) {
    const std::optional<std::string> address = environment.Get(kAddressVariable);
    if (address && !address->empty()) {
        return true;
    }
    const std::optional<std::string> runtime = environment.Get("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) {
        return false;
    }
    struct stat status {};
    const std::string bus = *runtime + "/bus";
    return ::stat(bus.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

void PreventSessionBusAutolaunch() {
    // Taken first, so that the programs the launcher starts receive the environment as it was.
    platform::LauncherEnvironment::Snapshot();
    if (!HasSessionBus(platform::Environment::FromCurrentProcess())) {
        ::setenv(kAddressVariable, kNoBus, 1);
    }
}

} // namespace desktop
