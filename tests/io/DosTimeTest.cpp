/*
 * Checks the packed 32-bit DOS date and time against Unix moments, and the 64-bit file time
 * counted in 100 ns ticks from 1601. DOS values hold local time, so the expected moments are built
 * through mktime instead of being fixed Unix numbers.
 */
#include "io/DosTime.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(DosTimeTest, LocalTimesInBothDirections) {
    struct Case {
        std::time_t moment;
        std::uint32_t dos;
    };
    // The date is the high half: 0x5A21 is year 45 from 1980, month 1, day 1; 0x4C00 is hour 9,
    // minute 32.
    const Case cases[] = {
        {Local(2025, 1, 1, 9, 32, 0), 0x5A214C00},
        {Local(1980, 1, 1, 0, 0, 0), 0x00210000},
        {Local(2107, 12, 31, 23, 59, 58), 0xFF9FBF7D},
        {Local(2000, 2, 29, 12, 0, 30), 0x285D600F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosTime::FromUnix(c.moment), c.dos) << c.moment;
        EXPECT_EQ(DosTime::ToUnix(c.dos), c.moment) << c.moment;
    }
    // Odd seconds fall to the two-second step below.
    EXPECT_EQ(DosTime::FromUnix(Local(2025, 1, 1, 9, 32, 1)), 0x5A214C00u);
}

TEST(DosTimeTest, MomentsOutsideTheFormAreClampedAndOrderIsKept) {
    EXPECT_EQ(DosTime::FromUnix(Local(1975, 6, 1, 0, 0, 0)), 0x00210000u);
    EXPECT_EQ(DosTime::FromUnix(Local(2150, 6, 1, 0, 0, 0)),
              DosTime::FromUnix(Local(2107, 12, 31, 23, 59, 58)));
    const std::time_t base = Local(2024, 3, 10, 1, 2, 4);
    for (const int step : {2, 60, 3600, 86400, 86400 * 40, 86400 * 400})
        EXPECT_LT(DosTime::FromUnix(base), DosTime::FromUnix(base + step)) << step;
}

TEST(DosTimeTest, FileTimesCountFrom1601) {
    EXPECT_EQ(DosTime::FileTimeFromUnix(0), 116444736000000000ull);
    EXPECT_EQ(DosTime::FileTimeFromUnix(1), 116444736010000000ull);
    // One second before 1601 gives 0 instead of wrapping round to a huge unsigned value.
    EXPECT_EQ(DosTime::FileTimeFromUnix(-11644473601), 0ull);
}

} // namespace
