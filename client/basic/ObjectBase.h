#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

class IXmlSaver;

// Base of the objects the XML chunk saver reads and writes (and of the reader and the saver themselves).
// Strong holders keep an object's contents; reference holders keep only its memory.
//
// Destruction never recurses: when destroying one object releases the last hold on another, the second
// destruction is queued and carried out, in queue order, after the first has returned and before the
// outermost release returns. A chain of any length is thus torn down at a constant stack depth.
//
// Objects of this kind are held and released by one thread at a time. The queues belong to the releasing
// thread, so two threads tearing down their own objects never share them.
class CObjectBase {
public:
    static constexpr std::uint32_t kStrongMask = 0xFFFFF;
    static constexpr std::uint32_t kDestroyedBit = 0x80000000u;
    static constexpr std::uint32_t kHeldBits = 0x7FFFFFFFu;

    CObjectBase() = default;
    // A copy is a new object, held by nobody.
    CObjectBase(const CObjectBase&) noexcept {}
    CObjectBase& operator=(const CObjectBase&) noexcept { return *this; }

    // Destroys the contents and releases what they hold, without freeing the object.
    virtual void DestroyContents() = 0;
    // Serialisation interface; the base gives 0.
    virtual int GetTypeId() const { return 0; }
    virtual ~CObjectBase() = default;
    virtual int SaveLoad(IXmlSaver* saver);
    virtual int GetRevision() const { return 0; }
    // The size of the complete object.
    virtual int GetObjectSize() const = 0;

    void AddStrong(std::uint32_t n = 1) noexcept { strongWord_.fetch_add(n, std::memory_order_relaxed); }
    void AddRef() noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }

    // Drops n strong holds. The last hold of any kind destroys and frees the object; the last strong hold
    // while reference holders remain destroys only the contents (see the destroyed bit).
    void ReleaseStrong(std::uint32_t n = 1, std::uint32_t mask = kStrongMask) noexcept;
    // Drops one reference hold; the last hold of any kind frees the object.
    void ReleaseRef() noexcept;

    // Carries out the queued destructions until none is left, then ends the destroying state. Reports
    // "???" when no destruction was in progress, and runs anyway.
    static void DrainDestroyQueue() noexcept;
    // Whether a destruction is running on this thread (new destructions are queued meanwhile).
    static bool IsDestroying() noexcept;

    std::uint32_t GetStrongWord() const noexcept { return strongWord_.load(std::memory_order_relaxed); }
    std::int32_t GetRefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }
    bool IsContentsDestroyed() const noexcept { return (GetStrongWord() & kDestroyedBit) != 0; }

private:
    bool IsHeld() const noexcept { return (GetStrongWord() & kHeldBits) != 0; }

    std::atomic<std::uint32_t> strongWord_{0};
    std::atomic<std::int32_t> refCount_{0};
};

namespace object_holds {

struct Strong {
    static void Hold(CObjectBase* object) noexcept { object->AddStrong(); }
    static void Unhold(CObjectBase* object) noexcept { object->ReleaseStrong(1, CObjectBase::kStrongMask); }
};

struct Reference {
    static void Hold(CObjectBase* object) noexcept { object->AddRef(); }
    static void Unhold(CObjectBase* object) noexcept { object->ReleaseRef(); }
};

// The holder both kinds share; Kind says which hold it takes and gives back.
template <class T, class Kind>
class Holder {
public:
    Holder() noexcept = default;
    Holder(std::nullptr_t) noexcept {}
    Holder(T* object) noexcept : object_(object) { Hold(object); }
    Holder(const Holder& other) noexcept : Holder(other.object_) {}
    Holder(Holder&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~Holder() { Unhold(object_); }

    Holder& operator=(T* object) noexcept {
        Hold(object);
        Unhold(std::exchange(object_, object));
        return *this;
    }
    Holder& operator=(std::nullptr_t) noexcept { return *this = static_cast<T*>(nullptr); }
    Holder& operator=(const Holder& other) noexcept { return *this = other.object_; }
    Holder& operator=(Holder&& other) noexcept {
        if (this != &other)
            Unhold(std::exchange(object_, std::exchange(other.object_, nullptr)));
        return *this;
    }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    operator T*() const noexcept { return object_; }

private:
    static void Hold(T* object) noexcept {
        if (object != nullptr)
            Kind::Hold(static_cast<CObjectBase*>(object));
    }
    static void Unhold(T* object) noexcept {
        if (object != nullptr)
            Kind::Unhold(static_cast<CObjectBase*>(object));
    }

    T* object_ = nullptr;
};

} // namespace object_holds

// A strong holder: keeps the object's contents alive.
template <class T>
class ObjPtr : public object_holds::Holder<T, object_holds::Strong> {
public:
    using object_holds::Holder<T, object_holds::Strong>::Holder;
    using object_holds::Holder<T, object_holds::Strong>::operator=;
};

// A reference holder: keeps only the object's memory.
template <class T>
class ObjRef : public object_holds::Holder<T, object_holds::Reference> {
public:
    using object_holds::Holder<T, object_holds::Reference>::Holder;
    using object_holds::Holder<T, object_holds::Reference>::operator=;
};
