/*
 * Gathers written bytes in an input block, deflates the block into an output block and passes what
 * comes out to the writer. Write runs the compressor only when more bytes arrive than the block
 * has room for, so a full block can stay pending until the next Write or Finish. The first failure
 * sticks: later writes are refused and Finish reports it.
 */
#include "io/ZipPacker.h"

#include "nstl/Report.h"

#include <cstring>

namespace {
constexpr const char* kSource = "Stream.cpp";
} // namespace

ZipPacker::ZipPacker(const Strong<IWriter>& writer, int level)
    : input_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock)),
      output_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock)), writer_(writer) {
    if (deflateInit(&zip_, level) != Z_OK || !writer_) {
        failed_ = true;
    }
}

ZipPacker::~ZipPacker() {
    Finish();
}

bool ZipPacker::Deflate(int flush) {
    zip_.next_in = input_.get();
    zip_.avail_in = static_cast<uInt>(inputFill_);
    // A full output block may mean zlib holds more, so the loop runs until a round leaves room. If
    // the output ended exactly at the block's end, the extra round yields no bytes and
    // Z_BUF_ERROR, which is harmless here.
    do {
        zip_.next_out = output_.get();
        zip_.avail_out = kBlock;
        if (deflate(&zip_, flush) == Z_STREAM_ERROR) {
            failed_ = true;
            return false;
        }
        const std::size_t produced = kBlock - zip_.avail_out;
        if (produced != 0) {
            std::size_t written = 0;
            writer_->Write(output_.get(), produced, &written);
            if (written < produced) {
                failed_ = true;
                return false;
            }
        }
    } while (zip_.avail_out == 0);
    if (zip_.avail_in != 0)
        nstl::Report(kSource, 104, "zStrm.avail_in == 0");
    inputFill_ = 0;
    return true;
}

bool ZipPacker::Write(const void* source, std::size_t length) {
    if (failed_ || finished_)
        return false;
    const auto* from = static_cast<const std::uint8_t*>(source);
    // With 65,000 bytes buffered and 1,000 arriving, 536 fill the block, it is deflated, and the
    // other 464 start the next one.
    while (inputFill_ + length > kBlock) {
        const std::size_t taken = kBlock - inputFill_;
        std::memcpy(input_.get() + inputFill_, from, taken);
        inputFill_ = kBlock;
        from += taken;
        length -= taken;
        if (!Deflate(Z_NO_FLUSH))
            return false;
    }
    if (length != 0)
        std::memcpy(input_.get() + inputFill_, from, length);
    inputFill_ += length;
    return true;
}

bool ZipPacker::Finish() {
    if (finished_)
        return !failed_;
    // Set before the final deflate, so that the destructor's call after an explicit Finish does
    // not end the zlib stream twice.
    finished_ = true;
    if (!failed_)
        Deflate(Z_FINISH);
    if (zip_.state != nullptr)
        deflateEnd(&zip_);
    writer_ = nullptr;
    return !failed_;
}
