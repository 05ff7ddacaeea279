/*
 * Builds a throwaway installation with running servers, starts launchers in it, and finds the
 * processes that belong to it by reading /proc. The constructor goes from the network through the
 * environment and the publisher to the launcher copy and the probe, and each step relies on the
 * earlier ones. The process methods share one scan that goes by the path of the program file, so a
 * launcher started by another program is followed just like one in started_. That list is kept
 * besides because the rig must reap its own children. The failure text is put together from the
 * probe's events, the same scan and the log files.
 */
#include "support/PlayerRig.h"

#include "support/OwnNetwork.h"
#include "support/PrivateSession.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The names demo_publisher gives the two sides below its root.
constexpr const char* kDemoFolder = "demo";
constexpr const char* kInstallationName = "Talvor";
constexpr const char* kPublisherName = "publisher";
constexpr const char* kLauncherName = "Launcher.exe";

fs::path BuildFolder() {
    const char* binary = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    if (!binary || !*binary)
        throw std::runtime_error("PlayerRig: LAUNCHER_TEST_BINARY_DIR is not set");
    return binary;
}

// A file that cannot be opened gives an empty text and no error, which installedVersion() and
// Logs() rely on.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "1.0.10" after "1.0.9".
bool VersionLess(const std::string& a, const std::string& b) {
    std::istringstream left(a);
    std::istringstream right(b);
    for (;;) {
        // -1 marks a version that has run out of numbers, as a read at the end leaves the value
        // alone. "1.0.9" against "1.0.10" is settled at the third pair, 9 < 10, where a text
        // comparison would say the opposite. "1.0" comes before "1.0.1" because -1 < 1, and two
        // equal versions both reach -1 and give false.
        long x = -1;
        long y = -1;
        char dot = 0;
        left >> x;
        right >> y;
        if (x != y)
            return x < y;
        if (x < 0)
            return false;
        left >> dot;
        right >> dot;
    }
}

// The program file of a process, "" when it cannot be read (gone, or not ours to see). A program
// replaced while it runs reads " (deleted)" after its path.
fs::path ProgramOf(pid_t pid) {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return {};
    std::string text = program.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.size() > deleted.size() &&
        text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
        text.resize(text.size() - deleted.size());
    return text;
}

// The slash after the folder keeps a neighbour whose name merely begins the same from counting.
// The empty path ProgramOf() gives for an unreadable process is never inside.
bool Inside(const fs::path& path, const fs::path& folder) {
    const std::string text = path.string();
    const std::string prefix = folder.string() + "/";
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// Tells only that DISPLAY is set and not empty; no connection to the display is tried.
bool PlayerRig::HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

PlayerRig::PlayerRig(const std::vector<std::string>& publisherArguments)
    : environment_(platform::Environment::FromCurrentProcess()) {
    // Comes before anything is started, so that the servers, the probe's listener and the
    // launchers all end up in the same network.
    isolated_ = IsolateNetwork();
    environment_ = PrivateSessionEnvironment(dir_.path());
    fs::create_directories(dir_ / "logs");

    StartPublisher(publisherArguments);
    // The bin folder is part of the installation the publisher makes, so this copy cannot come
    // before StartPublisher().
    fs::copy_file(BuildFolder() / "client/launcher/Launcher", bin() / kLauncherName,
                  fs::copy_options::overwrite_existing);
    probe_ = std::make_unique<PageProbe>(bin());
}

// The run ends while its servers are still up. The members then go in reverse order of
// declaration: the probe leaves the installation before dir_, the folder that holds it, goes.
PlayerRig::~PlayerRig() {
    EndRun();
    StopPublisher();
}

fs::path PlayerRig::installation() const {
    return dir_ / kDemoFolder / kInstallationName;
}

fs::path PlayerRig::publisher() const {
    return dir_ / kDemoFolder / kPublisherName;
}

fs::path PlayerRig::release(const std::string& version) const {
    return publisher() / "releases" / version;
}

// Picks the highest folder name by number, whatever order the listing has: of "1.0.9" and "1.0.10"
// it gives "1.0.10". Without a releases folder the answer is empty.
std::string PlayerRig::serverVersion() const {
    std::string newest;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(publisher() / "releases", error)) {
        const std::string version = entry.path().filename().string();
        if (newest.empty() || VersionLess(newest, version))
            newest = version;
    }
    return newest;
}

std::string PlayerRig::installedVersion() const {
    // The file's payload block comes first: its length, the layout's magic ("ver5", "ver4"), then the
    // version text as a length and its bytes. Signatures differ with every signing, so the text is
    // read rather than the file compared.
    const std::string file = ReadText(installation() / "Profiles/game.version");
    // Reads four bytes with the lowest first: 06 00 00 00 gives 6. It does not check the range, so
    // it may be called only after the size test below.
    auto number = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(file[at + std::size_t(i)]);
        return value;
    };
    if (file.size() < 12 || (file.compare(4, 4, "ver5") != 0 && file.compare(4, 4, "ver4") != 0))
        return {};
    const std::uint32_t length = number(8);
    // The text starts at byte 12, after two lengths and the magic. In a file of 20 bytes a length
    // of up to 8 is accepted; a larger one would name bytes that are not there.
    if (length > file.size() - 12)
        return {};
    return file.substr(12, length);
}

void PlayerRig::StopPublisher() {
    server_.Stop();
}

