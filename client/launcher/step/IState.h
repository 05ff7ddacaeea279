#pragma once

// The step framework. Every piece of work the page can order is a step: a state (receives page
// commands), a functor (the logic) and a view (creates the step's timer and turns results into page
// events). States form a tree under the main state: a MultiState holds children under integer keys, a
// SingleState holds one current child that it replaces step by step.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"

#include <map>
#include <vector>

class SingleState;

// A container's hold on what its current child offers (CurrentStep.h). The container empties every
// slot of its own whenever its current child changes, so a slot never outlives the step it speaks for.
class CurrentStepSlot {
public:
    CurrentStepSlot(const CurrentStepSlot&) = delete;
    CurrentStepSlot& operator=(const CurrentStepSlot&) = delete;

protected:
    explicit CurrentStepSlot(SingleState& container);
    virtual ~CurrentStepSlot();
    SingleState& Container() const { return container_; }

private:
    friend class SingleState;
    virtual void Clear() = 0;

    SingleState& container_;
};

class IState : public RefCounter {
public:
    ~IState() override = default;
    // True when the command was taken. UI thread only: the tree's entries (MultiState, SingleState and
    // the main state) check it (UiThread.h).
    virtual bool HandleMessage(int id, const nstl::wstring& text) = 0;
    // The step's fixed id (StepIds.h); -1 for states that have none.
    virtual int GetId() { return -1; }
    // This state when its id is the one asked for, else null.
    virtual IState* FindState(int id) { return GetId() == id ? this : nullptr; }
};

class MultiState : public IState {
public:
    // Offers the command to the children in ascending key order; the first that takes it ends the walk.
    // A child removed by an earlier child's handling is not asked.
    bool HandleMessage(int id, const nstl::wstring& text) override;
    // The first child (in key order) that finds the state.
    IState* FindState(int id) override;

    // Inserts or replaces the child under the key; a null state erases the key.
    void AddState(int key, IState* state);
    void EraseState(int key);
    IState* GetState(int key) const;
    std::size_t ChildCount() const { return children_.size(); }

protected:
    std::map<int, Strong<IState>> children_;
};

class SingleState : public IState {
public:
    ~SingleState() override;
    bool HandleMessage(int id, const nstl::wstring& text) override;
    int GetId() override;
    IState* FindState(int id) override;

    IState* GetCurrent() const { return current_.Get(); }
    // Empties the container's slots, releases the current child (its destruction stops its work), then
    // installs the new one.
    void SetCurrent(IState* state);

protected:
    Strong<IState> current_;

private:
    friend class CurrentStepSlot;
    std::vector<CurrentStepSlot*> slots_;
};
