#include "launcher/update/repair/RepairThread.h"

#include "basic/StrProc.h"
#include "io/FileMove.h"
#include "io/FileTree.h"
#include "io/NFile.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/DiskSpaceChecker.h"

#include <functional>
#include <utility>

namespace {

// The launcher torrent's own download folder: the name of "Launcher.torrent" without its extension.

nstl::string LauncherFolderName() {
    nstl::string name = StrProc::ToAnsi(LoadResString(StringId::kLauncherTorrent));
    const int dot = name.FindLast('.');
    if (dot > 0)
        name = name.substr(0, static_cast<std::size_t>(dot));
    return name;
}

// Held by another program: a running program, a folder, or a file another program keeps locked.
bool IsTargetLocked(const nstl::string& path) {
    return NFile::IsLockedForWriting(NFile::ToSystemPath(path));
}

// Whether the account may change the folder that holds (or would hold) the target.
bool CanWriteBeside(const nstl::string& target) {
    return NFile::CanChangeFolder(NFile::GetFolder(NFile::ToSystemPath(target)));
}

// The patch's folder goes only when it lies strictly inside the patches folder: nothing the download
// did not make may go.
bool LiesInside(const nstl::string& folder, const nstl::string& patches) {
    if (folder.empty() || patches.empty())
        return false;
    nstl::string outer = NFile::GetFullPath(patches);
    NFile::AddTrailingSeparator(outer, '/');
    return NFile::IsPathPrefix(NFile::GetFullPath(folder), outer, true);
}

class RepairWalk {
public:
    using RunningCheck = std::function<bool()>;

    RepairWalk(IRepairer& repairer, RipPatch& patch, const SignedFiles& signedFiles, RunningCheck running)
        : repairer_(repairer), patch_(patch), signedFiles_(signedFiles), running_(std::move(running)) {}

    // Walks the list; answers the failure code, and whether the walk was stopped.
    int Run(bool& stopped) {
        Rip* rip = patch_.GetRip();
        const std::size_t count = rip == nullptr ? 0 : rip->files.size();
        const nstl::string root = StrProc::ToAnsi(repairer_.GetRoot());
        int failure = RepairFailure::kNone;
        std::size_t handled = 0;
        while (true) {
            if (!Running()) {
                stopped_ = true;
                break;
            }
            if (handled >= count || failure != RepairFailure::kNone)
                break;
            FileCheckEntry& entry = rip->files[handled];
            if (!Replace(root, entry, failure))
                break;
            repairer_.OnProgress(static_cast<int>(handled * 100 / count));
            ++handled;
        }
        stopped = stopped_;
        return failure;
    }

    // The file that could not be written, after a kNotWritable failure.
    const nstl::string& Unwritable() const { return unwritable_; }

private:
    bool Running() {
        if (!running_())
            stopped_ = true;
        return !stopped_;
    }

    // One entry. False when the walk must end at once, without a progress report. The entry's name is
    // turned into UTF-8 once: every path of the walk is in the file system's form, and only the
    // question to the player goes back to UTF-16.
    bool Replace(const nstl::string& root, FileCheckEntry& entry, int& failure) {
        const nstl::string name = StrProc::ToAnsi(entry.name);
        nstl::string target;
        if (!NFile::StaysInsideRoot(root, name, &target)) {
            failure = RepairFailure::kCannotCreate;
            return false;
        }
        // The download is unsigned: a file the signed version file does not record never goes in.
        const SignedFile* expected = entry.size == 0 ? nullptr : signedFiles_.Find(entry.name);
        if (entry.size != 0 && expected == nullptr) {
            failure = RepairFailure::kWrongBytes;
            return true;
        }
        NFile::MakeRegularFileWritable(target);
        NFile::CreateDirectories(NFile::GetFolder(target));
        if (entry.size == 0) {
            // The empty file counts as handled, yet its code stays: only a fetched copy clears it.
            if (IsTargetLocked(target) || !NFile::CreateEmptyReplacing(target)) {
                failure = NotWritable(target) ? RepairFailure::kNotWritable : RepairFailure::kCannotCreate;
                return false;
            }
            return true;
        }
        const nstl::string source = patch_.SourceOf(name);
        if (source.empty()) {
            failure = RepairFailure::kCannotCreate;
            return false;
        }
        while (true) {
            if (!Running())
                return true;
            NFile::MakeRegularFileWritable(source);
            SignedFileCheck check(*expected);
            NFile::MoveResult result = Move(source, target, check);
            // A folder closed to this account is no other program's doing: neither copies nor the
            // player's retry would get the file in.
            if (result == NFile::MoveResult::Failed && NotWritable(target)) {
                failure = RepairFailure::kNotWritable;
                return true;
            }
            for (int attempt = 0;
                 attempt < RepairThread::kCopyAttempts && result == NFile::MoveResult::Failed && Running();
                 ++attempt) {
                if (!IsTargetLocked(target))
                    result = NFile::CopyReplacingChecked(source, target, check);
            }
            if (result == NFile::MoveResult::Rejected) {
                failure = RepairFailure::kWrongBytes;
                return true;
            }
            if (result == NFile::MoveResult::Moved) {
                entry.code = 0;
                return true;
            }
            if (!Running()) {
                failure = RepairFailure::kGivenUp;
                return true;
            }
            // Unmeasurable free space counts as too little: the checker answers "not enough" then.
            Strong<DiskSpaceChecker> space = DiskSpaceChecker::Create(StrProc::ToWide(target));
            if (!space || !space->IsEnough(2.0 * static_cast<double>(entry.size))) {
                failure = RepairFailure::kDiskSpace;
                return true;
            }
            if (repairer_.AskLockedFile(StrProc::ToWide(source), StrProc::ToWide(target)) != 1) {
                failure = RepairFailure::kGivenUp;
                return true;
            }
        }
    }