void PlayerRig::StartPublisher(const std::vector<std::string>& publisherArguments) {
    // The old server goes first, since both would work on the same root. On the constructor's call
    // there is none yet.
    server_.Stop();
    std::vector<std::string> arguments = {"--root", (dir_ / kDemoFolder).string()};
    arguments.insert(arguments.end(), publisherArguments.begin(), publisherArguments.end());
    server_ = StandIn::Start(BuildFolder() / "tests/demo/demo_publisher", arguments);
}

pid_t PlayerRig::StartLauncher(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& wrapper) {
    const fs::path log = dir_ / "logs" / ("launcher-" + std::to_string(logs_.size() + 1) + ".log");
    platform::UniqueFd file(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!file)
        throw std::runtime_error("PlayerRig: cannot open " + log.string());
    // Noted before the start, so Logs() shows the file of a failed start too and the next launcher
    // gets a new number.
    logs_.push_back(log);
    platform::ProcessStartInfo info;
    info.program = wrapper.empty() ? (bin() / kLauncherName).string() : wrapper.front();
    // The list begins with the program's own name. Wrapper {"w", "8"} and argument "-x" give w, 8,
    // the launcher's path, -x; without a wrapper the launcher's path comes first.
    info.arguments = wrapper;
    info.arguments.push_back((bin() / kLauncherName).string());
    info.arguments.insert(info.arguments.end(), arguments.begin(), arguments.end());
    info.workingFolder = bin().string();
    info.environment = environment_;
    info.standardError = file.get();
    std::error_code error;
    // The entry stays in the list even when the start failed, hence the valid() test in EndRun().
    started_.push_back(platform::Process::Start(info, error));
    if (error)
        throw std::runtime_error("PlayerRig: cannot start the launcher: " + error.message());
    return started_.back().id();
}

std::vector<pid_t> PlayerRig::RunProcesses() const {
    std::vector<pid_t> found;
    const fs::path folder = installation();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = pid_t(std::stol(name));
        // The test process is left out, or EndRun() could end the test itself. The publisher runs
        // from the build folder, so it is not counted either.
        if (pid != ::getpid() && Inside(ProgramOf(pid), folder))
            found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> PlayerRig::Launchers() const {
    std::vector<pid_t> found;
    // The program is read a second time here; a process that ended since the scan gives an empty
    // name and drops out.
    for (const pid_t pid : RunProcesses())
        if (ProgramOf(pid).filename() == kLauncherName)
            found.push_back(pid);
    return found;
}

bool PlayerRig::WaitForNoLauncher(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Our own children are reaped here, so that an ended one leaves no zombie behind that still
        // names its program.
        for (platform::Process& process : started_)
            process.IsRunning();
        std::vector<pid_t> running = Launchers();
        if (running.empty())
            return true;
        // Checked after the look at the processes, so even a limit of zero looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Launchers that the rig did not start cannot be waited for through a pidfd of a child: the
        // first one found is followed until it ends or the time is up.
        std::error_code error;
        platform::Process other = platform::Process::Open(running.front(), error);
        if (other) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Waits at most 200 ms at a time, then lists again, so that other launchers and the
            // rig's own ended children are noticed while this one lives on.
            other.Wait(std::min(left, std::chrono::milliseconds(200)));
        }
    }
}

// Works on one scan and does not wait: a process started after it gets no signal, and one already
// gone is passed over.
void PlayerRig::SignalRun(int signal) {
    for (const pid_t pid : RunProcesses()) {
        std::error_code error;
        platform::Process process = platform::Process::Open(pid, error);
        if (!process)
            continue;
        if (signal == SIGKILL)
            process.Terminate(platform::kCrashExitCode);
        else
            ::kill(pid, signal); // the pidfd above keeps the pid from being reused meanwhile
    }
}

void PlayerRig::EndRun(std::chrono::milliseconds grace) {
    // Processes may start others while they go (a launcher hands over to the applier): repeat until
    // none is left.
    for (int round = 0; round < 10; ++round) {
        for (platform::Process& process : started_)
            process.IsRunning();
        std::vector<pid_t> running = RunProcesses();
        if (running.empty())
            break;
        // Every process is opened before the first is stopped, because one Stop() may use up the
        // whole grace and a later pid could by then be gone or belong to another program. The
        // grace counts for each process in turn, and only in the first round; later rounds allow
        // none.
        std::vector<platform::Process> held;
        for (const pid_t pid : running) {
            std::error_code error;
            platform::Process process = platform::Process::Open(pid, error);
            if (process)
                held.push_back(std::move(process));
        }
        for (platform::Process& process : held)
            process.Stop(round == 0 ? grace : std::chrono::milliseconds(0), platform::kCrashExitCode);
    }
    for (platform::Process& process : started_)
        if (process.valid())
            process.Wait(5s);
}

std::string PlayerRig::Logs() const {
    std::string text = "\n--- page events ---\n" + (probe_ ? probe_->Transcript() : std::string());
    text += "--- " + std::to_string(Launchers().size()) + " launcher(s) running, " +
            std::to_string(RunProcesses().size()) + " process(es) of the run ---\n";
    for (const fs::path& log : logs_)
        text += "--- " + log.filename().string() + " ---\n" + ReadText(log);
    // What the applier and the launchers' own logs say.
    std::vector<fs::path> more = {bin() / "upkeeper-runs.log"};
    std::error_code error;
    // With the error code a missing log folder adds nothing instead of throwing, so the failure
    // message still comes out.
    for (const fs::directory_entry& entry : fs::directory_iterator(installation() / "Personal/Logs", error))
        more.push_back(entry.path());
    for (const fs::path& log : more)
        if (fs::exists(log))
            text += "--- " + fs::relative(log, installation()).string() + " ---\n" + ReadText(log);
    return text;
}

} // namespace testing_support
