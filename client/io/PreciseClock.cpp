#include "io/PreciseClock.h"

#include <ctime>
#include <mutex>

namespace PreciseClock {

namespace {

// The monotonic clock counts nanoseconds.
constexpr uint64_t kFrequency = 1000000000;
// Milliseconds from 1601-01-01 to 1970-01-01: the system time is kept since 1601, as file times are.
constexpr uint64_t kUnixEpochMs = 11644473600000ull;

std::once_flag calibrated;
int64_t offsetMs = 0; // system time since 1601 minus the counter time, both in milliseconds

uint64_t ReadCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kFrequency + uint64_t(now.tv_nsec);
}

uint64_t SystemTimeMsSince1601() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000 + kUnixEpochMs;
}

void Anchor() {
    // The counter and the tick count of the system are one kernel clock here, so they always agree and
    // there is nothing to sample before anchoring.
    const uint64_t counterMs = CounterToMs(ReadCounter(), kFrequency);
    offsetMs = int64_t(SystemTimeMsSince1601()) - int64_t(counterMs);
}

} // namespace

uint64_t CounterToMs(uint64_t counter, uint64_t frequency) {
    if (frequency == 0)
        return 0;
    return counter / frequency * 1000 + counter % frequency * 1000 / frequency;
}

void Calibrate() {
    std::call_once(calibrated, Anchor);
}

uint64_t NowMs() {
    Calibrate();
    return uint64_t(int64_t(CounterToMs(ReadCounter(), kFrequency)) + offsetMs) - kUnixEpochMs;
}

} // namespace PreciseClock
