/*
 * Inflates data piece by piece as it is read, from a memory stream or a mapped file. Read empties
 * the output buffer and calls Refill for more; Refill asks the source's Take for input only once
 * zlib has used up the last piece. Each source keeps its own position, while the reader limits the
 * total it takes to the compressed size.
 */
#include "io/ZipReader.h"

#include <algorithm>
#include <cstring>

std::size_t ZipMemoryStream::Take(std::uint8_t* destination, std::size_t wanted) {
    if (!IsUsable())
        return 0;
    const std::size_t size = data_->GetSize();
    if (next_ >= size)
        return 0;
    const std::size_t count = std::min(wanted, size - next_);
    std::memcpy(destination, data_->Data() + next_, count);
    next_ += count;
    return count;
}

std::size_t MappedStreamSource::Take(std::uint8_t* destination, std::size_t wanted) {
    if (!stream_)
        return 0;
    // The position is set again for each piece, since another reader may have moved the shared
    // window in between.
    const std::uint8_t* from = stream_->MoveTo(position_);
    if (from == nullptr)
        return 0;
    const std::size_t count = std::min(wanted, stream_->Available());
    std::memcpy(destination, from, count);
    position_ += count;
    return count;
}

template <class Source>
ZipReader<Source>::ZipReader(const SourceType& source, std::uint64_t compressedSize, bool raw)
    : source_(source), raw_(raw), compressedSize_(compressedSize) {
    // Negative window bits make zlib expect bare deflate data, without header or checksum;
    // positive ones require the zlib wrapper.
    ok_ = inflateInit2(&zip_, raw_ ? -MAX_WBITS : MAX_WBITS) == Z_OK;
}

template <class Source>
ZipReader<Source>::~ZipReader() {
    if (zip_.state != nullptr)
        inflateEnd(&zip_);
}

template <class Source>
bool ZipReader<Source>::Refill() {
    outputFill_ = outputRead_ = 0;
    for (;;) {
        if (zip_.avail_in == 0 && fed_ < compressedSize_) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(kStep, compressedSize_ - fed_));
            // A source shorter than the compressed size gives what it has; inflate then finds the data cut.
            const std::size_t got = source_.Take(input_, wanted);
            // Tested after the copy and before inflate, so that bytes from a damaged source are
            // never decoded.
            if (source_.IsDamaged()) {
                ok_ = false;
                return false;
            }
            // Counts what arrived, not what was asked for, so the rest of a short piece is
            // requested on a later pass.
            fed_ += got;
            zip_.next_in = input_;
            zip_.avail_in = static_cast<uInt>(got);
        }
        zip_.next_out = output_;
        zip_.avail_out = kStep;
        const uInt inputBefore = zip_.avail_in;
        const int result = inflate(&zip_, Z_NO_FLUSH);
        // Z_BUF_ERROR fails here too: with no input left and no end of stream, the data was cut
        // short.
        if (result != Z_OK && result != Z_STREAM_END) {
            ok_ = false;
            return false;
        }
        outputFill_ = kStep - zip_.avail_out;
        // The last output can come together with the end mark. Read still delivers it and then
        // stops without another Refill.
        if (result == Z_STREAM_END)
            ended_ = true;
        if (outputFill_ != 0)
            return true;
        // Nothing came out: the end, unless inflate used input without output yet (headers, empty
        // blocks), in which case it goes on with the rest.
        if (ended_ || zip_.avail_in == inputBefore)
            return false;
    }
}

template <class Source>
std::size_t ZipReader<Source>::Read(void* destination, std::size_t length) {
    if (!CanRead())
        return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t delivered = 0;
    while (delivered < length) {
        if (outputRead_ < outputFill_) {
            const std::size_t count = std::min(length - delivered, outputFill_ - outputRead_);
            std::memcpy(out + delivered, output_ + outputRead_, count);
            outputRead_ += count;
            delivered += count;
            continue;
        }
        if (ended_ || !Refill())
            break;
    }
    // A failure also voids what this call already copied: if 4096 bytes are wanted and the data
    // breaks after the first 2048, the result is 0, though the destination was partly overwritten.
    if (!ok_)
        return 0;
    return delivered;
}

// The header declares these two instantiations extern, so their member code is generated here.
// Another source type needs its own line as well as a ZipSourceFor entry.
template class ZipReader<MappedStream>;
template class ZipReader<ZipMemoryStream>;
