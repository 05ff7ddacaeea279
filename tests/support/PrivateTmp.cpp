/*
 * Gives a callback a fresh /tmp by moving one short-lived thread into its own mount namespace, and
 * builds on that to stage a /tmp where a foreign user already holds the launcher's folder. The
 * caller waits for the thread, so captured locals stay alive.
 */
#include "support/PrivateTmp.h"

#include "platform/Environment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

bool RunWithPrivateTmp(const std::function<void()>& body) {
    bool made = false;
    std::thread([&] {
        // The folder attributes are shared with the other threads until unshared; the mount namespace
        // cannot be left alone before they are.
        if (::unshare(CLONE_FS | CLONE_NEWNS) != 0)
            return;
        // Mounts are made private first; on a machine where "/" is shared, the tmpfs would
        // otherwise spread to the /tmp of other processes.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            return;
        // Set before the body runs, so the answer tells whether the setup worked and not how the
        // body fared.
        made = true;
        body();
    }).join();
    return made;
}

bool RunBesideAnotherUsersRuntimeFolder(const std::function<void(const std::string& taken)>& body) {
    constexpr uid_t kOtherUser = 65534;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may not outlive the unsetenv below.
    const std::optional<std::string> saved = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    platform::LauncherEnvironment::Unset("XDG_RUNTIME_DIR");
    const bool ran = RunWithPrivateTmp([&] {
        const std::string taken = "/tmp/launcher-" + std::to_string(::geteuid());
        if (::mkdir(taken.c_str(), 0700) != 0 || ::chown(taken.c_str(), kOtherUser, kOtherUser) != 0 ||
            ::chmod(taken.c_str(), 0700) != 0) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot give " << taken << " to another user";
            return;
        }
        body(taken);
    });
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        platform::LauncherEnvironment::Set("XDG_RUNTIME_DIR", *saved);
    }
    return ran;
}

} // namespace testing_support
