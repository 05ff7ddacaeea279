#pragma once

// Stand-ins for the tests of steps: a timer scheduler driven by hand with a clock set by hand, and a
// main dialog that records the page events it is asked to send (on the UI thread only, as the real one).

#include "basic/StrProc.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/Timer.h"
#include "launcher/step/UiThread.h"
#include "nstl/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace step_test {

inline std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

// Installs itself as the timers' scheduler and clock for its lifetime.
class ManualTimers final : public ITimerScheduler {
public:
    ManualTimers() {
        SetTimerScheduler(this);
        SetTimerClock([this] { return now; });
    }
    ~ManualTimers() override {
        SetTimerScheduler(nullptr);
        SetTimerClock({});
    }

    unsigned Schedule(int timerId, unsigned periodMs) override {
        periods[timerId] = periodMs;
        return ++lastHandle;
    }
    bool Cancel(int timerId) override { return periods.erase(timerId) != 0; }
    void Soon(int timerId) override {
        std::lock_guard<std::mutex> guard(soonLock);
        ++soon[timerId];
    }
    // The prompt messages asked for the id since the last call (from any thread); Fire delivers them.
    int TakeSoon(int timerId) {
        std::lock_guard<std::mutex> guard(soonLock);
        const auto found = soon.find(timerId);
        if (found == soon.end())
            return 0;
        const int count = found->second;
        soon.erase(found);
        return count;
    }

    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> guard(soonLock);
        posted.push_back(std::move(task));
    }
    // Runs the tasks posted so far (from any thread), in order, as the main loop would; answers how many.
    std::size_t RunPosted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> guard(soonLock);
            tasks.swap(posted);
        }
        for (const auto& task : tasks)
            task();
        return tasks.size();
    }

    bool IsScheduled(int timerId) const { return periods.count(timerId) != 0; }
    // Advances the clock and delivers one message of the id, as the main loop would, after the tasks
    // posted before it.
    void Fire(int timerId, std::uint64_t advanceMs = 0) {
        RunPosted();
        now += advanceMs;
        Timer::TimerProc(timerId);
    }

    std::uint64_t now = 1'000'000;
    std::map<int, unsigned> periods;
    unsigned lastHandle = 0;
    std::mutex soonLock;
    std::map<int, int> soon;
    std::vector<std::function<void()>> posted;
};

struct PageEvent {
    std::string name;
    std::vector<std::string> data;
    bool operator==(const PageEvent&) const = default;
};

class RecordingDialog final : public IMainDialog {
public:
    bool CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings) override {
        LAUNCHER_CHECK_UI_THREAD();
        PageEvent recorded{Narrow(event), {}};
        for (const nstl::wstring& text : strings)
            recorded.data.push_back(Narrow(text));
        events.push_back(std::move(recorded));
        return true;
    }
    void EndDialog(int result) override { endResults.push_back(result); }
    void EndWithCommand(const nstl::wstring& line) override { handOver = Narrow(line); }
    void Minimize() override { ++minimised; }
    void SetTitle(const nstl::wstring& text) override { title = Narrow(text); }
    void SetDialogFlag(bool flag) override { exitTerminates = flag; }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const PageEvent& event : events)
            names.push_back(event.name);
        return names;
    }

    std::vector<PageEvent> events;
    std::vector<int> endResults;
    std::string handOver;
    std::string title;
    int minimised = 0;
    bool exitTerminates = false;
};

} // namespace step_test
