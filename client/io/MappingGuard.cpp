/*
 * Keeps the process running when a page of a mapped file is lost. Watch enters a view's address
 * range in a global table, and its first real use installs a SIGBUS handler. On a fault the
 * handler searches the table, puts a zero page over the lost one, marks the slot damaged and
 * returns, so the interrupted instruction runs again. Faults that match no active slot go to the
 * earlier handler. Threads and the handler share the table without locks, so a slot's state
 * decides who may use its other fields.
 */
#include "io/MappingGuard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Fixed, lock-free table: the signal handler may only read atomics.
constexpr int kSlotCount = 4096;

// A slot goes from kFree to kClaimed while its fields are filled in, then to kActive, and back
// through kClaimed on release. The handler looks only at kActive slots, and Watch takes only kFree
// ones.
enum SlotState : int { kFree = 0, kClaimed = 1, kActive = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<int> protection{0};
    std::atomic<int> damaged{0};
};

Slot slots[kSlotCount];
std::atomic<int> nextHint{0};
std::uintptr_t pageSize = 4096;
struct sigaction previousAction;
std::once_flag installOnce;

void PassOn(int signal, siginfo_t* info, void* context) {
    // SA_SIGINFO tells which of the two handler forms was registered, and so which member may be
    // called.
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // Default: let the fault end the process as it would have without us. A fault repeats when the
    // handler returns; a signal someone sent must be raised again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise(SIGBUS);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (info != nullptr && info->si_code == BUS_ADRERR) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Slot& slot : slots) {
            if (slot.state.load(std::memory_order_acquire) != kActive)
                continue;
            if (address < slot.begin.load(std::memory_order_relaxed) ||
                address >= slot.end.load(std::memory_order_relaxed))
                continue;
            // With 4096-byte pages, a fault at 0x12345 replaces the page at 0x12000. The new page
            // gets the view's own protection, so a repeated write succeeds too, but it goes to
            // private memory and not to the file.
            void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
            void* zeros = mmap(page, pageSize, slot.protection.load(std::memory_order_relaxed),
                               MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (zeros == MAP_FAILED)
                break;
            slot.damaged.store(1, std::memory_order_release);
            return;
        }
    }
    PassOn(signal, info, context);
}

void Install() {
    const long size = sysconf(_SC_PAGESIZE);
    // Set before the handler is installed, because the handler uses it to find the page.
    if (size > 0)
        pageSize = static_cast<std::uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

} // namespace

GuardedView& GuardedView::operator=(GuardedView&& other) noexcept {
    if (this != &other) {
        Release();
        slot_ = other.slot_;
        // Ownership of the slot moves, so the other object's destructor must not free it.
        other.slot_ = -1;
    }
    return *this;
}

void GuardedView::Watch(const void* base, std::size_t length, bool writable) {
    Release();
    if (base == nullptr || length == 0)
        return;
    std::call_once(installOnce, &Install);
    const int hint = nextHint.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < kSlotCount; ++i) {
        // The unsigned sum keeps the index in range even after the hint has wrapped to a negative
        // value; hint 4095 with i = 1 gives slot 0.
        const int index =
            static_cast<int>((static_cast<unsigned>(hint) + static_cast<unsigned>(i)) % kSlotCount);
        Slot& slot = slots[index];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire))
            continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(base);
        // The kernel maps whole pages: the last partial page belongs to the view as well.
        const std::uintptr_t end = (begin + length + pageSize - 1) & ~(pageSize - 1);
        slot.begin.store(begin, std::memory_order_relaxed);
        slot.end.store(end, std::memory_order_relaxed);
        slot.protection.store(writable ? PROT_READ | PROT_WRITE : PROT_READ, std::memory_order_relaxed);
        slot.damaged.store(0, std::memory_order_relaxed);
        // The release store publishes the fields above: a handler that reads kActive with acquire
        // also sees the matching range and protection.
        slot.state.store(kActive, std::memory_order_release);
        slot_ = index;
        return;
    }
}

void GuardedView::Release() {
    if (slot_ < 0)
        return;
    Slot& slot = slots[slot_];
    slot.state.store(kClaimed, std::memory_order_release);
    slot.begin.store(0, std::memory_order_relaxed);
    slot.end.store(0, std::memory_order_relaxed);
    slot.state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

bool GuardedView::IsDamaged() const {
    return slot_ >= 0 && slots[slot_].damaged.load(std::memory_order_acquire) != 0;
}
