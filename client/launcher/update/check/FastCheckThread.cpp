/*
 * Runs the model's file walk on a worker thread and turns its return code into one OnSuccess or
 * OnFail on the slot; the failing path is not passed on.
 */
#include "launcher/update/check/FastCheckThread.h"

#include "launcher/update/check/CheckFlags.h"

#include <utility>

FastCheckThread::FastCheckThread(Game::IGameVersion* model, std::shared_ptr<CheckerSlot> slot)
    : model_(model), slot_(std::move(slot)), thread_(CheckThreadStopWait()) {}

bool FastCheckThread::Start(bool progressive) {
    if (thread_.Started() || !model_ || !slot_)
        return false;
    // The body holds the model and the slot itself: it may outlive this object.
    return thread_.Start([model = model_, slot = slot_, progressive](std::stop_token stop) {
        nstl::string failedPath;
        const int result = model->CheckFiles(failedPath, progressive, stop);
        // Anything but a match counts as failure below, so a stopped walk must leave here or it
        // would be reported as one.
        if (stop.stop_requested() || result == Game::kCheckStopped)
            return;
        if (result == Game::kCheckMatch)
            slot->OnSuccess();
        else
            slot->OnFail(nullptr);
    });
}
