#pragma once

// The logic of a step. Each step's functor declares its own start arguments; the framework only needs
// the tick, through which the functor looks at its work (client, thread, engine) on its timer.

#include "basic/RefCounter.h"
#include "launcher/step/Timer.h"

#include <cstdint>

namespace AbstractFunctor {

class IAbstractFunctor : public RefCounter {
public:
    ~IAbstractFunctor() override = default;
    virtual bool Start() { return true; }
    virtual bool Resume() { return true; }
    virtual void Tick(std::uint64_t elapsedMs) = 0;

    // The tick listener that TickSignal connects: the two halves joined and passed to Tick.
    void OnTimerTick(int low, int high) { Tick(ElapsedFromHalves(low, high)); }
};

} // namespace AbstractFunctor

// The shared tick connector: the functor's Tick on the timer's listener list.
namespace TickSignal {

inline void Connect(ITimer* timer, AbstractFunctor::IAbstractFunctor* functor) {
    if (timer != nullptr && functor != nullptr)
        timer->Ticks().Connect<&AbstractFunctor::IAbstractFunctor::OnTimerTick>(functor);
}

inline void Disconnect(ITimer* timer, AbstractFunctor::IAbstractFunctor* functor) {
    if (timer != nullptr && functor != nullptr)
        timer->Ticks().Disconnect(functor);
}

} // namespace TickSignal
