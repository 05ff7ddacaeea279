/*
 * Tests how one launcher holds a named lock and how a second one asks the first to show its
 * window. AcquireLock takes the name, LauncherMapFile::Publish starts answering on the held lock,
 * and ShowRunningWindow is the asking side, so a request succeeds only after the first two. The
 * asking side waits for its answer, which is why it runs in another thread or process while the
 * test calls ServeOne or turns the main loop. Tests with a second user fork a child that drops its
 * root rights, and pipes put the two processes in step.
 */
#include "launcher/shell/SingleInstance.h"

#include "support/ReportCapture.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <future>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps parallel test runs apart, and the given word keeps tests of one run from
// meeting on the same name.
std::string UniqueName(const char* what) {
    return std::string("Global\\LauncherStartupTest-") + what + "-" + std::to_string(::getpid());
}

// Answers requests on the test's own thread until the asking side has its answer.
template <class Ask>
auto ServeWhile(LauncherMapFile& file, Ask ask) {
    // The explicit async policy matters: a deferred task would never report ready, and the loop
    // below would not end.
    auto answer = std::async(std::launch::async, ask);
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // The 20 ms limit lets the loop notice a finished answer even when no request comes, as
        // when the asker gives up without connecting.
        pollfd item{file.RequestFd(), POLLIN, 0};
        if (::poll(&item, 1, 20) > 0) {
            file.ServeOne();
        }
    }
    return answer.get();
}

TEST(SingleInstanceTest, SecondLockFailsAfterTwoAttemptsHalfASecondApart) {
    const std::string name = UniqueName("lock");
    // The callback stands in for the pause after a failed attempt, so a call here would mean that
    // the free name was not taken at once.
    auto first = SingleInstance::AcquireLock(name, [](unsigned) { FAIL() << "the first attempt succeeds"; });
    ASSERT_TRUE(first->IsHeld());

    std::vector<unsigned> pauses;
    // Records the pauses instead of sleeping, so the test sees the requested delays without
    // waiting for them.
    auto second = SingleInstance::AcquireLock(name, [&](unsigned ms) { pauses.push_back(ms); });
    // Both locks live in one process, so the name is exclusive per lock object and not just per
    // process.
    EXPECT_FALSE(second->IsHeld());
    EXPECT_EQ(second->LastError(), platform::NamedMutex::kErrorAlreadyExists);
    // The lock pauses after each failed attempt.
    EXPECT_EQ(pauses, (std::vector<unsigned>{SingleInstance::kRetryDelayMs, SingleInstance::kRetryDelayMs}));

    first->Close();
    // The failed second lock still exists here, which shows that an unheld lock does not block the
    // name.
    auto third = SingleInstance::AcquireLock(name, [](unsigned) {});
    EXPECT_TRUE(third->IsHeld());
}

TEST(SingleInstanceTest, PublishedWindowIsShownOnRequest) {
    const std::string name = UniqueName("show");
    auto lock = SingleInstance::AcquireLock(name, [](unsigned) {});
    ASSERT_TRUE(lock->IsHeld());

    // Before the window is published there is nobody to ask.
    EXPECT_FALSE(SingleInstance::ShowRunningWindow(name));

    int shown = 0;
    Strong<LauncherMapFile> file = LauncherMapFile::Publish(lock.get(), [&] { ++shown; });
    ASSERT_TRUE(file);
    // Asked twice to show that the published file goes on serving after its first answer.
    EXPECT_TRUE(ServeWhile(*file, [&] { return SingleInstance::ShowRunningWindow(name); }));
    EXPECT_TRUE(ServeWhile(*file, [&] { return SingleInstance::ShowRunningWindow(name); }));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(file->RefusedCount(), 0);
}

TEST(SingleInstanceTest, NothingIsPublishedWithoutAHeldLock) {
    const std::string name = UniqueName("unheld");
    auto holder = SingleInstance::AcquireLock(name, [](unsigned) {});
    // Finds the name taken by the holder and stays unheld, so publishing with it must give
    // nothing, just as with a null lock.
    auto loser = SingleInstance::AcquireLock(name, [](unsigned) {});
    EXPECT_FALSE(LauncherMapFile::Publish(loser.get(), [] {}));
    EXPECT_FALSE(LauncherMapFile::Publish(nullptr, [] {}));
    EXPECT_FALSE(SingleInstance::ShowRunningWindow(UniqueName("nobody")));
}

