#include "launcher/shell/StartupChecks.h"

#include "basic/StrProc.h"
#include "launcher/step/StringIds.h"
#include "platform/FileLock.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace StartupChecks {

namespace {

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(text.c_str(), text.size());
}

std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return StrProc::ToLower(c); });
    return text;
}

} // namespace

bool IsLocalDrive(const std::string& path, IStartupSystem& system) {
    // A share written as "//host/share" is a network path whatever is mounted.
    if (std::string_view(path).starts_with("//")) {
        return false;
    }
    return !system.IsRemoteFileSystem(path);
}

bool HasInstallRights(IStartupSystem& system) {
    if (system.IsUserAnAdmin()) {
        return true;
    }
    return LowerAscii(system.CurrentFolder()).find("program files") == std::string::npos;
}

bool PathHasNoHash(IStartupSystem& system) {
    return system.CurrentFolder().find('#') == std::string::npos;
}

bool CheckEngineVersion(IStartupSystem& system) {
    return system.PageEngineVersion() >= kMinimumEngine;
}

bool RunPreflightChecks(const PreflightInput& input, IStartupSystem& system) {
    if (!IsLocalDrive(input.exePath, system)) {
        system.ShowMessage(StringId::kNetworkDriveMessage, nstl::wstring());
        return false;
    }
    if (!HasInstallRights(system)) {
        if (input.uac) {
            system.ShowMessage(StringId::kNoRightsMessage, nstl::wstring());
        } else {
            system.RelaunchElevated(input.rip);
        }
        return false;
    }
    if (!PathHasNoHash(system)) {
        system.ShowMessage(StringId::kHashInPathMessage, nstl::wstring());
        return false;
    }
    // An old engine is only a warning: the firewall step, when one runs, decides on its own whether the
    // start goes on; otherwise the start ends here.
    bool result = CheckEngineVersion(system);
    if (!result) {
        system.ShowMessage(StringId::kOldEngineMessage, nstl::wstring());
    }
    if (input.reinstall) {
        return result;
    }
    Strong<IFirewall> firewall = system.CreateFirewall();
    if (firewall && firewall->IsEnabled()) {
        return CheckFirewall(*firewall, input.firewallRule, input.uac, input.rip, system.FirewallHost());
    }
    return result;
}

bool IsFileLockedByOther(const std::string& path) {
    // A link is never followed: the job file is the link itself, whatever it points at.
    std::error_code error;
    return !std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) &&
           platform::IsFileLockedByAnother(path);
}

bool DeletePatchingCmd(const std::string& jobFilePath, IStartupSystem& system) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(jobFilePath, error);
    if (!fs::exists(status)) {
        // A missing job file is the normal case.
        return true;
    }
    if (!fs::is_regular_file(status)) {
        // Not a job file the applier could hold: a folder or a link that a download put under the name.
        // It goes, or is set aside when it cannot go; either way the start goes on, and the next job file
        // finds its name free.
        if (fs::remove_all(jobFilePath, error) != static_cast<std::uintmax_t>(-1) &&
            !fs::exists(fs::symlink_status(jobFilePath, error))) {
            return true;
        }
        const std::string aside = jobFilePath + ".aside";
        fs::remove_all(aside, error);
        fs::rename(jobFilePath, aside, error);
        return true;
    }
    if (!IsFileLockedByOther(jobFilePath) && fs::remove(jobFilePath, error)) {
        return true;
    }
    system.ShowMessage(StringId::kJobFileLockedMessage, Wide(jobFilePath));
    return false;
}

} // namespace StartupChecks
