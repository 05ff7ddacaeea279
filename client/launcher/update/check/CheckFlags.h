#pragma once

// Process-wide controls of the check threads.

#include <atomic>
#include <chrono>

// Set by the attribute thread's destructor and by the exit command during the attribute check; cleared
// when an attribute thread object is made. The full attribute walk ends between files once it is set.
std::atomic<bool>& CheckAttributesStopFlag();
// Set by the exit command during the full check; nothing in the launcher clears it. Every record still
// to be checked is then skipped.
std::atomic<bool>& FullCheckStopFlag();
// How long a check thread's owner waits for it to stop before leaving it running on its own.
std::chrono::milliseconds& CheckThreadStopWait();
