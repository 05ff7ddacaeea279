/*
 * Carries out the end of a launcher self-update and reports the outcome to the page.
 * MakeLauncherUpdateStep turns the start parameters into an input, a view and a functor, whose
 * Start picks one of two paths. Without an update or reinstall switch it recovers a reinstall cut
 * short and, when asked, removes download leftovers. Otherwise UpdateFiles runs its checks in a
 * fixed order (place, recovery, download, locks, access and room) before InstallFiles writes, and
 * its result becomes one view event. SeenCause leaves the room needed and the closed folders in
 * members, which Start reads for that event.
 */
#include "launcher/update/selfupdate/LauncherUpdate.h"

#include "basic/StrProc.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/VersionFloor.h"
#include "io/FileMove.h"
#include "io/FileTree.h"
#include "io/Md5.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "io/VfsTypes.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/DiskSpaceChecker.h"
#include "launcher/update/selfupdate/DownloadedLauncherCheck.h"
#include "launcher/update/selfupdate/ReinstallAside.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

// The name is the same in the download folder and in the installation's "Profiles", so one
// constant builds both paths.
constexpr char kVersionFileName[] = "game.version";
constexpr char kProgramName[] = "Launcher.exe";

// At least one character is kept, so the root survives: "/games/x//" becomes "/games/x", while "/"
// stays "/".
nstl::string WithoutTrailingSeparators(const nstl::string& path) {
    nstl::string result = path;
    while (result.size() > 1 && NFile::IsSeparator(result[result.size() - 1]))
        result.erase(result.size() - 1, 1);
    return result;
}

nstl::string Join(const nstl::string& folder, const nstl::string& name) {
    return NFile::JoinPaths(WithoutTrailingSeparators(folder), name);
}

// Trailing separators go first so that the last name is found either way: "/game/Personal/" and
// "/game/Personal" both give "personal".
nstl::string LowerLastComponent(const nstl::string& path) {
    nstl::string name = NFile::GetFileName(WithoutTrailingSeparators(path));
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = StrProc::ToLower(name[i]);
    return name;
}

// Find gives a position, so 0, a match at the very start, counts as found and only a negative
// answer means absent.
bool Contains(const nstl::string& text, const char* part) {
    return text.Find(part) >= 0;
}

nstl::string ParentOf(const nstl::string& path) {
    return WithoutTrailingSeparators(NFile::GetFolder(WithoutTrailingSeparators(path)));
}

// Compares what the disk holds, not the spelling, so two different texts for one folder match. An
// empty path or a folder whose identity cannot be read equals nothing, not even itself.
bool SameFolder(const nstl::string& a, const nstl::string& b) {
    if (a.empty() || b.empty())
        return false;
    const auto first = NFile::GetFileIdentity(a, true);
    const auto second = NFile::GetFileIdentity(b, true);
    return first && second && *first == *second;
}

// The walk of DeleteTree; `keep` spares a folder and all it holds.
bool DeleteTreeKeeping(const nstl::string& path, const std::function<bool(const nstl::string&)>& keep) {
    // A spared folder counts as success, so the walk goes on with its siblings. An empty `keep`
    // spares nothing.
    if (keep && keep(path))
        return true;
    std::vector<NFile::FolderEntry> entries;
    // A folder that is already gone is what the caller wanted and counts as success; one that
    // exists but cannot be listed is a failure.
    if (!NFile::ListFolder(path, &entries))
        return NFile::GetEntryKind(path) == NFile::EntryKind::Missing;
    bool result = true;
    for (const NFile::FolderEntry& entry : entries) {
        const nstl::string child = Join(path, entry.name);
        // Only real folders are entered. A link is removed as an entry, so what it points to stays
        // untouched.
        result = entry.kind == NFile::EntryKind::Folder ? DeleteTreeKeeping(child, keep)
                                                        : NFile::RemoveFileEntry(child);
        if (!result)
            break;
    }
    // A folder that still holds kept content stays; that is no failure.
    NFile::RemoveEmptyFolder(path);
    // The loop stops at the first failure, so this is the answer for the last entry tried, and
    // true for an empty folder.
    return result;
}

} // namespace

Strong<LauncherUpdateView> LauncherUpdateView::Create(IMainDialog* dialog) {
    return Strong<LauncherUpdateView>(new LauncherUpdateView(dialog));
}

