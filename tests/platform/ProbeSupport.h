#pragma once

#include "platform/Process.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace probe_support {

inline std::string ProbePath() {
    return PROCESS_PROBE;
}

// Starts the probe with `arguments` after its program name.
inline platform::Process StartProbe(const std::vector<std::string>& arguments) {
    platform::ProcessStartInfo info;
    info.program = ProbePath();
    info.arguments = {ProbePath()};
    info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
    std::error_code error;
    auto process = platform::Process::Start(info, error);
    EXPECT_FALSE(error) << error.message();
    return process;
}

// Waits, within a generous bound, for a condition another process brings about.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Splits a file of NUL-terminated entries.
inline std::vector<std::string> NulSeparated(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    return parts;
}

} // namespace probe_support
