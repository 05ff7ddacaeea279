#pragma once

// What the probe program of tests/standins received when a test started it: while a ProbeRecording
// lives, every probe started through the launcher's environment writes its arguments ("argv"), working
// folder ("cwd") and environment ("environ") into the recording's folder, and "done" last.

#include "platform/Environment.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ProbeRecording {
public:
    explicit ProbeRecording(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        platform::LauncherEnvironment::Set("PROCESS_PROBE_RECORD", folder_.string());
    }
    ~ProbeRecording() { platform::LauncherEnvironment::Unset("PROCESS_PROBE_RECORD"); }
    ProbeRecording(const ProbeRecording&) = delete;
    ProbeRecording& operator=(const ProbeRecording&) = delete;

    // The probe's arguments once it has written them all.
    std::vector<std::string> Arguments() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(folder_ / "done") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Entries("argv");
    }
    std::filesystem::path WorkingFolder() const { return TempDir::read(folder_ / "cwd"); }
    // The probe's environment, "NAME=value" entries.
    std::vector<std::string> Environment() const { return Entries("environ"); }

private:
    // A record of NUL-terminated entries.
    std::vector<std::string> Entries(const char* record) const {
        std::vector<std::string> entries;
        std::string current;
        for (const char c : TempDir::read(folder_ / record)) {
            if (c == '\0') {
                entries.push_back(current);
                current.clear();
            } else {
                current.push_back(c);
            }
        }
        return entries;
    }

    std::filesystem::path folder_;
};

} // namespace testing_support