void LauncherUpdateView::OnNoNeedUpdate() {
    Send(u"OnNoNeedUpdate");
}

void LauncherUpdateView::OnDeleteTempDir() {
    Send(u"OnDeleteTempDir");
}

void LauncherUpdateView::OnNeedUpdate() {
    Send(u"OnNeedUpdate");
}

void LauncherUpdateView::OnUpdated() {
    Send(u"OnUpdated");
}

void LauncherUpdateView::OnNotUpdated() {
    Send(u"OnNotUpdated");
}

void LauncherUpdateView::OnLockedFiles(const std::vector<nstl::string>& paths) {
    if (dialog == nullptr)
        return;
    nstl::vector<nstl::wstring> texts;
    for (const nstl::string& path : paths)
        texts.push_back(StrProc::ToWide(path));
    Send(u"OnLockedFiles", texts);
}

void LauncherUpdateView::OnDiskSpaceError(std::uint64_t roomNeeded) {
    // The page gets the plain byte count as decimal digits, without unit or grouping: 13026000 is
    // sent as "13026000".
    Send(u"OnDiskSpaceError", {StrProc::ToWide(nstl::string(std::to_string(roomNeeded).c_str()))});
}

void LauncherUpdateView::OnAccessRightsError(const std::vector<nstl::string>& folders) {
    if (dialog == nullptr)
        return;
    nstl::vector<nstl::wstring> texts;
    for (const nstl::string& folder : folders)
        texts.push_back(StrProc::ToWide(folder));
    Send(u"OnAccessRightsError", texts);
}

// The path behind the switch has two meanings: the installation to write to for an update or
// reinstall, the download folder to delete for a temp cleanup. The version key is not taken from
// the parameters and keeps its built-in default.
LauncherUpdateInput LauncherUpdateInput::FromParams(const AppParams& params,
                                                    const nstl::string& runningProgram) {
    LauncherUpdateInput input;
    input.update = params.update;
    input.reinstall = params.reinstall;
    input.dropTemp = params.dropTemp;
    input.target = StrProc::ToAnsi(params.switchPath);
    input.rootPath = StrProc::ToAnsi(params.rootPath);
    input.patchesPath = StrProc::ToAnsi(params.patchesPath);
    input.runningProgram = runningProgram;
    return input;
}

Strong<LauncherUpdateFunctor> LauncherUpdateFunctor::Create(ILauncherUpdateView* view,
                                                            const LauncherUpdateInput& input) {
    if (view == nullptr)
        return nullptr;
    return Strong<LauncherUpdateFunctor>(new LauncherUpdateFunctor(view, input));
}

// An empty target stays empty instead of being turned into some system path, because
// RunsFromTargetTemp and IsOwnTempFolder both refuse an empty folder by that test.
LauncherUpdateFunctor::LauncherUpdateFunctor(ILauncherUpdateView* view, const LauncherUpdateInput& input)
    : view(view), input(input),
      target(input.target.empty() ? nstl::string()
                                  : WithoutTrailingSeparators(NFile::ToSystemPath(input.target))),
      sourceFolder(ParentOf(input.runningProgram)) {}

bool LauncherUpdateFunctor::Start() {
    // Holds a reference for the length of the call, so the object stays alive even if a page event
    // makes the other owners let go.
    Strong<LauncherUpdateFunctor> self(this);
    if (!input.update && !input.reinstall) {
        // Recovery works on the installation's root, not on `target`, which on this path may be
        // the download folder to delete.
        if (!input.rootPath.empty())
            RecoverReinstall(NFile::ToSystemPath(input.rootPath));
        // Cleanup is best effort: the results of both deletions are dropped, and the page hears
        // OnNoNeedUpdate either way. The torrent's leftovers go even when the folder is refused.
        // The folder this program runs from is spared.
        if (input.dropTemp) {
            view->OnDeleteTempDir();
            // The folder comes from a command line: only a download folder of this installation goes.
            // It goes whole: its "Personal" is the settings and logs the new launcher wrote while it
            // ran from there, no player's content.
            if (IsOwnTempFolder(target))
                DeleteTreeKeeping(
                    target, [this](const nstl::string& folder) { return SameFolder(folder, sourceFolder); });
            DeleteLauncherTorrent();
        }
        view->OnNoNeedUpdate();
        return true;
    }
    view->OnNeedUpdate();
    std::vector<nstl::string> locked;
    // With both switches set, reinstall wins. The list of locked files is filled by the lock
    // checks, while the room and the folders come from the latest SeenCause call.
    switch (UpdateFiles(input.reinstall, locked)) {
    case kDone:
        view->OnUpdated();
        break;
    case kFailed:
        view->OnNotUpdated();
        break;
    case kLocked:
        view->OnLockedFiles(locked);
        break;
    case kNoSpace:
        view->OnDiskSpaceError(roomNeeded);
        break;
    case kNoAccess:
        view->OnAccessRightsError(closedFolders);
        break;
    }
    return true;
}

