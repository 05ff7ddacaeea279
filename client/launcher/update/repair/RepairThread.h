#pragma once

// The repair's worker: moves each file the rip download fetched over the damaged one in the
// installation, entry after entry of the damaged-file list. A file that neither moves nor copies is put
// to the player (IRepairer::AskLockedFile), and the walk waits for the answer.
//
// The thread reaches its owner only through an IRepairer that it holds by a shared handle: a walk that
// does not stop in time is left running on its own, and what it reports to must outlive the owner.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/update/check/SignedFiles.h"
#include "launcher/update/repair/RipPatch.h"
#include "nstl/String.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

// The thread's view of its owner. Called on the repair thread.
class IRepairer {
public:
    // The installation's root ("../").
    virtual nstl::wstring GetRoot() = 0;
    virtual void OnProgress(int percent) = 0;
    virtual void OnSuccess() = 0;
    // `file`: for kNotWritable the installation's file that could not be written; empty otherwise.
    virtual void OnFail(int code, const nstl::wstring& file) = 0;
    // Blocks until the player answers: 1 retry, 0 give up.
    virtual int AskLockedFile(const nstl::wstring& source, const nstl::wstring& target) = 0;
    virtual ~IRepairer() = default;
};

// Why a walk failed.
namespace RepairFailure {
inline constexpr int kNone = 0;
// A target could not be made: an empty file, or a name that leaves the installation.
inline constexpr int kCannotCreate = 1;
// Too little free space (or none that could be measured) for a file that neither moved nor copied.
inline constexpr int kDiskSpace = 2;
// The player gave up on a locked file, or the walk was stopped.
inline constexpr int kGivenUp = 3;
// A downloaded file is not what the signed version file records (or it records no such file): it was
// not put in place.
inline constexpr int kWrongBytes = 4;
// A file's folder is closed to this account (another user's, or a read-only file system): no other
// program holds the file, so no retry can help.
inline constexpr int kNotWritable = 5;
} // namespace RepairFailure

class RepairThread : public RefCounter {
public:
    // How many copies are tried after a failed move before the player is asked.
    static constexpr int kCopyAttempts = 100;

    // `patchesPath` is the launcher's patches folder: its "Launcher" folder goes after the walk, as does
    // the patch's own folder when it lies inside it. A downloaded file takes its place only when its
    // bytes are the ones `signedFiles` records for its name.
    RepairThread(std::shared_ptr<IRepairer> repairer, RipPatch* patch, const nstl::wstring& patchesPath,
                 SignedFiles signedFiles,
                 std::chrono::milliseconds stopWait = platform::WorkerThread::kDefaultStopWait);
    // Signals the stop and waits for the walk as long as the stop wait allows; a walk still running
    // after that is left to end on its own.
    ~RepairThread() override;

    // False when a walk was started before or none could be.
    bool Start();
    // A paused walk holds at its next look at the stop (between files and between attempts) until it
    // is resumed or stopped.
    void SetPaused(bool paused);
    // Waits up to `timeout` for the walk to end; true when it has (or none was started).
    bool Join(std::chrono::milliseconds timeout) { return thread_.Join(timeout); }

private:
    struct Control {
        std::mutex lock;
        std::condition_variable_any resumed;
        bool paused = false;
        int pauseCount = 0;
        bool running = true;

        // False once the walk must end: the stop came, or comes while paused.
        bool CheckRunning(const std::stop_token& stop);
    };

    std::shared_ptr<IRepairer> repairer_;
    Strong<RipPatch> patch_;
    nstl::wstring patchesPath_;
    std::shared_ptr<const SignedFiles> signedFiles_;
    std::shared_ptr<Control> control_;
    platform::WorkerThread thread_;
};
