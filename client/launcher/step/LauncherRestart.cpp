#include "launcher/step/LauncherRestart.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "platform/CommandLine.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "platform/ProcessList.h"

#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The length of the name the kernel keeps for a process.
constexpr std::size_t kShortNameLength = 15;

// The folder part of a Linux path, without its trailing separator. Only '/' separates: a '\\' is
// part of a folder's name.
nstl::wstring FolderOf(const nstl::wstring& path) {
    std::size_t slash = path.size();
    while (slash > 0 && path[slash - 1] != u'/')
        --slash;
    if (slash == 0)
        return nstl::wstring();
    return slash == 1 ? nstl::wstring(u"/") : path.substr(0, slash - 1);
}

std::shared_ptr<IElevator>& Elevator() {
    static std::shared_ptr<IElevator> elevator;
    return elevator;
}

} // namespace

bool StartLaunchCommand(const LaunchCommand& command) {
    platform::ProcessStartInfo info;
    info.program = StrProc::ToAnsi(command.program).c_str();
    info.arguments.push_back(info.program);
    for (const nstl::wstring& argument : command.arguments)
        info.arguments.push_back(StrProc::ToAnsi(argument).c_str());
    info.workingFolder = StrProc::ToAnsi(command.folder).c_str();
    if (!command.authKey.empty()) {
        platform::Environment environment = platform::LauncherEnvironment::Snapshot();
        if (!environment.Set(kAuthKeyVariable, StrProc::ToAnsi(command.authKey).c_str()))
            return false;
        info.environment = std::move(environment);
    }
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    return process.valid();
}

LaunchCommand BuildRestartCommand(bool self, const AppParams& params, const nstl::wstring& ownPath,
                                  const nstl::wstring& authKey) {
    LaunchCommand command;
    if (self) {
        command.program = ownPath;
    } else {
        nstl::wstring program = params.switchPath;
        if (!program.empty() && program.back() != u'/')
            program += u'/';
        program += u"bin/Launcher.exe";
        command.program = program;
        // The running launcher lies in <temporary folder>/bin: that folder is what the installed one
        // deletes.
        command.arguments = {u"/droptemp", FolderOf(FolderOf(ownPath))};
    }
    command.folder = FolderOf(command.program);
    if (params.uac)
        command.arguments.push_back(u"/UAC");
    command.authKey = authKey;
    return command;
}

nstl::wstring BuildElevatedParameters(const AppParams& params, bool rip) {
    nstl::wstring parameters;
    if (params.update)
        parameters = u"/update \"";
    else if (params.reinstall)
        parameters = u"/reinstall \"";
    if (!parameters.empty() && !params.switchPath.empty()) {
        // The opening quote is already written.
        const std::string folder = platform::QuoteWindowsArgument(StrProc::ToAnsi(params.switchPath).c_str(),
                                                                  platform::WindowsQuoting::Always);
        parameters += StrProc::ToWide(folder.c_str() + 1, folder.size() - 1);
    }
    parameters += rip ? u" -UAC -rip" : u" -UAC";
    return parameters;
}

bool RestartLauncher(bool self, const AppParams* params) {
    const nstl::wstring ownPath = NFile::GetModuleFileName();
    if (ownPath.empty() || params == nullptr)
        return false;
    return StartLaunchCommand(BuildRestartCommand(self, *params, ownPath, params->authKey));
}

PkexecElevator::PkexecElevator(std::vector<std::string> searchFolders)
    : searchFolders_(std::move(searchFolders)) {}

bool PkexecElevator::RunElevated(const nstl::wstring& program, const nstl::wstring& parameters) {
    std::string pkexec;
    for (const std::string& folder : searchFolders_) {
        const std::string candidate = folder + "/pkexec";
        if (platform::IsExecutableFile(candidate)) {
            pkexec = candidate;
            break;
        }
    }
    if (pkexec.empty())
        return false;
    const std::string path = StrProc::ToAnsi(program).c_str();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return false;
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // The folder goes to env as an option's value, which it never reads as a variable; the name it
    // would, so a name with '=' cannot be started this way.
    if (name.find('=') != std::string::npos)
        return false;

    platform::ProcessStartInfo info;
    info.program = pkexec;
    info.arguments = {pkexec, "/usr/bin/env", "--chdir=" + folder};
    // pkexec clears the environment; the display is all a restarted window needs of ours.
    for (const char* variable : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"}) {
        if (const std::optional<std::string> value = platform::LauncherEnvironment::Get(variable))
            info.arguments.push_back(std::string(variable) + "=" + *value);
    }
    info.arguments.push_back("./" + name);
    // The parameters in the Windows form; the program name placeholder is dropped after splitting.
    std::vector<std::string> split =
        platform::SplitWindowsCommandLine("x " + std::string(StrProc::ToAnsi(parameters).c_str()));
    for (std::size_t i = 1; i < split.size(); ++i)
        info.arguments.push_back(std::move(split[i]));
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    if (!process)
        return false;

    // pkexec, then env, replace themselves with the program in the same process: it runs once the
    // process carries the program's name. Until then it may still be asking for the password; an
    // end before that is a refusal or a failed start.
    const std::string shortName = name.substr(0, kShortNameLength);
    for (;;) {
        if (process.Wait(std::chrono::milliseconds(20)))
            return process.ExitCode() == 0u;
        if (platform::ProcessShortNameOf(process.id()) == shortName)
            return true;
    }
}

void SetElevator(std::shared_ptr<IElevator> elevator) {
    Elevator() = std::move(elevator);
}

bool RelaunchElevated(bool rip) {
    const AppParams* params = g_appParams;
    const nstl::wstring ownPath = NFile::GetModuleFileName();
    if (params == nullptr || ownPath.empty())
        return false;
    std::shared_ptr<IElevator> elevator = Elevator();
    if (!elevator)
        elevator = std::make_shared<PkexecElevator>();
    return elevator->RunElevated(ownPath, BuildElevatedParameters(*params, rip));
}
