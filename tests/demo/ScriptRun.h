#pragma once

// scripts/run-launcher run as a user runs it, for the tests of the script: with the build's programs
// (nothing installed or built), a demo folder of the test's own and the test's network, which the run
// neither leaves nor replaces. Needs LAUNCHER_TEST_BINARY_DIR (the build folder).

#include "platform/Environment.h"
#include "platform/Process.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace demo_script {

// The build folder the tests run from.
std::filesystem::path BuildFolder();

// The environment of a demo run whose folder is `demo`; a test sets GAME_DIR, DISPLAY and the like on it.
platform::Environment Environment(const std::filesystem::path& demo);

// Makes the demo's installation and the publisher's side below `demo` with the publisher's `arguments`
// (see tests/demo/DemoPublisher.cpp), as the first run of the script makes them, and stops its servers.
void MakeInstallation(const std::filesystem::path& demo, const std::vector<std::string>& arguments);

// Starts the script with `arguments`, its standard error into the file `errors`. `ownSession`: in a
// session of its own, whose process group a test signals as a terminal's Ctrl-C does.
platform::Process Start(const platform::Environment& environment, const std::filesystem::path& errors,
                        const std::vector<std::string>& arguments = {}, bool ownSession = false);

// The processes whose program lies below `folder`.
std::vector<pid_t> ProgramsBelow(const std::filesystem::path& folder);

} // namespace demo_script
