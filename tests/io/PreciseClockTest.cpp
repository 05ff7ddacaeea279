#include "io/PreciseClock.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

TEST(PreciseClock, CounterToMsHasNoOverflowForLargeReadings) {
    // Frequencies of real counters: nanoseconds, the ACPI timer, a 3 GHz cycle counter, one tick per ms.
    const uint64_t frequencies[] = {1000000000ull, 3579545ull, 3000000000ull, 1000ull, 1ull};
    const uint64_t counters[] = {0, 1, 999, 123456789012345ull, 1ull << 60, ~0ull};
    for (uint64_t frequency : frequencies) {
        for (uint64_t counter : counters) {
            const auto exact = (unsigned __int128)counter * 1000 / frequency;
            EXPECT_EQ(PreciseClock::CounterToMs(counter, frequency), uint64_t(exact))
                << counter << " at " << frequency << " Hz";
        }
    }
    EXPECT_EQ(PreciseClock::CounterToMs(12345, 0), 0u);
}

TEST(PreciseClock, ReadsTheWallClockAndNeverGoesBack) {
    PreciseClock::Calibrate();
    const auto system = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    uint64_t previous = PreciseClock::NowMs();
    // Anchored at calibration: within a few seconds of the system time unless someone moved it since.
    EXPECT_NEAR(double(previous), double(system), 5000.0);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t now = PreciseClock::NowMs();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

} // namespace
