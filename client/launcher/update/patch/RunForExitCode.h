#pragma once

// The version query of a manual-patch folder's applier: "Upkeeper.exe -version" answers its generation
// as its exit code. The program comes from a folder the player picked, so it runs only once its
// signature check has passed (the caller's duty), and it gets a time limit: one that never ends would
// otherwise hold the launcher's window for good.

#include "nstl/String.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {
class Process;
}

inline constexpr std::chrono::milliseconds kVersionQueryLimit{30'000};

// Waits up to the limit for the process to end; true when it has. The program's wait is the process's
// own; tests put in one that answers at once.
using ProcessWait = std::function<bool(platform::Process& process, std::chrono::milliseconds limit)>;
bool WaitForProcess(platform::Process& process, std::chrono::milliseconds limit);

// Starts `applier` with the arguments [applier, "-version"] in the launcher's working folder (no shell,
// no path search) and answers its exit code. Nothing when it cannot be started, when it is still running
// at the limit (it is then killed), or when a signal ended it. With a `checkedCopy`, that file runs in
// its place, still named by the applier's path on its command line.
std::optional<std::uint32_t> RunForExitCode(const nstl::wstring& applier,
                                            const ProcessWait& wait = WaitForProcess,
                                            const nstl::wstring& checkedCopy = {});
