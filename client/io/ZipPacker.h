#pragma once

#include "basic/Strong.h"
#include "io/Streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <zlib.h>

// Something bytes are handed to; `written` receives how many it took.
class IWriter : public virtual RefCounter {
public:
    virtual bool Write(const void* buffer, std::size_t length, std::size_t* written) = 0;
};

// Compresses what is written to it (zlib format) in 64 KiB blocks and hands the result to a writer.
// The last block is only written when the packer is finished: call Finish and test its result, since a
// packer that is merely released has no way left to say that the file is incomplete.
class ZipPacker : public IFileWriter {
public:
    static constexpr std::size_t kBlock = 65536;

    explicit ZipPacker(const Strong<IWriter>& writer, int level = Z_DEFAULT_COMPRESSION);
    ~ZipPacker() override;
    ZipPacker(const ZipPacker&) = delete;
    ZipPacker& operator=(const ZipPacker&) = delete;

    // False when the writer took fewer bytes than it was given (now or before): the output is incomplete.
    bool Write(const void* source, std::size_t length) override;
    // Compresses what is still buffered, ends the zlib stream and releases the writer. True when every
    // compressed byte reached the writer. Further writes fail.
    bool Finish();
    bool IsFailed() const { return failed_; }

private:
    bool Deflate(int flush);

    std::unique_ptr<std::uint8_t[]> input_;
    std::unique_ptr<std::uint8_t[]> output_;
    std::size_t inputFill_ = 0;
    z_stream zip_{};
    Strong<IWriter> writer_;
    bool failed_ = false;
    bool finished_ = false;
};
