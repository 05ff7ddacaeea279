/*
 * Asks the patch server about one version and passes a single outcome to the page. The client's
 * events only land in a queue; Tick polls the client, holds the first queued event until the
 * pacing time is over, ends the run and then calls the matching view method. The answer stays in
 * the functor after the client is dropped, and a finished functor cannot be started again.
 */
#include "launcher/update/patch/PatchesRequest.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionCompare.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepIds.h"

#include <string>

namespace {

// The page's check message stays at least this long before the answer replaces it.
constexpr std::uint64_t kPacingMs = 1500;

nstl::wstring Number(int code) {
    return StrProc::ToWide(std::to_string(code).c_str());
}

} // namespace

Strong<Timer> PatchesRequestView::CreateTimer() {
    return Timer::Create(TimerId::kPatchesRequest, dialog);
}

void PatchesRequestView::OnRequest(const nstl::wstring& version) {
    Send(u"OnRequest", {version});
}

void PatchesRequestView::OnAnswer(PatchInfos* patches, bool isOldVersion) {
    nstl::vector<nstl::wstring> data;
    data.push_back(isOldVersion ? u"true" : u"false");
    for (const Strong<PatchInfo>& info : patches->patches)
        data.push_back(info->patchedTo);
    Send(u"OnAnswer", data);
}

void PatchesRequestView::OnResponse() {
    // Without a received prepatch version the page gets "false". Otherwise it gets "true" only
    // while the stored version compares lower than the received one, so an update already prepared
    // is not announced as new.
    const bool newer = PrepatchVersionReceived() &&
                       CompareVersions(Global::WString("prepatch_ready").GetString(), PrepatchVersion()) < 0;
    Send(u"OnResponse", {newer ? u"true" : u"false"});
}

void PatchesRequestView::OnUpdateLauncher() {
    Send(u"OnUpdateLauncher");
}

void PatchesRequestView::OnServerError(int code) {
    Send(u"OnServerError", {Number(code)});
}

void PatchesRequestView::OnLogicError(int code) {
    Send(u"OnLogicError", {Number(code)});
}

PatchesRequestFunctor::PatchesRequestFunctor(IPatchesRequestView* view, const nstl::wstring& version,
                                             IPatchServer* client)
    : view_(view), version_(version), client_(client) {
    // A caller may hold the client longer than this functor lives, so StopRun has to disconnect
    // every event connected here.
    client_->resultEvent.Connect<&PatchesRequestFunctor::OnResult>(this);
    client_->doneEvent.Connect<&PatchesRequestFunctor::OnDone>(this);
    client_->launcherOutdatedEvent.Connect<&PatchesRequestFunctor::OnLauncherOutdated>(this);
    client_->serverErrorEvent.Connect<&PatchesRequestFunctor::OnServerError>(this);
    client_->logicErrorEvent.Connect<&PatchesRequestFunctor::OnLogicError>(this);
}

PatchesRequestFunctor::~PatchesRequestFunctor() {
    StopRun();
}

Strong<PatchesRequestFunctor> PatchesRequestFunctor::Create(IPatchesRequestView* view, AppParams* params,
                                                            Game::IGameVersion* version) {
    if (view == nullptr || params == nullptr || version == nullptr)
        return nullptr;
    Strong<HttpPatchClient> client = HttpPatchClient::Create(params->server, version->GetVersion());
    if (!client)
        return nullptr;
    return Create(view, version->GetVersion(), client.Get());
}

Strong<PatchesRequestFunctor>
PatchesRequestFunctor::Create(IPatchesRequestView* view, const nstl::wstring& version, IPatchServer* client) {
    if (view == nullptr || client == nullptr)
        return nullptr;
    return Strong<PatchesRequestFunctor>(new PatchesRequestFunctor(view, version, client));
}

bool PatchesRequestFunctor::Start() {
    // The timer doubles as the mark of a running request, and a missing client as the mark of a
    // finished one.
    if (!client_ || HasTimer())
        return false;
    if (!MakeTimer(view_))
        return false;
    // When either call fails the timer is released again, so HasTimer does not block a later try,
    // and the page hears nothing of the request.
    if (!client_->Start() || !StartTimer(10)) {
        ReleaseTimer();
        return false;
    }
    paced_ = 0;
    view_->OnRequest(version_);
    return true;
}

void PatchesRequestFunctor::OnResult(PatchInfos* patches, bool isOldVersion) {
    answer_ = patches;
    isOldVersion_ = isOldVersion;
    queue_.push_back(kResult);
}

void PatchesRequestFunctor::OnServerError(int code) {
    serverError_ = code;
    queue_.push_back(kServerError);
}

void PatchesRequestFunctor::OnLogicError(int code) {
    logicError_ = code;
    queue_.push_back(kLogicError);
}

void PatchesRequestFunctor::Tick(std::uint64_t elapsedMs) {
    // A view call below may drop the last outside reference to this functor; this one keeps its
    // members valid until Tick returns.
    Strong<PatchesRequestFunctor> self(this);
    if (!client_)
        return;
    // A client that gave up early has queued its error: the timer runs on, without polling, until the
    // pacing lets that event reach the page.
    if (queue_.empty() && !client_->Update(elapsedMs) && queue_.empty()) {
        // Reached when the client has stopped without queuing any event: the run ends and no view
        // method is called.
        StopRun();
        return;
    }
    // Time counts from the start of the request, not from the answer. An answer queued after 400
    // ms waits until 1500 ms have passed, while one queued after 2000 ms has no further wait.
    paced_ += elapsedMs;
    if (paced_ < kPacingMs || queue_.empty())
        return;
    paced_ = 0;
    const int event = queue_.front();
    queue_.pop_front();
    // The run ends before the page is told, so the view call finds no timer or client left. Events
    // queued behind this one are not delivered: a kDone that follows a kResult is dropped.
    StopRun();
    switch (event) {
    // An answer without patches leaves nothing to download, so it goes to the page as logic error
    // -3.
    case kResult:
        if (answer_ && !answer_->patches.empty())
            view_->OnAnswer(answer_.Get(), isOldVersion_);
        else
            view_->OnLogicError(-3);
        break;
    case kDone:
        view_->OnResponse();
        break;
    case kLauncherOutdated:
        view_->OnUpdateLauncher();
        break;
    case kServerError:
        view_->OnServerError(serverError_);
        break;
    case kLogicError:
        view_->OnLogicError(logicError_);
        break;
    }
}

// Runs from Tick and again from the destructor; the second call finds no client and skips the
// disconnects.
void PatchesRequestFunctor::StopRun() {
    ReleaseTimer();
    if (client_) {
        client_->resultEvent.Disconnect(this);
        client_->doneEvent.Disconnect(this);
        client_->launcherOutdatedEvent.Disconnect(this);
        client_->serverErrorEvent.Disconnect(this);
        client_->logicErrorEvent.Disconnect(this);
        client_ = nullptr;
    }
}