TEST(SingleInstanceTest, MalformedRequestsAreRefused) {
    const std::string name = UniqueName("garbage");
    auto lock = SingleInstance::AcquireLock(name, [](unsigned) {});
    int shown = 0;
    Strong<LauncherMapFile> file = LauncherMapFile::Publish(lock.get(), [&] { ++shown; });
    ASSERT_TRUE(file);

    // A wrong command, a connection that sends nothing, and a text far longer than a request. The
    // silent client keeps its socket open while it is served, so ServeOne has to return with
    // neither data nor an end of stream.
    for (const std::string& request :
         {std::string("Launcher:hide\n"), std::string(), std::string(4096, 'x')}) {
        // Only the first 16 characters are traced, which keeps the 4096-byte request out of a
        // failure message.
        SCOPED_TRACE(request.substr(0, 16));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The name goes in the abstract socket namespace: the first byte of the path stays zero
        // and the name starts at the second. The length passed to connect counts exactly that zero
        // byte and the name, since further zero bytes would become part of the address.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address),
                            socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
                  0);
        if (!request.empty()) {
            ASSERT_GT(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 0);
        }
        const int before = file->RefusedCount();
        // True means that a connection was taken from the queue, even though it was refused.
        // False, as checked at the end, means that none was waiting.
        EXPECT_TRUE(file->ServeOne());
        EXPECT_EQ(file->RefusedCount(), before + 1);
        ::close(fd);
    }
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(file->ServeOne()) << "no request waits";
}

// Forks a child that runs `body` under another user id and answers requests until it has ended; gives
// its exit code. The fork happens while this process runs no other thread.
template <class Body>
int AsOtherUser(LauncherMapFile* file, Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The group must change first, because after the user id is dropped the process may no
        // longer change its group. Exit code 90 keeps a failed change apart from the results of
        // the body. The child leaves with _exit so that it runs none of the test program's exit
        // handlers.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(90);
        }
        ::_exit(body());
    }
    int status = 0;
    // With WNOHANG the call gives 0 while the child runs. Waiting without serving could leave the
    // child stuck on its unanswered request.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        // Poll ignores a negative descriptor, so without a file this is just a 20 ms pause between
        // checks on the child.
        pollfd item{file ? file->RequestFd() : -1, POLLIN, 0};
        if (::poll(&item, 1, 20) > 0 && file) {
            file->ServeOne();
        }
    }
    // What the child sent before it ended still waits.
    while (file && file->ServeOne()) {
    }
    // A child ended by a signal gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceTest, AnotherUsersLauncherIsNeitherRaisedNorRaisesOurs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to run as root to act as another user";
    }
    const std::string ours = UniqueName("ours");
    auto lock = SingleInstance::AcquireLock(ours, [](unsigned) {});
    int shown = 0;
    Strong<LauncherMapFile> file = LauncherMapFile::Publish(lock.get(), [&] { ++shown; });
    ASSERT_TRUE(file);
    // The child turns the answer into its exit code, since its memory is separate from the
    // parent's. Expecting 0 also catches a failed change of user, which would give 90.
    EXPECT_EQ(AsOtherUser(file.Get(), [&] { return SingleInstance::ShowRunningWindow(ours) ? 1 : 0; }), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(file->RefusedCount(), 1);

    // The other way round: another user's launcher holds and publishes the lock; ours never asks it.
    const std::string theirs = UniqueName("theirs");
    // The child writes to this pipe once it listens, so the parent cannot ask before there is
    // someone to connect to.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(90);
        }
        // The lock's native handle is a socket already bound to the name, so the child can listen
        // on it directly.
        platform::NamedMutex theirLock(theirs, 0, 0);
        ::listen(theirLock.NativeHandle(), 4);
        (void)!::write(ready[1], "r", 1);
        // Accepts one connection and answers as a launcher would, so only the caller's check refuses.
        const int peer = ::accept(theirLock.NativeHandle(), nullptr, nullptr);
        char buffer[64];
        // A caller that closes without sending makes recv give 0, and the child ends with 0. Any
        // received byte leads to exit code 1, which the parent would see as a request sent to the
        // wrong user.
        if (peer >= 0 && ::recv(peer, buffer, sizeof(buffer), 0) > 0) {
            (void)!::send(peer, "Launcher:shown\n", 15, MSG_NOSIGNAL);
            ::_exit(1);
        }
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    EXPECT_FALSE(SingleInstance::ShowRunningWindow(theirs));
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "nothing was sent to the other user's launcher";
    ::close(ready[0]);
    ::close(ready[1]);
}

