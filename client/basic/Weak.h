#pragma once

#include "basic/RefCounter.h"
#include "basic/Strong.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// A weak handle: one pointer to the counter part of an object. It keeps only the object's memory block, so
// it can always tell whether the object still lives. Taken from a null or dead object it is null.
template <class T>
class Weak {
public:
    Weak() noexcept = default;
    Weak(std::nullptr_t) noexcept {}
    Weak(T* object) noexcept : counter_(Take(object)) {}
    Weak(const Strong<T>& object) noexcept : Weak(object.Get()) {}
    Weak(const Weak& other) noexcept : counter_(Take(other.counter_)) {}
    Weak(Weak&& other) noexcept : counter_(std::exchange(other.counter_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Weak(const Weak<U>& other)
    noexcept : Weak(static_cast<T*>(other.Get())) {}

    ~Weak() { Drop(counter_); }

    Weak& operator=(T* object) noexcept { return Replace(Take(object)); }
    Weak& operator=(std::nullptr_t) noexcept { return Replace(nullptr); }
    Weak& operator=(const Strong<T>& object) noexcept { return Replace(Take(object.Get())); }
    Weak& operator=(const Weak& other) noexcept { return Replace(Take(other.counter_)); }
    Weak& operator=(Weak&& other) noexcept {
        if (this != &other)
            Drop(std::exchange(counter_, std::exchange(other.counter_, nullptr)));
        return *this;
    }

    // True while the handle points at a live object.
    bool IsValid() const noexcept { return counter_ != nullptr && counter_->IsAlive(); }
    // The object while it lives, otherwise null.
    T* Get() const noexcept { return IsValid() ? refcount_detail::ObjectOf<T>(counter_->Owner()) : nullptr; }
    T* operator->() const noexcept { return Get(); }
    explicit operator bool() const noexcept { return IsValid(); }

    // The counts the handle points at, dead or alive (null for a null handle).
    const RefCounts* GetCounter() const noexcept { return counter_; }
    // Whether the handle was taken from this live object.
    bool Refers(const T* object) const noexcept {
        if (counter_ == nullptr || object == nullptr)
            return false;
        const RefCounter* counter = refcount_detail::CounterOf(object);
        return counter != nullptr && counter_ == &RefCounter::CountsOf(counter);
    }

    void Reset() noexcept { Replace(nullptr); }

private:
    static RefCounts* Take(T* object) noexcept {
        const RefCounter* counter = object == nullptr ? nullptr : refcount_detail::CounterOf(object);
        return counter == nullptr ? nullptr : Take(&RefCounter::CountsOf(counter));
    }
    static RefCounts* Take(RefCounts* counts) noexcept {
        return counts != nullptr && counts->TryAddWeak() ? counts : nullptr;
    }
    static void Drop(RefCounts* counts) noexcept {
        if (counts != nullptr)
            counts->ReleaseWeak();
    }
    Weak& Replace(RefCounts* counts) noexcept {
        Drop(std::exchange(counter_, counts));
        return *this;
    }

    RefCounts* counter_ = nullptr;
};

template <class T, class U>
bool operator==(const Weak<T>& left, const Weak<U>& right) noexcept {
    return left.GetCounter() == right.GetCounter();
}

// Range helpers for containers that keep handles in raw storage.
template <class T>
void CopyConstructRange(Weak<T>* destination, const Weak<T>* first, const Weak<T>* last) {
    for (; first != last; ++first, ++destination)
        ::new (static_cast<void*>(destination)) Weak<T>(*first);
}

template <class T>
void DestroyRange(Weak<T>* first, Weak<T>* last) {
    for (; first != last; ++first)
        first->~Weak();
}
