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
StartResult StartProgram(const std::vector<std::string>& argv,
                         std::optional<std::chrono::milliseconds> waitAtMost = std::nullopt);

} // namespace ClientForge
