#include "platform/gui/SessionBus.h"

#include "platform/Environment.h"
#include "platform/UniqueFd.h"
#include "support/ScopedVariable.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using testing_support::ScopedVariable;
using testing_support::TempDir;

// A listening socket at `path`, as a session's bus daemon leaves one.
platform::UniqueFd BusSocket(const std::string& path) {
    platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket.get(), 1), 0);
    return socket;
}

// The session's own socket stands for a bus found without dbus-launch, so that the test starts no daemon.
// (The toolkit keeps the runtime folder it saw first: one folder serves every case.)
TEST(SessionBus, TheBusFoundOnceIsHandedOnInTheEnvironmentButNotToTheLaunchersPrograms) {
    const std::optional<std::string> handedOn =
        platform::LauncherEnvironment::Snapshot().Get("DBUS_SESSION_BUS_ADDRESS");
    TempDir runtime;
    const platform::UniqueFd bus = BusSocket((runtime / "bus").string());
    ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path().c_str());
    for (const std::optional<std::string>& given :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", given ? given->c_str() : nullptr);

        desktop::ShareSessionBusAddress();

        const char* shared = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(std::string(shared), "unix:path=" + (runtime / "bus").string());
        EXPECT_EQ(platform::LauncherEnvironment::Snapshot().Get("DBUS_SESSION_BUS_ADDRESS"), handedOn);
    }
}

TEST(SessionBus, AGivenAddressIsLeftAsItIs) {
    TempDir runtime;
    const platform::UniqueFd bus = BusSocket((runtime / "bus").string());
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path().c_str());
    desktop::ShareSessionBusAddress();
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
}

} // namespace
