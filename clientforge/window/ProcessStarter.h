#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ClientForge {

enum class StartResult {
    Started,        // running, not waited for
    Ended,          // waited for and ended with code 0
    EndedWithError, // waited for and ended otherwise
    StillRuns,      // waited for as long as allowed; left running
    Failed,         // could not be started
};

struct StartRequest {
    // argv[0] is the program's path; each argument reaches it as it is.
    std::vector<std::string> argv;
    // With a bound, the program's end is waited for that long at most.
    std::optional<std::chrono::milliseconds> waitAtMost = std::nullopt;
    // A folder held open, or -1. The program runs in that folder, and the file of argv[0]'s name in it is
    // what runs: nothing above the folder is looked up again.
    int startIn = -1;
    // Its standard output and error go nowhere; its end code tells how it went.
    bool quiet = false;
};

// Starts the program with exactly these arguments: no shell, no PATH search, only the standard
// descriptors passed on.
StartResult StartProgram(const StartRequest& request);

} // namespace ClientForge
