#pragma once

#include "basic/RefCounter.h"
#include "basic/Weak.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <type_traits>
#include <utility>

// A listener list: the subscribers of one event, each held only by a weak reference, so a list never keeps
// a subscriber alive and a subscriber that dies without unsubscribing is skipped and dropped the next time
// the event fires. Entries keep the order of connection; a receiver connected twice gets two entries.
//
//   EventList<int, int> ticks;
//   ticks.Connect<&Step::OnTick>(step);
//   ticks.Invoke(id, elapsed);
//
// A handler may connect and disconnect receivers (itself included) while the list is being invoked, and it
// may even end the object that owns the list: the invocation then stops at once.
template <class... Args>
class EventList {
public:
    // Calls one member function of the receiver, which reaches it only as this argument.
    using Handler = bool (*)(void* receiver, Args... args);

    struct EventHandler {
        Weak<const RefCounter> receiver; // null once disconnected, or when connected while already dead
        void* object;
        Handler handler;
    };

    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;
    ~EventList() {
        for (InvokeGuard* guard = guard_; guard != nullptr; guard = guard->outer)
            guard->listDestroyed = true;
    }

    // Subscribes `receiver` to this event with its member function `Method`, which takes the event's
    // arguments and answers bool (or nothing, which counts as false).
    template <auto Method, class Receiver>
    void Connect(Receiver* receiver) {
        using Class = typename MemberOf<decltype(Method)>::Class;
        static_assert(std::is_invocable_v<decltype(Method), Class*, Args&...>,
                      "the member function does not take this event's arguments");
        Class* object = receiver;
        const RefCounter* counter = receiver == nullptr ? nullptr : refcount_detail::CounterOf(receiver);
        entries_.push_back(EventHandler{Weak<const RefCounter>(counter), object, &Call<Class, Method>});
    }

    // Clears the first entry of `receiver` (and, on the way, every entry whose receiver has died). The
    // entries stay in place until the next invocation.
    template <class Receiver>
    void Disconnect(Receiver* receiver) {
        const RefCounter* counter = receiver == nullptr ? nullptr : refcount_detail::CounterOf(receiver);
        const RefCounts* target = counter == nullptr ? nullptr : &RefCounter::CountsOf(counter);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Weak<const RefCounter>& entry = entries_[i].receiver;
            if (entry.GetCounter() == nullptr)
                continue;
            if (target != nullptr && entry.GetCounter() == target) {
                entry.Reset();
                return;
            }
            if (!entry.IsValid())
                entry.Reset();
        }
    }

    // Calls every live receiver in order and answers whether any of them answered true. Stale entries are
    // erased on the way. Receivers connected during the invocation are first called by the next one.
    bool Invoke(Args... args) {
        InvokeGuard guard{guard_};
        guard_ = &guard;
        // A nested invocation of the same list leaves the entries where they are, so that the outer one's
        // positions stay right; the outer one erases.
        const bool nested = guard.outer != nullptr;
        bool result = false;
        std::size_t count = entries_.size();
        std::size_t i = 0;
        while (i < count && i < entries_.size()) {
            EventHandler& entry = entries_[i];
            if (entry.receiver.IsValid()) {
                // The entry may move while the handler runs (a connection can grow the list).
                const Handler handler = entry.handler;
                void* const object = entry.object;
                if (handler(object, args...))
                    result = true;
                if (guard.listDestroyed)
                    return result;
                ++i;
            } else {
                entry.receiver.Reset();
                if (nested) {
                    ++i;
                } else {
                    entries_.erase(entries_.begin() + i);
                    --count;
                }
            }
        }
        guard_ = guard.outer;
        return result;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const EventHandler& operator[](std::size_t i) const { return entries_[i]; }

private:
    // One per running invocation of this list, innermost first; lets the destructor tell the running
    // invocations that the list is gone.
    struct InvokeGuard {
        InvokeGuard* outer;
        bool listDestroyed = false;
    };

    template <class M>
    struct MemberOf;
    template <class C, class R, class... P>
    struct MemberOf<R (C::*)(P...)> {
        using Class = C;
    };
    template <class C, class R, class... P>
    struct MemberOf<R (C::*)(P...) noexcept> {
        using Class = C;
    };
    template <class C, class R, class... P>
    struct MemberOf<R (C::*)(P...) const> {
        using Class = C;
    };
    template <class C, class R, class... P>
    struct MemberOf<R (C::*)(P...) const noexcept> {
        using Class = C;
    };

    template <class Class, auto Method>
    static bool Call(void* receiver, Args... args) {
        auto* object = static_cast<Class*>(receiver);
        if constexpr (std::is_void_v<std::invoke_result_t<decltype(Method), Class*, Args&...>>) {
            (object->*Method)(args...);
            return false;
        } else {
            return static_cast<bool>((object->*Method)(args...));
        }
    }

    nstl::vector<EventHandler> entries_;
    InvokeGuard* guard_ = nullptr;
};
