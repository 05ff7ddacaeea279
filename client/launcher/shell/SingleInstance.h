#pragma once

// One launcher per machine. The first instance holds the machine-wide lock "Global\Launcher"; once its
// main window exists it answers later instances on the lock's own socket, and a later instance asks it
// to bring that window to the front instead of running. Only launchers of the same user reach each
// other: a request from another user's launcher is refused, and a launcher of another user is never
// asked, while the lock still keeps a second launcher from running.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "platform/NamedMutex.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace SingleInstance {

inline constexpr char kLockName[] = "Global\\Launcher";
inline constexpr unsigned kRetryDelayMs = 500;
inline constexpr int kAttempts = 2;

// Takes the lock (two attempts, 500 ms apart). The holder keeps the object until the end of the run.
std::unique_ptr<platform::NamedMutex> AcquireLock(std::string_view name = kLockName,
                                                  platform::NamedMutex::Sleep sleep = {});

// The lock the running launcher holds, which the main window publishes itself on; null when none.
void SetHeldLock(platform::NamedMutex* lock);
platform::NamedMutex* HeldLock();

// How many waiting requests the first instance takes each time its loop wakes up for them: a flood
// of connections must leave the loop free for the window between batches.
inline constexpr int kRequestsPerWakeUp = 8;

enum class RunningAnswer {
    kShown,     // the running launcher of this user brought its window to the front
    kNoAnswer,  // none listens (it has no window yet) or it did not answer
    kOtherUser, // the running launcher belongs to another user and was not asked
};

// Asks the running launcher of the same user to show its window.
RunningAnswer AskRunningWindow(std::string_view name = kLockName);
// AskRunningWindow answered kShown.
bool ShowRunningWindow(std::string_view name = kLockName);

// For a launcher that did not get the lock and so ends: asks the running one to show its window, and
// reports in one line why this one ends when that is not the plain case of the user's own launcher
// coming to the front (the lock could not be made at all, or another user's launcher holds it).
void StandAside(const platform::NamedMutex& lock, std::string_view name = kLockName);

} // namespace SingleInstance

// The first instance's answer to later instances: while it lives, a request from a launcher of the
// same user runs `show` on the UI thread.
class LauncherMapFile : public RefCounter {
public:
    // Starts answering on the held lock. Null when no lock is held or it cannot take requests.
    static Strong<LauncherMapFile> Publish(platform::NamedMutex* lock, std::function<void()> show);
    static Strong<LauncherMapFile> Publish(std::function<void()> show) {
        return Publish(SingleInstance::HeldLock(), std::move(show));
    }
    ~LauncherMapFile() override;

    // The descriptor that becomes readable when a request waits; the UI loop watches it.
    int RequestFd() const { return fd; }

    // Takes one waiting request, if any, and answers it. True when a request was taken (answered or
    // refused), false when none waited.
    bool ServeOne();

    // Takes at most kRequestsPerWakeUp waiting requests; how many were taken.
    int ServeBatch();

    // How many requests were refused: from another user, or not a well-formed request.
    int RefusedCount() const { return refused; }

private:
    LauncherMapFile(int fd, std::function<void()> show);

    int fd;
    std::function<void()> show;
    int refused = 0;
    bool otherUserReported = false;
    unsigned watch = 0;
};
