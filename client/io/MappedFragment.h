#pragma once

#include "io/MappedFile.h"

#include <cstdint>
#include <memory>

// A read-only mapped stream over one part of a file (an archive entry or directory) that shares the
// file with every other fragment cut from it. Views start on the 64 KiB allocation granularity; a block
// that stands in for the file is copied out instead.
class CMemoryMappedFileFragment : public CMappedStream {
public:
    static constexpr std::uint64_t kGranularity = 65536;

    CMemoryMappedFileFragment(const FileMapping& fileMapping, std::uint64_t offset, std::uint64_t size);
    ~CMemoryMappedFileFragment() override;

    std::uint64_t GetFileSize() override { return size_; }
    bool SetFileSize(std::uint64_t) override { return true; }
    std::uint8_t* MapView(std::uint64_t capacity) override;
    void UnmapView(std::uint8_t* view) override;
    bool FlushView(std::uint8_t* view) override;

    std::uint64_t GetOffset() const { return offset_; }
    // Where the mapped view starts in the file, and how long it is (0 for a copied block).
    std::uint64_t GetViewBase() const { return viewBase_; }
    std::size_t GetViewLength() const { return viewLength_; }

private:
    void ReportMappingFailure(std::uint64_t fileSize);

    FileMapping fileMapping_;
    std::uint64_t offset_;
    std::uint64_t size_;
    std::uint64_t viewBase_ = 0;
    std::size_t viewLength_ = 0;
    std::unique_ptr<std::uint8_t[]> copy_;
};
