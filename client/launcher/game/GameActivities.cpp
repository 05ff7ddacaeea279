/*
 * Connects the game start to the launcher's general hooks for steps, containers, hand-over and
 * intercom. Registration only hands over functions; the objects are built when those are called.
 * Making a game step reads the version facts, builds the view and the functor on them, and wraps
 * the functor in a state. A substitute facts reader must therefore be set before the step is made.
 */
#include "launcher/game/GameActivities.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "launcher/game/GameState.h"
#include "launcher/game/GameView.h"
#include "launcher/game/InterCom.h"
#include "launcher/game/SysPZRun.h"
#include "launcher/game/SysPZState.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/PortalStartHandOver.h"
#include "platform/RuntimeFolder.h"

namespace {

// A local static is built on first use, so the reader can be set or asked for during the start-up
// of other statics.
GameVersionFactsReader& FactsReader() {
    static GameVersionFactsReader reader;
    return reader;
}

NewStep MakeGameStep(const StepContext& context, const nstl::wstring&) {
    const nstl::wstring authKey = context.params == nullptr ? nstl::wstring() : context.params->authKey;
    Strong<GameView> view = GameView::Create(context.dialog);
    Strong<GameFunctor> functor = GameFunctor::Create(view, ReadGameVersionFacts(), authKey);
    // Create gives null when there is no view; the step returned then has neither a state nor a
    // start function.
    if (!functor)
        return {};
    NewStep step;
    step.state = Strong<IState>(new GameState(functor, context.dialog, authKey));
    // The capture holds its own reference, so the functor lives as long as the start function
    // does, even if the state is released first.
    step.start = [functor] { return functor->ReportReady(); };
    return step;
}

} // namespace

void SetGameVersionFactsReader(GameVersionFactsReader reader) {
    // Setting an empty function brings back reading from the installed version model.
    FactsReader() = std::move(reader);
}

GameVersionFacts ReadGameVersionFacts() {
    if (FactsReader())
        return FactsReader()();
    GameVersionFacts facts;
    AppParams* params = g_appParams;
    const Strong<Game::IGameVersion> version = params == nullptr ? nullptr : params->GetGameVersion();
    if (!version)
        return facts;
    facts.versionText = StrProc::ToAnsi(version->GetVersion());
    for (const Strong<Game::GameFolder>& folder : version->GetFolders()) {
        // Counts flagged records, not distinct files: folders with 3 and 2 of them give 5, even if
        // a name occurs in both.
        for (const Strong<Game::GameFolder::Content>& record : folder->contents) {
            if (record->HasFlag(Game::kFlagMinimumClient))
                ++facts.minimumSetCount;
        }
    }
    return facts;
}

void RegisterGameActivities() {
    Activities::SetStepFactory(PageCommand::kGame, &MakeGameStep);
    Activities::SetContainerFactory(PageCommand::kSysPZRun, [](const StepContext& context) {
        return Strong<IState>(new SysPZState(context.dialog));
    });
    SetPortalStartHandOver([] { return SysPZRun::SysPZRunFunctor::Create(nullptr)->RunAndWait(); });
    // The runtime folder is looked up each time a link is made, not at registration, so the link
    // gets the folder valid at that moment.
    SetInterComFactory([](const std::array<std::uint32_t, 5>& hello, const nstl::wstring& clientPath,
                          const nstl::wstring& installRoot, const PZInterCom::IntercomCallbacks& callbacks) {
        return std::unique_ptr<PZInterCom::IInterCom>(std::make_unique<PZInterCom::CInterCom>(
            hello, clientPath, installRoot, callbacks, platform::UserRuntimeFolder()));
    });
}
