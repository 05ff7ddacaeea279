#pragma once

// The patches request step (command 30): asks the patch server whether the installation needs patches
// and tells the page, no sooner than 1.5 s after the question, so the page's check message stays long
// enough to be read. The answer stays with the step for the download step.

#include "basic/Strong.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/StepFunctor.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/Timer.h"
#include "launcher/update/patch/HttpPatchClient.h"
#include "nstl/List.h"
#include "nstl/String.h"

#include <cstdint>

class AppParams;
class IMainDialog;
namespace Game {
class IGameVersion;
}

class IPatchesRequestView : public IView {
public:
    virtual void OnRequest(const nstl::wstring& version) = 0;
    virtual void OnAnswer(PatchInfos* patches, bool isOldVersion) = 0;
    virtual void OnResponse() = 0;
    virtual void OnUpdateLauncher() = 0;
    virtual void OnServerError(int code) = 0;
    virtual void OnLogicError(int code) = 0;
};

class PatchesRequestView final : public IPatchesRequestView, private PageView {
public:
    explicit PatchesRequestView(IMainDialog* dialog) : PageView(dialog, u"Patching") {}
    Strong<Timer> CreateTimer() override;
    void OnRequest(const nstl::wstring& version) override;
    void OnAnswer(PatchInfos* patches, bool isOldVersion) override;
    void OnResponse() override;
    void OnUpdateLauncher() override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;
};

class PatchesRequestFunctor final : public AbstractFunctor::StepFunctor {
public:
    // Null without a view or a game version, or with an empty version text.
    static Strong<PatchesRequestFunctor> Create(IPatchesRequestView* view, AppParams* params,
                                                Game::IGameVersion* version);
    // The same over a client of the caller's.
    static Strong<PatchesRequestFunctor> Create(IPatchesRequestView* view, const nstl::wstring& version,
                                                IPatchServer* client);
    ~PatchesRequestFunctor() override;

    bool Start() override;
    void Tick(std::uint64_t elapsedMs) override;
    PatchInfos* GetAnswer() const { return answer_.Get(); }

private:
    enum Event { kResult = 1, kDone = 2, kLauncherOutdated = 3, kServerError = 5, kLogicError = 6 };

    PatchesRequestFunctor(IPatchesRequestView* view, const nstl::wstring& version, IPatchServer* client);

    void OnResult(PatchInfos* patches, bool isOldVersion);
    void OnDone() { queue_.push_back(kDone); }
    void OnLauncherOutdated() { queue_.push_back(kLauncherOutdated); }
    void OnServerError(int code);
    void OnLogicError(int code);
    void StopRun();

    Strong<IPatchesRequestView> view_;
    nstl::wstring version_;
    Strong<IPatchServer> client_;
    Strong<PatchInfos> answer_;
    nstl::list<int> queue_;
    bool isOldVersion_ = false;
    int serverError_ = 0;
    int logicError_ = 0;
    std::uint64_t paced_ = 0;
};

using PatchesRequestState = HolderState<PatchesRequestFunctor, StateId::kPatchesRequest>;
