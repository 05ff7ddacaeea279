#include "launcher/step/UiThread.h"

#include "nstl/Report.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace UiThread {
namespace {

// No thread yet: the default id, which no running thread has.
std::atomic<std::thread::id>& Bound() {
    static std::atomic<std::thread::id> bound{};
    return bound;
}

[[noreturn]] void Fatal(const char* source, unsigned line) {
    static constexpr char kText[] = "Called from a thread other than the UI thread";
    nstl::Report(source, line, kText);
    // Also where a crash is looked for, whatever the report sink does with it.
    std::fprintf(stderr, "%s:%u\t%s\n", source, line, kText);
    std::abort();
}

} // namespace

bool IsCurrent() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id bound{};
    if (Bound().compare_exchange_strong(bound, self, std::memory_order_acq_rel))
        return true;
    return bound == self;
}

void Bind() {
    Check(__FILE__, __LINE__);
}

void Detach() {
    Bound().store(std::thread::id{}, std::memory_order_release);
}

void Check(const char* source, unsigned line) {
    if (!IsCurrent())
        Fatal(source, line);
}

} // namespace UiThread
