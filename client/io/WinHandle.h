#pragma once

#include "basic/RefCounter.h"

#include <cstddef>
#include <cstdint>

// A memory block that stands in for a file (an archive carried in memory). It belongs to the caller and
// must outlive every stream cut from it.
struct MemoryBlock {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;

    std::size_t Size() const { return begin ? static_cast<std::size_t>(end - begin) : 0; }
    bool IsSet() const { return begin != nullptr; }
};

// Owns one open file descriptor (closed with the object), or remembers the memory block that stands in
// for a file. Shared by every mapping and reader cut from the same file.
class WinHandle : public RefCounter {
public:
    explicit WinHandle(int descriptor) : descriptor_(descriptor) {}
    explicit WinHandle(const MemoryBlock& block) : block_(block) {}
    ~WinHandle() override;
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;

    // A descriptor, or a block in its place.
    bool IsValid() const { return descriptor_ >= 0 || block_.IsSet(); }
    bool HasDescriptor() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    const MemoryBlock& Block() const { return block_; }
    // The file's (or block's) size now; 0 when neither is there.
    std::uint64_t Size() const;

    // Opens a regular file read-only; -1 when it does not open or is no regular file. The size it had
    // when opened goes to `size` when given.
    static int OpenForReading(const char* systemPath, std::uint64_t* size = nullptr);
    // Opens a regular file for reading and writing, creating it when missing; -1 on failure.
    static int OpenForWriting(const char* systemPath);

private:
    int descriptor_ = -1;
    MemoryBlock block_;
};
