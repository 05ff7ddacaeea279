#include "launcher/shell/CommandLineParams.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/CurrentProcess.h"

#include <unistd.h>

CommandLineParams::CommandLineParams(AppParams* params) : params(params) {
    SetUp(NFile::GetModuleFileName());
}

CommandLineParams::CommandLineParams(AppParams* params, const nstl::wstring& exePath) : params(params) {
    SetUp(exePath);
}

void MoveToProgramFolder(const nstl::wstring& exePath) {
    const nstl::string folder = NFile::GetFolder(StrProc::ToAnsi(exePath));
    if (!platform::ChangeCurrentFolder(folder.c_str())) {
        // The checks that follow (the "bin" folder test) then see where we are and decide.
    }
}

void CommandLineParams::SetUp(const nstl::wstring& exePath) {
    pending = kNothing;
    MoveToProgramFolder(exePath);
    if (!params)
        return;
    AppParams& p = *params;
    p.uac = false;
    p.rip = false;
    // The auth key is left as the caller set it (the key a launcher that started this one handed over
    // in the environment); one on the command line, as the patch applier gives it, replaces it.
    p.workPath = u"./";
    p.rootPath = LoadResString(StringId::kGameRoot);
    p.switchPath.clear();
    p.update = p.reinstall = p.dropTemp = false;
    p.patchesPath = p.rootPath + LoadResString(StringId::kPatchesFolder);
    const nstl::string patches = StrProc::ToAnsi(p.patchesPath);
    if (!NFile::Exists(patches))
        NFile::CreateDirectories(patches); // a failure shows later, where the folder is used
    p.versionFilePath = LoadResString(StringId::kVersionFilePath);
    p.userConfigPath = p.rootPath + LoadResString(StringId::kUserConfigPath);
    p.hostConfigPath = p.rootPath + LoadResString(StringId::kHostConfigPath);
    p.exePath = exePath;
    p.firewallRuleName = LoadResString(StringId::kFirewallRuleName);
    p.firewallRuleGroup = LoadResString(StringId::kFirewallRuleGroup);
    p.firewallRuleDescription = LoadResString(StringId::kFirewallRuleDescription);
    LoadConfiguration(p);
}

void CommandLineParams::ParseParam(const nstl::wstring& text, bool isSwitch, bool /*isLast*/) {
    if (!params)
        return;
    AppParams& p = *params;
    if (text == u"UAC") {
        p.uac = true;
        return;
    }
    if (isSwitch) {
        if (text == u"update") {
            p.update = true;
            pending = kSwitchFolder;
        } else if (text == u"reinstall") {
            p.reinstall = true;
            pending = kSwitchFolder;
        } else if (text == u"droptemp") {
            p.dropTemp = true;
            pending = kSwitchFolder;
        } else if (text == u"authkey") {
            pending = kAuthKey;
        } else if (text == u"r" || text == u"rip") {
            p.rip = true;
        }
        return;
    }
    if (pending == kSwitchFolder)
        p.switchPath = text;
    else
        p.authKey = text;
    pending = kNothing;
}

namespace {

bool IsKnownSwitch(const std::string& name) {
    for (const char* known : {"update", "reinstall", "droptemp", "authkey", "r", "rip", "UAC"}) {
        if (name == known)
            return true;
    }
    return false;
}

} // namespace

void CommandLineParams::ParseCommandLine(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        bool isSwitch = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
        // Folders here are absolute paths that begin with '/': the folder a switch waits for is taken as
        // it comes unless it is itself one of the launcher's switches.
        if (isSwitch && argument[0] == '/' && pending == kSwitchFolder && !IsKnownSwitch(argument.substr(1)))
            isSwitch = false;
        const std::string text = isSwitch ? argument.substr(1) : argument;
        ParseParam(StrProc::ToWide(text.data(), text.size()), isSwitch, i + 1 == arguments.size());
    }
}
