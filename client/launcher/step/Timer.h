#pragma once

// Window timers: all periodic work of the launcher (polling clients, worker threads, the torrent engine,
// the game's start) runs on the UI thread from them. A timer carries a fixed id (one per step); one
// callback, TimerProc, serves every timer and ticks all live timers with the id of the message it gets,
// telling each timer's listeners how many milliseconds passed since that timer's previous tick. A tick
// never runs inside another one.
//
// Timers are created, started, stopped and ticked on the UI thread only; Start and Stop check it
// (UiThread.h). Another thread reaches the UI thread through TickSoon or PostToUiThread.
//
// The messages come from a scheduler: the GLib main loop in the program, a manual driver in tests.
// As with the system's window timers, one id has one message stream (starting a timer re-times it);
// the stream runs while any timer of that id runs, so one step stopping its timer does not silence
// another step's timer of the same id.

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "basic/Strong.h"

#include <cstdint>
#include <functional>

class IMainDialog;

class ITimer : public RefCounter {
public:
    ~ITimer() override = default;
    // False when already running.
    virtual bool Start(unsigned periodMs) = 0;
    // Ends the timer's message stream; answers whether the timer is stopped afterwards.
    virtual bool Stop() = 0;
    virtual bool IsStopped() const = 0;
    // Any thread: one tick as soon as the UI thread is free, besides the periodic ones (a tick of the
    // timer's id, as the periodic ones are).
    virtual void TickSoon() = 0;

    // The tick listeners: the elapsed milliseconds as two 32-bit halves, low first.
    EventList<int, int>& Ticks() { return ticks_; }

private:
    EventList<int, int> ticks_;
};

class Timer : public ITimer {
public:
    // A new timer, stopped, known to TimerProc from now on.
    static Strong<Timer> Create(int id, IMainDialog* dialog);

    ~Timer() override;

    bool Start(unsigned periodMs) override;
    bool Stop() override;
    bool IsStopped() const override { return handle_ == 0; }
    void TickSoon() override;

    int GetId() const { return id_; }
    IMainDialog* GetDialog() const { return dialog_; }

    // Ticks every live timer that carries `timerId`.
    static void TimerProc(int timerId);

private:
    Timer(int id, IMainDialog* dialog);

    int id_;
    IMainDialog* dialog_;
    unsigned handle_ = 0;
    std::uint64_t lastTick_ = 0;
};

// Joins the two halves of a tick back into the elapsed milliseconds.
inline std::uint64_t ElapsedFromHalves(int low, int high) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
           static_cast<std::uint32_t>(low);
}

// Where timer messages come from.
class ITimerScheduler {
public:
    virtual ~ITimerScheduler() = default;
    // Starts (or re-times) the message stream of `timerId`; answers a non-zero handle, 0 on failure.
    virtual unsigned Schedule(int timerId, unsigned periodMs) = 0;
    // Ends the stream of `timerId`; false when there was none.
    virtual bool Cancel(int timerId) = 0;
    // Any thread: one message of `timerId` as soon as the UI thread is free.
    virtual void Soon(int timerId) = 0;
    // Any thread: `task` runs on the UI thread as soon as it is free, after the tasks posted before it.
    virtual void Post(std::function<void()> task) = 0;
};

// The timers' scheduler and clock. The GLib main loop and PreciseClock unless replaced; null / an empty
// function restores the default. UI thread only.
void SetTimerScheduler(ITimerScheduler* scheduler);
ITimerScheduler& GetTimerScheduler();
void SetTimerClock(std::function<std::uint64_t()> nowMs);

// Any thread: hands `task` to the current scheduler's Post. A scheduler being replaced meanwhile is
// waited for, so a task never reaches one that is going.
void PostToUiThread(std::function<void()> task);
