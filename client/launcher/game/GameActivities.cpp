#include "launcher/game/GameActivities.h"

#include "launcher/game/GameState.h"
#include "launcher/game/GameView.h"
#include "launcher/shell/ActivityFactories.h"

namespace {

GameVersionFactsReader& FactsReader() {
    static GameVersionFactsReader reader;
    return reader;
}

NewStep MakeGameStep(const StepContext& context, const nstl::wstring&) {
    Strong<GameView> view = GameView::Create(context.dialog);
    Strong<GameFunctor> functor = GameFunctor::Create(view, ReadGameVersionFacts());
    if (!functor)
        return {};
    NewStep step;
    step.state = Strong<IState>(new GameState(functor, context.dialog));
    step.start = [functor] { return functor->ReportReady(); };
    return step;
}

} // namespace

void SetGameVersionFactsReader(GameVersionFactsReader reader) {
    FactsReader() = std::move(reader);
}

GameVersionFacts ReadGameVersionFacts() {
    return FactsReader() ? FactsReader()() : GameVersionFacts{};
}

void RegisterGameActivities() {
    Activities::SetStepFactory(Activities::kGame, &MakeGameStep);
}
