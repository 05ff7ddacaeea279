#include "basic/RefCounter.h"

#include "nstl/Report.h"

#include <new>

namespace {
// The report positions are part of the program's diagnostics and stay fixed.
constexpr const char* kHeaderSource = "RefBase.h";
constexpr const char* kSource = "RefBase.cpp";
} // namespace

void* RefBase::DestroyContents() {
    void* block = dynamic_cast<void*>(this);
    this->~RefBase();
    return block;
}

void RefCounts::ReportHoldInvalid() noexcept {
    nstl::Report(kHeaderSource, 15, "Trying to hold invalid object");
}

void RefCounts::ReportReleaseInvalid() noexcept {
    nstl::Report(kHeaderSource, 16, "Releasing not valid object");
}

void RefCounts::FinalRelease() noexcept {
    // Taken before the dead mark, so that no weak release can see "dead and unreferenced" and free the
    // block while the contents are still being destroyed (a destructor may drop the last weak handle to
    // its own object).
    weak_.fetch_add(1, std::memory_order_acq_rel);
    std::int32_t expected = 0;
    if (!strong_.compare_exchange_strong(expected, kDead, std::memory_order_acq_rel)) {
        // Dead already, or held again: destroying it now would destroy it twice or under its holders.
        nstl::Report(kSource, 6, "object already deleted");
        weak_.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    RefCounter* owner = Owner();
    std::int32_t onlyGuard = 1;
    if (weak_.compare_exchange_strong(onlyGuard, 0, std::memory_order_acq_rel)) {
        delete owner;
        return;
    }
    // From here on only these counts are touched: the object around them is gone.
    void* block = owner->DestroyContents();
    anchor_ = block;
    if (weak_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        ::operator delete(block);
}

void RefCounts::ReleaseWeak() noexcept {
    std::int32_t count = weak_.load(std::memory_order_relaxed);
    do {
        if (count <= 0) {
            nstl::Report(kHeaderSource, 18, "Releasing already deleted object");
            return;
        }
    } while (!weak_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    if (count == 1 && strong_.load(std::memory_order_acquire) < 0)
        ::operator delete(anchor_);
}
