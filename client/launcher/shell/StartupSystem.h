#pragma once

// The start-up checks and the firewall decisions on this machine: statfs for the file system, the
// effective user for rights, the page engine's own version, desktop message boxes, the elevated
// restart and the firewall pages.

#include "launcher/shell/Firewall.h"
#include "launcher/shell/StartupChecks.h"
#include "platform/gui/WindowPlacement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace StartupChecks {

// File system types reached over the network (statfs magic numbers): NFS, SMB and CIFS, SMB2, Coda,
// AFS (both kinds), NCP, 9P, Ceph.
const std::set<std::int64_t>& NetworkFileSystemTypes();

// More types to treat as network file systems, as decimal or 0x hex numbers separated by blanks or
// commas ("LAUNCHER_REMOTE_FS_TYPES"); unreadable parts are skipped. Types can only be added.
std::set<std::int64_t> ParseFileSystemTypes(std::string_view text);
inline constexpr char kRemoteTypesVariable[] = "LAUNCHER_REMOTE_FS_TYPES";

class FirewallPages final : public IFirewallHost {
public:
    // `localeText` gives the page's locale when a page is shown.
    FirewallPages(std::function<nstl::wstring()> localeText,
                  std::shared_ptr<page_host::IWindowPositionStore> positions);
    bool IsUserAnAdmin() override;
    bool AskBeforeAdding() override;
    int RunQuestionDialog() override;
    int RunExplanationDialog() override;
    void RelaunchElevated(bool rip) override;

private:
    std::function<nstl::wstring()> localeText;
    std::shared_ptr<page_host::IWindowPositionStore> positions;
};

class StartupSystem final : public IStartupSystem {
public:
    explicit StartupSystem(std::shared_ptr<IFirewallHost> firewallHost);
    bool IsRemoteFileSystem(const std::string& path) override;
    bool IsUserAnAdmin() override;
    std::string CurrentFolder() override;
    EngineVersion PageEngineVersion() override;
    void ShowMessage(int id, const nstl::wstring& argument) override;
    void RelaunchElevated(bool rip) override;
    Strong<IFirewall> CreateFirewall() override;
    IFirewallHost& FirewallHost() override { return *firewallHost; }

private:
    std::shared_ptr<IFirewallHost> firewallHost;
};

// Entry `id` of the string table with `argument` in place of its first "%s"; the argument is never read
// as a format.
nstl::wstring MessageText(int id, const nstl::wstring& argument);

} // namespace StartupChecks
