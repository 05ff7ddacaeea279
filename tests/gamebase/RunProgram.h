#pragma once

// Runs a program to its end (no shell, no PATH search) and keeps what it wrote on its standard output.

#include "platform/Process.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace gamebase_testing {

struct RunResult {
    int exitCode = -1;
    std::string output;
};

inline RunResult RunProgram(const std::string& program, std::vector<std::string> arguments,
                            const std::filesystem::path& outputFile) {
    arguments.insert(arguments.begin(), program);
    platform::ProcessStartInfo info;
    info.program = program;
    info.arguments = arguments;
    RunResult result;
    // The child takes our standard output as it is at the start: point it at a file for that moment.
    std::fflush(stdout);
    FILE* capture = std::fopen(outputFile.c_str(), "wb");
    if (capture == nullptr)
        return result;
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    dup2(saved, 1);
    close(saved);
    std::fclose(capture);
    if (!process)
        return result;
    process.Wait();
    if (auto code = process.ExitCode())
        result.exitCode = static_cast<int>(*code);
    std::ifstream in(outputFile, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

} // namespace gamebase_testing
