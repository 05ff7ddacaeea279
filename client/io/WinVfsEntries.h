#pragma once

#include "io/WinVFS.h"

namespace NVFS {

// What every entry of the index carries besides its data. Read and changed under the file system's lock.
class CWinVFS::CFileEntry : public IDataFileWrap {
public:
    CFileEntry(std::uint32_t priority, std::uint32_t time, bool verified)
        : priority_(priority), time_(time), verified_(verified) {}

    bool IsMarked() override { return (priority_ & kMarked) != 0; }
    virtual bool IsDiskFile() const { return false; }

    std::uint32_t priority_;
    std::uint32_t time_; // DOS date and time of the last write
    bool verified_;      // compared with the disk since it was indexed or reported changed
};

// A file on disk under the root.
class CWinVFS::CWinFileEntry : public CFileEntry {
public:
    // `hidden` is the archive entry this file takes the place of, if any: it comes back when the file goes.
    CWinFileEntry(const nstl::string& diskPath, std::uint32_t time, const Strong<CFileEntry>& hidden)
        : CFileEntry(0, time, false), diskPath_(diskPath), hidden_(hidden) {}

    std::uint64_t GetArchiveRef() override { return 0; }
    Strong<IFileReader> OpenReader(Strong<MappedStream>& holder) override;
    bool GetArchivePath(nstl::wstring& archive, int& index) override;
    Strong<CDataStream> OpenMapped() override;
    Strong<IRawFileReader> OpenRawReader() override;
    Strong<ILockedFile> Lock(const nstl::string& diskName) override;
    bool GetInfo(FileInfo* info) override;
    bool IsDiskFile() const override { return true; }

    const nstl::string& GetDiskPath() const { return diskPath_; }
    const Strong<CFileEntry>& GetHidden() const { return hidden_; }

private:
    // Its own copy of root + path: an entry may outlive the file system that made it.
    nstl::string diskPath_;
    Strong<CFileEntry> hidden_;
};

// An entry of a mounted archive.
class CWinVFS::ZipFileEntry : public CFileEntry {
public:
    ZipFileEntry(CWinVFS* vfs, std::uint32_t priority, std::uint32_t time, const Strong<ZipArchive>& archive,
                 int index)
        : CFileEntry(priority, time, priority != 0), vfs_(vfs), archive_(archive), index_(index) {}

    std::uint64_t GetArchiveRef() override;
    Strong<IFileReader> OpenReader(Strong<MappedStream>& holder) override;
    bool GetArchivePath(nstl::wstring& archive, int& index) override;
    Strong<CDataStream> OpenMapped() override;
    Strong<IRawFileReader> OpenRawReader() override;
    Strong<ILockedFile> Lock(const nstl::string& diskName) override;
    bool GetInfo(FileInfo* info) override;

    ZipArchive* GetArchive() const { return archive_.Get(); }
    int GetIndex() const { return index_; }

private:
    Weak<CWinVFS> vfs_;
    Strong<ZipArchive> archive_;
    int index_;
};

} // namespace NVFS
