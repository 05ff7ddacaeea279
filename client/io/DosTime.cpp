/*
 * Converts Unix seconds to and from packed local DOS times, and one way to a count from 1601. The
 * DOS conversions depend on the process's time zone; FileTimeFromUnix is plain arithmetic. A round
 * trip through the DOS form loses an odd second.
 */
#include "io/DosTime.h"

namespace DosTime {

std::uint32_t FromUnix(std::time_t seconds) {
    std::tm local{};
    // tm_year counts from 1900, so 80 is 1980; a failed conversion gets the same floor value.
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80)
        return (1u << 5 | 1u) << 16;
    // The year field has seven bits, so 127 (2107) is its last value.
    if (local.tm_year > 80 + 127)
        return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    // 2024-03-15 13:45:31 packs to date 0x586F and time 0x6DAF, the 31 seconds stored as 15.
    const std::uint32_t date = static_cast<std::uint32_t>(local.tm_year - 80) << 9 |
                               static_cast<std::uint32_t>(local.tm_mon + 1) << 5 |
                               static_cast<std::uint32_t>(local.tm_mday);
    const std::uint32_t time = static_cast<std::uint32_t>(local.tm_hour) << 11 |
                               static_cast<std::uint32_t>(local.tm_min) << 5 |
                               static_cast<std::uint32_t>(local.tm_sec / 2);
    return date << 16 | time;
}

std::time_t ToUnix(std::uint32_t dos) {
    std::tm local{};
    const std::uint32_t date = dos >> 16;
    const std::uint32_t time = dos & 0xFFFF;
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    local.tm_mday = static_cast<int>(date & 31);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 63);
    local.tm_sec = static_cast<int>((time & 31) * 2);
    // Minus one lets mktime work out whether summer time applied.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::uint64_t FileTimeFromUnix(std::time_t seconds) {
    constexpr std::int64_t kEpochDifference = 11644473600; // 1601-01-01 to 1970-01-01, in seconds
    const std::int64_t since1601 = static_cast<std::int64_t>(seconds) + kEpochDifference;
    // Moments before 1601 give 0, where the unsigned cast would wrap to a huge value.
    return since1601 <= 0 ? 0 : static_cast<std::uint64_t>(since1601) * 10000000u;
}

} // namespace DosTime
