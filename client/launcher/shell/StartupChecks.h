#pragma once

// Before the main window opens, the first launcher checks that it can work where it was started: not
// from a network file system, with administrator rights where the installation needs them, no '#' in
// its folder, a page engine new enough for its pages, a firewall rule when the firewall needs one, and
// no job file left over from an earlier patching run. Each failed check tells the player why.

#include "basic/Strong.h"
#include "launcher/shell/Firewall.h"
#include "nstl/String.h"

#include <string>

namespace StartupChecks {

struct EngineVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    auto operator<=>(const EngineVersion&) const = default;
};

// The oldest page engine whose script interface the launcher's page host relies on.
inline constexpr EngineVersion kMinimumEngine{2, 40, 0};

// What the checks learn from and do to the machine. The program uses the real one; tests a fake.
class IStartupSystem {
public:
    virtual ~IStartupSystem() = default;
    // Whether `path` lies on a file system reached over the network.
    virtual bool IsRemoteFileSystem(const std::string& path) = 0;
    virtual bool IsUserAnAdmin() = 0;
    virtual std::string CurrentFolder() = 0;
    virtual EngineVersion PageEngineVersion() = 0;
    // Message `id` of the string table, with `argument` in place of its "%s" when it has one.
    virtual void ShowMessage(int id, const nstl::wstring& argument) = 0;
    virtual void RelaunchElevated(bool rip) = 0;
    virtual Strong<IFirewall> CreateFirewall() = 0;
    virtual IFirewallHost& FirewallHost() = 0;
};

struct PreflightInput {
    std::string exePath;
    bool uac = false;
    bool rip = false;
    bool reinstall = false;
    FirewallRuleData firewallRule;
};

// The single checks. None of them shows anything.
bool IsLocalDrive(const std::string& path, IStartupSystem& system);
bool HasInstallRights(IStartupSystem& system);
bool PathHasNoHash(IStartupSystem& system);
bool CheckEngineVersion(IStartupSystem& system);

// All checks in order; false ends the start-up (after the message, or an elevated restart).
bool RunPreflightChecks(const PreflightInput& input, IStartupSystem& system);

// Removes a job file left over in the patches folder. False, after message 132, when it exists and
// cannot be removed because another program holds it or the system refuses. Anything else under the
// name (a folder, a link) is removed, or set aside beside it, and never stops the start.
bool DeletePatchingCmd(const std::string& jobFilePath, IStartupSystem& system);

// Whether another program holds a lock on the file (the way this system marks a file in use).
bool IsFileLockedByOther(const std::string& path);

} // namespace StartupChecks
