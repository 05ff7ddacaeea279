#include "support/OwnNetwork.h"

#include "platform/UniqueFd.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

bool WriteFile(const char* path, const std::string& text) {
    platform::UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
    return file && ::write(file.get(), text.data(), text.size()) == ssize_t(text.size());
}

} // namespace

bool IsolateNetwork() {
    // A display reached over the network (":0" is a socket file, "host:0" is not) would be cut off.
    // Without one nothing is: a display started later in the new network is reached there.
    const char* display = std::getenv("DISPLAY");
    if (display && *display && display[0] != ':')
        return false;
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            return false;
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        WriteFile("/proc/self/setgroups", "deny");
        WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
        WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
    }
    platform::UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (!control || ::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0)
        return false;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    return ::ioctl(control.get(), SIOCSIFFLAGS, &request) == 0;
}

} // namespace testing_support
