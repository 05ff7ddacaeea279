#pragma once

#include "io/BinaryArchive.h"
#include "io/MappedStream.h"

#include <cstddef>
#include <cstdint>

template <class Source>
class RawReader;

// Reads one byte range of a file through a sliding window, in steps of at most 2048 bytes. A range that
// reaches past the end of the file is read only as far as the file goes.
template <>
class RawReader<MappedStream> : public IRawFileReader {
public:
    static constexpr std::size_t kStep = 2048;

    RawReader(const Strong<MappedStream>& source, std::uint64_t base, std::uint64_t size);

    bool CanRead() override { return IsUsable(); }
    std::size_t Read(void* destination, std::size_t length) override;
    void Seek(std::uint64_t position) override;
    std::uint64_t GetSize() override { return size_; }
    std::uint64_t GetPosition() const { return position_; }

private:
    bool IsUsable() const;

    Strong<MappedStream> source_;
    std::uint64_t base_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    bool damaged_ = false;
};
