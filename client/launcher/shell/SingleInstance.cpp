#include "launcher/shell/SingleInstance.h"

#include "nstl/Report.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

class Descriptor {
public:
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

bool PeerIsSameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer)) {
        return false;
    }
    return peer.uid == ::geteuid();
}

// Reads exactly `expected` within `waitMs`; anything else (less, more, other bytes) fails.
bool ReceiveExactly(int fd, std::string_view expected, int waitMs) {
    std::string received;
    char buffer[64];
    while (received.size() < expected.size()) {
        pollfd item{fd, POLLIN, 0};
        const int ready = ::poll(&item, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t count = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        received.append(buffer, std::size_t(count));
    }
    return received == expected;
}

bool SendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        text.remove_prefix(std::size_t(count));
    }
    return true;
}

bool AbstractAddress(std::string_view name, sockaddr_un& address, socklen_t& length) {
    address = {};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() > sizeof(address.sun_path) - 1) {
        return false;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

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
    sockaddr_un address;
    socklen_t length = 0;
    if (!AbstractAddress(name, address, length)) {
        return RunningAnswer::kNoAnswer;
    }
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return RunningAnswer::kNoAnswer;
    }
    // Refused while the first instance has no window to show yet.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return RunningAnswer::kNoAnswer;
    }
    // The credentials are those of the process that made the socket listen: another user's launcher
    // is not asked to do anything.
    if (!PeerIsSameUser(fd.get())) {
        return RunningAnswer::kOtherUser;
    }
    const bool shown =
        SendAll(fd.get(), kShowRequest) && ReceiveExactly(fd.get(), kShownAnswer, kAnswerWaitMs);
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
    if (::listen(fd, 8) != 0) {
        nstl::Report("SingleInstance.cpp", __LINE__, "The single-instance lock takes no requests");
        return nullptr;
    }
    // Accepting must never block the UI thread.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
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
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
        return false;
    }
    Descriptor peer(accepted);
    if (!PeerIsSameUser(peer.get())) {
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
    if (!ReceiveExactly(peer.get(), kShowRequest, kRequestWaitMs)) {
        ++refused;
        return true;
    }
    show();
    SendAll(peer.get(), kShownAnswer);
    return true;
}

int LauncherMapFile::ServeBatch() {
    int served = 0;
    while (served < SingleInstance::kRequestsPerWakeUp && ServeOne()) {
        ++served;
    }
    return served;
}
