/*
 * Starts the launcher again, either with its present rights or with raised ones. RestartLauncher
 * turns the start parameters into a LaunchCommand, which StartCommand runs; RelaunchElevated
 * builds a parameter text and hands it to the current IElevator. Both roads write their arguments
 * in the Windows quoted form, which is split again just before the process starts, so a path or
 * key must be quoted here to survive as one argument. Both return false when the program path or
 * g_appParams is missing, and neither ends the running launcher.
 */
#include "launcher/shell/LauncherRestart.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/shell/AppParams.h"
#include "platform/CommandLine.h"
#include "platform/Environment.h"
#include "platform/Process.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The folder part of a path, without its trailing separator.
nstl::wstring FolderOf(const nstl::wstring& path) {
    const nstl::string folder = NFile::GetFolder(StrProc::ToAnsi(path));
    nstl::wstring wide = StrProc::ToWide(folder);
    // A folder of one character, such as the root "/", keeps its separator; without it the result
    // would be empty.
    if (wide.size() > 1 && (wide.back() == u'/' || wide.back() == u'\\'))
        wide.pop_back();
    return wide;
}

// Between double quotes, read back whole by the Windows rules whatever the text holds: a quote inside
// and the backslashes before it are escaped, so that a folder or key cannot add switches of its own.
// Ordinary texts come out as plain "text".
nstl::wstring Quoted(const nstl::wstring& text) {
    nstl::wstring out(u"\"");
    // The number of backslashes directly before the current character. They are copied as they
    // come and matter only when a quote follows, since elsewhere the Windows rules read them as
    // plain text.
    std::size_t backslashes = 0;
    for (const char16_t c : text) {
        if (c == u'\\') {
            ++backslashes;
            out += c;
            continue;
        }
        // The run is in the output once already: the same number again doubles it, and one more
        // escapes the quote. With one backslash before a quote, two are added, so three stand
        // before it.
        if (c == u'"') {
            out.append(backslashes + 1, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes, u'\\');
    out += u'"';
    return out;
}

// Empty until SetElevator fills it; RelaunchElevated uses pkexec in that case.
std::shared_ptr<IElevator>& Elevator() {
    static std::shared_ptr<IElevator> elevator;
    return elevator;
}

bool StartCommand(const LaunchCommand& command) {
    platform::ProcessStartInfo info =
        platform::ProcessStartInfo::FromCommandLine(StrProc::ToAnsi(command.commandLine).c_str());
    info.workingFolder = StrProc::ToAnsi(command.folder).c_str();
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    return process.valid();
}

} // namespace

nstl::wstring AuthKeyArgument(const nstl::wstring& key) {
    // A key without blanks, tabs or quotes goes out bare. An empty key also comes back bare, so
    // the caller must leave out the whole switch for it.
    for (const char16_t c : key) {
        if (c == u' ' || c == u'\t' || c == u'"')
            return Quoted(key);
    }
    return key;
}

LaunchCommand BuildRestartCommand(bool self, const AppParams& params, const nstl::wstring& ownPath,
                                  const nstl::wstring& authKey) {
    LaunchCommand command;
    if (self) {
        command.program = ownPath;
        command.commandLine = Quoted(ownPath);
    } else {
        // With /games/x as switchPath the program is /games/x/bin/Launcher.exe and the working
        // folder /games/x/bin. A path that already ends in a separator gets no second one.
        nstl::wstring program = params.switchPath;
        if (!program.empty() && program.back() != u'/' && program.back() != u'\\')
            program += u'/';
        program += u"bin/Launcher.exe";
        command.program = program;
        // The running launcher lies in <temporary folder>/bin: that folder is what the installed one
        // deletes.
        command.commandLine = Quoted(program) + u" /droptemp " + Quoted(FolderOf(FolderOf(ownPath)));
    }
    command.folder = FolderOf(command.program);
    if (params.uac)
        command.commandLine += u" /UAC";
    if (!authKey.empty())
        command.commandLine += u" /authkey " + AuthKeyArgument(authKey);
    return command;
}

nstl::wstring BuildElevatedParameters(const AppParams& params, bool rip) {
    nstl::wstring parameters;
    // An update wins when both flags are set.
    if (params.update)
        parameters = u"/update \"";
    else if (params.reinstall)
        parameters = u"/reinstall \"";
    // The text already ends in the opening quote, so the one from Quoted is cut off: /games/x
    // gives /update "/games/x" -UAC.
    if (!parameters.empty() && !params.switchPath.empty())
        parameters += Quoted(params.switchPath).substr(1);
    parameters += rip ? u" -UAC -rip" : u" -UAC";
    return parameters;
}

bool RestartLauncher(bool self) {
    const nstl::wstring ownPath = NFile::GetModuleFileName();
    const AppParams* params = g_appParams;
    if (ownPath.empty() || params == nullptr)
        return false;
    return StartCommand(BuildRestartCommand(self, *params, ownPath, AuthKey()));
}

bool PkexecElevator::RunElevated(const nstl::wstring& program, const nstl::wstring& parameters) {
    static const char kPkexec[] = "/usr/bin/pkexec";
    if (!NFile::Exists(kPkexec))
        return false;
    // pkexec clears the environment; the display is all a restarted window needs of ours.
    platform::ProcessStartInfo info;
    info.program = kPkexec;
    // The first entry is pkexec's own argument zero. env takes the NAME=value entries up to the
    // first other word and runs that as the program, so the variables must come before it.
    info.arguments = {kPkexec, "/usr/bin/env"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"}) {
        if (const std::optional<std::string> value = platform::LauncherEnvironment::Get(name))
            info.arguments.push_back(std::string(name) + "=" + *value);
    }
    info.arguments.push_back(StrProc::ToAnsi(program).c_str());
    // The parameters in the Windows form; the program name placeholder is dropped after splitting.
    std::vector<std::string> split =
        platform::SplitWindowsCommandLine("x " + std::string(StrProc::ToAnsi(parameters).c_str()));
    // Entry 0 is the placeholder. It has to be there because the Windows rules read the first word
    // as a program name, with different quoting from the arguments after it.
    for (std::size_t i = 1; i < split.size(); ++i)
        info.arguments.push_back(std::move(split[i]));
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    // True once pkexec itself has started; the user can still refuse the request afterwards.
    return process.valid();
}

void SetElevator(std::shared_ptr<IElevator> elevator) {
    Elevator() = std::move(elevator);
}

bool RelaunchElevated(bool rip) {
    const AppParams* params = g_appParams;
    const nstl::wstring ownPath = NFile::GetModuleFileName();
    if (params == nullptr || ownPath.empty())
        return false;
    // This copy keeps the elevator alive through the call even if SetElevator replaces it
    // meanwhile. The default made below is not stored.
    std::shared_ptr<IElevator> elevator = Elevator();
    if (!elevator)
        elevator = std::make_shared<PkexecElevator>();
    return elevator->RunElevated(ownPath, BuildElevatedParameters(*params, rip));
}