LauncherUpdateFunctor::Result LauncherUpdateFunctor::UpdateFiles(bool reinstall,
                                                                 std::vector<nstl::string>& locked) {
    // Stands before the recovery below, which already works on the target, so a launcher started
    // from elsewhere changes nothing there.
    if (!RunsFromTargetTemp())
        return kFailed;
    // A reinstall cut short before goes back first: this run starts from a whole installation.
    RecoverReinstall(target);
    SignedVersionFile versionFile;
    if (!CheckDownload(versionFile))
        return kFailed;
    // A reinstall moves more than the two files it writes, so the whole tree is tested first. The
    // second test is still needed: the tree walk passes over a root that is user content, though
    // files are written there too.
    if (reinstall && !CheckLockedTree(target, locked))
        return kLocked;
    if (!CheckLockedTargets(locked))
        return kLocked;
    // Looked at before anything is written: the player hears the cause while the installation is whole.
    if (const Result cause = SeenCause(versionFile, reinstall); cause != kDone)
        return cause;
    // A copy that failed all the same (the disk filled meanwhile) was taken back: its cause, when seen.
    const auto failed = [&] {
        // Asked again after the failure, because the disk may have changed since the first look.
        // When nothing shows, the plain kFailed remains.
        const Result cause = SeenCause(versionFile, reinstall);
        return cause == kDone ? kFailed : cause;
    };
    // A root that is itself the player's content is left as it is, as the walk would leave it.
    if (!reinstall || IsUserContent(target, sourceFolder)) {
        // An update creates no folders here. Only a reinstall whose root is spared makes them,
        // since nothing was set aside and they may be missing.
        const bool folders = !reinstall || (NFile::CreateOneFolder(TargetFolder("bin")) &&
                                            NFile::CreateOneFolder(TargetFolder("Profiles")));
        if (!folders || !InstallFiles(versionFile, nullptr))
            return failed();
        RemoveDownloadedVersionFile();
        return kDone;
    }
    // The same test of user content is used by the lock walk and by WrittenFolders, so what is
    // checked beforehand matches what is set aside. A change to one must reach the others.
    ReinstallAside aside(target,
                         [this](const nstl::string& folder) { return IsUserContent(folder, sourceFolder); });
    // The order matters: the old content leaves, the two folders are made anew, the files go in,
    // and Commit closes the reinstall. The first step that fails skips the rest.
    if (!aside.SetAside() || !NFile::CreateOneFolder(TargetFolder("bin")) ||
        !NFile::CreateOneFolder(TargetFolder("Profiles")) || !InstallFiles(versionFile, &aside) ||
        !aside.Commit()) {
        // Undo comes before failed(), so that the cause is looked for in the restored
        // installation, not in a half-moved one.
        aside.Undo();
        return failed();
    }
    RemoveDownloadedVersionFile();
    return kDone;
}

// For a root with "bin", "Data" and "Personal", a reinstall gives the root, "Data", "bin" and
// "Profiles"; an update gives only the last two.
std::vector<nstl::string> LauncherUpdateFunctor::WrittenFolders(bool reinstall) const {
    std::vector<nstl::string> folders;
    if (reinstall && !IsUserContent(target, sourceFolder)) {
        folders.push_back(target);
        std::vector<NFile::FolderEntry> entries;
        NFile::ListFolder(target, &entries);
        // A folder set aside whole changes too: its entry ".." names its new place.
        for (const NFile::FolderEntry& entry : entries) {
            const nstl::string folder = Join(target, entry.name);
            // "bin" and "Profiles" are added after the loop for both kinds of run, so they are
            // left out here to keep them from being listed twice. Files need no entry of their
            // own: moving them changes the root.
            if (entry.kind == NFile::EntryKind::Folder && entry.name != "bin" && entry.name != "Profiles" &&
                !IsUserContent(folder, sourceFolder))
                folders.push_back(folder);
        }
    }
    folders.push_back(TargetFolder("bin"));
    folders.push_back(TargetFolder("Profiles"));
    return folders;
}

