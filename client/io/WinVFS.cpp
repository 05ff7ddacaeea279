/*
 * Answers file requests by path from an index that lays the entries of zip archives over a root
 * folder on disk. Construction splits the root, mounts archives and fills the index. After that
 * Classify routes a request to the index, to the plain disk or to refusal, and FindEntry settles
 * an indexed path against the disk before handing out an entry that opens itself. Lookups and
 * change reports share lock_, while mounting takes no lock, so archives have to be added before
 * other threads use the object.
 */
#include "io/WinVFS.h"

#include "basic/GlobalHolder.h"
#include "basic/StrProc.h"
#include "io/CompressedFiles.h"
#include "io/DosTime.h"
#include "io/FileFinder.h"
#include "io/FileNotifier.h"
#include "io/LockedFile.h"
#include "io/MappedFile.h"
#include "io/NFile.h"
#include "io/VfsDisk.h"
#include "io/VfsPaths.h"
#include "io/WinVfsEntries.h"
#include "io/ZipFormat.h"
#include "nstl/Report.h"

namespace NVFS {

namespace {

constexpr const char* kSource = "WinVFS";

// The holder is built on the first call, so code running during static initialization can already
// use it.
GlobalHolder<IVFS>& Holder() {
    static GlobalHolder<IVFS> holder;
    return holder;
}

// Folds only A to Z and the backslash; other bytes pass unchanged. Two keys that compare equal
// must fold to the same bytes, or a lookup would search the wrong bucket.
char LowerSlash(char c) {
    if (c == '\\')
        return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

IVFS* GetGlobalVFS() {
    return Holder().Get();
}

void SetGlobalVFS(IVFS* vfs) {
    Holder().Set(vfs);
}

// ---- index keys ----

bool operator==(const PathKey& a, const PathKey& b) {
    // Sizes are compared first, so the range comparison never runs past the shorter text.
    return a.text.size() == b.text.size() &&
           (a.text.empty() || NFile::PathRangeEqual(a.text, 0, b.text, 0, static_cast<int>(a.text.size())));
}

std::uint32_t PathKeyHash::operator()(const PathKey& key) const {
    // Unsigned arithmetic wraps on long paths, which is harmless for a hash. "A\b" and "a/B" both
    // give 97, then 97 * 5 + 47 = 532, then 532 * 5 + 98 = 2758.
    std::uint32_t h = 0;
    for (const char c : key.text)
        h = h * 5 + static_cast<unsigned char>(LowerSlash(c));
    return h;
}

// Orders by the texts pointed to, not by address, so the ordered set can borrow the keys of the
// index instead of copying them.
bool CWinVFS::KeyLess::operator()(const nstl::string* a, const nstl::string* b) const {
    return NFile::PathLess(*a, *b);
}

bool CWinVFS::FolderLess::operator()(const nstl::string& a, const nstl::string& b) const {
    return NFile::PathLess(a, b);
}

// ---- construction and mounts ----

CWinVFS::CWinVFS(const nstl::string& root, const nstl::string& suffix,
                 const nstl::vector<nstl::string>& marked)
    : index_(10), suffix_(suffix) {
    // Without a root nothing is mounted and root_ stays empty, which makes Classify send every
    // path to the plain disk.
    if (root.empty())
        return;
    // Tested on the path as given, before its last part is split off as a mask.
    rootIsFile_ = StatDiskFile(root, nullptr);
    nstl::string folder = root;
    NFile::ReplaceChar(folder, '\\', '/');
    nstl::string mask;
    // Text after the last slash is a file mask: "C:\game\*.zip" gives the folder "C:/game/" and
    // the mask "*.zip". A root folder therefore needs its closing slash. With no slash at all the
    // whole text becomes the mask and the folder is empty, which ends as if no root had been
    // given.
    if (folder.back() != '/') {
        const int slash = folder.FindLast('/');
        mask = folder.Substr(static_cast<std::size_t>(slash + 1));
        folder = slash < 0 ? nstl::string() : folder.Substr(0, static_cast<std::size_t>(slash + 1));
    }
    if (mask.empty())
        mask = "*.pak";
    root_ = folder;
    if (root_.empty())
        return;
    MountFolder("packs\\", mask, 0, marked);
    MountFolder("mods/addons/", mask, 0, marked);
    // An archive that matches both masks is mounted in both passes; its entries from this one
    // carry priority 1 and replace those of the first.
    if (!suffix_.empty()) {
        MountFolder("packs\\", "*" + suffix_, 1, marked);
        MountFolder("mods/addons/", "*" + suffix_, 1, marked);
    }
}

CWinVFS::~CWinVFS() = default;

Strong<CWinVFS> CreateWinVFS(const nstl::string& root, const nstl::string& suffix,
                             const nstl::vector<nstl::string>& marked) {
    return Strong<CWinVFS>(new CWinVFS(root, suffix, marked));
}

void CWinVFS::MountFolder(const nstl::string& folder, const nstl::string& mask, std::uint32_t priority,
                          const nstl::vector<nstl::string>& marked) {
    FileFinder finder;
    if (!finder.First(root_ + folder + mask))
        return;
    do {
        // In a do-while loop this jumps to the condition, so the finder still moves on.
        if (finder.IsDirectory())
            continue;
        // Marks are compared exactly, so the found name is first brought to their form: "packs\"
        // and "Base.PAK" become "packs/base.pak".
        nstl::string name;
        const nstl::string relative = folder + finder.GetFileName();
        name.AssignLower(relative.begin(), relative.end());
        NFile::ReplaceChar(name, '\\', '/');
        // The mark is added as a bit, which keeps the order among marked archives: 0x80000001
        // outranks 0x80000000, and both outrank a plain 1.
        std::uint32_t archivePriority = priority;
        for (const nstl::string& mark : marked) {
            if (name == mark)
                archivePriority |= kMarked;
        }
        AddArchive(StrProc::ToWide(finder.GetPath()), archivePriority);
    } while (finder.Next());
}

bool CWinVFS::AddArchive(const nstl::wstring& path, std::uint32_t priority,
                         const nstl::vector<std::uint8_t>* memory) {
    Strong<ZipArchive> archive(new ZipArchive(path.c_str(), memory));
    // An archive without entries is not kept in the list of mounted ones.
    if (archive->GetEntryCount() == 0)
        return false;
    archives_.push_back(MountedArchive{path, archive});
    nstl::string name;
    nstl::string relative;
    for (int i = 0; i < archive->GetEntryCount(); ++i) {
        // Folders and entries of size zero are not indexed, so an empty file in an archive cannot
        // hide another file.
        if (archive->GetEntrySize(i) == 0 || (archive->GetExternalAttributes(i) & zip::kFolderAttribute) != 0)
            continue;
        if (!ResolveArchiveEntry(*archive, i, &name, &relative))
            continue;
        const std::uint32_t time = archive->GetEntryDosTime(i);
        // Priority decides first and time only breaks a tie: priority 1 with time 100 replaces
        // priority 0 with time 500. At equal priority and equal time the entry indexed earlier
        // stays.
        Index::Node* node = index_.Find(PathKey{relative});
        if (node != nullptr) {
            const CFileEntry* existing = node->value.Get();
            const bool wins =
                existing->priority_ < priority || (existing->priority_ == priority && existing->time_ < time);
            if (!wins)
                continue;
        }
        // The disk is not consulted here. A priority-0 entry starts unverified, and its first
        // lookup compares it with the disk.
        Strong<CFileEntry> entry(new ZipFileEntry(this, priority, time, archive, i));
        if (node != nullptr)
            node->value = entry;
        else
            Insert(relative, entry);
    }
    return true;
}

void CWinVFS::Insert(const nstl::string& relative, const Strong<CFileEntry>& entry) {
    Index::Node* node = index_.Find(PathKey{relative});
    if (node != nullptr) {
        // The ordered set points at the node's value, so replacing it in place keeps the set right.
        node->value = entry;
        return;
    }
    // The ordered set keeps pointers into this node, so nodes must not move while the index grows.
    node = index_.Insert(PathKey{relative}, entry).first;
    if (orderedBuilt_)
        ordered_.emplace(&node->key.text, &node->value);
}

Strong<CWinVFS::CFileEntry> CWinVFS::MakeDiskEntry(const nstl::string& relative, std::uint32_t time,
                                                   const Strong<CFileEntry>& hidden) {
    return Strong<CFileEntry>(new CWinFileEntry(root_ + relative, time, hidden));
}

// ---- paths ----

int CWinVFS::ResolveAgainst(const nstl::string& root, const nstl::string& path, nstl::string* relative) {
    // Strips the root or one leading separator, but does not collapse "." and ".." parts; callers
    // that need this go on to MakeInsideRelative.
    if (relative == nullptr) {
        nstl::Report(kSource, __LINE__, "pointer arument is null");
        return kOutside;
    }
    int kind = kRelative;
    // Built apart and assigned last, so `path` and `*relative` may be the same string.
    nstl::string result;
    if (root.empty()) {
        kind = kOutside;
        result = path;
    } else if (path.size() >= root.size() &&
               NFile::PathRangeEqual(path, 0, root, 0, static_cast<int>(root.size()))) {
        result = path.Substr(root.size());
    } else if (path.size() > 2 && path[1] == ':' && NFile::IsSeparator(path[2])) {
        kind = kOutside;
        result = path;
    } else {
        // A leading separator means the root of this file system, not of the disk: "/ui/a.png" is
        // "ui/a.png".
        result = !path.empty() && NFile::IsSeparator(path[0]) ? path.Substr(1) : path;
    }
    NFile::ReplaceChar(result, '\\', '/');
    *relative = result;
    return kind;
}

int CWinVFS::ResolvePath(const nstl::string& path, nstl::string* relative) const {
    return ResolveAgainst(root_, path, relative);
}

bool CWinVFS::ResolveInside(const nstl::string& path, nstl::string* relative) const {
    // The result is collapsed in place. When this returns false, `*relative` may hold a partly
    // resolved path and must not be used.
    return ResolvePath(path, relative) == kRelative && MakeInsideRelative(*relative, relative);
}

bool CWinVFS::ResolveArchiveEntry(const ZipArchive& archive, int index, nstl::string* name,
                                  nstl::string* relative) const {
    name->clear();
    archive.GetEntryName(index, name);
    // An entry must not be able to stand for a file outside the root, nor for the root itself ("./").
    if (!ResolveInside(*name, relative) || relative->empty()) {
        nstl::Report(kSource, __LINE__, "Zip must hold only relative pathes");
        return false;
    }
    return true;
}

CWinVFS::Route CWinVFS::Classify(const nstl::string& path, nstl::string* target) const {
    nstl::string resolved;
    // The caller may use `*target` only for kIndex and kDisk.
    if (ResolvePath(path, &resolved) == kOutside) {
        // Without a root the file system is the plain disk; with one, nothing outside it is served.
        if (!root_.empty())
            return Route::kRefused;
        *target = resolved;
        return Route::kDisk;
    }
    // An empty result is the root folder itself, which is no file and has no entry.
    if (!MakeInsideRelative(resolved, target) || target->empty())
        return Route::kRefused;
    return Route::kIndex;
}

// ---- lookup ----

CWinVFS::CFileEntry* CWinVFS::Settle(const nstl::string& key, Strong<CFileEntry>& slot, bool check) {
    DiskFile disk;
    // A disk entry is looked up on disk at every call, even when verified, so a deleted file is
    // noticed without a change report.
    if (slot->IsDiskFile()) {
        const auto* file = static_cast<const CWinFileEntry*>(slot.Get());
        if (!StatDiskFile(file->GetDiskPath(), &disk)) {
            // The file is gone: what it hid comes back, or the path is absent.
            if (!file->GetHidden())
                return nullptr;
            // The slot owns the disk entry and that entry owns the hidden one. The extra reference
            // keeps the hidden entry alive while the slot lets go of its owner.
            Strong<CFileEntry> hidden = file->GetHidden();
            slot = hidden;
            // The disk has just been found to hold no such file, so there is nothing left to
            // compare.
            slot->verified_ = true;
            return slot.Get();
        }
    }
    if (!slot->verified_ || check) {
        // Only priority 0 competes with the disk; for higher priorities the check just sets the
        // flag again.
        if (slot->priority_ == 0 && StatDiskFile(root_ + key, &disk)) {
            const std::uint32_t time = DosTime::FromUnix(disk.writeTime);
            // The file must be strictly newer; at equal times the present entry stays.
            if (slot->time_ < time) {
                // A rewritten disk file passes on the archive entry behind it, not its own
                // outdated entry, so repeated writes do not build a chain.
                Strong<CFileEntry> hidden =
                    slot->IsDiskFile() ? static_cast<const CWinFileEntry*>(slot.Get())->GetHidden() : slot;
                slot = MakeDiskEntry(key, time, hidden);
            }
        }
        // Set after the possible replacement, so that it lands on whichever entry the slot now
        // holds.
        slot->verified_ = true;
    }
    return slot.Get();
}

Strong<CWinVFS::CFileEntry> CWinVFS::FindEntry(const nstl::string& relative, bool forceCheck) {
    nstl::string key;
    if (root_.empty() || !MakeInsideRelative(relative, &key) || key.empty())
        return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    // The disk is asked under the spelling stored in the index. The returned reference is taken
    // before the guard is released, so another thread replacing the slot cannot destroy the entry.
    if (Index::Node* node = index_.Find(PathKey{key}))
        return Settle(node->key.text, node->value, forceCheck);
    DiskFile disk;
    // A miss is not recorded, so a file created later is found without a change report.
    if (!StatDiskFile(root_ + key, &disk))
        return nullptr;
    Strong<CFileEntry> entry = MakeDiskEntry(key, DosTime::FromUnix(disk.writeTime), nullptr);
    entry->verified_ = true;
    Insert(key, entry);
    return entry;
}

void CWinVFS::OnFileChanged(const nstl::string& path) {
    nstl::string relative;
    if (!ResolveInside(path, &relative))
        return;
    std::lock_guard<std::mutex> guard(lock_);
    // Only the flag is dropped; the next lookup does the disk work. A path not yet indexed needs
    // nothing, since FindEntry asks the disk for it anyway.
    if (Index::Node* node = index_.Find(PathKey{relative}))
        node->value->verified_ = false;
}

// ---- IVFS ----

Strong<IFileNotifier> CWinVFS::CreateNotifier(const nstl::string& folder) {
    return Strong<IFileNotifier>(new FileNotifier(folder.empty() ? root_ : folder));
}

Strong<CDataStream> CWinVFS::OpenMapped(const nstl::string& path) {
    nstl::string target;
    switch (Classify(path, &target)) {
    case Route::kIndex: {
        // The entry is held by a strong reference because it is opened after FindEntry has
        // released the lock.
        Strong<CFileEntry> entry = FindEntry(target, false);
        return entry ? entry->OpenMapped() : nullptr;
    }
    case Route::kDisk: {
        Strong<CMemoryMappedFile> file(new CMemoryMappedFile(target.c_str(), FileMapping::kReadOnly));
        if (file->IsFailed() || !file->GetFileMapping().IsUsable())
            return nullptr;
        return Strong<CDataStream>(file.Get());
    }
    case Route::kRefused:
        break;
    }
    return nullptr;
}

Strong<IFileReader> CWinVFS::OpenReader(const nstl::string& path, Strong<MappedStream>& holder) {
    nstl::string target;
    switch (Classify(path, &target)) {
    case Route::kIndex: {
        Strong<CFileEntry> entry = FindEntry(target, false);
        return entry ? entry->OpenReader(holder) : nullptr;
    }
    // A plain disk file leaves `holder` untouched.
    case Route::kDisk:
        return CreateZipFileReader(target.c_str());
    case Route::kRefused:
        break;
    }
    return nullptr;
}

Strong<IRawFileReader> CWinVFS::OpenRawReader(const nstl::string& path) {
    nstl::string target;
    switch (Classify(path, &target)) {
    case Route::kIndex: {
        Strong<CFileEntry> entry = FindEntry(target, false);
        return entry ? entry->OpenRawReader() : nullptr;
    }
    case Route::kDisk:
        return CreateRawFileReader(target.c_str());
    case Route::kRefused:
        break;
    }
    return nullptr;
}

Strong<IDataFileWrap> CWinVFS::GetEntry(const PathRecord& record) {
    // A record that names an archive and an index bypasses path lookup, so it reaches that very
    // entry even when another one has won its path.
    if (record.archive && record.index != -1) {
        if (record.index < 0 || record.index >= record.archive->GetEntryCount())
            return nullptr;
        // This entry never enters the index, so its priority and time take no part in ranking; the
        // priority does make it count as marked.
        return Strong<IDataFileWrap>(new ZipFileEntry(this, 0xFFFFFFFFu, 0, record.archive, record.index));
    }
    nstl::string target;
    if (Classify(record.path, &target) != Route::kIndex)
        return nullptr;
    return Strong<IDataFileWrap>(FindEntry(target, false).Get());
}

bool CWinVFS::Exists(const nstl::string& path) {
    nstl::string target;
    switch (Classify(path, &target)) {
    case Route::kIndex:
        return FindEntry(target, false) != nullptr;
    case Route::kDisk:
        return FileExists(target);
    case Route::kRefused:
        break;
    }
    return false;
}

bool CWinVFS::GetFileInfo(FileInfo* info, const nstl::string& path) {
    if (info == nullptr)
        return false;
    nstl::string target;
    switch (Classify(path, &target)) {
    case Route::kIndex: {
        // Forces the comparison, so a disk file that has become newer since the last check is the
        // one described.
        Strong<CFileEntry> entry = FindEntry(target, true);
        return entry && entry->GetInfo(info);
    }
    case Route::kDisk:
        return GetDiskFileInfo(target, info);
    case Route::kRefused:
        break;
    }
    return false;
}

Strong<ILockedFile> CWinVFS::LockFile(const nstl::string& path) {
    nstl::string target;
    switch (Classify(path, &target)) {
    case Route::kIndex: {
        Strong<CFileEntry> entry = FindEntry(target, false);
        // A disk entry locks the path given here, while an archive entry ignores it and extracts
        // its data to a temporary file.
        return entry ? entry->Lock(root_ + target) : nullptr;
    }
    case Route::kDisk:
        return FileExists(target) ? Strong<ILockedFile>(new LockedFile(target)) : nullptr;
    case Route::kRefused:
        break;
    }
    return nullptr;
}

void CWinVFS::GetFullPath(nstl::string& full, const nstl::string& path, bool relativeOnly) {
    nstl::string target;
    switch (Classify(path, &target)) {
    case Route::kIndex:
        // Put together from text alone; the file need not exist.
        full = relativeOnly ? target : root_ + target;
        return;
    case Route::kDisk:
        full = NFile::GetFullPath(target);
        return;
    case Route::kRefused:
        break;
    }
    full.clear();
}

bool CWinVFS::GetArchiveRevision(const nstl::string& path, int* revision) {
    nstl::string target;
    if (revision == nullptr || Classify(path, &target) != Route::kIndex)
        return false;
    Strong<ZipArchive> archive;
    {
        // Takes the indexed entry as it stands, without settling it against the disk. The strong
        // reference to the archive lets the revision be read after the lock is released.
        std::lock_guard<std::mutex> guard(lock_);
        Index::Node* node = index_.Find(PathKey{target});
        // The cast below relies on this test: an entry that is no disk file is a ZipFileEntry.
        if (node == nullptr || node->value->IsDiskFile())
            return false;
        archive = static_cast<ZipFileEntry*>(node->value.Get())->GetArchive();
    }
    *revision = archive->GetRevision();
    return true;
}

// The name must match the one given to AddArchive exactly. The pointer is borrowed from the mount
// list, and with equal names the first mount is returned.
ZipArchive* CWinVFS::FindArchive(const nstl::wstring& name) {
    for (const MountedArchive& mounted : archives_) {
        if (mounted.name == name)
            return mounted.archive.Get();
    }
    return nullptr;
}

nstl::wstring CWinVFS::GetArchiveName(const ZipArchive* archive) const {
    for (const MountedArchive& mounted : archives_) {
        if (mounted.archive.Get() == archive)
            return mounted.name;
    }
    return nstl::wstring();
}

} // namespace NVFS
