#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

// Intrusive reference counting. A strong count keeps an object's contents alive; a weak count keeps only
// its memory block, so that a weak handle can still read the dead mark after the contents are gone.
//
// Lifecycle: constructed (strong 0, owned by nobody) -> alive (strong >= 1) -> dead (strong -1, contents
// destroyed, block kept while weak > 0) -> freed. A dead object never becomes alive again.
//
// The counts are atomic so that handles may be copied and released from several threads, but a weak
// handle taken from a raw pointer on one thread while another thread drops the last strong handle is still
// a race: the raw pointer must be kept valid by the caller.
//
// Misuse (holding a dead object, releasing more than was held) is reported and otherwise ignored: an
// object is never destroyed or freed twice.

// Abstract root: no data, only the two ways of ending an object.
class RefBase {
public:
    // Runs the whole destructor chain of the complete object without freeing its memory and returns the
    // start of the object's memory block (which differs from `this` when the counter is a virtual base).
    virtual void* DestroyContents();
    // Destroys and frees.
    virtual ~RefBase() = default;

protected:
    RefBase() = default;
    RefBase(const RefBase&) = default;
    RefBase& operator=(const RefBase&) = default;
};

class RefCounter;

// The counts of one object. They sit inside the object, but they are plain data with no virtual
// operations, so weak handles keep reading them after the object around them has been destroyed.
class RefCounts {
public:
    static constexpr std::int32_t kDead = -1;

    explicit RefCounts(RefCounter* owner) noexcept : anchor_(owner) {}
    RefCounts(const RefCounts&) = delete;
    RefCounts& operator=(const RefCounts&) = delete;

    // Strong hold. A dead object is reported and stays dead.
    void AddRef() noexcept {
        std::int32_t count = strong_.load(std::memory_order_relaxed);
        do {
            if (count < 0) {
                ReportHoldInvalid();
                return;
            }
        } while (!strong_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
    }

    // Strong release; the last one destroys the object (FinalRelease). Releasing an object that holds no
    // strong count is reported and changes nothing.
    void Release() noexcept {
        std::int32_t count = strong_.load(std::memory_order_relaxed);
        do {
            if (count <= 0) {
                ReportReleaseInvalid();
                return;
            }
        } while (!strong_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
        if (count == 1)
            FinalRelease();
    }

    // Marks the object dead and destroys its contents; frees the block at once unless weak handles
    // remain. Only an object whose strong count is 0 is destroyed; any other count is reported.
    void FinalRelease() noexcept;

    // Adds a weak hold when the object is alive; false (nothing counted) for a dead object.
    bool TryAddWeak() noexcept {
        if (strong_.load(std::memory_order_acquire) < 0)
            return false;
        weak_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Weak release; the last weak release of a dead object frees its block.
    void ReleaseWeak() noexcept;

    bool IsAlive() const noexcept { return strong_.load(std::memory_order_acquire) >= 0; }
    std::int32_t GetStrongCount() const noexcept { return strong_.load(std::memory_order_relaxed); }
    std::int32_t GetWeakCount() const noexcept { return weak_.load(std::memory_order_relaxed); }

    // The counted object; only meaningful while it is alive.
    RefCounter* Owner() const noexcept { return static_cast<RefCounter*>(anchor_); }

    // "Trying to hold invalid object", "Releasing not valid object".
    static void ReportHoldInvalid() noexcept;
    static void ReportReleaseInvalid() noexcept;

private:
    std::atomic<std::int32_t> strong_{0};
    std::atomic<std::int32_t> weak_{0};
    // While the object lives: the counter part that owns these counts. Once it is dead: the start of its
    // memory block, which the last weak handle frees.
    void* anchor_;
};

class RefCounter : public RefBase {
public:
    static constexpr std::int32_t kDead = RefCounts::kDead;

    RefCounter() noexcept : counts_(this) {}
    // A copy is a new object: it is owned by nobody, whatever the source's counts were.
    RefCounter(const RefCounter&) noexcept : RefBase(), counts_(this) {}
    RefCounter& operator=(const RefCounter&) noexcept { return *this; }
    // Leaves the counts alone: they must outlive the contents while weak handles remain.
    ~RefCounter() override = default;

    void AddRef() const noexcept { counts_.AddRef(); }
    void Release() const noexcept { counts_.Release(); }
    void FinalRelease() const noexcept { counts_.FinalRelease(); }

    bool IsAlive() const noexcept { return counts_.IsAlive(); }
    std::int32_t GetStrongCount() const noexcept { return counts_.GetStrongCount(); }
    std::int32_t GetWeakCount() const noexcept { return counts_.GetWeakCount(); }

    RefCounts& Counts() const noexcept { return counts_; }
    // The same for an object that may already be dead (its block kept by weak handles): the counts are
    // reached without a look at the dynamic type.
    __attribute__((no_sanitize("vptr"))) static RefCounts& CountsOf(const RefCounter* object) noexcept {
        return object->counts_;
    }

private:
    mutable RefCounts counts_;
};

namespace refcount_detail {

// The counter part of an object. Interfaces that sit on `RefBase` alone reach the counter of the
// implementing object by a cross cast.
template <class T>
const RefCounter* CounterOf(T* object) noexcept {
    if constexpr (std::is_convertible_v<T*, const RefCounter*>) {
        return object;
    } else {
        static_assert(std::is_base_of_v<RefBase, T>, "handles hold reference-counted objects only");
        return dynamic_cast<const RefCounter*>(object);
    }
}

// Back from the counter part to the object; only called while the object is alive.
template <class T>
T* ObjectOf(const RefCounter* counter) noexcept {
    using Plain = std::remove_const_t<T>;
    auto* mutableCounter = const_cast<RefCounter*>(counter);
    if constexpr (requires { static_cast<Plain*>(mutableCounter); }) {
        return static_cast<Plain*>(mutableCounter);
    } else {
        return dynamic_cast<Plain*>(mutableCounter);
    }
}

} // namespace refcount_detail
