#pragma once

// The activities that later parts of the launcher provide (launcher update, fast check, game, global
// override, and the flow containers of the update, repair, launcher download and portal-client roads).
// Each registers its factory here for the page command that creates it; until one is registered, its
// command is not handled (the main state answers false and changes nothing).

#include "basic/Strong.h"
#include "launcher/step/IState.h"
#include "nstl/String.h"

#include <functional>

class AppParams;
class IMainDialog;

struct StepContext {
    IMainDialog* dialog = nullptr;
    AppParams* params = nullptr;
};

// A single step made by its factory: the state (which holds the functor, which holds the view) and the
// start of its functor, which runs once the state is in place.
struct NewStep {
    Strong<IState> state;
    std::function<bool()> start;
};

// A step whose state its container keeps (CurrentStep.h) to take the step's result at a later command:
// `typed` is `state` with its type, or null when the state is of another kind (a stand-in).
template <class State>
struct TypedStep : NewStep {
    Strong<State> typed;
};

// Makes the step for a command; an empty state when it refuses (a needed input is missing).
using StepFactory = std::function<NewStep(const StepContext& context, const nstl::wstring& text)>;
// Makes a flow container; it then receives the command that created it.
using ContainerFactory = std::function<Strong<IState>(const StepContext& context)>;

namespace Activities {

// Each factory is registered under the page command that creates its activity (PageCommands.h); the
// repair road's under kFullCheck serves kFullCheckFull and kFullCheckMinimum too. An empty function
// removes the factory.
void SetStepFactory(int command, StepFactory factory);
void SetContainerFactory(int command, ContainerFactory factory);
const StepFactory* FindStepFactory(int command);
const ContainerFactory* FindContainerFactory(int command);

} // namespace Activities
