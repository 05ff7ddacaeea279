#include "support/PlayerRights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

namespace {

// The rights that let root read, write and change what belongs to others.
constexpr unsigned kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool Read() { return ::syscall(SYS_capget, &header, data) == 0; }
    // Of the calling thread only: the threads it starts afterwards take them over.
    bool Write() { return ::syscall(SYS_capset, &header, data) == 0; }
    bool Effective(unsigned cap) const { return (data[cap / 32].effective & (1u << (cap % 32))) != 0; }
    void SetEffective(unsigned cap, bool on) {
        if (on)
            data[cap / 32].effective |= 1u << (cap % 32);
        else
            data[cap / 32].effective &= ~(1u << (cap % 32));
    }
};

} // namespace

PlayerRights::PlayerRights() {
    Capabilities caps;
    if (::geteuid() != 0 || !caps.Read())
        return;
    for (const unsigned cap : kOverrides)
        if (!caps.Effective(cap))
            return;
    for (const unsigned cap : kOverrides)
        caps.SetEffective(cap, false);
    active_ = caps.Write();
}

PlayerRights::~PlayerRights() {
    if (!active_)
        return;
    Capabilities caps;
    if (!caps.Read())
        return;
    // Still permitted: only the effective set was lowered.
    for (const unsigned cap : kOverrides)
        caps.SetEffective(cap, true);
    caps.Write();
}

bool GiveToOtherUser(const std::filesystem::path& path) {
    return ::lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
}

} // namespace testing_support
