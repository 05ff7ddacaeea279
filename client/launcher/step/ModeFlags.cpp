/*
 * Each accessor returns a reference to a function-local static made at its first call, so a value
 * assigned through it is what later callers read. IsGameRunning looks at the process handle and
 * IsGameInForeground at the process id, so a game start has to fill both.
 */
#include "launcher/step/ModeFlags.h"

#include "platform/Process.h"

#include <utility>

bool& ProgressiveDownloadMode() {
    static bool value = false;
    return value;
}

std::uint8_t& ManualPatchFlags() {
    static std::uint8_t value = 0;
    return value;
}

bool& DownloadOnlyRequestedPacks() {
    static bool value = false;
    return value;
}

// The one flag that starts as true.
bool& MinimumCheckMode() {
    static bool value = true;
    return value;
}

float& ReserveChannelSpeed() {
    static float value = 0;
    return value;
}

bool& FutureUpdateMode() {
    static bool value = false;
    return value;
}

bool& PrepatchVersionReceived() {
    static bool value = false;
    return value;
}

bool& FullDownloadMode() {
    static bool value = false;
    return value;
}

platform::Process& GameProcessHandle() {
    static platform::Process process;
    return process;
}

pid_t& GameProcessId() {
    static pid_t value = 0;
    return value;
}

ChnServerListRecord& ChnServerList() {
    static ChnServerListRecord record;
    return record;
}

namespace {

ForegroundProcessQuery& ForegroundQuery() {
    static ForegroundProcessQuery query;
    return query;
}

} // namespace

void SetForegroundProcessQuery(ForegroundProcessQuery query) {
    ForegroundQuery() = std::move(query);
}

bool IsGameRunning() {
    platform::Process& game = GameProcessHandle();
    if (!game.valid())
        return false;
    // An empty answer counts as not running, as does any code other than kStillActive.
    const std::optional<std::uint32_t> code = game.ExitCodeOrStillActive();
    return code.has_value() && *code == platform::kStillActive;
}

bool IsGameInForeground() {
    const pid_t game = GameProcessId();
    // Id 0 means no game has been recorded. The query is tested before it is called because
    // calling an empty std::function throws std::bad_function_call.
    if (game == 0 || !ForegroundQuery())
        return false;
    const std::optional<pid_t> active = ForegroundQuery()();
    return active.has_value() && *active == game;
}
