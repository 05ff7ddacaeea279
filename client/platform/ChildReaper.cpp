/*
 * Adopted children wait in one shared list, and a single detached thread polls their pidfds
 * together with an eventfd and reaps each by pid. Adopt first tries to reap on the spot; otherwise
 * it lists the child under the lock, starts the thread if none runs yet, and writes the eventfd so
 * that a poll already under way returns and is rebuilt with the new pidfd.
 */
#include "platform/ChildReaper.h"

#include "nstl/Report.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr const char* kSource = "platform/ChildReaper.cpp";

struct Adopted {
    pid_t pid;
    UniqueFd pidfd;
};

// Shared with the reaper thread, which never ends: the thread keeps its own reference so that
// the state outlives the static holder at exit.
struct ReaperState {
    std::mutex lock;
    std::vector<Adopted> children;
    UniqueFd wakeup{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    bool started = false;
};

bool ReapIfEnded(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        // With WNOHANG a child that still runs also gives 0, but leaves si_pid at 0; only an ended
        // one fills in its pid.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0)
            return info.si_pid != 0;
        if (errno != EINTR)
            return true; // not ours any more: nothing left to reap
    }
}

void Run(std::shared_ptr<ReaperState> state) {
    std::vector<pollfd> fds;
    std::vector<pid_t> pids;
    for (;;) {
        // Slot 0 is the eventfd, so the child at fds[i] has its pid at pids[i - 1].
        fds.assign(1, pollfd{state->wakeup.get(), POLLIN, 0});
        pids.clear();
        {
            // The lock covers only the copying, so Adopt never waits for the endless poll. The
            // copied descriptors stay open meanwhile because only this thread erases entries.
            std::lock_guard guard(state->lock);
            for (const auto& child : state->children) {
                fds.push_back(pollfd{child.pidfd.get(), POLLIN, 0});
                pids.push_back(child.pid);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR)
                nstl::Report(kSource, __LINE__, "cannot wait for ended children");
            continue;
        }
        if (fds[0].revents) {
            // Reading sets the counter back to 0; left unread, it would make every later poll
            // return at once.
            eventfd_t ignored;
            ::eventfd_read(state->wakeup.get(), &ignored);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents || !ReapIfEnded(pids[i - 1]))
                continue;
            std::lock_guard guard(state->lock);
            std::erase_if(state->children, [&](const Adopted& c) { return c.pid == pids[i - 1]; });
        }
    }
}

std::shared_ptr<ReaperState>& State() {
    static auto state = std::make_shared<ReaperState>();
    return state;
}

} // namespace

void ChildReaper::Adopt(pid_t pid, UniqueFd pidfd) {
    if (ReapIfEnded(pid))
        return;
    auto state = State();
    std::lock_guard guard(state->lock);
    state->children.push_back({pid, std::move(pidfd)});
    if (!state->started) {
        try {
            std::thread(Run, state).detach();
            // Set only after the thread exists, so a failed start is tried again by the next Adopt
            // that lists a child.
            state->started = true;
        } catch (const std::system_error&) {
            nstl::Report(kSource, __LINE__, "cannot start the thread that reaps ended children");
        }
    }
    ::eventfd_write(state->wakeup.get(), 1);
}

std::size_t ChildReaper::PendingCount() {
    auto state = State();
    std::lock_guard guard(state->lock);
    return state->children.size();
}

} // namespace platform
