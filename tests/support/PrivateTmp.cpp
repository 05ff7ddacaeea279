#include "support/PrivateTmp.h"

#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace testing_support {

bool RunWithPrivateTmp(const std::function<void()>& body) {
    bool made = false;
    std::thread([&] {
        // The folder attributes are shared with the other threads until unshared; the mount namespace
        // cannot be left alone before they are.
        if (::unshare(CLONE_FS | CLONE_NEWNS) != 0)
            return;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
            return;
        made = true;
        body();
    }).join();
    return made;
}

} // namespace testing_support
