#pragma once

#include "io/FileMapping.h"
#include "io/MappingGuard.h"
#include "io/Streams.h"

#include <cstddef>
#include <cstdint>

// A data stream whose buffer is a mapped view of a file. Reading is a memory copy; writing past the
// capacity maps the file larger, and releasing the view trims the file back to the data written.
class CMappedStream : public CDataStream {
public:
    virtual std::uint64_t GetFileSize() = 0;
    // False when the file's size could not be set.
    virtual bool SetFileSize(std::uint64_t size) = 0;
    // Maps a view of `capacity` bytes; null when that fails (or for capacity 0).
    virtual std::uint8_t* MapView(std::uint64_t capacity) = 0;
    virtual void UnmapView(std::uint8_t* view) = 0;
    virtual bool FlushView(std::uint8_t* view) = 0;

    bool Write(const void* source, std::size_t length) override;
    std::size_t Read(void* destination, std::size_t length) override;
    void Reallocate(std::size_t keep, std::size_t capacity) override;
    // Flushes the view unless the stream has failed; a flush that fails marks the stream failed.
    void Flush() override;

    // Sets the access flags and maps the whole file.
    void Open(std::uint32_t flags);
    // Ends the stream now: releases the view and trims the file to the data. True when everything
    // written reached the file; afterwards the stream is empty and neither readable nor writable.
    bool Finish();
    // A page of the view was lost (the file was cut under the mapping).
    bool IsDamaged() const { return guard_.IsDamaged(); }

protected:
    void MapRange(std::uint64_t capacity, std::size_t cursorOffset, std::size_t dataSize);
    void UnmapAndTrim();
    // Turns a lost page of the view into the failed state.
    void NoteDamage();

    GuardedView guard_;
};

// A mapped stream over one whole file, or over a memory block that stands in for it (always read-only:
// the block belongs to its owner and cannot grow).
class CMemoryMappedFile : public CMappedStream {
public:
    CMemoryMappedFile(const SystemPath& name, int mode, const MemoryBlock* block = nullptr);
    ~CMemoryMappedFile() override;

    std::uint64_t GetFileSize() override;
    bool SetFileSize(std::uint64_t size) override;
    std::uint8_t* MapView(std::uint64_t capacity) override;
    void UnmapView(std::uint8_t* view) override;
    bool FlushView(std::uint8_t* view) override;

    const FileMapping& GetFileMapping() const { return mapping_; }

private:
    void OpenMapping(int mode);

    FileMapping mapping_;
    std::size_t viewLength_ = 0;
};