LauncherUpdateFunctor::Result LauncherUpdateFunctor::SeenCause(const SignedVersionFile& versionFile,
                                                               bool reinstall) {
    // One run may come here twice, before the copy and after a failed one; without clearing, the
    // page would be shown the same folders twice.
    closedFolders.clear();
    // The loop does not stop at the first closed folder, so the player sees the whole list at
    // once. Access is judged before room: with a closed folder, the room is not worked out.
    for (const nstl::string& folder : WrittenFolders(reinstall))
        if (!NFile::CanChangeFolder(folder))
            closedFolders.push_back(folder);
    if (!closedFolders.empty())
        return kNoAccess;
    // The new files are written beside the old ones before they take their place; a reinstall keeps a
    // copy of the old ones aside until the end.
    const Game::Content5* record = FindLauncherRecord(*versionFile.model);
    // A program of 10,000,000 bytes and a version file of 20,000 give 10,020,000, and with the
    // margin 13,026,000 bytes needed. If a reinstall also finds old files of 9,018,000 bytes, the
    // sum is 19,038,000 and the need 24,749,400.
    double bytes = static_cast<double>(record != nullptr ? record->size : 0) +
                   static_cast<double>(versionFile.bytes.size());
    if (reinstall)
        bytes +=
            static_cast<double>(NVFS::GetFileSizeByName(Join(TargetFolder("bin"), kProgramName)) +
                                NVFS::GetFileSizeByName(Join(TargetFolder("Profiles"), kVersionFileName)));
    roomNeeded = static_cast<std::uint64_t>(std::ceil(kRoomMargin * bytes));
    // A disk whose free space cannot be measured is left to the copy itself.
    const std::optional<std::uint64_t> free = DiskSpaceChecker::Create(StrProc::ToWide(target))->FreeBytes();
    // Free space exactly equal to the need still counts as too little.
    return free && *free <= roomNeeded ? kNoSpace : kDone;
}

nstl::string LauncherUpdateFunctor::TargetFolder(const char* name) const {
    return NFile::ToSystemPath(Join(target, name));
}

// Climbs from the running program's folder to the root and looks for the temp folder by identity.
// With the temp folder at "/g/Patches/Temp", a program in "/g/Patches/Temp/new" matches on the
// second step. A temp folder that does not exist ends the search at once with false.
bool LauncherUpdateFunctor::RunsFromTargetTemp() const {
    if (target.empty() || sourceFolder.empty())
        return false;
    const nstl::string temp =
        NFile::ToSystemPath(Join(target, StrProc::ToAnsi(LoadResString(StringId::kLauncherTempFolder))));
    const auto tempIdentity = NFile::GetFileIdentity(temp, true);
    if (!tempIdentity)
        return false;
    for (nstl::string folder = sourceFolder; !folder.empty();) {
        const auto identity = NFile::GetFileIdentity(folder, true);
        // A folder whose identity cannot be read is no match, but the climb goes on above it.
        if (identity && *identity == *tempIdentity)
            return true;
        const nstl::string parent = ParentOf(folder);
        // The root may be its own parent; without this test the loop would never end there. An
        // empty parent ends it through the loop condition.
        if (parent == folder)
            break;
        folder = parent;
    }
    return false;
}

bool LauncherUpdateFunctor::IsOwnTempFolder(const nstl::string& folder) const {
    if (folder.empty() || NFile::GetEntryKind(folder) != NFile::EntryKind::Folder)
        return false;
    // Built from the root path and not from `target`, because the target is the very folder being
    // judged here.
    const nstl::string temp = NFile::ToSystemPath(
        Join(input.rootPath, StrProc::ToAnsi(LoadResString(StringId::kLauncherTempFolder))));
    const auto tempIdentity = NFile::GetFileIdentity(temp, true);
    // The parent as the disk sees it, not as the text spells it.
    const auto parentIdentity = NFile::GetFileIdentity(folder + "/..", true);
    // Only a direct child passes: "Temp/a" does, while "Temp/a/b" and "Temp" itself do not, as
    // their parents are other folders. Two identities that cannot be read do not count as equal.
    return tempIdentity && parentIdentity && *tempIdentity == *parentIdentity;
}

