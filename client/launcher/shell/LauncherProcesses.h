#pragma once

// The other processes the launcher deals with around its own start and end: an older launcher that
// started this one and must be gone before this one takes the single-instance lock, the game's
// diagnostics tool that must not hold files while the patch applier runs, and the applier itself.

#include "nstl/String.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace LauncherProcesses {

// The diagnostics tool's program file, looked for beside the launcher.
inline constexpr char kDiagToolName[] = "TQdiag.exe";
inline constexpr std::chrono::milliseconds kDiagToolWait{500};
inline constexpr std::chrono::milliseconds kOlderLauncherWait{10000};

// Whether the process that started this launcher runs an older launcher that must end first: after an
// update or reinstall restart, when `switchPath` is the parent's program file or one of the folders
// above it; in every case, when the parent's program has the launcher's own file name (in any letter
// case). Paths compare as file-system objects, not as texts.
bool IsOlderLauncher(const std::string& ownPath, const std::string& parentPath, bool updateOrReinstall,
                     const std::string& switchPath);

// Waits for the parent process up to `wait` and ends it when it is still there (exit code 0), when
// IsOlderLauncher holds for it. False when no older launcher was found.
bool WaitForOlderLauncher(bool updateOrReinstall, const std::string& switchPath,
                          std::chrono::milliseconds wait = kOlderLauncherWait);

// True when the program of process `pid` lies in the same folder (on disk) as `launcherPath`.
bool IsProcessInLauncherFolder(pid_t pid, const std::string& launcherPath);

// True when process `pid` runs the diagnostics tool from the launcher's folder (and is not this one).
bool IsDiagToolOfLauncher(pid_t pid, const std::string& launcherPath);

// Asks every diagnostics tool that runs from the launcher's folder to end and gives them `wait` to do
// so. True when one was running; the caller goes on either way.
bool CloseDiagTool(const std::string& launcherPath, std::chrono::milliseconds wait = kDiagToolWait);
// The second half of CloseDiagTool, for process ids found earlier: each is held first and only then
// checked to be the tool, so that an id another process has taken over meanwhile is never signalled.
bool CloseDiagToolProcesses(const std::vector<pid_t>& candidates, const std::string& launcherPath,
                            std::chrono::milliseconds wait);

// The applier's arguments: "./" and its file name, the job file, then "-authkey" and the key when the
// key is known; each is passed as it is. Empty without a job file.
std::vector<nstl::wstring> PatchApplierArguments(const nstl::wstring& applierName,
                                                 const nstl::wstring& jobPath, const nstl::wstring& authKey);

// Closes the diagnostics tool and starts the applier in the launcher's folder with the arguments of
// PatchApplierArguments (the first names the program). False when nothing was started (no arguments,
// or the start failed).
bool StartPatchApplier(const std::vector<nstl::wstring>& arguments, const std::string& launcherPath);

// The launcher's own program file.
std::string OwnProgramPath();

} // namespace LauncherProcesses
