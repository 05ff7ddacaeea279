#pragma once

#include "io/Streams.h"
#include "io/VfsTypes.h"

namespace NVFS {

// A disk file named as it is; releasing the object leaves the file alone.
class LockedFile : public ILockedFile {
public:
    explicit LockedFile(const nstl::string& path) : path_(path) {}
    const nstl::string& GetPath() const override { return path_; }

private:
    nstl::string path_;
};

// A temporary copy that is deleted when the last reference goes.
class TemporaryFile : public ILockedFile {
public:
    explicit TemporaryFile(const nstl::string& path) : path_(path) {}
    ~TemporaryFile() override;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const nstl::string& GetPath() const override { return path_; }

private:
    nstl::string path_;
};

// Writes the data into a new file of the temporary folder whose name starts with "gam", created
// exclusively and readable by the user alone. Null when the file cannot be made or not all the data
// reached it (reported; the partial file is removed).
Strong<ILockedFile> ExtractToTemporaryFile(CDataStream* data);

} // namespace NVFS
