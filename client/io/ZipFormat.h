#pragma once

#include "nstl/String.h"

#include <cstdint>

// The few zip records the archive reader reads, little-endian, at the offsets of the format.
namespace NVFS::zip {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kCentralRecordSize = 46;
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint32_t kFolderAttribute = 0x10;

inline std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// 46 bytes plus the name, the extra field and the comment.
inline std::uint64_t CentralRecordLength(const std::uint8_t* record) {
    return kCentralRecordSize + Read16(record + 28) + Read16(record + 30) + Read16(record + 32);
}

// The record's name, cut where `available` bytes of the directory end.
inline nstl::string CentralName(const std::uint8_t* record, std::uint64_t available) {
    std::uint64_t length = Read16(record + 28);
    if (available < kCentralRecordSize)
        return nstl::string();
    if (length > available - kCentralRecordSize)
        length = available - kCentralRecordSize;
    return nstl::string(reinterpret_cast<const char*>(record + kCentralRecordSize),
                        static_cast<std::size_t>(length));
}

} // namespace NVFS::zip
