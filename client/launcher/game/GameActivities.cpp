#include "launcher/game/GameActivities.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "launcher/game/GameState.h"
#include "launcher/game/GameView.h"
#include "launcher/shell/ActivityFactories.h"
#include "launcher/shell/AppParams.h"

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
    if (FactsReader())
        return FactsReader()();
    GameVersionFacts facts;
    AppParams* params = g_appParams;
    const Strong<Game::IGameVersion> version =
        params == nullptr ? nullptr : Game::AsGameVersion(params->GetGameVersion().Get());
    if (!version)
        return facts;
    facts.versionText = StrProc::ToAnsi(version->GetVersion());
    for (const Strong<Game::GameFolder>& folder : version->GetFolders()) {
        for (const Strong<Game::GameFolder::Content>& record : folder->contents) {
            if (record->HasFlag(Game::kFlagMinimumClient))
                ++facts.minimumSetCount;
        }
    }
    return facts;
}

void RegisterGameActivities() {
    Activities::SetStepFactory(Activities::kGame, &MakeGameStep);
}
