#pragma once

// The state of a step that takes no command of its own: it holds the step's functor for as long as the
// step is current (its release stops the work) and answers the step's id. A container takes the step's
// result from the functor through its CurrentStep slot.

#include "basic/Strong.h"
#include "launcher/step/IState.h"
#include "nstl/String.h"

template <class Functor, int Id = -1>
class HolderState final : public IState {
public:
    static constexpr int kId = Id;

    explicit HolderState(Functor* functor) : functor_(functor) {}

    bool HandleMessage(int, const nstl::wstring&) override { return false; }
    int GetId() override { return Id; }
    Functor* GetFunctor() const { return functor_.Get(); }

private:
    Strong<Functor> functor_;
};
