#pragma once

// A player's machine for tests of the whole program: the demo publisher (tests/demo) made in a
// temporary folder, its servers up on 127.0.0.1, the real Launcher installed as "bin/Launcher.exe"
// in its installation, a PageProbe on that installation, and the launcher started from its bin
// folder under the test's display.
//
//   testing_support::PlayerRig rig;
//   rig.StartLauncher();
//   ASSERT_TRUE(rig.probe().WaitForEvent("FastCheck.OnSuccess", 60s)) << rig.Logs();
//   ASSERT_TRUE(rig.probe().Press("#btnPlay")) << rig.Logs();
//
// The launchers of the road are followed whoever started them (the applier starts one again after
// patching): every process whose program file lies inside the installation counts as one of the run.
// Each launcher the rig starts writes its standard error to a file of its own, which the launchers
// and programs it starts inherit. On destruction the rig ends every process of the run, then the
// publisher. Where the rights allow it, the run gets a network of its own (isolated()), so that other
// launchers on the machine do not meet it; the network belongs to the thread that made the rig, which
// therefore starts the rig's programs, and a rig made later gives that thread a network of its own
// again (start the earlier rig's programs before). Needs LAUNCHER_TEST_BINARY_DIR (the build folder)
// and a display (HasDisplay()).

#include "platform/Environment.h"
#include "platform/Process.h"
#include "support/PageProbe.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

class PlayerRig {
public:
    // Makes the demo publisher and its installation (at the first version), starts its servers with
    // `publisherArguments` after the root (see tests/demo/DemoPublisher.cpp), installs the built
    // launcher and the probe.
    explicit PlayerRig(const std::vector<std::string>& publisherArguments = {});
    ~PlayerRig();
    PlayerRig(const PlayerRig&) = delete;
    PlayerRig& operator=(const PlayerRig&) = delete;

    // True when the tests have an X display to show the launcher on.
    static bool HasDisplay();
    // True when the run has a network of its own (only a loopback interface), so that launchers of
    // other runs on the machine cannot take its single-instance name.
    bool isolated() const { return isolated_; }

    const std::filesystem::path& root() const { return dir_.path(); }
    // The player's installation, its bin folder and the publisher's side.
    std::filesystem::path installation() const;
    std::filesystem::path bin() const { return installation() / "bin"; }
    std::filesystem::path publisher() const;
    // The newest version the server offers, and the folder of each version's full tree.
    std::string serverVersion() const;
    std::filesystem::path release(const std::string& version) const;
    // The version the installation's own version file names ("" when it cannot be read).
    std::string installedVersion() const;
    std::uint16_t serverPort() const { return server_.port(); }

    PageProbe& probe() { return *probe_; }

    // The publisher's servers: stopped (as a server that goes away) and started again (new ports,
    // written into the installation's settings). Restarting remakes the publisher's side from the
    // build, so a test that changed it changes it again afterwards.
    void StopPublisher();
    void StartPublisher(const std::vector<std::string>& publisherArguments = {});

    // The environment the launchers get: private XDG folders, registry and runtime folder.
    platform::Environment& environment() { return environment_; }
    // Starts bin/Launcher.exe from the bin folder with `arguments` after its name; answers its pid.
    // With a `wrapper` (a program and its arguments, such as small_disk), that program is started with
    // the launcher's command line after its own, and becomes the launcher.
    pid_t StartLauncher(const std::vector<std::string>& arguments = {},
                        const std::vector<std::string>& wrapper = {});

    // The processes of the run now: every process whose program lies inside the installation.
    std::vector<pid_t> RunProcesses() const;
    // Those of them that are a launcher.
    std::vector<pid_t> Launchers() const;
    // Waits until no launcher of the installation runs (true) or `limit` passes.
    bool WaitForNoLauncher(std::chrono::milliseconds limit);
    // Sends `signal` to every process of the run.
    void SignalRun(int signal);
    // Ends every process of the run: asked first, killed when it does not go within `grace`.
    void EndRun(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // The launchers' standard error and the page's events, for failure messages.
    std::string Logs() const;

private:
    bool isolated_ = false;
    TempDir dir_;
    StandIn server_;
    platform::Environment environment_;
    std::unique_ptr<PageProbe> probe_;
    std::deque<platform::Process> started_;
    std::vector<std::filesystem::path> logs_;
};

} // namespace testing_support