    bool NotWritable(const nstl::string& target) {
        if (CanWriteBeside(target))
            return false;
        // In full: the player reads it, and the launcher's own folder means nothing to them.
        unwritable_ = NFile::GetFullPath(NFile::ToSystemPath(target));
        return true;
    }

    // A rename within the volume; across volumes the copies take over. Either reads the bytes through
    // the check before the target changes.
    NFile::MoveResult Move(const nstl::string& source, const nstl::string& target, SignedFileCheck& check) {
        if (IsTargetLocked(target))
            return NFile::MoveResult::Failed;
        const NFile::MoveResult result = NFile::MoveReplacingChecked(source, target, check);
        return result == NFile::MoveResult::OtherVolume ? NFile::MoveResult::Failed : result;
    }

    IRepairer& repairer_;
    RipPatch& patch_;
    const SignedFiles& signedFiles_;
    RunningCheck running_;
    bool stopped_ = false;
    nstl::string unwritable_;
};

} // namespace

bool RepairThread::Control::CheckRunning(const std::stop_token& stop) {
    std::unique_lock guard(lock);
    if (paused && running)
        resumed.wait(guard, stop, [this] { return !paused; });
    if (stop.stop_requested())
        running = false;
    return running;
}

RepairThread::RepairThread(std::shared_ptr<IRepairer> repairer, RipPatch* patch,
                           const nstl::wstring& patchesPath, SignedFiles signedFiles,
                           std::chrono::milliseconds stopWait)
    : repairer_(std::move(repairer)), patch_(patch), patchesPath_(patchesPath),
      signedFiles_(std::make_shared<const SignedFiles>(std::move(signedFiles))),
      control_(std::make_shared<Control>()), thread_(stopWait) {}

RepairThread::~RepairThread() {
    thread_.Stop();
}

void RepairThread::SetPaused(bool paused) {
    {
        std::lock_guard guard(control_->lock);
        if (control_->paused == paused)
            return;
        control_->paused = paused;
        control_->pauseCount += paused ? 1 : -1;
    }
    control_->resumed.notify_all();
}

bool RepairThread::Start() {
    if (thread_.Started() || !repairer_ || !patch_)
        return false;
    return thread_.Start([repairer = repairer_, patch = patch_, control = control_,
                          signedFiles = signedFiles_,
                          patches = StrProc::ToAnsi(patchesPath_)](std::stop_token stop) {
        RepairWalk walk(*repairer, *patch, *signedFiles,
                        [&control, &stop] { return control->CheckRunning(stop); });
        bool stopped = false;
        int failure = walk.Run(stopped);
        if (stopped) {
            // A stopped walk is no success, and it keeps the downloads: a new repair resumes them.
            if (failure == RepairFailure::kNone)
                failure = RepairFailure::kGivenUp;
        } else {
            // Deleted after a failure too: a new repair downloads anew.
            const nstl::string& folder = patch->GetFolder();
            if (LiesInside(folder, patches))
                NFile::RemoveTree(folder);
            if (!patches.empty())
                NFile::RemoveTree(NFile::JoinPaths(patches, LauncherFolderName()));
        }
        if (failure == RepairFailure::kNone)
            repairer->OnSuccess();
        else
            repairer->OnFail(failure, failure == RepairFailure::kNotWritable
                                          ? StrProc::ToWide(walk.Unwritable())
                                          : nstl::wstring());
    });
}
