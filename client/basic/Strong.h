#pragma once

#include "basic/RefCounter.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// A strong handle: one pointer that keeps a reference-counted object alive. A null pointer is allowed.
// Assigning a handle the object it already holds is safe: the new object is held before the old one is
// released.
template <class T>
class Strong {
public:
    Strong() noexcept = default;
    Strong(std::nullptr_t) noexcept {}
    Strong(T* object) noexcept : object_(object) { Hold(object); }
    Strong(const Strong& other) noexcept : Strong(other.object_) {}
    Strong(Strong&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Strong(const Strong<U>& other)
    noexcept : Strong(static_cast<T*>(other.Get())) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Strong(Strong<U>&& other)
    noexcept : object_(other.Detach()) {}

    ~Strong() { Unhold(object_); }

    Strong& operator=(T* object) noexcept {
        Hold(object);
        // The handle points at the new object before the old one goes: the old object's destruction may
        // read this very handle.
        T* old = std::exchange(object_, object);
        Unhold(old);
        return *this;
    }
    Strong& operator=(std::nullptr_t) noexcept { return *this = static_cast<T*>(nullptr); }
    Strong& operator=(const Strong& other) noexcept { return *this = other.object_; }
    Strong& operator=(Strong&& other) noexcept {
        if (this != &other)
            Unhold(std::exchange(object_, std::exchange(other.object_, nullptr)));
        return *this;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Strong& operator=(const Strong<U>& other) noexcept {
        return *this = static_cast<T*>(other.Get());
    }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    operator T*() const noexcept { return object_; }

    // Gives up the pointer without releasing it; the caller takes over the hold.
    T* Detach() noexcept { return std::exchange(object_, nullptr); }

    void Reset() noexcept { *this = nullptr; }

private:
    static void Hold(T* object) noexcept {
        // A dead object's block is freed by the plain global delete, which does not know an extended
        // alignment.
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned counted objects");
        if (object == nullptr)
            return;
        if (const RefCounter* counter = refcount_detail::CounterOf(object))
            counter->AddRef();
        else
            RefCounts::ReportHoldInvalid();
    }
    static void Unhold(T* object) noexcept {
        if (object == nullptr)
            return;
        if (const RefCounter* counter = refcount_detail::CounterOf(object))
            counter->Release();
        else
            RefCounts::ReportReleaseInvalid();
    }

    T* object_ = nullptr;
};

// Range helpers for containers that keep handles in raw storage.
template <class T>
void CopyConstructRange(Strong<T>* destination, const Strong<T>* first, const Strong<T>* last) {
    for (; first != last; ++first, ++destination)
        ::new (static_cast<void*>(destination)) Strong<T>(*first);
}

template <class T>
void DestroyRange(Strong<T>* first, Strong<T>* last) {
    for (; first != last; ++first)
        first->~Strong();
}
