/*
 * Settles what becomes of a patch job left from an earlier start. Start reads the job and has a
 * client check it against the server, driven by a 10 ms timer. A valid chain ends in HandOver; the
 * other outcomes of the check go through Drop, which deletes the job and then tells the page
 * either that the last update was not applied or that it may update. Both ends release the client
 * first, so no second answer can follow.
 */
#include "launcher/update/patch/InitialCheck.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionCompare.h"
#include "gamebase/VersionFloor.h"
#include "io/FileTree.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/StepIds.h"

#include <cstdio>
#include <optional>
#include <string>

Strong<Timer> InitialCheckView::CreateTimer() {
    return Timer::Create(TimerId::kInitialCheck, dialog);
}

void InitialCheckView::OnNeedRepair() {
    Send(u"OnNeedRepair");
}

void InitialCheckView::OnReadyToUpdate() {
    Send(u"OnReadyToUpdate");
}

void InitialCheckView::OnCheckRequest() {
    Send(u"OnCheckRequest");
}

void InitialCheckView::OnUpdateNotApplied(const nstl::wstring& target, const ApplierObstacle& seen) {
    // The page gets the target, the cause and then the details, such as "2.1", "space", "5000".
    nstl::vector<nstl::wstring> data{target};
    switch (seen.kind) {
    case ApplierObstacle::Kind::kRoom:
        data.push_back(u"space");
        data.push_back(StrProc::ToWide(nstl::string(std::to_string(seen.roomNeeded).c_str())));
        break;
    case ApplierObstacle::Kind::kFolders:
        data.push_back(u"rights");
        for (const nstl::string& folder : seen.folders)
            data.push_back(StrProc::ToWide(folder));
        break;
    case ApplierObstacle::Kind::kNone:
        // The empty text holds the cause's place, so the list has a second element in this case as
        // well.
        data.push_back(nstl::wstring());
        break;
    }
    Send(u"OnUpdateNotApplied", data);
}

void InitialCheckView::HandOver(const nstl::wstring& jobPath) {
    if (dialog != nullptr)
        dialog->EndWithCommand(jobPath);
}

InitialCheckFunctor::InitialCheckFunctor(IInitialCheckView* view, AppParams* params,
                                         const nstl::wstring& version, const nstl::wstring& binFolder)
    : view_(view), params_(params), installedVersion_(version), binFolder_(binFolder) {}

InitialCheckFunctor::~InitialCheckFunctor() {
    // The client's events point at this object, and the client may be held elsewhere, so they are
    // disconnected before the object goes.
    ReleaseClient();
}

Strong<InitialCheckFunctor> InitialCheckFunctor::Create(IInitialCheckView* view, AppParams* params,
                                                        const nstl::wstring& binFolder) {
    if (view == nullptr)
        return nullptr;
    // Missing parameters are treated like a missing version: the page is told to repair and no
    // functor is made.
    Strong<Game::IGameVersion> version = params ? params->GetGameVersion() : Strong<Game::IGameVersion>();
    if (!version) {
        view->OnNeedRepair();
        return nullptr;
    }
    return Strong<InitialCheckFunctor>(
        new InitialCheckFunctor(view, params, version->GetVersion(), binFolder));
}

bool InitialCheckFunctor::IsJobComplete(const MultiPatch& job) {
    // A job with no descriptions passes this loop and returns true; HttpCheckingClient::Create
    // then refuses it with null.
    for (const PatchDescription& description : job.patches) {
        if (description.version.empty())
            return false;
        if (description.gameVersionFile.empty() ||
            !NFile::Exists(StrProc::ToAnsi(description.gameVersionFile)))
            return false;
        for (const nstl::wstring& file : description.patchFiles) {
            if (!NFile::Exists(StrProc::ToAnsi(file)))
                return false;
        }
    }
    return true;
}

bool InitialCheckFunctor::Start() {
    // params_ cannot be null here, because Create returns a functor only after reading a version
    // from it.
    jobPath_ = PatchingCmdPath(*params_);
    if (NFile::Exists(StrProc::ToAnsi(jobPath_))) {
        Strong<MultiPatch> job = ReadPatchingCmd(jobPath_, kMaxJobFileSize);
        if (job && IsJobComplete(*job))
            client_ = HttpCheckingClient::Create(params_->server, installedVersion_, job.Get());
        // Still null when the job was unreadable, incomplete or empty, and control then falls
        // through to Drop.
        if (client_) {
            client_->chainValidEvent.Connect<&InitialCheckFunctor::OnChainValid>(this);
            client_->chainInvalidEvent.Connect<&InitialCheckFunctor::OnChainInvalid>(this);
            client_->serverErrorEvent.Connect<&InitialCheckFunctor::OnError>(this);
            client_->logicErrorEvent.Connect<&InitialCheckFunctor::OnError>(this);
            if (MakeTimer(view_)) {
                // The request goes out before the timer starts, so the first tick has something to
                // poll. If either fails, the timer is released and the job is dropped.
                if (client_->Start() && StartTimer(10)) {
                    view_->OnCheckRequest();
                    return true;
                }
                ReleaseTimer();
            }
        }
    }
    Drop();
    // Drop has already told the page how to go on, so a start without a usable job still counts as
    // a success.
    return true;
}

void InitialCheckFunctor::Tick(std::uint64_t elapsedMs) {
    // The handlers run inside Update and can clear client_ or cause this functor to be released.
    // The two local handles keep both objects alive until the call returns.
    Strong<InitialCheckFunctor> self(this);
    Strong<ICheckingServer> client = client_;
    if (client && !client->Update(elapsedMs))
        ReleaseTimer();
}

void InitialCheckFunctor::ReleaseClient() {
    // The timer goes first, so no tick can follow. Calling this again is harmless, since a null
    // client is skipped; Start relies on that when it drops a job without a client.
    ReleaseTimer();
    if (client_) {
        client_->chainValidEvent.Disconnect(this);
        client_->chainInvalidEvent.Disconnect(this);
        client_->serverErrorEvent.Disconnect(this);
        client_->logicErrorEvent.Disconnect(this);
        client_ = nullptr;
    }
}

void InitialCheckFunctor::OnChainValid() {
    ReleaseClient();
    view_->HandOver(jobPath_);
}

void InitialCheckFunctor::Drop() {
    ReleaseClient();
    // The job is removed before the page is told anything, so a check started in response does not
    // find it again.
    NFile::RemoveFileEntry(NFile::ToSystemPath(StrProc::ToAnsi(jobPath_)));
    if (!ReportUpdateNotApplied())
        view_->OnReadyToUpdate();
}

bool InitialCheckFunctor::ReportUpdateNotApplied() {
    Game::VersionFloor floor(StrProc::ToAnsi(params_->rootPath));
    const std::optional<Game::HandOverRecord> last = floor.LastHandOver();
    if (!last)
        return false;
    // Told once: a record that cannot be cleared is told again on the next start, which is no harm.
    floor.ClearHandOver();
    // The record is cleared by now whichever way this goes; last is a local copy and stays usable.
    // Installed 2.0 with target 2.1 is reported, while 2.1 or later means the version was reached
    // and nothing is said.
    if (CompareVersions(StrProc::ToAnsi(installedVersion_), last->target) >= 0)
        return false;
    // The patches may have been removed since, but the room they needed is on record.
    view_->OnUpdateNotApplied(StrProc::ToWide(last->target),
                              FindApplierObstacle(*params_, binFolder_, last->roomNeeded));
    return true;
}
