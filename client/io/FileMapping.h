#pragma once

#include "basic/Strong.h"
#include "io/SystemPath.h"
#include "io/WinHandle.h"

#include <cstdint>
#include <string>

// One opened file (or the memory block in its place) and whether a mapping of it is open. On Linux a
// mapping needs no object of its own: "creating" it checks that the file can back the view (and, for
// writing, reserves the disk space the view may fill), so that touching the view cannot fault.
class FileMapping {
public:
    enum Mode : int {
        kReadOnly = 0,
        kReadWrite = 1, // created when missing; its access and write times are set to now
    };

    // With a block, the name only names it. A null name is reported.
    FileMapping(const SystemPath& name, int mode, const MemoryBlock* block = nullptr);
    // A record over the same file (the handle is shared), with no mapping of its own: what a fragment cut
    // from the file keeps, so that it may outlive the record it was cut from.
    FileMapping(const FileMapping& other);
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();

    std::uint64_t GetSize() const;
    // Readies a mapping of `maximumSize` bytes: a read-only mapping must lie inside the file; a writable
    // one extends the file and reserves its blocks up to the size, so that a full disk fails here and not
    // as a fault on a page of the view. No mapping for a block.
    bool CreateMapping(std::uint64_t maximumSize, bool write);
    void CloseMapping() { mapping_ = false; }

    bool HasMapping() const { return mapping_; }
    bool HasBlock() const { return block_.IsSet(); }
    // A block, or a file that opened.
    bool IsUsable() const { return block_.IsSet() || (file_ && file_->HasDescriptor()); }
    bool IsOpen() const { return IsUsable(); }
    int Descriptor() const { return file_ ? file_->Descriptor() : -1; }
    const MemoryBlock& Block() const { return block_; }
    const Strong<WinHandle>& File() const { return file_; }

private:
    void Open(const SystemPath& path, int mode);

    Strong<WinHandle> file_;
    bool mapping_ = false;
    MemoryBlock block_;
};
