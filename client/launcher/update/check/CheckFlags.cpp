/*
 * Keeps each control as a function-local static, built on first call and returned by reference, so
 * all callers read and change one object.
 */
#include "launcher/update/check/CheckFlags.h"

#include "platform/WorkerThread.h"

std::atomic<bool>& CheckAttributesStopFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& FullCheckStopFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::chrono::milliseconds& CheckThreadStopWait() {
    static std::chrono::milliseconds wait = platform::WorkerThread::kDefaultStopWait;
    return wait;
}