bool LauncherUpdateFunctor::CheckLockedTree(const nstl::string& path,
                                            std::vector<nstl::string>& locked) const {
    if (IsUserContent(path, sourceFolder))
        return true;
    std::vector<NFile::FolderEntry> entries;
    NFile::ListFolder(path, &entries);
    bool result = true;
    for (const NFile::FolderEntry& entry : entries) {
        const nstl::string child = Join(path, entry.name);
        // The call stands left of `&&`, so it runs even after an earlier file was found locked.
        // Turned around, the list would end at the first locked file.
        if (entry.kind == NFile::EntryKind::Folder)
            result = CheckLockedTree(child, locked) && result;
        else if (entry.kind != NFile::EntryKind::Link)
            result = TryUnlockFile(child, locked) && result;
    }
    return result;
}

// Takes the names from the download folder and tests the files they would replace: "Launcher.exe"
// leads to "bin/Launcher.exe", "game.version" to "Profiles/game.version".
bool LauncherUpdateFunctor::CheckLockedTargets(std::vector<nstl::string>& locked) const {
    std::vector<NFile::FolderEntry> entries;
    NFile::ListFolder(sourceFolder, &entries);
    bool result = true;
    for (const NFile::FolderEntry& entry : entries) {
        const char* folder = Contains(entry.name, kVersionFileName) ? "Profiles" : "bin";
        const nstl::string path = NFile::ToSystemPath(Join(Join(target, folder), entry.name));
        // A file not installed yet cannot be locked, so it passes without a test.
        if (NFile::GetEntryKind(path) != NFile::EntryKind::Missing)
            result = TryUnlockFile(path, locked) && result;
    }
    return result;
}

bool LauncherUpdateFunctor::CheckDownload(SignedVersionFile& versionFile) const {
    if (!HoldsOnlyLauncherFiles(sourceFolder))
        return false;
    // The record is looked up only after the read has succeeded, as the model is not there to be
    // used before. A signed version file without a launcher record is refused too, which
    // InstallFiles relies on for size and digest.
    if (!ReadSignedVersionFile(NFile::ToSystemPath(Join(sourceFolder, kVersionFileName)), input.versionKey,
                               &versionFile) ||
        FindLauncherRecord(*versionFile.model) == nullptr)
        return false;
    // Never back to an older game version: not below an installed version file that is the publisher's,
    // nor below the installation's floor, which holds also when that file does not load.
    const Strong<Game::IGameVersion> installed = Game::LoadGameVersion5(
        "", NFile::ToSystemPath(Join(TargetFolder("Profiles"), kVersionFileName)), 0, input.versionKey);
    // When the installed version file does not load, an empty text takes its place and the stored
    // floor has to decide.
    return !Game::VersionFloor(target).IsBelow(StrProc::ToAnsi(versionFile.model->GetVersion()),
                                               installed ? StrProc::ToAnsi(installed->GetVersion())
                                                         : nstl::string());
}

bool LauncherUpdateFunctor::InstallFiles(const SignedVersionFile& versionFile, ReinstallAside* aside) const {
    const Game::Content5* record = FindLauncherRecord(*versionFile.model);
    const nstl::string program = NFile::ToSystemPath(Join(sourceFolder, kProgramName));
    const nstl::string versionSource = NFile::ToSystemPath(Join(sourceFolder, kVersionFileName));
    const std::optional<mode_t> programMode = NFile::GetFileMode(program);
    const std::optional<mode_t> versionMode = NFile::GetFileMode(versionSource);
    // Both modes are read before a new file is opened, so a missing source ends the work with
    // nothing begun.
    if (record == nullptr || !programMode || !versionMode)
        return false;
    // The launcher is copied first and takes its place last: a copy that does not match its record, or
    // a version file that cannot be written, leaves both files as they were. The digest is taken over the
    // bytes as they are written, so a file swapped after the check cannot slip in between.
    NFile::ReplacingFile launcher(NFile::ToSystemPath(Join(TargetFolder("bin"), kProgramName)));
    if (!launcher.IsOpen())
        return false;
    MD5Context md5;
    MD5Init(md5);
    std::uint64_t size = 0;
    // The size is tested before the write, so an oversized program is cut off early. With a record
    // of 1000 bytes and two blocks of 600, the second makes 1200 and stops the copy unwritten.
    const bool copied = NFile::ReadFileBlocks(program, [&](const char* data, std::size_t length) {
        MD5Update(md5, data, length);
        size += length;
        return size <= record->size && launcher.Write(data, length);
    });
    MD5Final(md5);
    // The block test only catches a program that is too long; one that is too short is caught here
    // by its size, and one of the right length with other content by its digest.
    if (!copied || size != record->size ||
        std::memcmp(md5.digest, record->fullDigest, sizeof md5.digest) != 0)
        return false;
    // The old files are saved only once the new program has proved right, and before either of
    // them is replaced.
    if (aside != nullptr && (!aside->Save("Profiles/game.version") || !aside->Save("bin/Launcher.exe")))
        return false;
    // The bytes whose signature was checked, not the file again.
    NFile::ReplacingFile version(NFile::ToSystemPath(Join(TargetFolder("Profiles"), kVersionFileName)));
    // The owner's write permission is added to the source's mode, so a read-only download does not
    // leave a read-only installed file: 0444 becomes 0644.
    if (!version.IsOpen() || !version.Write(versionFile.bytes.c_str(), versionFile.bytes.size()) ||
        !version.Commit(*versionMode | S_IWUSR))
        return false;
    return launcher.Commit(*programMode | S_IWUSR);
}

