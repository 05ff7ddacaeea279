#pragma once

// The launcher's own restarts: a safe restart of itself, the start of the installed launcher after a
// self-update, and the elevated restart for the start-up checks and the firewall. The command lines are
// built in the Windows form the launcher reads back (CommandLineParams) and split into arguments; no
// shell is involved. The auth key never goes on these lines, which every local user can read: it is
// handed over in the started launcher's environment (kAuthKeyVariable).

#include "nstl/String.h"

#include <memory>
#include <string>
#include <vector>

class AppParams;

struct LaunchCommand {
    nstl::wstring program;     // the program file
    nstl::wstring commandLine; // the whole command line, program first
    nstl::wstring folder;      // the new process's current folder
    nstl::wstring authKey;     // handed over in the new process's environment when not empty
};

// The auth key as one argument of a Windows command line: unchanged when it holds no blank, tab or
// quote (every real key), quoted otherwise, so that a key cannot add switches of its own.
nstl::wstring AuthKeyArgument(const nstl::wstring& key);

// A text between double quotes that the Windows rules read back as one argument whatever it holds
// (ordinary texts come out as plain "text").
nstl::wstring QuotedArgument(const nstl::wstring& text);
// A program path as the first part of a command line, read back by the program-name rule.
nstl::wstring ProgramArgument(const nstl::wstring& program);

// RestartLauncher's command: `self` restarts the running launcher (`ownPath`), otherwise the installed
// launcher under AppParams.switchPath is started and told to delete the running launcher's temporary
// download folder. The auth key goes with the command, not on its line.
LaunchCommand BuildRestartCommand(bool self, const AppParams& params, const nstl::wstring& ownPath,
                                  const nstl::wstring& authKey);

// Starts the command's program (its path taken as it is) with the arguments its command line splits
// into after the program part, in its folder, with the auth key in its environment when the command
// carries one. False when the process does not start.
bool StartLaunchCommand(const LaunchCommand& command);

// The parameters of the elevated restart: the pending update or reinstall with its folder, then " -UAC"
// (and " -rip"). The auth key and other switches are not passed on.
nstl::wstring BuildElevatedParameters(const AppParams& params, bool rip);

// Starts a new launcher process (nothing is waited for) for the launcher's parameters, handing over
// their auth key; false without parameters, when the own path cannot be read or the process does not
// start.
bool RestartLauncher(bool self, const AppParams* params);

// Runs a program with administrator rights.
class IElevator {
public:
    virtual ~IElevator() = default;
    // `parameters` in the Windows form. False when the elevated program could not be started.
    virtual bool RunElevated(const nstl::wstring& program, const nstl::wstring& parameters) = 0;
};

// Through pkexec when it is installed; false otherwise. pkexec clears the environment, so the program
// is started through env with the display variables, from its own folder ("./name": a path holding
// '=' would be taken by env for one more variable). RunElevated returns once the program runs (true)
// or the start has failed: pkexec refused or dismissed, the program not started (false).
class PkexecElevator final : public IElevator {
public:
    // `searchFolders`: where pkexec is looked for, in this order.
    explicit PkexecElevator(std::vector<std::string> searchFolders = {"/usr/bin"});
    bool RunElevated(const nstl::wstring& program, const nstl::wstring& parameters) override;

private:
    std::vector<std::string> searchFolders_;
};

// The elevator RelaunchElevated uses (pkexec unless replaced; null restores it).
void SetElevator(std::shared_ptr<IElevator> elevator);

// Starts the launcher again elevated; false when that could not be done (the caller then shows the
// message that administrator rights are needed).
bool RelaunchElevated(bool rip);
