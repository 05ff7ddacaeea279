#pragma once

// Free-space checks before and while downloads are written, and the two helpers that write received
// bytes safely.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class IDiskSpaceChecker : public RefCounter {
public:
    ~IDiskSpaceChecker() override = default;
    // Whether the volume has strictly more than `bytes` free. Asked anew on every call.
    virtual bool IsEnough(double bytes) = 0;
};

// Where the free-space figures come from: the file system unless replaced (tests give exact ones).
class IFreeSpaceSource {
public:
    virtual ~IFreeSpaceSource() = default;
    // The free bytes for a full path (which need not exist); none when they cannot be had.
    virtual std::optional<std::uint64_t> FreeBytes(const nstl::string& fullPath) = 0;
};

// Replaces the source for the whole process; null restores the file system's. The checkers run on
// the torrent engine's thread too, so set it before any download starts.
void SetFreeSpaceSource(IFreeSpaceSource* source);

class DiskSpaceChecker : public IDiskSpaceChecker {
public:
    // A checker for the volume that holds `path` (a folder or a file, which need not exist yet),
    // made full against the current folder now.
    static Strong<DiskSpaceChecker> Create(const nstl::wstring& path);

    // A query that fails answers "not enough": the caller takes its failure road, and nothing is
    // thrown on the engine's thread.
    bool IsEnough(double bytes) override;
    // The free bytes themselves; none when they cannot be had.
    std::optional<std::uint64_t> FreeBytes() const;

    const nstl::string& GetPath() const { return path_; }

private:
    explicit DiskSpaceChecker(nstl::string path) : path_(static_cast<nstl::string&&>(path)) {}

    nstl::string path_;
};

// The full path of a file name: the current folder in front of a relative name, collapsed. Empty for
// an empty name.
nstl::wstring MakeLongPath(const nstl::wstring& name);

// Writes `size` bytes as `name` inside `folder` (made when missing) when 1.3 times the size is free.
// The name comes from a server answer: an absolute or climbing name is refused. True when every byte
// was written.
bool SaveBuffer(const void* data, std::size_t size, const nstl::wstring& folder, const nstl::string& name);
