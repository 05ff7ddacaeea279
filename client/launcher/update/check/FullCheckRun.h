#pragma once

// The body of the full check, apart from its thread.

#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/update/check/IChecker.h"
#include "nstl/String.h"

#include <stop_token>

struct FullCheckJob {
    Strong<Game::IGameVersion> model;
    // The game root, with a trailing separator.
    nstl::string root;
    // Only the files of the minimum client are checked (the others still count as done).
    bool minimumMode = false;
};

// Checks every record and reports through the slot: OnProgress per record, then OnSuccess, or OnFail
// with the damaged files. A check stopped by FullCheckStopFlag or the stop token skips the records
// still to come, reports neither success nor failure and sets "full_version_confirmed" false. A check
// that breaks down itself reports OnFail with the crash flag set and the files found so far.
void RunFullCheck(const FullCheckJob& job, CheckerSlot& slot, const std::stop_token& stop);
