/*
 * Downloads the override file, applies it and tells the page when the step is over. Start sends
 * the request and starts a timer; Tick then polls the client, whose callbacks only record the
 * outcome in done, apart from OnData, which applies the file first. Tick reads done and closes the
 * step. The page gets the same event after a failed download as after a good one, so it is not
 * left waiting.
 */
#include "launcher/update/override/GlobalOverrideStep.h"

#include "basic/GlobalRegistrator.h"
#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/ServerClients.h"
#include "launcher/update/override/GlobalOverride.h"

#include <chrono>
#include <cstdio>

namespace GOverride {

namespace {

nstl::wstring IntText(int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return StrProc::ToWide(nstl::string(text));
}

} // namespace

Strong<GlobalOverrideView> GlobalOverrideView::Create(IMainDialog* dialog) {
    return Strong<GlobalOverrideView>(new GlobalOverrideView(dialog));
}

Strong<Timer> GlobalOverrideView::CreateTimer() {
    return Timer::Create(TimerId::kGlobalOverride, dialog);
}

void GlobalOverrideView::ReportSuccess() {
    if (dialog == nullptr)
        return;
    // Read at the moment of reporting, after a received file has been applied, so the page gets
    // the overridden values.
    const int transition = GetGlobalVarValue("sys_pz_transition").AsInt();
    const int skipDate = SkipDateWithInterval(GetGlobalVarValue("sys_pz_skip_date").AsInt(),
                                              GetGlobalVarValue("sys_pz_interval").AsInt());
    Send(u"OnSuccess", {IntText(transition), IntText(skipDate)});
}

std::uint32_t TickCountSeed() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, the count wraps after about 49.7 days, which does not matter for a seed.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// In the initializers "seed" inside the parentheses is the parameter. An empty one is replaced by
// TickCountSeed, so OnData can call the member without a test.
GlobalOverrideFunctor::GlobalOverrideFunctor(AbstractServer::IAbstractServer* server,
                                             GlobalOverrideView* view, SeedSource seed)
    : HttpHandlerFunctorBase(server), view(view), seed(seed ? std::move(seed) : SeedSource(TickCountSeed)) {
    Subscribe();
}

bool GlobalOverrideFunctor::Start(const nstl::wstring& fileName) {
    if (!server || !view || HasTimer())
        return false;
    if (!MakeTimer(view))
        return false;
    // Holds a reference for the length of the call, in case the calls below make the owner let
    // this functor go.
    Strong<GlobalOverrideFunctor> self(this);
    // The request goes out before the timer runs. If either fails, the timer made above is
    // released, so a failed start does not look like a running one.
    if (!server || !server->Start(fileName) || !StartTimer(kPollMs)) {
        ReleaseTimer();
        return false;
    }
    return true;
}

void GlobalOverrideFunctor::Tick(std::uint64_t elapsedMs) {
    Strong<GlobalOverrideFunctor> self(this);
    // The outcome is tested again after Poll, because a callback may set it during the call; a
    // poll that delivers the file and then returns false must not turn kHandled into kFailed.
    if (done == kWaiting && server && !Poll(elapsedMs) && done == kWaiting) {
        // A client that gave up without a word still ends the step: the page waits for its event.
        done = kFailed;
    }
    // Without a timer the step is not running, so a late tick sends no event. A timer also implies
    // a view, since Start makes none without one.
    if (done == kWaiting || !HasTimer())
        return;
    if (done == kHandled)
        Succeed();
    else
        Fail();
    view->ReportSuccess();
}

bool GlobalOverrideFunctor::OnData(const char* data, std::size_t length) {
    if (Strong<GlobalOverride> file = LoadGlobalOverride(data, length, seed()))
        file->Apply();
    // Set even when no object was loaded or no rule applied: this outcome says that data arrived,
    // not that settings changed.
    done = kHandled;
    return true;
}

void GlobalOverrideFunctor::OnServerError(int) {
    done = kFailed;
}

void GlobalOverrideFunctor::OnLogicError(int) {
    done = kFailed;
}

Strong<GlobalOverrideFunctor> CreateGlobalOverrideFunctor(const ServerConfig& server, IMainDialog* dialog,
                                                          SeedSource seed) {
    Strong<GOverrideServer::HttpGlobalOverrideClient> client =
        GOverrideServer::HttpGlobalOverrideClient::Create(server);
    if (!client)
        return nullptr;
    Strong<GlobalOverrideView> view = GlobalOverrideView::Create(dialog);
    return Strong<GlobalOverrideFunctor>(
        new GlobalOverrideFunctor(client.Get(), view.Get(), std::move(seed)));
}

NewStep MakeGlobalOverrideStep(const StepContext& context, const nstl::wstring&) {
    if (context.params == nullptr)
        return NewStep{};
    Strong<GlobalOverrideFunctor> functor =
        CreateGlobalOverrideFunctor(context.params->server, context.dialog);
    if (!functor)
        return NewStep{};
    Strong<IState> state(new GlobalOverrideState(functor.Get()));
    // The lambda holds its own reference to the functor, and the file name is looked up when the
    // step starts, not when it is made.
    return NewStep{state, [functor] { return functor->Start(LoadResString(StringId::kGlobalOverrideFile)); }};
}

} // namespace GOverride
