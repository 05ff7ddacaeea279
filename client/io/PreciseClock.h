#pragma once

#include <cstdint>

// A millisecond wall clock that runs on the monotonic counter and is anchored to the system time once,
// at calibration. Later changes of the system time do not move it, so intervals measured with it (the
// window timers) stay true.
namespace PreciseClock {

// Anchors the clock to the system time. Runs by itself on the first NowMs; calling it early makes the
// anchor the start of the process.
void Calibrate();

// Milliseconds since 1970-01-01 00:00 UTC.
uint64_t NowMs();

// A counter reading in milliseconds, for any counter frequency, without the overflow of counter x 1000.
uint64_t CounterToMs(uint64_t counter, uint64_t frequency);

} // namespace PreciseClock
