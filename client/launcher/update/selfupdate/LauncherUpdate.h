#pragma once

// The end of a self-update, command 25 at every start. A new launcher started with "/update" or
// "/reinstall" and the game root copies itself and its version file over the installation (a reinstall
// first sets the rest aside, player content and server settings excepted: ReinstallAside.h); the
// installed launcher restarted with "/droptemp" deletes the new launcher's download folder and older
// leftovers; every start finishes or takes back a reinstall that was cut short. All of it runs inside
// Start, on the UI thread, and ends with the page events of the outcome.
//
// Nothing of the download is installed unless it checks out as the launcher download's own check
// (DownloadedLauncherCheck.h) demands: only the program and its version file, signed, the program's
// bytes as copied matching their record, and no version file older than the installed one.

#include "basic/Strong.h"
#include "gamebase/key/BuiltInKey.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "nstl/String.h"

#include <cstdint>
#include <span>
#include <vector>

class AppParams;
class IMainDialog;
class ReinstallAside;
struct SignedVersionFile;

class ILauncherUpdateView : public IView {
public:
    virtual void OnNoNeedUpdate() = 0;
    virtual void OnDeleteTempDir() = 0;
    virtual void OnNeedUpdate() = 0;
    virtual void OnUpdated() = 0;
    virtual void OnNotUpdated() = 0;
    // One text per locked file, in the order found.
    virtual void OnLockedFiles(const std::vector<nstl::string>& paths) = 0;
    // Found before anything was copied (or after a copy that failed and was taken back): the room the
    // update needs free on the installation's disk, in bytes; the installation's folders it cannot write.
    virtual void OnDiskSpaceError(std::uint64_t roomNeeded) = 0;
    virtual void OnAccessRightsError(const std::vector<nstl::string>& folders) = 0;
};

class LauncherUpdateView final : public ILauncherUpdateView, private PageView {
public:
    static Strong<LauncherUpdateView> Create(IMainDialog* dialog);
    void OnNoNeedUpdate() override;
    void OnDeleteTempDir() override;
    void OnNeedUpdate() override;
    void OnUpdated() override;
    void OnNotUpdated() override;
    void OnLockedFiles(const std::vector<nstl::string>& paths) override;
    void OnDiskSpaceError(std::uint64_t roomNeeded) override;
    void OnAccessRightsError(const std::vector<nstl::string>& folders) override;

private:
    explicit LauncherUpdateView(IMainDialog* dialog) : PageView(dialog, u"LauncherUpdate") {}
};

// What the step works from: the switches of the command line and the installation's folders.
struct LauncherUpdateInput {
    bool update = false;
    bool reinstall = false;
    bool dropTemp = false;
    nstl::string target;      // the folder that followed the switch
    nstl::string rootPath;    // the installation this launcher belongs to
    nstl::string patchesPath; // its "Patches" folder
    // The running program's file; its folder holds the new launcher's files after an update start.
    nstl::string runningProgram;
    // The key the download's version file must be signed with.
    std::span<const std::uint8_t> versionKey = Game::BuiltInPublicKey();

    static LauncherUpdateInput FromParams(const AppParams& params, const nstl::string& runningProgram);
};

class ILauncherUpdateFunctor : public RefCounter {
public:
    virtual bool Start() = 0;
};

class LauncherUpdateFunctor final : public ILauncherUpdateFunctor {
public:
    // kNoSpace and kNoAccess leave the installation as it was; RoomNeeded and ClosedFolders tell more.
    enum Result { kDone = 0, kFailed = 1, kLocked = 2, kNoSpace = 3, kNoAccess = 4 };
    // The copy's margin over the bytes it writes, as every write of received bytes keeps.
    static constexpr double kRoomMargin = 1.3;

    // Null without a view.
    static Strong<LauncherUpdateFunctor> Create(ILauncherUpdateView* view, const LauncherUpdateInput& input);

    // The whole work; always true (the page hears the outcome).
    bool Start() override;
    Result UpdateFiles(bool reinstall, std::vector<nstl::string>& locked);
    std::uint64_t RoomNeeded() const { return roomNeeded; }
    const std::vector<nstl::string>& ClosedFolders() const { return closedFolders; }

private:
    LauncherUpdateFunctor(ILauncherUpdateView* view, const LauncherUpdateInput& input);

    // Whether the running launcher lies inside the target's temporary download folder, where the
    // launcher download puts every new launcher: only such a launcher may replace the target's files.
    bool RunsFromTargetTemp() const;
    // Whether the folder is a download folder of this installation: no link, directly inside its
    // "Patches/Temp".
    bool IsOwnTempFolder(const nstl::string& folder) const;
    bool CheckLockedTree(const nstl::string& path, std::vector<nstl::string>& locked) const;
    bool CheckLockedTargets(std::vector<nstl::string>& locked) const;
    // The download as it must be before anything of it is installed; the version file's bytes are kept.
    bool CheckDownload(SignedVersionFile& versionFile) const;
    // The launcher, digested while it is copied, then the version file; `aside` saves the old ones.
    bool InstallFiles(const SignedVersionFile& versionFile, ReinstallAside* aside) const;
    // What keeps the copy from being made, as far as can be seen without writing: a folder it writes
    // that this account cannot change (kNoAccess), or too little room on the target's disk (kNoSpace);
    // kDone when neither is seen.
    Result SeenCause(const SignedVersionFile& versionFile, bool reinstall);
    // The folders the copy changes: "bin" and "Profiles"; for a reinstall also the root and the
    // folders in it that are set aside.
    std::vector<nstl::string> WrittenFolders(bool reinstall) const;
    void RemoveDownloadedVersionFile() const;
    bool DeleteLauncherTorrent() const;
    nstl::string TargetFolder(const char* name) const;

    Strong<ILauncherUpdateView> view;
    LauncherUpdateInput input;
    nstl::string target;       // system form
    nstl::string sourceFolder; // the running program's folder
    std::uint64_t roomNeeded = 0;
    std::vector<nstl::string> closedFolders;
};

// Opening for writing failed (a running program, a folder) or another program holds a lock on the
// file: the path joins the list and the answer is false. A read-only file is made writable first.
bool TryUnlockFile(const nstl::string& path, std::vector<nstl::string>& locked);

// Whether a folder survives a reinstall: the player's "personal" folders, a "mods" folder inside a
// "data" folder, and the folder the running program lies in.
bool IsUserContent(const nstl::string& path, const nstl::string& runningFolder);

// Deletes the folder with everything in it but user content; links are removed, never followed. Stops
// at the first entry that cannot be deleted (false); a folder left non-empty stays without complaint.
bool DeleteTree(const nstl::string& path, const nstl::string& runningFolder);

using LauncherUpdateState = HolderState<ILauncherUpdateFunctor>;

// The factory of command 25.
NewStep MakeLauncherUpdateStep(const StepContext& context, const nstl::wstring& text);