// Counts the reports that contain the text; one report with the text twice still counts once.
int CountOf(const testing_support::ReportCapture& reports, const std::string& text) {
    int count = 0;
    for (const std::string& entry : reports.texts())
        count += entry.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// What the window's loop did while the flood lasted, seen from an idle task of the loop.
struct LoopWatch {
    // The idle task measures batches as differences: if 8 refusals were seen at one run and 12 at
    // the next, the batch between them was 4. The largest such step shows how long the loop was
    // kept from other work.
    LauncherMapFile* file = nullptr;
    int idleRuns = 0;
    int refusedAtLastRun = 0;
    int largestBatch = 0;
};

gboolean CountIdleRun(gpointer data) {
    auto* watch = static_cast<LoopWatch*>(data);
    ++watch->idleRuns;
    const int refused = watch->file->RefusedCount();
    watch->largestBatch = std::max(watch->largestBatch, refused - watch->refusedAtLastRun);
    watch->refusedAtLastRun = refused;
    // Keeps the task installed, so it can run again on later turns of the loop.
    return G_SOURCE_CONTINUE;
}

TEST(SingleInstanceTest, AConnectionFloodFromAnotherUserLeavesTheWindowsLoopRunning) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to run as root to act as another user";
    }
    constexpr int kConnections = 3000;
    const std::string name = UniqueName("flood");
    auto lock = SingleInstance::AcquireLock(name, [](unsigned) {});
    ASSERT_TRUE(lock->IsHeld());
    testing_support::ReportCapture reports;
    int shown = 0;
    Strong<LauncherMapFile> file = LauncherMapFile::Publish(lock.get(), [&] { ++shown; });
    ASSERT_TRUE(file);

    // Forked before the loop runs, while this process has no other thread.
    const pid_t flood = ::fork();
    if (flood == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(90);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        for (int i = 0; i < kConnections; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // The socket is a blocking one, so connect waits while the queue is full and the flood
            // goes on as the parent accepts. Each connection is closed without a byte being sent.
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
                ::_exit(91);
            }
            ::close(fd);
        }
        ::_exit(0);
    }
    ASSERT_GT(flood, 0);

    LoopWatch watch;
    watch.file = file.Get();
    // An idle source is ready at all times, so the blocking iteration below cannot sleep for good
    // even when no connection is waiting.
    const guint idle = g_idle_add(&CountIdleRun, &watch);
    // Each connection of the flood has to be counted as refused before the loop ends.
    while (file->RefusedCount() < kConnections) {
        g_main_context_iteration(nullptr, TRUE);
    }
    // The source holds a pointer to the local watch, so it has to go before that variable does.
    g_source_remove(idle);
    int status = 0;
    ASSERT_EQ(::waitpid(flood, &status, 0), flood);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(shown, 0);
    EXPECT_LE(watch.largestBatch, SingleInstance::kRequestsPerWakeUp)
        << "the idle task ran between every batch of accepted connections";
    // If no batch is larger than the limit, 3000 refusals need about this many turns of the loop,
    // with an idle run between them.
    EXPECT_GE(watch.idleRuns, kConnections / SingleInstance::kRequestsPerWakeUp);
    EXPECT_EQ(CountOf(reports, "A launcher of another user asked for the window"), 1) << "reported once";
}

TEST(SingleInstanceTest, ALauncherThatStandsAsideSaysWhyWhenTheLockIsAnotherUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to run as root to act as another user";
    }
    const std::string theirs = UniqueName("aside");
    int ready[2];
    // The second pipe keeps the child, and with it the lock, alive until the parent has finished
    // its checks.
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(90);
        }
        platform::NamedMutex theirLock(theirs, 0, 0);
        ::listen(theirLock.NativeHandle(), 4);
        (void)!::write(ready[1], "r", 1);
        char end = 0;
        (void)!::read(done[0], &end, 1);
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);

    testing_support::ReportCapture reports;
    // The empty pause callback makes the retries immediate; the name stays taken because the child
    // is still blocked on its pipe.
    auto lock = SingleInstance::AcquireLock(theirs, [](unsigned) {});
    ASSERT_FALSE(lock->IsHeld());
    SingleInstance::StandAside(*lock, theirs);
    EXPECT_EQ(CountOf(reports, "A launcher of another user runs on this machine"), 1);

    (void)!::write(done[1], "d", 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);

    // The plain case, the user's own launcher coming to the front, needs no word.
    reports.clear();
    const std::string ours = UniqueName("aside-ours");
    // Both locks belong to the same user and the first has published no window, yet standing aside
    // must report nothing.
    auto held = SingleInstance::AcquireLock(ours, [](unsigned) {});
    auto second = SingleInstance::AcquireLock(ours, [](unsigned) {});
    ASSERT_FALSE(second->IsHeld());
    SingleInstance::StandAside(*second, ours);
    EXPECT_TRUE(reports.texts().empty());
}

} // namespace
