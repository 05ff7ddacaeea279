#pragma once

#include "io/Streams.h"
#include "nstl/String.h"

#include <cstddef>
#include <memory>

namespace NLXML {

// Collects printed bytes in a growable buffer and hands them to a stream in pieces of more than 1024
// bytes, and once more at the end, so that a document is written in a few large writes.
class CXMLWriter {
public:
    static constexpr std::size_t kHandOver = 1024;

    explicit CXMLWriter(IFileWriter* stream, std::size_t capacity = 2048);
    ~CXMLWriter();
    CXMLWriter(const CXMLWriter&) = delete;
    CXMLWriter& operator=(const CXMLWriter&) = delete;

    void Write(const char* data, std::size_t length);
    void Write(const char* text);
    void Write(const nstl::string& text) { Write(text.data(), text.size()); }
    void Put(char c) { Write(&c, 1); }
    // Hands the pending bytes to the stream; false once any write to the stream has failed.
    bool Flush();
    bool IsFailed() const { return failed_; }

private:
    void Grow(std::size_t least);

    IFileWriter* stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t pending_ = 0;
    bool failed_ = false;
};

} // namespace NLXML
