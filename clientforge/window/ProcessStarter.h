#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ClientForge {

enum class StartResult {
    Started,   // running, not waited for
    Ended,     // waited for and ended
    StillRuns, // waited for as long as allowed; left running
    Failed,    // could not be started
};

// Starts argv[0] by its path with exactly these arguments: no shell, no PATH search, only the
// standard descriptors passed on. With a bound, waits for the program's end that long at most.
// With a folder held open (`startIn` >= 0) the program runs in that folder, and the file of argv[0]'s
// name in it is what runs: nothing above the folder is looked up again.
StartResult StartProgram(const std::vector<std::string>& argv,
                         std::optional<std::chrono::milliseconds> waitAtMost = std::nullopt,
                         int startIn = -1);

} // namespace ClientForge
