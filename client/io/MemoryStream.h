#pragma once

#include "io/Streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A readable and writable stream over a heap buffer; starts with room for 32 bytes and no data.
class CMemoryStream : public CDataStream {
public:
    CMemoryStream();
    ~CMemoryStream() override = default;

    // On allocation failure the stream becomes empty and failed.
    void Reallocate(std::size_t keep, std::size_t capacity) override;
    // Drops the buffer for a new one of `size` bytes that all count as data, the cursor at the start
    // (used to receive inflated data in place).
    void ResetBuffer(std::size_t size);

private:
    std::unique_ptr<std::uint8_t[]> buffer_;
};
