#pragma once

// A regular file opened read-only for the installation checks: positioned reads that never move a shared
// cursor (one open file may be read by several threads), the file's size, whether another program holds
// a write lock on it, and a read-only view of a range for large pieces.

#include "io/MappingGuard.h"
#include "io/SystemPath.h"

#include <cstddef>
#include <cstdint>

class CheckedFile {
public:
    explicit CheckedFile(const SystemPath& path);
    // A version-file record's file: the folder path and the name as the version file gives them. A name
    // spelled as on the disk is opened at once; any other is looked up as SystemPath does.
    CheckedFile(const nstl::string& folderPath, const nstl::string& name);
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    bool IsOpen() const { return descriptor_ >= 0; }
    // The size when the file was opened; 0 when it is not open.
    std::uint64_t Size() const { return size_; }
    // Whether a write lock (an open-file-description lock or a process lock) of another open file holds
    // any part of the file: the form a file "in use by another program" takes here.
    bool IsWriteLockedByOther() const;
    // Reads up to length bytes at the offset; returns how many were read (short at the end of the file or
    // on an error).
    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t length) const;
    // Asks the system to start reading [offset, offset + length) in the background, so that the disk
    // works while the caller digests what it has already read.
    void WillNeed(std::uint64_t offset, std::uint64_t length) const;
    // The same for the first length bytes of a record's file that is not open (named as for the
    // constructor, spelled as on the disk): the file is read while the caller works on others. Does
    // nothing when the file does not open as spelled.
    static void WillNeed(const nstl::string& folderPath, const nstl::string& name, std::uint64_t length);
    // How many reads of this process so far found their bytes not yet in memory and waited for the disk.
    static std::uint64_t DiskWaits();
    // True only when exactly length bytes were read.
    bool ReadExactly(std::uint64_t offset, void* destination, std::size_t length) const {
        return ReadAt(offset, destination, length) == length;
    }

    // A read-only view of [offset, offset + length) of the file; the range must lie inside the file. A page
    // lost under the view (the file cut by another program) reads as zeros and marks the view damaged
    // instead of ending the process.
    class View {
    public:
        View(const CheckedFile& file, std::uint64_t offset, std::size_t length);
        ~View();
        View(const View&) = delete;
        View& operator=(const View&) = delete;

        // Null when the range could not be mapped.
        const std::uint8_t* data() const { return data_; }
        std::size_t size() const { return length_; }
        bool IsDamaged() const { return guard_.IsDamaged(); }

    private:
        void* base_ = nullptr;
        std::size_t mappedLength_ = 0;
        const std::uint8_t* data_ = nullptr;
        std::size_t length_ = 0;
        GuardedView guard_;
    };

private:
    // Opens a regular file read-only and keeps its size.
    void Open(const char* systemPath);
    std::uint64_t CurrentSize() const;

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};
