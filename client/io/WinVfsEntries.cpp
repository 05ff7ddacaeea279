/*
 * Lets the two kinds of index entry open, lock and describe their data. A disk entry goes back to
 * its file by path, while an archive entry hands its index to the archive it keeps alive. None of
 * these methods takes the file system's lock, so they can run after the lookup has released it.
 */
#include "io/WinVfsEntries.h"

#include "io/CompressedFiles.h"
#include "io/DosTime.h"
#include "io/LockedFile.h"
#include "io/MappedFile.h"
#include "io/VfsDisk.h"

namespace NVFS {

// ---- disk files ----

Strong<IFileReader> CWinVFS::CWinFileEntry::OpenReader(Strong<MappedStream>&) {
    return CreateZipFileReader(diskPath_.c_str());
}

bool CWinVFS::CWinFileEntry::GetArchivePath(nstl::wstring&, int& index) {
    // GetEntry reads an index of -1 as "no archive" and falls back to the path.
    index = -1;
    return false;
}

Strong<CDataStream> CWinVFS::CWinFileEntry::OpenMapped() {
    Strong<CMemoryMappedFile> file(new CMemoryMappedFile(diskPath_.c_str(), FileMapping::kReadOnly));
    if (file->IsFailed() || !file->GetFileMapping().IsUsable())
        return nullptr;
    return Strong<CDataStream>(file.Get());
}

Strong<IRawFileReader> CWinVFS::CWinFileEntry::OpenRawReader() {
    return CreateRawFileReader(diskPath_.c_str());
}

Strong<ILockedFile> CWinVFS::CWinFileEntry::Lock(const nstl::string& diskName) {
    return Strong<ILockedFile>(new LockedFile(diskName));
}

bool CWinVFS::CWinFileEntry::GetInfo(FileInfo* info) {
    return GetDiskFileInfo(diskPath_, info);
}

// ---- archive entries ----

std::uint64_t CWinVFS::ZipFileEntry::GetArchiveRef() {
    // Serial in the upper half, index in the lower: serial 3 and index 5 give 0x0000000300000005.
    // The serial is widened before the shift, or its bits would be lost.
    return static_cast<std::uint64_t>(archive_->GetSerial()) << 32 | static_cast<std::uint32_t>(index_);
}

Strong<IFileReader> CWinVFS::ZipFileEntry::OpenReader(Strong<MappedStream>& holder) {
    return archive_->OpenReader(index_, holder);
}

bool CWinVFS::ZipFileEntry::GetArchivePath(nstl::wstring& archive, int& index) {
    // The entry may outlive its file system; the archive name is then empty, but the index is
    // still reported.
    CWinVFS* vfs = vfs_.Get();
    archive = vfs ? vfs->GetArchiveName(archive_.Get()) : nstl::wstring();
    index = index_;
    return true;
}

Strong<CDataStream> CWinVFS::ZipFileEntry::OpenMapped() {
    return archive_->ReadEntry(index_);
}

Strong<IRawFileReader> CWinVFS::ZipFileEntry::OpenRawReader() {
    return archive_->OpenRawReader(index_, false);
}

Strong<ILockedFile> CWinVFS::ZipFileEntry::Lock(const nstl::string&) {
    // An archive entry has no disk file of its own to lock, so its content is read out and put
    // into a temporary one.
    Strong<CDataStream> data = archive_->ReadEntry(index_);
    if (!data)
        return nullptr;
    return ExtractToTemporaryFile(data.Get());
}

bool CWinVFS::ZipFileEntry::GetInfo(FileInfo* info) {
    if (info == nullptr)
        return false;
    // The archive supplies one time per entry, which stands for all three.
    const std::uint32_t time = archive_->GetEntryDosTime(index_);
    info->attributes = 0;
    info->size = archive_->GetEntrySize(index_);
    info->creationTime = info->lastWriteTime = info->lastAccessTime = time;
    return true;
}

} // namespace NVFS
