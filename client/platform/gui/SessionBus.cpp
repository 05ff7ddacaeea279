#include "platform/gui/SessionBus.h"

#include "platform/Environment.h"

#include <cstdlib>
#include <gio/gio.h>

namespace desktop {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

} // namespace

void ShareSessionBusAddress() {
    // Taken first, so that the programs the launcher starts receive the environment as it was.
    platform::LauncherEnvironment::Snapshot();
    const char* given = std::getenv(kAddressVariable);
    if (given && *given) {
        return;
    }
    // An empty address names no bus, but would be taken as the answer.
    ::unsetenv(kAddressVariable);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address && *address) {
        ::setenv(kAddressVariable, address, 1);
    }
    g_free(address);
    if (error) {
        g_error_free(error);
    }
}

} // namespace desktop
