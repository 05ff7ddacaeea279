#pragma once

// The full check: every file of the installation against the version file, the full digest included,
// spread over the cores in one parallel loop, largest file on disk first. The damaged files end up in a
// Rip. At its end the check sets the setting "full_version_confirmed".

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/update/check/IChecker.h"
#include "nstl/String.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

class FullCheckThread : public RefCounter {
public:
    FullCheckThread(Game::IGameVersion* model, std::shared_ptr<CheckerSlot> slot);
    // Stops the check (as FullCheckStopFlag does: the remaining records are skipped and nothing is
    // reported) and waits as long as CheckThreadStopWait allows; a check still running after that is
    // left to end on its own.
    ~FullCheckThread() override;

    // Starts the check below the root folder. The minimum-client mode of the run (MinimumCheckMode and
    // ProgressiveDownloadMode both set) is taken now. False when a check was started already or none
    // could be.
    bool Start(const nstl::wstring& root);
    // A paused check does not begin until it is resumed or stopped; the owner pauses it just before it
    // lets it go.
    void SetPaused(bool paused);

    // Waits up to `timeout` for the thread to end; true when it has (or none was started).
    bool Join(std::chrono::milliseconds timeout) { return thread_.Join(timeout); }

private:
    struct Pause {
        std::mutex lock;
        std::condition_variable_any resumed;
        bool paused = false;

        // False when the stop came while paused.
        bool WaitWhilePaused(const std::stop_token& stop);
    };

    Strong<Game::IGameVersion> model_;
    std::shared_ptr<CheckerSlot> slot_;
    std::shared_ptr<Pause> pause_;
    platform::WorkerThread thread_;
};
