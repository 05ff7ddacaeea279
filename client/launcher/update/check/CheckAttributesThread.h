#pragma once

// Clears the read-only mark of the game's files so that the patch applier can replace them. The full
// walk (the applier and every file of the version file) runs on a worker thread; the quick walk (the
// player's settings files) runs at once on the caller's thread. Folders holding a file that stays
// read-only go into the functor's failed list, at most three.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "gamebase/IGameVersion.h"
#include "launcher/update/check/IChecker.h"
#include "nstl/String.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <memory>

class AppParams;

class CheckAttributesThread : public RefCounter {
public:
    // The live instance when there is one (with the slot it was made with), else a new one. Making one
    // clears CheckAttributesStopFlag.
    static Strong<CheckAttributesThread> Create(AppParams* params, std::shared_ptr<CheckerSlot> slot);
    // When a thread was started: sets CheckAttributesStopFlag and stops the walk between files (a
    // stopped walk reports nothing), waiting as long as CheckThreadStopWait allows.
    ~CheckAttributesThread() override;

    // full: the walk on a worker thread; false when one was started already or none could be. Not full:
    // the quick walk, done and reported when this returns; true.
    bool Start(bool full);

    // The walks themselves, for the thread and the quick start. `root` is the game root with a trailing
    // separator; the model may be null (the full walk then fails).
    static void RunFull(const nstl::string& root, Game::IGameVersion* model, CheckerSlot& slot,
                        std::stop_token stop);
    static void RunQuick(const nstl::string& root, CheckerSlot& slot);

    // Waits up to `timeout` for the thread to end; true when it has (or none was started).
    bool Join(std::chrono::milliseconds timeout) { return thread_.Join(timeout); }

private:
    CheckAttributesThread(AppParams* params, std::shared_ptr<CheckerSlot> slot);

    Strong<AppParams> params_;
    std::shared_ptr<CheckerSlot> slot_;
    platform::WorkerThread thread_;
};
