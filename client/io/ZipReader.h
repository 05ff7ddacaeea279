#pragma once

#include "basic/Strong.h"
#include "io/MappedStream.h"
#include "io/Streams.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>

// The compressed bytes held in the data of a data stream.
class ZipMemoryStream {
public:
    explicit ZipMemoryStream(const Strong<CDataStream>& data) : data_(data) {}

    // A stream that failed has no buffer to read from.
    bool IsUsable() const {
        return data_ && data_->CanRead() && !data_->IsFailed() && data_->Data() != nullptr;
    }
    // Copies up to `wanted` of the next compressed bytes; never past the stream's data as it is now.
    std::size_t Take(std::uint8_t* destination, std::size_t wanted);
    bool IsDamaged() const { return false; }
    std::uint64_t GetSize() const { return data_ ? data_->GetSize() : 0; }

private:
    Strong<CDataStream> data_;
    std::size_t next_ = 0;
};

// The compressed bytes of one range of a file, read through a sliding window.
class MappedStreamSource {
public:
    MappedStreamSource(const Strong<MappedStream>& stream, std::uint64_t position)
        : stream_(stream), position_(position) {}

    bool IsUsable() const { return stream_ && stream_->File() && stream_->File()->IsValid() && !IsDamaged(); }
    // Copies up to `wanted` bytes from the current position; fewer (or none) where the file ends.
    std::size_t Take(std::uint8_t* destination, std::size_t wanted);
    bool IsDamaged() const { return stream_ && stream_->IsDamaged(); }

private:
    Strong<MappedStream> stream_;
    std::uint64_t position_;
};

template <class Source>
struct ZipSourceFor;
template <>
struct ZipSourceFor<MappedStream> {
    using Type = MappedStreamSource;
};
template <>
struct ZipSourceFor<ZipMemoryStream> {
    using Type = ZipMemoryStream;
};

// Inflates zlib-format or raw-deflate data while it is read. Compressed bytes are copied into the
// reader before inflating: a window shared with other readers may move between two reads, and a
// damaged source must not take the inflater down with it. Damaged data ends the reader for good: every
// later read returns 0.
template <class Source>
class ZipReader : public IFileReader {
public:
    using SourceType = typename ZipSourceFor<Source>::Type;
    static constexpr std::size_t kStep = 2048;

    ZipReader(const SourceType& source, std::uint64_t compressedSize, bool raw);
    ~ZipReader() override;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool CanRead() override { return ok_ && source_.IsUsable(); }
    // The bytes delivered so far; 0 for every read once the data has turned out damaged.
    std::size_t Read(void* destination, std::size_t length) override;

private:
    bool Refill();

    SourceType source_;
    bool raw_;
    std::uint8_t input_[kStep];
    std::uint8_t output_[kStep];
    std::size_t outputFill_ = 0;
    std::size_t outputRead_ = 0;
    z_stream zip_{};
    std::uint64_t compressedSize_;
    std::uint64_t fed_ = 0;
    bool ok_ = false;
    bool ended_ = false;
};

extern template class ZipReader<MappedStream>;
extern template class ZipReader<ZipMemoryStream>;
