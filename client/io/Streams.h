#pragma once

#include "basic/RefCounter.h"
#include "basic/Strong.h"

#include <cstddef>
#include <cstdint>

// Byte streams. A writer takes bytes, a reader gives them; the counter is a virtual base shared by both
// roles, so one object can be held through either interface.

class IFileWriter : public virtual RefCounter {
public:
    virtual bool Write(const void* source, std::size_t length) = 0;
};

class IFileReader : public virtual RefCounter {
public:
    virtual bool CanRead() = 0;
    // Returns the number of bytes really read.
    virtual std::size_t Read(void* destination, std::size_t length) = 0;
    // Kept for the interface's slot order; no reader gives it a meaning.
    virtual int Reserved() { return 0; }
};

// One contiguous buffer with a cursor, readable and writable; subclasses decide where the buffer lives
// (heap, file mapping). Streams never throw: misuse is reported, growth and allocation failures and reads
// past the end set the failed flag, which callers test after a series of operations.
class CDataStream : public IFileWriter, public IFileReader {
public:
    enum Flags : std::uint32_t {
        kFailed = 1, // an operation failed or a read ran past the end
        kReadable = 2,
        kWritable = 4,
    };

    bool Write(const void* source, std::size_t length) override;
    bool CanRead() override;
    std::size_t Read(void* destination, std::size_t length) override;

    // Replaces the buffer by one of `capacity` bytes that keeps the first `keep` bytes of the data; the
    // cursor and the data end keep their offsets. Failure sets kFailed.
    virtual void Reallocate(std::size_t keep, std::size_t capacity) = 0;
    virtual void Flush() {}

    // The start of the buffer; null once the stream has failed.
    std::uint8_t* GetBuffer();
    // Moves the cursor to a position inside the buffer; a position past the data end extends the data.
    void SeekToPointer(std::uint8_t* pointer);
    // The same by offset from the start, for callers that hold no pointer into the buffer.
    void Seek(std::size_t offset);
    // Makes the data exactly `size` bytes long, then moves the cursor to min(old cursor, size).
    void SetSize(std::size_t size);

    std::size_t GetSize() const { return size_; }
    std::size_t GetCapacity() const { return capacity_; }
    std::size_t GetPosition() const { return cursor_; }
    std::uint32_t GetFlags() const { return flags_; }
    bool IsFailed() const { return (flags_ & kFailed) != 0; }
    bool IsWritable() const { return (flags_ & kWritable) != 0; }
    // The bytes of the data, without the access check of GetBuffer (null for an empty stream).
    const std::uint8_t* Data() const { return start_; }

protected:
    CDataStream() = default;
    CDataStream(const CDataStream&) = delete;
    CDataStream& operator=(const CDataStream&) = delete;

    // Called once the cursor has passed the capacity; `keptSize` bytes of the old data stay.
    bool Grow(std::size_t keptSize);
    // Moves the cursor (and the data end, when the cursor passes it) to an offset, growing the buffer
    // when the offset is past the capacity.
    bool MoveCursor(std::size_t offset);
    // An empty stream without a buffer.
    void Clear() {
        start_ = nullptr;
        capacity_ = size_ = cursor_ = 0;
    }

    // The buffer is kept as a start and three offsets from it (capacity end, data end, cursor): the cursor
    // and the data end may pass the capacity for a moment while the buffer grows, which pointers could not
    // express.
    std::uint8_t* start_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t cursor_ = 0;
    std::uint32_t flags_ = 0;

    friend class CFileStream;
};
