#pragma once

#include <cstdint>
#include <ctime>

// File times as the archive format and the file system's index keep them: a 32-bit DOS date and time,
// the time (two-second steps) in the low half and the date in the high half, in local time. Because
// the date is the high half, two values compare as unsigned numbers in time order.
namespace DosTime {

// Local DOS date and time of a moment; moments before 1980 become 1980-01-01 00:00:00, the first the
// form can hold, and moments after 2107 its last.
std::uint32_t FromUnix(std::time_t seconds);
// The moment a DOS date and time names in local time.
std::time_t ToUnix(std::uint32_t dos);
// 100-nanosecond steps since 1601-01-01 UTC (the form search filters are given in).
std::uint64_t FileTimeFromUnix(std::time_t seconds);

} // namespace DosTime
