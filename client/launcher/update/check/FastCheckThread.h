#pragma once

// The fast check's worker: the version model's sequential walk over the installation (size and quick
// digest, the full digest where a record asks for it), reported through the functor's slot.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/update/check/IChecker.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <memory>

class FastCheckThread : public RefCounter {
public:
    FastCheckThread(Game::IGameVersion* model, std::shared_ptr<CheckerSlot> slot);
    // Asks the walk to stop (it ends between files and then reports nothing) and waits for it as long
    // as CheckThreadStopWait allows; a walk still running after that is left to end on its own.
    ~FastCheckThread() override = default;

    // False when a thread was started already, or none could be started. `progressive`: only the files
    // of the minimum client are checked.
    bool Start(bool progressive);

    // Waits up to `timeout` for the thread to end; true when it has (or none was started).
    bool Join(std::chrono::milliseconds timeout) { return thread_.Join(timeout); }

private:
    Strong<Game::IGameVersion> model_;
    std::shared_ptr<CheckerSlot> slot_;
    platform::WorkerThread thread_;
};
