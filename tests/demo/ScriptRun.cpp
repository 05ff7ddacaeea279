/*
 * Starts scripts/run-launcher and the demo publisher as child processes and finds running programs
 * through /proc. Both children get the environment built here, which points them at the build
 * folder and at one demo folder. A test usually takes that environment, changes it, passes it to
 * Start and owns the returned process; ProgramsBelow then tells what still runs. Failed starts are
 * thrown as std::runtime_error, not returned.
 */
#include "demo/ScriptRun.h"

#include "platform/UniqueFd.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace demo_script {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An empty value is refused like a missing one, since paths joined to it would be relative to the
// current folder.
fs::path BuildFolder() {
    const char* folder = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    if (!folder || !*folder)
        throw std::runtime_error("LAUNCHER_TEST_BINARY_DIR is not set");
    return folder;
}

platform::Environment Environment(const fs::path& demo) {
    auto environment = platform::Environment::FromCurrentProcess();
    environment.Set("BUILD_DIR", BuildFolder().string());
    environment.Set("DEMO_DIR", demo.string());
    environment.Set("RUN_LAUNCHER_BUILT", "1");
    // The test's own network already (IsolateNetwork): the run neither builds nor moves into another, so
    // a probe of the test hears the page.
    environment.Set("RUN_LAUNCHER_IN_OWN_NETWORK", "1");
    // A GAME_DIR inherited from the user's shell would point the run at that installation instead
    // of the demo's.
    environment.Unset("GAME_DIR");
    return environment;
}

// Runs the publisher until it prints "ready", then stops it and waits for its end, so its servers
// are gone on return.
void MakeInstallation(const fs::path& demo, const std::vector<std::string>& arguments) {
    platform::ProcessStartInfo info;
    info.program = (BuildFolder() / "tests/demo/demo_publisher").string();
    info.arguments = {info.program, "--root", demo.string()};
    info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
    info.environment = Environment(demo);
    info.pipeStandardOutput = true;
    std::error_code error;
    platform::Process publisher = platform::Process::Start(info, error);
    if (!publisher)
        throw std::runtime_error("cannot start the demo publisher: " + error.message());
    const platform::UniqueFd output = publisher.TakeStandardOutput();
    std::string text;
    char buffer[256];
    // The whole text is searched after each read, so "rea" and "dy\n" arriving apart are still
    // found. End of output or a read error ends the loop too.
    for (ssize_t got; text.find("ready\n") == std::string::npos &&
                      (got = ::read(output.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    ::kill(publisher.id(), SIGTERM);
    if (!publisher.Wait(60s))
        throw std::runtime_error("the demo publisher did not stop");
    // Checked only after the publisher has been stopped, so a failed start leaves no process
    // behind; the message carries what it printed.
    if (text.find("ready\n") == std::string::npos)
        throw std::runtime_error("the demo publisher did not get ready: " + text);
}

platform::Process Start(const platform::Environment& environment, const fs::path& errors,
                        const std::vector<std::string>& arguments, bool ownSession) {
    platform::ProcessStartInfo info;
    // setsid runs the shell in its place: the script's process is the session's and its group's leader.
    info.program = ownSession ? "/usr/bin/setsid" : "/bin/bash";
    info.arguments = {info.program};
    if (ownSession)
        info.arguments.push_back("/bin/bash");
    // The script is an argument of bash. With a session of its own the list is setsid, bash,
    // script, then `arguments`.
    info.arguments.push_back(std::string(SOURCE_DIR) + "/scripts/run-launcher");
    info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
    info.environment = environment;
    // O_TRUNC drops the errors of an earlier run. The descriptor must stay open until the process
    // is started, and is closed here on return.
    const platform::UniqueFd file(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    info.standardError = file.get();
    std::error_code error;
    platform::Process run = platform::Process::Start(info, error);
    if (!run)
        throw std::runtime_error("cannot start scripts/run-launcher: " + error.message());
    return run;
}

// Goes by the executable, not the command line: a shell script below `folder` shows as its
// interpreter and is not found.
std::vector<pid_t> ProgramsBelow(const fs::path& folder) {
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this read, or its link may be unreadable; it
        // is then skipped.
        std::error_code linkError;
        // For the folder /tmp/d, /tmp/d/bin/x becomes "bin/x" and counts, while /usr/bin/bash
        // becomes "../../usr/bin/bash" and doesn't. The comparison is by text alone, so `folder`
        // must be absolute and free of symbolic links.
        const fs::path relative = fs::read_symlink(it->path() / "exe", linkError).lexically_relative(folder);
        if (!linkError && !relative.empty() && *relative.begin() != "..")
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

} // namespace demo_script
