#pragma once

// `nstl::BlockAllocator`: an arena for containers whose memory is released only as a whole. Blocks
// of 1024 data bytes are chained, the newest first; every allocation is 16-aligned. A request that
// does not fit a standard block gets a block of its own, linked behind the current one.

#include <cstddef>

namespace nstl {

class BlockAllocator {
public:
    static constexpr std::size_t kBlockData = 1024;
    static constexpr std::size_t kAlignment = 16;

    BlockAllocator() = default;
    ~BlockAllocator() { FreeAll(); }
    BlockAllocator(const BlockAllocator&) = delete;
    BlockAllocator& operator=(const BlockAllocator&) = delete;

    void* Allocate(std::size_t length);
    // Gives every block back; earlier allocations become invalid.
    void FreeAll();

    // Inspection for tests and diagnostics.
    std::size_t BlockCount() const;
    // Bytes used in the current block (0 when there is none).
    std::size_t CurrentUsed() const;
    const void* CurrentBlockData() const;

private:
    struct alignas(kAlignment) Block {
        std::size_t used;
        Block* next;
        unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
        const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    };

    static Block* NewBlock(std::size_t dataBytes);
    void StartStandardBlock();
    void* TakeFromCurrent(std::size_t length);

    Block* current_ = nullptr;
};

} // namespace nstl
