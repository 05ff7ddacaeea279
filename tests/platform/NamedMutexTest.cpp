/*
 * Checks how a named mutex is taken, retried and given up, both between processes and within one.
 * Holder forks a child that takes the name and talks to the parent over two pipes: one tells
 * whether the name was taken, and closing the other ends the child. Pauses stands in for the real
 * sleep, so retries take no time and can be counted. A Holder's constructor returns only after the
 * child has tried the name, so later attempts in the parent cannot run ahead of it.
 */
#include "platform/NamedMutex.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::NamedMutex;

std::string UniqueName(const char* what) {
    // The process id keeps test runs going on at the same time from taking each other's names.
    return std::string("Global\\LauncherTest-") + what + "-" + std::to_string(::getpid());
}

// A second process that takes the name and keeps it until it is told to end or is killed.
class Holder {
public:
    explicit Holder(const std::string& name) {
        int ready[2], stop[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(stop), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            // Created after the fork, so the name belongs to the child alone.
            NamedMutex mutex(name, 0, 0);
            const char held = mutex.IsHeld() ? '1' : '0';
            (void)!::write(ready[1], &held, 1);
            // Blocks until the parent closes its write end or ends. The child has closed its own
            // copy of that end above; otherwise this read would never finish.
            char ignored;
            (void)!::read(stop[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char held = 0;
        // Waits for the child's answer. If the child died first, the read would return 0, because
        // the parent has already closed its own write end.
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        held_ = held == '1';
    }
    ~Holder() { End(); }

    bool held() const { return held_; }

    // Lets the holder end normally.
    void End() {
        // Both this and Reap remember that they have run, so the destructor may call End again
        // after a test has done so.
        if (stop_ >= 0) {
            ::close(stop_);
            stop_ = -1;
        }
        // Waits for the child to be gone, so the name is free when End returns.
        Reap();
    }
    // Leaves the pipe open; the destructor closes it later through End.
    void Kill() {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        Reap();
    }

private:
    void Reap() {
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // Forgets the id, which the system may give to another process once the child has been
            // waited for.
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    int stop_ = -1;
    bool held_ = false;
};

struct Pauses {
    std::vector<unsigned> delays;
    NamedMutex::Sleep sleeper() {
        // The function keeps a pointer to this object, so the object must outlive each use of it.
        return [this](unsigned ms) { delays.push_back(ms); };
    }
};

TEST(NamedMutex, TakesAFreeNameAtTheFirstTry) {
    Pauses pauses;
    NamedMutex mutex(UniqueName("free"), 500, 2, pauses.sleeper());
    EXPECT_TRUE(mutex.IsHeld());
    EXPECT_GE(mutex.NativeHandle(), 0);
    EXPECT_EQ(mutex.LastError(), 0u);
    EXPECT_TRUE(pauses.delays.empty());
}

TEST(NamedMutex, RetriesWhileAnotherProcessHoldsTheName) {
    const std::string name = UniqueName("held");
    Holder holder(name);
    ASSERT_TRUE(holder.held());

    // How many tries and pauses each retry count gives while the name stays taken.
    const struct {
        // Each retry is preceded by one pause. With 0 and -1 there is no pause, yet the name is
        // still reported as taken, so a first try is made in those cases too.
        int retries;
        size_t pauses;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 0}};
    for (const auto& c : cases) {
        Pauses pauses;
        NamedMutex mutex(name, 500, c.retries, pauses.sleeper());
        EXPECT_FALSE(mutex.IsHeld()) << "retries " << c.retries;
        EXPECT_EQ(mutex.NativeHandle(), -1);
        EXPECT_EQ(mutex.LastError(), NamedMutex::kErrorAlreadyExists);
        EXPECT_EQ(pauses.delays, std::vector<unsigned>(c.pauses, 500u)) << "retries " << c.retries;
    }
}

TEST(NamedMutex, SecondTryTakesTheNameWhenTheHolderEndsMeanwhile) {
    const std::string name = UniqueName("second");
    Holder holder(name);
    ASSERT_TRUE(holder.held());
    int pauses = 0;
    // Ends the holder during the first pause, so the next try succeeds and the second of the two
    // allowed retries is not used.
    NamedMutex mutex(name, 500, 2, [&](unsigned) {
        ++pauses;
        holder.End();
    });
    EXPECT_TRUE(mutex.IsHeld());
    EXPECT_EQ(mutex.LastError(), 0u);
    EXPECT_EQ(pauses, 1);
}

TEST(NamedMutex, NameIsFreedWhenTheHoldingProcessDies) {
    const std::string name = UniqueName("killed");
    Holder holder(name);
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(NamedMutex(name, 0, 0).IsHeld());
    // A killed process cannot run any cleanup of its own, so the name must become free simply
    // because its holder is gone.
    holder.Kill();
    EXPECT_TRUE(NamedMutex(name, 0, 0).IsHeld());
}

TEST(NamedMutex, CloseGivesTheNameUpWithinTheProcess) {
    const std::string name = UniqueName("close");
    NamedMutex first(name, 0, 0);
    ASSERT_TRUE(first.IsHeld());
    // The name is exclusive even between two objects of the same process.
    NamedMutex second(name, 0, 0);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.LastError(), NamedMutex::kErrorAlreadyExists);

    first.Close();
    EXPECT_FALSE(first.IsHeld());
    first.Close(); // a second close is harmless
    // The second object still exists here, but its failed attempt left no claim on the name.
    EXPECT_TRUE(NamedMutex(name, 0, 0).IsHeld());
}

TEST(NamedMutex, UnusableNamesAreRefusedWithoutRetrying) {
    Pauses pauses;
    NamedMutex tooLong(std::string(200, 'x'), 10, 0, pauses.sleeper());
    EXPECT_FALSE(tooLong.IsHeld());
    EXPECT_NE(tooLong.LastError(), 0u);
    // A name that cannot be used has an error of its own, so callers can tell it from a name that
    // is merely taken.
    EXPECT_NE(tooLong.LastError(), NamedMutex::kErrorAlreadyExists);
    NamedMutex empty("", 10, 0, pauses.sleeper());
    EXPECT_FALSE(empty.IsHeld());
}

} // namespace