// Kept until the installation holds it, for another try.
void LauncherUpdateFunctor::RemoveDownloadedVersionFile() const {
    NFile::RemoveFileEntry(NFile::ToSystemPath(Join(sourceFolder, kVersionFileName)));
}

bool LauncherUpdateFunctor::DeleteLauncherTorrent() const {
    if (input.patchesPath.empty())
        return false;
    const nstl::string torrentName = StrProc::ToAnsi(LoadResString(StringId::kLauncherTorrent));
    const int dot = torrentName.FindLast('.');
    // "a.torrent" gives the folder name "a". A name without a dot, or with its only dot in front,
    // is used whole: an empty stem would make the line below remove the patches folder itself.
    const nstl::string stem = dot > 0 ? torrentName.substr(0, static_cast<std::size_t>(dot)) : torrentName;
    // Both removals are stored before they are combined, so the file is tried even when the folder
    // could not be removed.
    const bool folderGone = NFile::RemoveTree(Join(input.patchesPath, stem));
    const bool fileGone = NFile::RemoveFileEntry(NFile::ToSystemPath(Join(input.patchesPath, torrentName)));
    return folderGone && fileGone;
}

bool TryUnlockFile(const nstl::string& path, std::vector<nstl::string>& locked) {
    if (!NFile::IsLockedForWriting(path))
        return true;
    locked.push_back(path);
    return false;
}

// Names are matched in lower case and by part, so "Personal" and "MyPersonalFiles" both survive.
// "Data/Mods" is kept, but a "Mods" folder directly in the root is not, unless the root's own name
// contains "data".
bool IsUserContent(const nstl::string& path, const nstl::string& runningFolder) {
    const nstl::string name = LowerLastComponent(path);
    if (Contains(name, "personal"))
        return true;
    if (Contains(name, "mods") && Contains(LowerLastComponent(ParentOf(path)), "data"))
        return true;
    return SameFolder(path, runningFolder);
}

// The starting folder is put to the same test: if it is user content itself, nothing is deleted
// and the answer is true.
bool DeleteTree(const nstl::string& path, const nstl::string& runningFolder) {
    return DeleteTreeKeeping(
        path, [&runningFolder](const nstl::string& folder) { return IsUserContent(folder, runningFolder); });
}

// Without parameters the step is empty. Otherwise the state and the start function each hold the
// functor, so it lives as long as either of them.
NewStep MakeLauncherUpdateStep(const StepContext& context, const nstl::wstring&) {
    if (context.params == nullptr)
        return NewStep{};
    Strong<LauncherUpdateView> view = LauncherUpdateView::Create(context.dialog);
    const LauncherUpdateInput input =
        LauncherUpdateInput::FromParams(*context.params, StrProc::ToAnsi(NFile::GetModuleFileName()));
    Strong<LauncherUpdateFunctor> functor = LauncherUpdateFunctor::Create(view, input);
    if (!functor)
        return NewStep{};
    Strong<IState> state(new LauncherUpdateState(functor));
    return NewStep{state, [functor] { return functor->Start(); }};
}
