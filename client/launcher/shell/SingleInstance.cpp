#include "launcher/shell/SingleInstance.h"

#include "nstl/Report.h"
#include "platform/LocalSocket.h"

#include <cstring>
#include <glib-unix.h>
#include <glib.h>
#include <string>

namespace {

// What a later instance sends and what the first answers once its window is in front.
constexpr char kShowRequest[] = "Launcher:show\n";
constexpr char kShownAnswer[] = "Launcher:shown\n";

// A request is a few bytes written right after the connection; a peer that sends nothing must not
// hold the UI thread for long.
constexpr int kRequestWaitMs = 200;
// The first instance answers from its UI loop, which may be busy for a moment.
constexpr int kAnswerWaitMs = 3000;

platform::NamedMutex* g_heldLock = nullptr;

} // namespace

namespace SingleInstance {

std::unique_ptr<platform::NamedMutex> AcquireLock(std::string_view name, platform::NamedMutex::Sleep sleep) {
    if (sleep) {
        return std::make_unique<platform::NamedMutex>(name, kRetryDelayMs, kAttempts, std::move(sleep));
    }
    return std::make_unique<platform::NamedMutex>(name, kRetryDelayMs, kAttempts);
}

void SetHeldLock(platform::NamedMutex* lock) {
    g_heldLock = lock;
}

platform::NamedMutex* HeldLock() {
    return g_heldLock;
}

RunningAnswer AskRunningWindow(std::string_view name) {
    // Refused while the first instance has no window to show yet.
    const platform::UniqueFd fd = platform::ConnectAbstract(name);
    if (!fd) {
        return RunningAnswer::kNoAnswer;
    }
    // The credentials are those of the process that made the socket listen: another user's launcher
    // is not asked to do anything.
    if (!platform::PeerIsSameUser(fd.get())) {
        return RunningAnswer::kOtherUser;
    }
    const bool shown = platform::SendAll(fd.get(), kShowRequest) &&
                       platform::ReceiveExactly(fd.get(), kShownAnswer, kAnswerWaitMs);
    return shown ? RunningAnswer::kShown : RunningAnswer::kNoAnswer;
}

bool ShowRunningWindow(std::string_view name) {
    return AskRunningWindow(name) == RunningAnswer::kShown;
}

void StandAside(const platform::NamedMutex& lock, std::string_view name) {
    if (lock.LastError() != platform::NamedMutex::kErrorAlreadyExists) {
        nstl::Report("SingleInstance.cpp", __LINE__,
                     ("The single-instance lock could not be made (" +
                      std::string(std::strerror(int(lock.LastError()))) + "): the launcher ends")
                         .c_str());
        return;
    }
    if (AskRunningWindow(name) == RunningAnswer::kOtherUser) {
        nstl::Report("SingleInstance.cpp", __LINE__,
                     "A launcher of another user runs on this machine, and only one may run at a time: the "
                     "launcher ends");
    }
}

} // namespace SingleInstance

namespace {

gboolean OnRequest(gint, GIOCondition, gpointer self) {
    // A batch, not everything that waits: what still waits wakes the loop again after the window's
    // own work has had its turn.
    static_cast<LauncherMapFile*>(self)->ServeBatch();
    return G_SOURCE_CONTINUE;
}

} // namespace

Strong<LauncherMapFile> LauncherMapFile::Publish(platform::NamedMutex* lock, std::function<void()> show) {
    if (!lock || !lock->IsHeld() || !show) {
        return nullptr;
    }
    const int fd = lock->NativeHandle();
    // Accepting must never block the UI thread.
    if (!platform::ListenWithoutBlocking(fd, 8)) {
        nstl::Report("SingleInstance.cpp", __LINE__, "The single-instance lock takes no requests");
        return nullptr;
    }
    return Strong<LauncherMapFile>(new LauncherMapFile(fd, std::move(show)));
}

LauncherMapFile::LauncherMapFile(int listenFd, std::function<void()> onShow)
    : fd(listenFd), show(std::move(onShow)) {
    // Requests wait while the window has work of its own: pages, drawing and idle tasks come first, so
    // that connections made as fast as they can be made do not keep them from running.
    watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT_IDLE, fd, G_IO_IN, &OnRequest, this, nullptr);
}

LauncherMapFile::~LauncherMapFile() {
    if (watch != 0) {
        g_source_remove(watch);
    }
}

bool LauncherMapFile::ServeOne() {
    const platform::UniqueFd peer = platform::AcceptWaiting(fd);
    if (!peer) {
        return false;
    }
    if (!platform::PeerIsSameUser(peer.get())) {
        ++refused;
        // Once: another user can connect as often as they like, and each line would cost as much.
        if (!otherUserReported) {
            otherUserReported = true;
            nstl::Report("SingleInstance.cpp", __LINE__,
                         "A launcher of another user asked for the window (further requests are refused "
                         "without a word)");
        }
        return true;
    }
    if (!platform::ReceiveExactly(peer.get(), kShowRequest, kRequestWaitMs)) {
        ++refused;
        return true;
    }
    show();
    platform::SendAll(peer.get(), kShownAnswer);
    return true;
}

int LauncherMapFile::ServeBatch() {
    int served = 0;
    while (served < SingleInstance::kRequestsPerWakeUp && ServeOne()) {
        ++served;
    }
    return served;
}
