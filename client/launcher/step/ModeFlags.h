#pragma once

// Choices that page commands and steps leave behind for later steps of other parts of the launcher,
// and the started game's process. Plain process-wide values, one accessor each that gives the value's
// address; set and read on the UI thread only.

#include "nstl/String.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace platform {
class Process;
}

bool& ProgressiveDownloadMode();
// Bit 0: a patch was applied by hand; bit 1: its argument asked for a full update.
std::uint8_t& ManualPatchFlags();
bool& DownloadOnlyRequestedPacks();
bool& MinimumCheckMode();
float& ReserveChannelSpeed();
bool& FutureUpdateMode();
bool& PrepatchVersionReceived();
bool& FullDownloadMode();

// The started game; empty until the game start fills it.
platform::Process& GameProcessHandle();
pid_t& GameProcessId();

struct ChnServerListRecord {
    bool isChn = false;
    nstl::string srvlistUrl;
};
ChnServerListRecord& ChnServerList();

// The game runs: its process was started and has not ended.
bool IsGameRunning();
// The game's window is the active one. False whenever the active window or its process cannot be known.
bool IsGameInForeground();

// Which process owns the active window; none when that cannot be known. The application puts in the
// desktop's answer when it starts, a test its own; without one (an empty function) nothing is known.
using ForegroundProcessQuery = std::function<std::optional<pid_t>()>;
void SetForegroundProcessQuery(ForegroundProcessQuery query);
