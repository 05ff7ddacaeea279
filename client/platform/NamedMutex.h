#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// A machine-wide named lock for the single-instance guard. It is an abstract Unix socket bound under the
// name: binding succeeds for exactly one holder at a time, and the kernel frees the name when the holder
// closes it or its process dies in any way, so a crashed instance never leaves a stale lock behind.
class NamedMutex {
public:
    // The last error recorded when another holder has the name.
    static constexpr uint32_t kErrorAlreadyExists = 183;

    using Sleep = std::function<void(unsigned milliseconds)>;

    // Tries to take the name; after a failed try it sleeps `delayMs`, takes one from `retries` and tries
    // again while `retries` stays above 0. So retries 2 tries twice, retries 0 and 1 try once.
    NamedMutex(std::string_view name, unsigned delayMs, int retries);
    // The same with the pause between tries supplied by the caller.
    NamedMutex(std::string_view name, unsigned delayMs, int retries, Sleep sleep);
    ~NamedMutex();

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool IsHeld() const { return socket_ >= 0; }
    // The bound socket while held, -1 otherwise. The holder may listen on it to hear from later instances.
    int NativeHandle() const { return socket_; }
    // kErrorAlreadyExists when another holder had the name at the last try, 0 when the name was taken, or
    // the system error that kept the lock from being made.
    uint32_t LastError() const { return lastError_; }

    // Gives the name up.
    void Close();

private:
    bool TryOnce(std::string_view name);

    int socket_ = -1;
    uint32_t lastError_ = 0;
};

} // namespace platform
