#pragma once

#include "basic/Strong.h"
#include "io/MappingGuard.h"
#include "io/WinHandle.h"

#include <cstddef>
#include <cstdint>

// A read-only window of at most 1 MiB that slides over one file (or the memory block in its place), so
// that reading ranges of a large archive keeps the address space small. The window starts on a 64 KiB
// boundary and is moved only when a read leaves it or comes within 2048 bytes of its end.
class MappedStream : public RefCounter {
public:
    static constexpr std::uint64_t kWindowAlignment = 65536;
    static constexpr std::uint64_t kWindowSize = 1048576;
    static constexpr std::uint64_t kLookAhead = 2048;

    explicit MappedStream(const Strong<WinHandle>& file);
    ~MappedStream() override;
    MappedStream(const MappedStream&) = delete;
    MappedStream& operator=(const MappedStream&) = delete;

    // Moves the window so that it holds `position` and, unless the file ends first, the 2048 bytes after
    // it. Returns the address of that byte, or null when the position is not inside the file or the
    // window could not be mapped.
    const std::uint8_t* MoveTo(std::uint64_t position);
    // Bytes in the window from the current position on (0 without a view): never more than the file holds.
    std::size_t Available() const;

    const Strong<WinHandle>& File() const { return file_; }
    std::uint64_t GetFileSize() const { return fileSize_; }
    std::uint64_t GetPosition() const { return position_; }
    std::uint64_t GetWindowStart() const { return windowStart_; }
    std::uint64_t GetWindowEnd() const { return windowEnd_; }
    // A page of a view was lost since the stream was made (the file was cut under it).
    bool IsDamaged() const { return damaged_ || guard_.IsDamaged(); }

private:
    void Unmap();

    Strong<WinHandle> file_;
    const std::uint8_t* view_ = nullptr;
    std::uint64_t windowStart_ = 0;
    std::uint64_t windowEnd_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t fileSize_ = 0;
    GuardedView guard_;
    bool damaged_ = false;
};
