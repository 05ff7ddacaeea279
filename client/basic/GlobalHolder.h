#pragma once

#include "basic/Strong.h"
#include "basic/Weak.h"

// A process-wide strong holder (the current virtual file system lives in one). Setting it is a strong
// assignment; reading gives the held object while it lives. Should the held object have been destroyed
// behind the holder's back (an extra release somewhere), reading clears the holder and gives null, and
// the dead object is never released a second time. The holder releases its object when it goes, at exit.
//
// Besides the strong handle the holder keeps a weak one, so that the dead mark can still be read safely
// once the object has been destroyed. No lock: it is set and read on one thread at a time.
template <class T>
class GlobalHolder {
public:
    GlobalHolder() = default;
    GlobalHolder(const GlobalHolder&) = delete;
    GlobalHolder& operator=(const GlobalHolder&) = delete;
    ~GlobalHolder() { ForgetDead(); }

    void Set(T* object) {
        ForgetDead();
        held_ = object;
        watch_ = object;
    }

    T* Get() {
        ForgetDead();
        return held_.Get();
    }

private:
    void ForgetDead() {
        if (held_.Get() != nullptr && !watch_.IsValid()) {
            held_.Detach();
            watch_.Reset();
        }
    }

    Strong<T> held_;
    Weak<T> watch_;
};
