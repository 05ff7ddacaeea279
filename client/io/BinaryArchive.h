#pragma once

#include "basic/Strong.h"
#include "io/MappedStream.h"
#include "io/Streams.h"
#include "io/WinHandle.h"

#include <cstddef>
#include <cstdint>

// A reader of one byte range that can also jump inside it.
class IRawFileReader : public IFileReader {
public:
    // Ignored at or past the range's end.
    virtual void Seek(std::uint64_t position) = 0;
    virtual std::uint64_t GetSize() = 0;
};

// Readers over ranges of one archive file. Readers opened with the same cache holder share one sliding
// window; a holder that belongs to another file is replaced.
class IBinaryArchive : public virtual RefCounter {
public:
    // The address of the byte at `position` in the cache's window; `available` (when given) receives how
    // many bytes from there are in the window: at least 2048 unless the file ends first. Null when the
    // position is outside the file.
    virtual const std::uint8_t* MapAt(Strong<MappedStream>& cache, std::uint64_t position,
                                      std::size_t* available) = 0;
    // Inflates the compressed range: raw deflate when `raw` is set, else the zlib format.
    virtual Strong<IFileReader> OpenZipReader(std::uint64_t position, std::uint64_t compressedSize, bool raw,
                                              Strong<MappedStream>& cache) = 0;
    virtual Strong<IRawFileReader> OpenRawReader(std::uint64_t position, std::uint64_t size,
                                                 Strong<MappedStream>& cache) = 0;
};

class BinaryArchive : public IBinaryArchive {
public:
    explicit BinaryArchive(const Strong<WinHandle>& file) : file_(file) {}

    const std::uint8_t* MapAt(Strong<MappedStream>& cache, std::uint64_t position,
                              std::size_t* available) override;
    Strong<IFileReader> OpenZipReader(std::uint64_t position, std::uint64_t compressedSize, bool raw,
                                      Strong<MappedStream>& cache) override;
    Strong<IRawFileReader> OpenRawReader(std::uint64_t position, std::uint64_t size,
                                         Strong<MappedStream>& cache) override;

private:
    MappedStream* Window(Strong<MappedStream>& cache);

    Strong<WinHandle> file_;
};

Strong<IBinaryArchive> CreateBinaryArchive(const Strong<WinHandle>& file);
