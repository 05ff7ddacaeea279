#pragma once

// The launcher's own restarts: a safe restart of itself, the start of the installed launcher after a
// self-update, and the elevated restart for the start-up checks and the firewall. The arguments are
// built as the list the started launcher reads (CommandLineParams); no shell is involved. The auth key
// never goes among them, which every local user can read: it is handed over in the started launcher's
// environment (kAuthKeyVariable).

#include "nstl/String.h"

#include <memory>
#include <string>
#include <vector>

class AppParams;

struct LaunchCommand {
    nstl::wstring program;                // the program file, also the new process's first argument
    std::vector<nstl::wstring> arguments; // the arguments after the program, each passed as it is
    nstl::wstring folder;                 // the new process's current folder
    nstl::wstring authKey;                // handed over in the new process's environment when not empty
};

// RestartLauncher's command: `self` restarts the running launcher (`ownPath`), otherwise the installed
// launcher under AppParams.switchPath is started and told to delete the running launcher's temporary
// download folder. The auth key goes with the command, not among its arguments.
LaunchCommand BuildRestartCommand(bool self, const AppParams& params, const nstl::wstring& ownPath,
                                  const nstl::wstring& authKey);

// Starts the command's program (its path taken as it is) with its arguments, in its folder, with the
// auth key in its environment when the command carries one. False when the process does not start.
bool StartLaunchCommand(const LaunchCommand& command);

// The parameters of the elevated restart, one text in the Windows form as an elevation request takes
// them: the pending update or reinstall with its folder between quotes, then " -UAC" (and " -rip").
// The auth key and other switches are not passed on.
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
