/*
 * Runs the full check on a worker thread that shares or copies what it uses. Start packs the job,
 * the reporting slot and the pause state into the thread's function, so a check that outlasts the
 * destructor's wait still has valid data. The worker waits out a pause and only then enters
 * RunFullCheck.
 */
#include "launcher/update/check/FullCheckThread.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/update/check/CheckFlags.h"
#include "launcher/update/check/FullCheckRun.h"

#include <utility>

bool FullCheckThread::Pause::WaitWhilePaused(const std::stop_token& stop) {
    std::unique_lock guard(lock);
    return resumed.wait(guard, stop, [this] { return !paused; });
}

FullCheckThread::FullCheckThread(Game::IGameVersion* model, std::shared_ptr<CheckerSlot> slot)
    : model_(model), slot_(std::move(slot)), pause_(std::make_shared<Pause>()),
      thread_(CheckThreadStopWait()) {}

FullCheckThread::~FullCheckThread() {
    thread_.Stop();
}

void FullCheckThread::SetPaused(bool paused) {
    {
        // Changed under the lock so that a waiter cannot test the old value and then miss the
        // wake-up.
        std::lock_guard guard(pause_->lock);
        pause_->paused = paused;
    }
    pause_->resumed.notify_all();
}

bool FullCheckThread::Start(const nstl::wstring& root) {
    if (thread_.Started() || !model_ || !slot_)
        return false;
    FullCheckJob job;
    job.model = model_;
    job.root = StrProc::ToAnsi(root);
    NFile::AddTrailingSeparator(job.root, '/');
    job.minimumMode = MinimumCheckMode() && ProgressiveDownloadMode();
    return thread_.Start([job = std::move(job), slot = slot_, pause = pause_](std::stop_token stop) {
        // A stop while paused leaves every record unchecked; the run then reports nothing.
        pause->WaitWhilePaused(stop);
        RunFullCheck(job, *slot, stop);
    });
}
