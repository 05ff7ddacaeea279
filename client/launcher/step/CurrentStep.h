#pragma once

// How a container hands one step's result to the next. When the container makes a step current it keeps
// the step's typed state in a CurrentStep slot; at the next command it takes the result from that state's
// functor. Every change of the container's current child (SingleState::SetCurrent) empties all its slots
// first, so a result is read only from the step that is still current, and no slot keeps a step (with its
// functor's threads, timers and torrents) alive after the container let it go. A state that drops its
// functor while it is current (a stopped check) is read as it is: without one.

#include "basic/Strong.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/IState.h"

template <class State>
class CurrentStep final : public CurrentStepSlot {
public:
    // A member of the container it speaks for.
    explicit CurrentStep(SingleState& container) : CurrentStepSlot(container) {}

    // Makes the state the container's current child (which empties every slot) and keeps it.
    void SetCurrent(State* state) {
        Container().SetCurrent(state);
        state_ = state;
    }
    // The same for a step made by a maker; a step of another kind is made current and not kept.
    void SetCurrent(const TypedStep<State>& step) {
        Container().SetCurrent(step.state.Get());
        state_ = step.typed;
    }
    // The state made current through this slot while it is still current; null after any other child
    // took its place.
    State* Get() const { return state_.Get(); }

private:
    void Clear() override { state_.Reset(); }

    Strong<State> state_;
};
