#include "basic/ObjectBase.h"

#include "nstl/Report.h"
#include "nstl/Vector.h"

#include <cstddef>

namespace {

// A queue read from the front by position, so that entries appended while it is being worked through are
// taken in the same pass.
struct ObjectQueue {
    nstl::vector<CObjectBase*> entries;
    std::size_t next = 0;

    bool empty() const { return next == entries.size(); }
    void push(CObjectBase* object) { entries.push_back(object); }
    CObjectBase* pop() {
        CObjectBase* object = entries[next++];
        if (next == entries.size()) {
            entries.clear();
            next = 0;
        }
        return object;
    }
};

struct DestroyState {
    bool destroying = false;
    ObjectQueue deleteQueue;  // objects to free
    ObjectQueue destroyQueue; // objects whose contents are to be destroyed
};

DestroyState& State() {
    thread_local DestroyState state;
    return state;
}

// Frees the object now, or after the destruction already running on this thread.
void FreeOrQueue(CObjectBase* object) noexcept {
    DestroyState& state = State();
    if (state.destroying) {
        state.deleteQueue.push(object);
        return;
    }
    state.destroying = true;
    delete object;
    CObjectBase::DrainDestroyQueue();
}

} // namespace

int CObjectBase::SaveLoad(IXmlSaver*) {
    return 0;
}

bool CObjectBase::IsDestroying() noexcept {
    return State().destroying;
}

void CObjectBase::ReleaseStrong(std::uint32_t n, std::uint32_t mask) noexcept {
    const std::uint32_t word = strongWord_.fetch_sub(n, std::memory_order_acq_rel) - n;
    if ((word & kHeldBits) == 0 && GetRefCount() == 0) {
        FreeOrQueue(this);
        return;
    }
    if ((word & mask) != 0)
        return;
    // Only reference holders remain: the contents go, the memory stays. The extra reference is the
    // release in progress, so that the memory outlives the destruction of the contents.
    strongWord_.fetch_or(kDestroyedBit, std::memory_order_acq_rel);
    AddRef();
    DestroyState& state = State();
    if (state.destroying) {
        state.destroyQueue.push(this);
        return;
    }
    state.destroying = true;
    DestroyContents();
    ReleaseRef();
    DrainDestroyQueue();
}

void CObjectBase::ReleaseRef() noexcept {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0 || IsHeld())
        return;
    FreeOrQueue(this);
}

void CObjectBase::DrainDestroyQueue() noexcept {
    DestroyState& state = State();
    if (!state.destroying)
        nstl::Report("Basic", 94, "???");
    state.destroying = true;
    while (!state.deleteQueue.empty() || !state.destroyQueue.empty()) {
        while (!state.deleteQueue.empty())
            delete state.deleteQueue.pop();
        while (!state.destroyQueue.empty()) {
            CObjectBase* object = state.destroyQueue.pop();
            object->DestroyContents();
            if (object->refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1 == 0 && !object->IsHeld())
                state.deleteQueue.push(object);
        }
    }
    state.destroying = false;
}
