/*
 * Passes bytes from the Write overloads through buffer_ to the stream, which the destructor may
 * still write to and which must therefore outlive the writer.
 */
#include "io/XmlWriter.h"

#include <cstring>

namespace NLXML {

CXMLWriter::CXMLWriter(IFileWriter* stream, std::size_t capacity)
    : stream_(stream), buffer_(std::make_unique<char[]>(capacity ? capacity : 1)),
      capacity_(capacity ? capacity : 1) {}

CXMLWriter::~CXMLWriter() {
    Flush();
}

// The + 1 lets a capacity of 1 grow to 2; half of 1 rounds to 0 and the loop would never end.
void CXMLWriter::Grow(std::size_t least) {
    std::size_t capacity = capacity_;
    while (capacity < least)
        capacity += capacity / 2 + 1;
    auto fresh = std::make_unique<char[]>(capacity);
    std::memcpy(fresh.get(), buffer_.get(), pending_);
    buffer_ = std::move(fresh);
    capacity_ = capacity;
}

void CXMLWriter::Write(const char* data, std::size_t length) {
    if (length == 0)
        return;
    if (pending_ + length > capacity_)
        Grow(pending_ + length);
    std::memcpy(buffer_.get() + pending_, data, length);
    pending_ += length;
    if (pending_ > kHandOver)
        Flush();
}

void CXMLWriter::Write(const char* text) {
    if (text != nullptr)
        Write(text, std::strlen(text));
}

bool CXMLWriter::Flush() {
    if (pending_ != 0) {
        if (stream_ == nullptr || !stream_->Write(buffer_.get(), pending_))
            failed_ = true;
        // Bytes the stream refused are dropped too, and failed_ stays set whatever later writes
        // do.
        pending_ = 0;
    }
    return !failed_;
}

} // namespace NLXML
