#pragma once

// Waiting on the programs a test started, and reading what the system holds about them.

#include <chrono>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testing_support {

// Polls `condition` every 20 ms until it holds (true) or `limit` has passed (false).
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A process's arguments as the system holds them; empty once it has ended.
inline std::vector<std::string> CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

} // namespace testing_support
