#include "launcher/step/Timer.h"

#include "basic/Weak.h"
#include "io/PreciseClock.h"
#include "launcher/step/TimerRegistry.h"
#include "launcher/step/UiThread.h"

#include <glib.h>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// One GLib timeout per timer id, as a window has one timer per id.
class GLibTimerScheduler final : public ITimerScheduler {
public:
    unsigned Schedule(int timerId, unsigned periodMs) override {
        Cancel(timerId);
        const unsigned source = g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs, &GLibTimerScheduler::Fire,
                                                   GINT_TO_POINTER(timerId), nullptr);
        if (source == 0)
            return 0;
        sources_[timerId] = source;
        return source;
    }

    bool Cancel(int timerId) override {
        const auto found = sources_.find(timerId);
        if (found == sources_.end())
            return false;
        g_source_remove(found->second);
        sources_.erase(found);
        return true;
    }

    void Soon(int timerId) override {
        Post([timerId] { Timer::TimerProc(timerId); });
    }

    void Post(std::function<void()> task) override {
        // The default context is GLib's to guard: a source may be added from any thread. GLib owns the
        // task from here and lets it go through Discard, run or not.
        auto owned = std::make_unique<std::function<void()>>(std::move(task));
        g_idle_add_full(G_PRIORITY_DEFAULT, &GLibTimerScheduler::RunOnce, owned.release(),
                        &GLibTimerScheduler::Discard);
    }

private:
    static gboolean Fire(gpointer data) {
        Timer::TimerProc(GPOINTER_TO_INT(data));
        return G_SOURCE_CONTINUE;
    }

    static gboolean RunOnce(gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }

    static void Discard(gpointer data) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    }

    std::unordered_map<int, unsigned> sources_;
};

ITimerScheduler*& CurrentScheduler() {
    static ITimerScheduler* scheduler = nullptr;
    return scheduler;
}

// Held by every other thread while it reaches the scheduler, and while the scheduler is replaced.
std::mutex& SchedulerLock() {
    static std::mutex lock;
    return lock;
}

std::function<std::uint64_t()>& Clock() {
    static std::function<std::uint64_t()> clock;
    return clock;
}

std::uint64_t NowMs() {
    return Clock() ? Clock()() : PreciseClock::NowMs();
}

// How many running timers share each id's message stream. The stream ends when the last of them stops,
// so that a step that stops its timer never silences its successor's timer of the same id.
std::unordered_map<int, int>& RunningPerId() {
    static std::unordered_map<int, int> running;
    return running;
}

// Ends one running timer's share of its id's stream.
bool ReleaseStream(int id) {
    auto found = RunningPerId().find(id);
    if (found == RunningPerId().end())
        return false;
    if (--found->second > 0)
        return true;
    RunningPerId().erase(found);
    return GetTimerScheduler().Cancel(id);
}

// While not 0 a tick is being delivered, and no other tick is.
int& TickGuard() {
    static int guard = 0;
    return guard;
}

} // namespace

void SetTimerScheduler(ITimerScheduler* scheduler) {
    std::lock_guard<std::mutex> guard(SchedulerLock());
    CurrentScheduler() = scheduler;
}

ITimerScheduler& GetTimerScheduler() {
    static GLibTimerScheduler glib;
    ITimerScheduler* scheduler = CurrentScheduler();
    return scheduler != nullptr ? *scheduler : glib;
}

void SetTimerClock(std::function<std::uint64_t()> nowMs) {
    Clock() = std::move(nowMs);
}

void PostToUiThread(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(SchedulerLock());
    GetTimerScheduler().Post(std::move(task));
}

Timer::Timer(int id, IMainDialog* dialog) : id_(id), dialog_(dialog) {}

Strong<Timer> Timer::Create(int id, IMainDialog* dialog) {
    Strong<Timer> timer(new Timer(id, dialog));
    TimerRegistry::Instance().Add(timer.Get());
    return timer;
}

Timer::~Timer() {
    if (handle_ != 0)
        ReleaseStream(id_);
}

bool Timer::Start(unsigned periodMs) {
    LAUNCHER_CHECK_UI_THREAD();
    if (handle_ != 0)
        return false;
    handle_ = GetTimerScheduler().Schedule(id_, periodMs);
    lastTick_ = NowMs();
    if (handle_ == 0)
        return false;
    ++RunningPerId()[id_];
    return true;
}

void Timer::TickSoon() {
    std::lock_guard<std::mutex> guard(SchedulerLock());
    GetTimerScheduler().Soon(id_);
}

bool Timer::Stop() {
    LAUNCHER_CHECK_UI_THREAD();
    if (handle_ != 0 && ReleaseStream(id_))
        handle_ = 0;
    return IsStopped();
}

void Timer::TimerProc(int timerId) {
    // The timers to tick are taken first: a listener may create or drop timers while it runs.
    nstl::vector<Weak<Timer>> due;
    TimerRegistry::Instance().Collect(timerId, due);
    for (std::size_t i = 0; i < due.size(); ++i) {
        // Held for its whole tick, so a listener that drops the last other reference does not end it
        // under the running invocation.
        Strong<Timer> timer(due[i].Get());
        if (!timer || TickGuard() != 0)
            continue;
        ++TickGuard();
        const std::uint64_t now = NowMs();
        const std::uint64_t elapsed = now > timer->lastTick_ ? now - timer->lastTick_ : 0;
        timer->lastTick_ = now;
        timer->Ticks().Invoke(static_cast<int>(static_cast<std::uint32_t>(elapsed)),
                              static_cast<int>(static_cast<std::uint32_t>(elapsed >> 32)));
        --TickGuard();
    }
}
