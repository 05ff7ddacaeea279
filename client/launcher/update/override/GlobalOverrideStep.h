#pragma once

// Command 1010, the first of every start: fetches the publisher's override file from the update
// server, applies it to the settings and always ends with "GlobalOverride.OnSuccess", which carries
// the portal settings the page needs next (also when the server cannot be reached).

#include "basic/Strong.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/ServerConfig.h"
#include "launcher/transfer/HttpHandlerFunctorBase.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class IMainDialog;

namespace GOverride {

class GlobalOverrideView final : public IView, private PageView {
public:
    static Strong<GlobalOverrideView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    // "GlobalOverride.OnSuccess" with the portal transition mode and the offer's skip date, as the
    // settings hold them now.
    void ReportSuccess();

private:
    explicit GlobalOverrideView(IMainDialog* dialog) : PageView(dialog, u"GlobalOverride") {}
};

// The tick count that seeds the draw of the shares.
using SeedSource = std::function<std::uint32_t()>;
std::uint32_t TickCountSeed();

class GlobalOverrideFunctor final : public HttpHandler::HttpHandlerFunctorBase {
public:
    enum DoneState { kWaiting = 0, kHandled = 1, kFailed = 2 };
    static constexpr unsigned kPollMs = 10;

    GlobalOverrideFunctor(AbstractServer::IAbstractServer* server, GlobalOverrideView* view, SeedSource seed);

    using HttpHandlerFunctorBase::Start;
    // Asks for the file and starts polling; false without a client or view, with a timer already
    // there, or when either start fails.
    bool Start(const nstl::wstring& fileName);
    void Tick(std::uint64_t elapsedMs) override;

    // The body arrives whole in OnData.
    bool OnProgress(const char*, std::size_t) override { return false; }
    bool OnData(const char* data, std::size_t length) override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;

    int GetDoneState() const { return done; }

private:
    Strong<GlobalOverrideView> view;
    SeedSource seed;
    int done = kWaiting;
};

// The client for the server's configuration and the functor with a new view; null when the client
// cannot be made. An empty seed source takes the tick count.
Strong<GlobalOverrideFunctor> CreateGlobalOverrideFunctor(const ServerConfig& server, IMainDialog* dialog,
                                                          SeedSource seed = {});

using GlobalOverrideState = HolderState<GlobalOverrideFunctor>;

// The factory of command 1010: the update server of the parameters, the file of the string table.
NewStep MakeGlobalOverrideStep(const StepContext& context, const nstl::wstring& text);

} // namespace GOverride
