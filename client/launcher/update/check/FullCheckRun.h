#pragma once

// The body of the full check, apart from its thread.

#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/update/check/IChecker.h"
#include "nstl/String.h"

#include <stop_token>
#include <string>
#include <vector>

struct FullCheckJob {
    Strong<Game::IGameVersion> model;
    // The game root, with a trailing separator.
    nstl::string root;
    // Only the files of the minimum client are checked (the others still count as done).
    bool minimumMode = false;
};

// Checks every record and reports through the slot: OnProgress per record, then OnSuccess, or OnFail
// with the damaged files. A check stopped by FullCheckStopFlag or the stop token skips the records
// still to come, reports neither success nor failure and sets "full_version_confirmed" false.
void RunFullCheck(const FullCheckJob& job, CheckerSlot& slot, const std::stop_token& stop);

// The files mapped into this process that lie below the root: the rest of each path after the root,
// lower-cased.
std::vector<std::string> LoadedModulesBelow(const nstl::string& root);
// A record's path below the root in the form LoadedModulesBelow gives: '/' separators, no leading
// separator, lower-cased.
std::string ModuleKey(const nstl::string& folderName, const nstl::string& recordName);
