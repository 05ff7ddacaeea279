/*
 * Passes commands and searches down the tree of states and controls when children are released.
 * Handlers may change the tree while a command runs through it, so the containers hold strong
 * references to themselves and to the child being called.
 */
#include "launcher/step/IState.h"

#include "launcher/step/UiThread.h"
#include "nstl/Vector.h"

#include <algorithm>

bool MultiState::HandleMessage(int id, const nstl::wstring& text) {
    LAUNCHER_CHECK_UI_THREAD();
    // A child may release this very tree while it handles the command.
    Strong<IState> self(this);
    // The walk uses a copy of the keys because a handler may add or erase children, which could
    // invalidate a map iterator. With keys 1, 2 and 3, if child 1 erases 2 and declines, 2 is
    // skipped and 3 is asked. A key added during the walk is not visited.
    nstl::vector<int> keys;
    for (const auto& child : children_)
        keys.push_back(child.first);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = children_.find(keys[i]);
        if (found == children_.end())
            continue;
        Strong<IState> child = found->second;
        if (child && child->HandleMessage(id, text))
            return true;
    }
    return false;
}

IState* MultiState::FindState(int id) {
    for (const auto& child : children_) {
        if (!child.second)
            continue;
        if (IState* found = child.second->FindState(id))
            return found;
    }
    return nullptr;
}

void MultiState::AddState(int key, IState* state) {
    if (state == nullptr) {
        EraseState(key);
        return;
    }
    // The old child goes before the new one takes its place: a key never holds two live steps.
    EraseState(key);
    children_[key] = state;
}

void MultiState::EraseState(int key) {
    const auto found = children_.find(key);
    if (found == children_.end())
        return;
    // Out of the map before it is released, so that its destruction sees the key empty.
    Strong<IState> old = std::move(found->second);
    children_.erase(found);
    old.Reset();
}

IState* MultiState::GetState(int key) const {
    const auto found = children_.find(key);
    return found == children_.end() ? nullptr : found->second.Get();
}

SingleState::~SingleState() {
    // Released here, while the slot list still exists, because members are destroyed in reverse
    // order and the list would otherwise go first.
    current_.Reset();
}

bool SingleState::HandleMessage(int id, const nstl::wstring& text) {
    LAUNCHER_CHECK_UI_THREAD();
    Strong<IState> self(this);
    // The child may have itself replaced while handling the command; this reference keeps it alive
    // until the call returns.
    Strong<IState> child = current_;
    return child ? child->HandleMessage(id, text) : false;
}

int SingleState::GetId() {
    return current_ ? current_->GetId() : -1;
}

IState* SingleState::FindState(int id) {
    // The child is asked directly: the inherited version would match the forwarded id and return
    // this container instead of the step.
    return current_ ? current_->FindState(id) : nullptr;
}

void SingleState::SetCurrent(IState* state) {
    // Slots hold strong references too, so they are emptied first; otherwise the old step would
    // outlive the reset below and keep working beside the new one.
    for (CurrentStepSlot* slot : slots_)
        slot->Clear();
    current_.Reset();
    current_ = state;
}

CurrentStepSlot::CurrentStepSlot(SingleState& container) : container_(container) {
    container_.slots_.push_back(this);
}

CurrentStepSlot::~CurrentStepSlot() {
    auto& slots = container_.slots_;
    slots.erase(std::remove(slots.begin(), slots.end(), this), slots.end());
}
