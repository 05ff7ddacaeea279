#include "platform/gui/SessionBus.h"

#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using platform::Environment;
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

// Sets or removes a variable of the test process for the life of the object.
class ProcessVariable {
public:
    ProcessVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Apply(value);
    }
    ~ProcessVariable() { Apply(old_); }
    ProcessVariable(const ProcessVariable&) = delete;
    ProcessVariable& operator=(const ProcessVariable&) = delete;

private:
    void Apply(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SessionBus, FoundByItsAddressOrByTheSessionsOwnSocket) {
    TempDir withSocket;
    const platform::UniqueFd bus = BusSocket((withSocket / "bus").string());
    TempDir withFile;
    withFile.write("bus", "not a socket");
    TempDir empty;
    const struct {
        std::vector<std::string> entries;
        bool found;
    } cases[] = {
        {{"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}, true},
        {{"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + empty.path().string()}, false},
        {{"XDG_RUNTIME_DIR=" + withSocket.path().string()}, true},
        {{"XDG_RUNTIME_DIR=" + withFile.path().string()}, false},
        {{"XDG_RUNTIME_DIR=" + empty.path().string()}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktop::HasSessionBus(Environment(c.entries)), c.found)
            << ::testing::PrintToString(c.entries);
    }
}

TEST(SessionBus, WithoutOneNothingIsStartedAndTheLaunchersProgramsKeepTheirEnvironment) {
    const std::optional<std::string> handedOn =
        platform::LauncherEnvironment::Snapshot().Get("DBUS_SESSION_BUS_ADDRESS");
    TempDir runtime;
    ProcessVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ProcessVariable folder("XDG_RUNTIME_DIR", runtime.path().string());

    desktop::PreventSessionBusAutolaunch();

    // Asked for the session bus, a client gives up at once instead of starting one through dbus-launch.
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_EQ(connection, nullptr);
    if (connection)
        g_object_unref(connection);
    EXPECT_NE(error, nullptr);
    if (error)
        g_error_free(error);
    EXPECT_EQ(platform::LauncherEnvironment::Snapshot().Get("DBUS_SESSION_BUS_ADDRESS"), handedOn);
}

TEST(SessionBus, AnExistingBusIsLeftAsItIs) {
    for (const std::string& given : {std::string("unix:path=/run/user/1000/bus"), std::string()}) {
        TempDir runtime;
        const platform::UniqueFd bus = BusSocket((runtime / "bus").string());
        ProcessVariable address("DBUS_SESSION_BUS_ADDRESS", given);
        ProcessVariable folder("XDG_RUNTIME_DIR", runtime.path().string());
        desktop::PreventSessionBusAutolaunch();
        EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), given.c_str());
    }
}

} // namespace
