/*
 * Answers the start-up checks' questions about this machine and runs the firewall pages. A path
 * counts as remote when its file system type is in the built-in set or in the set parsed from an
 * environment variable, which is read again on each check that needs it. Messages and page titles
 * come from the string table by id. Both classes turn a failed elevated restart into the same
 * error message.
 */
#include "launcher/shell/StartupSystem.h"

#include "io/FileSystemType.h"
#include "launcher/shell/FirewallDlg.h"
#include "launcher/step/LauncherRestart.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/CurrentProcess.h"
#include "platform/Environment.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace fs = std::filesystem;

namespace StartupChecks {

const std::set<std::int64_t>& NetworkFileSystemTypes() {
    static const std::set<std::int64_t> types{
        0x6969,     // NFS
        0x517B,     // SMB
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2
        0x73757245, // Coda
        0x5346414F, // AFS
        0x6B414653, // kAFS
        0x564C,     // NCP
        0x01021997, // 9P
        0x00C36400, // Ceph
    };
    return types;
}

// For "0x6969,,26985" the first part gives 26985, the empty part between the commas is dropped,
// and the last part is the same number, which the set keeps once.
std::set<std::int64_t> ParseFileSystemTypes(std::string_view text) {
    std::set<std::int64_t> types;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(" ,\t", start);
        const std::string part(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!part.empty()) {
            char* stop = nullptr;
            const long long value = std::strtoll(part.c_str(), &stop, 0);
            // The whole part must be a number above zero: "12x" stops at the x and is skipped, and
            // so are "0" and "-5".
            if (stop && *stop == '\0' && value > 0) {
                types.insert(value);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return types;
}

// The pattern is copied by hand, not formatted, so a percent sign inside the argument stays plain
// text. "Folder %s, not %s" with "C" gives "Folder C, not %s".
nstl::wstring MessageText(int id, const nstl::wstring& argument) {
    const nstl::wstring pattern = LoadResString(id);
    nstl::wstring text;
    bool replaced = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (!replaced && pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            text += argument;
            replaced = true;
            ++i;
            continue;
        }
        text.push_back(pattern[i]);
    }
    return text;
}

FirewallPages::FirewallPages(std::function<nstl::wstring()> locale,
                             std::shared_ptr<page_host::IWindowPositionStore> store)
    : localeText(std::move(locale)), positions(std::move(store)) {}

bool FirewallPages::IsUserAnAdmin() {
    return platform::EffectiveUserId() == 0;
}

// The string table entry serves as a switch: the question is asked when its text is not empty.
bool FirewallPages::AskBeforeAdding() {
    return !LoadResString(StringId::kAskBeforeAddingRule).empty();
}

// The locale is fetched at each run, so a later change shows in the next page. Without a locale
// function the page gets an empty locale, since calling an empty std::function would throw.
int FirewallPages::RunQuestionDialog() {
    return RunFirewallDialog(nstl::wstring(FirewallDlg::kQuestionUrl),
                             localeText ? localeText() : nstl::wstring(),
                             LoadResString(StringId::kFirewallQuestionDialogName), positions);
}

int FirewallPages::RunExplanationDialog() {
    return RunFirewallDialog(nstl::wstring(FirewallDlg::kExplanationUrl),
                             localeText ? localeText() : nstl::wstring(),
                             LoadResString(StringId::kFirewallExplanationDialogName), positions);
}

void FirewallPages::RelaunchElevated(bool rip) {
    // The leading :: picks the free function; without it the method would call itself without end.
    if (!::RelaunchElevated(rip)) {
        ShowTextMessage(LoadResString(StringId::kNoRightsMessage), MessageBoxStyle::kIconError);
    }
}

StartupSystem::StartupSystem(std::shared_ptr<IFirewallHost> host) : firewallHost(std::move(host)) {}

bool StartupSystem::IsRemoteFileSystem(const std::string& path) {
    const std::optional<std::int64_t> type = NFile::FileSystemType(path);
    // A path whose type cannot be read counts as local.
    if (!type) {
        return false;
    }
    if (NetworkFileSystemTypes().count(*type) != 0) {
        return true;
    }
    // The variable is consulted only after the built-in set has no match, so it can add remote
    // types but not take one away.
    const std::optional<std::string> extra = platform::ProcessVariable(kRemoteTypesVariable);
    return extra && ParseFileSystemTypes(*extra).count(*type) != 0;
}

bool StartupSystem::IsUserAnAdmin() {
    return platform::EffectiveUserId() == 0;
}

std::string StartupSystem::CurrentFolder() {
    std::error_code error;
    // The error_code form does not throw; a failure, such as a working folder that was deleted,
    // comes back as an empty string.
    const fs::path folder = fs::current_path(error);
    return error ? std::string() : folder.string();
}

EngineVersion StartupSystem::PageEngineVersion() {
    // These functions report the library loaded at run time, which may differ from the headers
    // compiled against.
    return {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
}

void StartupSystem::ShowMessage(int id, const nstl::wstring& argument) {
    ShowTextMessage(MessageText(id, argument), MessageBoxStyle::kIconError);
}

void StartupSystem::RelaunchElevated(bool rip) {
    // Without a way to gain the rights the player learns that they are needed.
    if (!::RelaunchElevated(rip)) {
        ShowTextMessage(LoadResString(StringId::kNoRightsMessage), MessageBoxStyle::kIconError);
    }
}

Strong<IFirewall> StartupSystem::CreateFirewall() {
    return ::CreateFirewall();
}

} // namespace StartupChecks
