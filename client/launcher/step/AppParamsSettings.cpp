/*
 * Moves values between the named settings and the parameters object. Loading puts string table
 * defaults into the settings, lets the host file override them, copies the outcome into the server
 * record, and then reads the login from the user's file. Saving goes the other way for the login
 * and the screenshot folder.
 */
#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"

#include <cmath>

namespace {

Global::WString& HostIp() {
    static Global::WString value("hostIP");
    return value;
}
Global::WString& HostPath() {
    static Global::WString value("hostPath");
    return value;
}
Global::Double& HostPort() {
    static Global::Double value("hostPort");
    return value;
}
Global::Double& HostTimeout() {
    static Global::Double value("hostTimeout");
    return value;
}
Global::WString& HostType() {
    static Global::WString value("hostType");
    return value;
}
Global::WString& LauncherLogin() {
    static Global::WString value("launcherLogin");
    return value;
}
Global::WString& ScreenshotDir() {
    static Global::WString value("screenshot_dir");
    return value;
}
Global::Bool& FullVersionConfirmed() {
    static Global::Bool value("full_version_confirmed");
    return value;
}

} // namespace

void LoadConfiguration(AppParams& p) {
    // The defaults must be set before the host file is loaded; set afterwards, they would
    // overwrite what the file gave.
    HostIp().SetWString(LoadResString(StringId::kHostName));
    HostPort().SetInt(StrProc::StrToInt(StrProc::ToAnsi(LoadResString(StringId::kHostPort))));
    HostPath().SetWString(LoadResString(StringId::kHostPath));
    // A missing or damaged file leaves the values it does not set as they were.
    GetHostConfigStorage().LoadFile(StrProc::ToAnsi(p.hostConfigPath));
    p.server.host = HostIp().GetString();
    p.server.basePath = HostPath().GetString();
    p.server.port = static_cast<std::uint16_t>(HostPort().GetInt());
    // The fraction is cut and the range limited before the cast, because converting a double that
    // does not fit an int is undefined. So 2.9 gives 2, -5 gives 0 and 3000000000 gives
    // 2147483647.
    const double timeout = std::trunc(HostTimeout().GetDouble());
    p.server.timeout = timeout > 2147483647.0 ? 2147483647 : timeout < 0 ? 0 : static_cast<int>(timeout);
    // Only "patch" selects the patch server; an absent or different type counts as the other kind.
    p.server.hostType =
        HostType().EqualsString("patch") ? ServerConfig::kPatchServer : ServerConfig::kOtherServer;
    GetUserConfigStorage().LoadFile(StrProc::ToAnsi(p.userConfigPath));
    // The login is read only now, since the user's file loaded just above may set it.
    p.login = LauncherLogin().GetWString();
}

bool AppParams::IsFullVersionConfirmed() const {
    return FullVersionConfirmed().GetBool();
}

void AppParams::SaveLogin() {
    LauncherLogin().SetWString(login);
    ScreenshotDir().SetWString(screenshotsPath);
    GetUserConfigStorage().Save();
}
