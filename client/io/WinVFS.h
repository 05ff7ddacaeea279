#pragma once

#include "basic/Strong.h"
#include "basic/Weak.h"
#include "io/VfsTypes.h"
#include "io/ZipArchive.h"
#include "nstl/HashMap.h"
#include "nstl/List.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace NVFS {

// An index key: a root-relative path that compares and hashes without regard to letter case, with '\'
// equal to '/'. The spelling of the first indexing is kept.
struct PathKey {
    nstl::string text;
    friend bool operator==(const PathKey& a, const PathKey& b);
};

struct PathKeyHash {
    std::uint32_t operator()(const PathKey& key) const;
};

// The one file system: a root folder on disk overlaid with the content of mounted zip archives.
//
// Every known relative path maps to one entry. Archives have priorities (bit 31: a marked archive, which
// outranks every unmarked one); among equal priorities the newer entry wins. A disk file under the root
// takes the place of an entry of a priority-0 archive when it is newer; entries of higher priorities are
// never hidden by the disk. When such a disk file goes away again, the archive entry it hid comes back.
class CWinVFS : public IVFS {
public:
    class CFileEntry;
    class CWinFileEntry;
    class ZipFileEntry;

    enum PathKind { kOutside = 0, kRelative = 1 };
    static constexpr std::uint32_t kMarked = 0x80000000u;

    // Use CreateWinVFS.
    CWinVFS(const nstl::string& root, const nstl::string& suffix, const nstl::vector<nstl::string>& marked);
    ~CWinVFS() override;
    CWinVFS(const CWinVFS&) = delete;
    CWinVFS& operator=(const CWinVFS&) = delete;

    // The root-relative form of a path ('/' separators) and its kind: inside the file system, or
    // outside (a drive path, or any path of a file system without a root).
    int ResolvePath(const nstl::string& path, nstl::string* relative) const;
    // The same rules against any base folder (the file creator's).
    static int ResolveAgainst(const nstl::string& root, const nstl::string& path, nstl::string* relative);

    bool AddArchive(const nstl::wstring& path, std::uint32_t priority,
                    const nstl::vector<std::uint8_t>* memory = nullptr);
    void MountFolder(const nstl::string& folder, const nstl::string& mask, std::uint32_t priority,
                     const nstl::vector<nstl::string>& marked);
    // The entry of a root-relative path, compared with the disk when it has not been since it was
    // indexed or reported changed (or when `forceCheck` is set); null when there is none.
    Strong<CFileEntry> FindEntry(const nstl::string& relative, bool forceCheck);
    // A file under this path has been written, moved or deleted: compare it with the disk next time.
    void OnFileChanged(const nstl::string& path);

    // IVFS
    Strong<IFileNotifier> CreateNotifier(const nstl::string& folder) override;
    Strong<CDataStream> OpenMapped(const nstl::string& path) override;
    Strong<IFileReader> OpenReader(const nstl::string& path, Strong<MappedStream>& holder) override;
    Strong<IRawFileReader> OpenRawReader(const nstl::string& path) override;
    Strong<IDataFileWrap> GetEntry(const PathRecord& record) override;
    bool Exists(const nstl::string& path) override;
    bool GetFileInfo(FileInfo* info, const nstl::string& path) override;
    void FindFiles(nstl::vector<nstl::string>& files, const nstl::string& folder, const nstl::string& mask,
                   bool recursive, std::uint64_t modifiedSince) override;
    Strong<ILockedFile> LockFile(const nstl::string& path) override;
    void GetRoot(nstl::string& root) override { root = root_; }
    void GetFullPath(nstl::string& full, const nstl::string& path, bool relativeOnly) override;
    void ListFolders(nstl::vector<nstl::string>& folders, const nstl::string& folder) override;
    bool GetArchiveRevision(const nstl::string& path, int* revision) override;
    ZipArchive* FindArchive(const nstl::wstring& name) override;

    // The name an archive was mounted under; empty when it is not mounted here.
    nstl::wstring GetArchiveName(const ZipArchive* archive) const;

private:
    struct MountedArchive {
        nstl::wstring name;
        Strong<ZipArchive> archive;
    };
    using Index = nstl::hash_map<PathKey, Strong<CFileEntry>, PathKeyHash>;
    struct KeyLess {
        bool operator()(const nstl::string* a, const nstl::string* b) const;
    };
    struct FolderLess {
        bool operator()(const nstl::string& a, const nstl::string& b) const;
    };

    // How a path from a caller is to be served.
    enum class Route { kIndex, kDisk, kRefused };
    Route Classify(const nstl::string& path, nstl::string* target) const;
    // The collapsed root-relative form of a path; false when the path leaves the file system.
    bool ResolveInside(const nstl::string& path, nstl::string* relative) const;
    // The root-relative path an archive entry stands for (`name` is a buffer for its stored name); false,
    // reported, when the entry would stand for a file outside the root.
    bool ResolveArchiveEntry(const ZipArchive& archive, int index, nstl::string* name,
                             nstl::string* relative) const;

    // Call with the lock held. The entry of the slot after it has been compared with the disk as the rules
    // say; null when its disk file is gone and nothing was hidden behind it.
    CFileEntry* Settle(const nstl::string& key, Strong<CFileEntry>& slot, bool check);
    void Insert(const nstl::string& relative, const Strong<CFileEntry>& entry);
    Strong<CFileEntry> MakeDiskEntry(const nstl::string& relative, std::uint32_t time,
                                     const Strong<CFileEntry>& hidden);
    void ScanDisk(const nstl::string& folder, const nstl::string& mask, bool recursive,
                  std::uint64_t modifiedSince, int depth);
    void BuildOrderedSet();
    void AddArchiveFolders(std::set<nstl::string, FolderLess>& folders);

    nstl::list<MountedArchive> archives_;
    Index index_;
    std::map<const nstl::string*, Strong<CFileEntry>*, KeyLess> ordered_;
    bool orderedBuilt_ = false;
    std::set<nstl::string, FolderLess> folders_;
    bool foldersBuilt_ = false;
    nstl::string root_;
    nstl::string suffix_;
    bool rootIsFile_ = false;
    bool treeScanned_ = false;
    std::mutex lock_;
};

// A new file system rooted at `root` (see CWinVFS); the pack archives under "packs/" and
// "mods/addons/" of the root are mounted. `marked` names archives (lower case, relative to the root)
// whose entries outrank all others.
Strong<CWinVFS> CreateWinVFS(const nstl::string& root, const nstl::string& suffix,
                             const nstl::vector<nstl::string>& marked);

} // namespace NVFS
