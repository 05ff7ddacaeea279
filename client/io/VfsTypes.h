#pragma once

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "io/BinaryArchive.h"
#include "io/MappedStream.h"
#include "io/Streams.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstdint>

// The interfaces of the virtual file system: the file system itself, its file entries, the files it
// hands to other programs and its change notifier. Paths are UTF-8 with either separator.
namespace NVFS {

class ZipArchive;

// Times are DOS dates and times (io/DosTime.h), local time.
struct FileInfo {
    std::uint32_t attributes = 0; // always 0
    std::uint64_t size = 0;
    std::uint32_t creationTime = 0;
    std::uint32_t lastWriteTime = 0;
    std::uint32_t lastAccessTime = 0;
};

// A file on disk that another program can open; the path stays valid while the object lives.
class ILockedFile : public RefCounter {
public:
    virtual const nstl::string& GetPath() const = 0;
};

// Watches a folder tree for changes.
class IFileNotifier : public RefCounter {
public:
    // When something changed since the last call: the changed names ("/" + path below the folder, '/'
    // separators) are appended in the order they changed, and the answer is true.
    virtual bool GetChanges(nstl::vector<nstl::string>& changes) = 0;
    virtual bool TestAndClearChanged() = 0;
    virtual const nstl::string& GetFolder() const = 0;
};

// One file of the file system: a disk file or an entry of a mounted archive.
class IDataFileWrap : public RefCounter {
public:
    // Identifies an (archive, entry) pair within one run; 0 for a disk file.
    virtual std::uint64_t GetArchiveRef() = 0;
    // Inflates a packed (zlib-format) file.
    virtual Strong<IFileReader> OpenReader(Strong<MappedStream>& holder) = 0;
    virtual bool IsMarked() = 0;
    // The name the archive was mounted under and the entry's index; false (index -1) for a disk file.
    virtual bool GetArchivePath(nstl::wstring& archive, int& index) = 0;
    // The whole file as a stream; null when it cannot be read.
    virtual Strong<CDataStream> OpenMapped() = 0;
    virtual Strong<IRawFileReader> OpenRawReader() = 0;
    // A disk file with the entry's content; `diskName` is where the file system would find it on disk.
    virtual Strong<ILockedFile> Lock(const nstl::string& diskName) = 0;
    virtual bool GetInfo(FileInfo* info) = 0;
};

// Names an entry for GetEntry: a path, or an archive and the index of one of its entries.
struct PathRecord {
    nstl::string path;
    Strong<ZipArchive> archive;
    int index = -1;
};

// The file system the program reads its data through: one root folder overlaid with mounted archives.
// Paths are relative to the root. A path never leads out of the root: ".." that climbs out is refused,
// and so is a drive path, unless the file system has no root and so is the plain disk.
class IVFS : public RefCounter {
public:
    // A notifier for the folder (the root when empty).
    virtual Strong<IFileNotifier> CreateNotifier(const nstl::string& folder) = 0;
    virtual Strong<CDataStream> OpenMapped(const nstl::string& path) = 0;
    virtual Strong<IFileReader> OpenReader(const nstl::string& path, Strong<MappedStream>& holder) = 0;
    virtual Strong<IRawFileReader> OpenRawReader(const nstl::string& path) = 0;
    virtual Strong<IDataFileWrap> GetEntry(const PathRecord& record) = 0;
    virtual bool Exists(const nstl::string& path) = 0;
    virtual bool GetFileInfo(FileInfo* info, const nstl::string& path) = 0;
    // `mask` "*.*" is every file; `modifiedSince` is in 100 ns steps since 1601 (0: any time).
    virtual void FindFiles(nstl::vector<nstl::string>& files, const nstl::string& folder,
                           const nstl::string& mask, bool recursive, std::uint64_t modifiedSince) = 0;
    virtual Strong<ILockedFile> LockFile(const nstl::string& path) = 0;
    virtual void GetRoot(nstl::string& root) = 0;
    virtual void GetFullPath(nstl::string& full, const nstl::string& path, bool relativeOnly) = 0;
    virtual void ListFolders(nstl::vector<nstl::string>& folders, const nstl::string& folder) = 0;
    virtual bool GetArchiveRevision(const nstl::string& path, int* revision) = 0;
    // The archive mounted under exactly this name (letter case counts), not held; null when none.
    virtual ZipArchive* FindArchive(const nstl::wstring& name) = 0;
};

// The process-wide file system: null when none is set or it has been destroyed. No lock: it is set at
// start-up, before other threads read it.
IVFS* GetGlobalVFS();
void SetGlobalVFS(IVFS* vfs);

// A regular file that opens for reading (folders do not count).
bool FileExists(const nstl::string& path);
// A file or folder under the wide path.
bool PathExistsW(const nstl::wstring& path);
// The file's size, 0 when it does not open.
std::uint64_t GetFileSizeByName(const nstl::string& path);

} // namespace NVFS
