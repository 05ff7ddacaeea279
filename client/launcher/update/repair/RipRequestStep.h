#pragma once

// The rip request step (command 60, and 4001 of the game step): asks the update server for the rip's
// torrent, the launcher's torrent and the rip's version file, and keeps the answer for the rip download.
// With command 6 it only puts the server's version file in place of the installation's, once its
// signature holds.

#include "basic/Strong.h"
#include "launcher/step/HolderState.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/StepFunctor.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/Timer.h"
#include "launcher/update/repair/HttpRipClient.h"
#include "launcher/update/repair/RipPatchInfo.h"

#include <cstdint>
#include <span>
#include <vector>

class AppParams;
class IMainDialog;

class IRipRequestView : public IView {
public:
    virtual void OnGameVersionRepaired() = 0;
    virtual void OnRequest() = 0;
    virtual void OnAnswer() = 0;
    virtual void OnServerError(int code) = 0;
    virtual void OnLogicError(int code) = 0;
    virtual void OnSaveError() = 0;
};

class RipRequestView final : public IRipRequestView, private PageView {
public:
    static Strong<RipRequestView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnGameVersionRepaired() override;
    void OnRequest() override;
    void OnAnswer() override;
    void OnServerError(int code) override;
    void OnLogicError(int code) override;
    void OnSaveError() override;

private:
    explicit RipRequestView(IMainDialog* dialog) : PageView(dialog, u"Repair") {}
};

class IRipRequestFunctor : public AbstractFunctor::StepFunctor {
public:
    bool Start() override = 0;
    // Null until the server's answer has arrived.
    virtual Strong<RipPatchInfo> GetAnswer() = 0;
};

class RipRequestFunctor final : public IRipRequestFunctor {
public:
    static constexpr int kAskForRip = 0;
    static constexpr int kRepairVersionFile = 1;
    static constexpr unsigned kPollMs = 10;

    // Null without a view or parameters. The client asks the server of the parameters; the version file
    // must be signed by the key the launcher was built with.
    static Strong<RipRequestFunctor> Create(IRipRequestView* view, AppParams* params, int mode);
    // The same over a client and a key of the caller's.
    static Strong<RipRequestFunctor> Create(IRipRequestView* view, AppParams* params, int mode,
                                            IRipServer* client, std::span<const std::uint8_t> publicKey);
    ~RipRequestFunctor() override;

    // "Repair.OnRequest" once the request is on its way; false when it was started before or does not
    // start.
    bool Start() override;
    void Tick(std::uint64_t elapsedMs) override;
    Strong<RipPatchInfo> GetAnswer() override { return answer_; }

private:
    RipRequestFunctor(IRipRequestView* view, AppParams* params, int mode, IRipServer* client,
                      std::span<const std::uint8_t> publicKey);

    void OnAnswer(RipPatchInfo* info);
    void OnServerError(int code);
    void OnLogicError(int code);
    void ReleaseClient();
    void RepairVersionFile();

    Strong<IRipRequestView> view_;
    Strong<IRipServer> client_;
    Strong<AppParams> params_;
    int mode_;
    Strong<RipPatchInfo> answer_;
    std::vector<std::uint8_t> publicKey_;
};

using RipRequestState = HolderState<IRipRequestFunctor, StateId::kRipRequest>;
