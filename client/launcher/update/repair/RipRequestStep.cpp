/*
 * Carries one request to the update server from start to end, driven by a polling timer, and turns
 * its outcome into a message for the page. Start makes the timer, starts the client and arms the
 * timer; each tick then drives the client, whose events come back to the handlers here. A handler
 * ends the step as succeeded or failed, lets the client go and only then tells the view. In the
 * version file mode the received file is also checked for its signature and its age before it
 * replaces the installed one.
 */
#include "launcher/update/repair/RipRequestStep.h"

#include "basic/StrProc.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/VersionFloor.h"
#include "io/MemoryStream.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StepIds.h"

#include <optional>
#include <string>

namespace {

nstl::wstring Number(int code) {
    return StrProc::ToWide(std::to_string(code).c_str());
}

// The version a received file names when it carries the publisher's signature; nothing otherwise.
std::optional<nstl::wstring> SignedVersionOf(const std::vector<char>& bytes,
                                             std::span<const std::uint8_t> publicKey) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    // An empty vector may give a null pointer, so nothing is written and the load meets an empty
    // stream.
    if (!bytes.empty())
        stream->Write(bytes.data(), bytes.size());
    // Writing left the position at the end, and the load has to read from the first byte.
    stream->Seek(0);
    Strong<Game::GameVersion5> model(new Game::GameVersion5(nstl::string()));
    if (!model->Load(*stream, publicKey))
        return std::nullopt;
    return model->GetVersion();
}

} // namespace

Strong<RipRequestView> RipRequestView::Create(IMainDialog* dialog) {
    return Strong<RipRequestView>(new RipRequestView(dialog));
}

Strong<Timer> RipRequestView::CreateTimer() {
    return Timer::Create(TimerId::kRipRequest, dialog);
}

void RipRequestView::OnGameVersionRepaired() {
    Send(u"OnGameVersionRepaired");
}

void RipRequestView::OnRequest() {
    Send(u"OnRequest");
}

void RipRequestView::OnAnswer() {
    Send(u"OnAnswer");
}

void RipRequestView::OnServerError(int code) {
    Send(u"OnServerError", {Number(code)});
}

void RipRequestView::OnLogicError(int code) {
    Send(u"OnLogicError", {Number(code)});
}

void RipRequestView::OnSaveError() {
    Send(u"OnSaveError");
}

// The key is copied out of the span, so the caller's buffer need not outlive the step. The events
// are bound to this object and have to be disconnected before it goes, which ReleaseClient does.
RipRequestFunctor::RipRequestFunctor(IRipRequestView* view, AppParams* params, int mode, IRipServer* client,
                                     std::span<const std::uint8_t> publicKey)
    : view_(view), client_(client), params_(params), mode_(mode),
      publicKey_(publicKey.begin(), publicKey.end()) {
    client_->resultEvent.Connect<&RipRequestFunctor::OnAnswer>(this);
    client_->serverErrorEvent.Connect<&RipRequestFunctor::OnServerError>(this);
    client_->logicErrorEvent.Connect<&RipRequestFunctor::OnLogicError>(this);
}

RipRequestFunctor::~RipRequestFunctor() {
    ReleaseTimer();
    ReleaseClient();
}

Strong<RipRequestFunctor> RipRequestFunctor::Create(IRipRequestView* view, AppParams* params, int mode) {
    if (view == nullptr || params == nullptr)
        return nullptr;
    // The local reference holds the client until the functor has taken its own. A null client is
    // refused by the other Create.
    Strong<HttpRipClient> client = HttpRipClient::Create(params->server);
    return Create(view, params, mode, client.Get(), Game::BuiltInPublicKey());
}

Strong<RipRequestFunctor> RipRequestFunctor::Create(IRipRequestView* view, AppParams* params, int mode,
                                                    IRipServer* client,
                                                    std::span<const std::uint8_t> publicKey) {
    if (view == nullptr || params == nullptr || client == nullptr)
        return nullptr;
    return Strong<RipRequestFunctor>(new RipRequestFunctor(view, params, mode, client, publicKey));
}

// Works once: a running timer means the request is under way, and a released client means it has
// ended. The page hears of the request only after both the client and the timer have started.
bool RipRequestFunctor::Start() {
    if (!client_ || HasTimer())
        return false;
    if (!MakeTimer(view_))
        return false;
    if (!client_->Start() || !StartTimer(kPollMs)) {
        ReleaseTimer();
        return false;
    }
    view_->OnRequest();
    return true;
}

// The client's update can raise an event whose handler releases the client and may lead to the
// last reference to this step being dropped. The two local references keep both objects alive
// until the tick returns. A false from the client ends the polling.
void RipRequestFunctor::Tick(std::uint64_t elapsedMs) {
    Strong<RipRequestFunctor> self(this);
    Strong<IRipServer> client = client_;
    if (client && !client->Update(elapsedMs))
        ReleaseTimer();
}

void RipRequestFunctor::ReleaseClient() {
    if (!client_)
        return;
    client_->resultEvent.Disconnect(this);
    client_->serverErrorEvent.Disconnect(this);
    client_->logicErrorEvent.Disconnect(this);
    client_ = nullptr;
}

// The answer is stored before Succeed, so GetAnswer already has it for whoever reacts to the
// success. A null answer fails the step and reaches the page as logic error -3.
void RipRequestFunctor::OnAnswer(RipPatchInfo* info) {
    answer_ = info;
    if (info != nullptr)
        Succeed();
    else
        Fail();
    ReleaseClient();
    if (!answer_) {
        view_->OnLogicError(-3);
        return;
    }
    if (mode_ == kRepairVersionFile)
        RepairVersionFile();
    else
        view_->OnAnswer();
}

void RipRequestFunctor::RepairVersionFile() {
    // The installation's version file is only ever replaced by one the launcher will load: a file that
    // came damaged or unsigned over the network leaves the old one in place. Nor is it replaced by an
    // older signed one, which would bring back patches already applied: not below the installed version,
    // and not below the installation's floor, which still knows how far it had come when the installed
    // file no longer loads.
    const std::optional<nstl::wstring> received = SignedVersionOf(answer_->versionFileBytes, publicKey_);
    const Strong<Game::IGameVersion> installed = params_->GetGameVersion();
    const Game::VersionFloor floor(StrProc::ToAnsi(params_->rootPath));
    // The received version is read only when there is one, as the first test ends the condition
    // otherwise. A missing installed model is passed as an empty string.
    if (!received || floor.IsBelow(StrProc::ToAnsi(*received),
                                   installed ? StrProc::ToAnsi(installed->GetVersion()) : nstl::string())) {
        view_->OnLogicError(-3);
        return;
    }
    // The loaded model is dropped only after a successful save; a failed one leaves both the model
    // and the file as they were.
    if (answer_->SaveVersionFile(params_->rootPath, params_->versionFilePath)) {
        // The model loaded before describes the old file.
        params_->ResetGameVersion();
        view_->OnGameVersionRepaired();
    } else {
        view_->OnSaveError();
    }
}

void RipRequestFunctor::OnServerError(int code) {
    Fail();
    ReleaseClient();
    view_->OnServerError(code);
}

void RipRequestFunctor::OnLogicError(int code) {
    Fail();
    ReleaseClient();
    view_->OnLogicError(code);
}
