/*
 * Runs a repair on a worker thread and tells the page about it from a timer. The two sides meet in
 * RepairReport: the thread writes its state there under the lock, and the functor's tick takes a
 * copy when something has changed and turns it into page messages. A locked file puts the thread
 * to sleep inside the report until the page's retry or give-up command, or the end of the functor,
 * wakes it. On the way out the thread is paused before the report is closed, and released only
 * after that.
 */
#include "launcher/update/repair/RepairStep.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "io/FileMove.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/check/FullCheckStep.h"
#include "nstl/Report.h"

#include <string>
#include <utility>

namespace {

constexpr const char* kSource = "RepairFunctor.cpp";

// A progressive installation keeps its pack list and the portal client's settings; after a repair both
// are made anew. Below the root, as the launcher's working folder "bin" sees them.
constexpr const char* kProgressiveFiles[] = {"data/Packs/main.xml", "bin/PlayhallLight/PlayhallKorvel.ini"};

nstl::wstring Decimal(long long value) {
    return StrProc::ToWide(nstl::string(std::to_string(value).c_str()));
}

// The page's reading of a failure: 1 too little disk space, 2 given up (or stopped), 3 a file that
// cannot be written, 0 anything else.
int PageCode(int failure) {
    if (failure == RepairFailure::kDiskSpace)
        return 1;
    if (failure == RepairFailure::kGivenUp)
        return 2;
    if (failure == RepairFailure::kNotWritable)
        return 3;
    return 0;
}

} // namespace

// ---- view ----

Strong<RepairView> RepairView::Create(IMainDialog* dialog) {
    return Strong<RepairView>(new RepairView(dialog));
}

Strong<Timer> RepairView::CreateTimer() {
    return Timer::Create(TimerId::kRepair, dialog);
}

void RepairView::OnApply() {
    Send(u"OnApply");
}

void RepairView::OnProgress(int percent) {
    // Percentages from 0 to 100 pass through the cast unchanged; it matters only for a negative
    // number, which would not be sent with a minus sign.
    Send(u"OnProgress", {Decimal(static_cast<unsigned>(percent))});
}

void RepairView::OnSuccess(const Rip& rip) {
    Send(u"OnSuccess", DamagedFileStrings(rip));
}

void RepairView::OnFail(int code, const Rip& rip, const nstl::wstring& file) {
    nstl::vector<nstl::wstring> strings;
    // The order is fixed: the code, then the file if there is one, then the damaged files. Tick
    // passes a file only for a failure that cannot be written, so code 3 may have the file as its
    // second string, while after code 0, 1 or 2 the damaged files follow at once.
    strings.push_back(Decimal(code));
    if (!file.empty())
        strings.push_back(file);
    for (const nstl::wstring& text : DamagedFileStrings(rip))
        strings.push_back(text);
    Send(u"OnFail", strings);
}

void RepairView::OnLockedFile(const nstl::wstring& source, const nstl::wstring& target) {
    Send(u"OnLockedFile", {source, target});
}

// ---- report ----

void RepairReport::OnProgress(int percent) {
    // Only the newest value is kept: if 40 and 41 are reported between two ticks, the page sees
    // 41.
    std::lock_guard guard(lock_);
    report_.progress = percent;
    changed_ = true;
}

void RepairReport::OnSuccess() {
    // The lock is held to the end of the method, so a tick cannot see the success before the
    // progressive files have been dealt with.
    std::lock_guard guard(lock_);
    report_.state = kSucceeded;
    changed_ = true;
    if (!deleteProgressiveFiles_)
        return;
    const nstl::string root = StrProc::ToAnsi(root_);
    for (const char* name : kProgressiveFiles) {
        const nstl::string path = NFile::JoinPaths(root, name);
        if (NFile::IsRegularFile(path))
            NFile::RemoveTree(path);
    }
}

void RepairReport::OnFail(int code, const nstl::wstring& file) {
    std::lock_guard guard(lock_);
    report_.failure = code;
    // An earlier locked-file question may have left its source here; the failure has only a
    // target.
    report_.source.clear();
    report_.target = file;
    report_.state = kFailed;
    changed_ = true;
}

int RepairReport::AskLockedFile(const nstl::wstring& source, const nstl::wstring& target) {
    std::unique_lock guard(lock_);
    // There is one place for a question and its answer, so a second caller is turned away with a
    // give-up and does not overwrite the first.
    if (questionPending_) {
        nstl::Report(kSource, __LINE__, "internal logic error");
        return kGiveUp;
    }
    if (closed_)
        return kGiveUp;
    questionPending_ = true;
    hasAnswer_ = false;
    report_.state = kAsking;
    report_.source = source;
    report_.target = target;
    changed_ = true;
    // The wait lets go of the lock, so Take can show the question and Answer can store the reply
    // meanwhile. The condition also covers wake-ups without cause and a reply that came before the
    // wait began.
    answered_.wait(guard, [this] { return hasAnswer_ || closed_; });
    // A reply that has been stored counts even if the report was closed at the same time; closing
    // alone means give up.
    const int answer = hasAnswer_ ? answer_ : kGiveUp;
    // The changed mark is not set here, so the page hears nothing of the return to work until the
    // next progress or end is reported.
    report_.state = kWorking;
    questionPending_ = false;
    hasAnswer_ = false;
    return answer;
}

bool RepairReport::Take(Snapshot& snapshot) {
    std::lock_guard guard(lock_);
    if (!changed_)
        return false;
    // The whole report is copied under the lock, so state, progress and file names belong together
    // when the tick uses them afterwards.
    snapshot = report_;
    changed_ = false;
    return true;
}

void RepairReport::Answer(int answer) {
    {
        std::lock_guard guard(lock_);
        // The first reply wins. A second click, or a command that comes when no question is open,
        // is dropped and cannot answer a later question by accident.
        if (!questionPending_ || report_.state != kAsking || hasAnswer_)
            return;
        answer_ = answer;
        hasAnswer_ = true;
    }
    answered_.notify_all();
}

void RepairReport::Close() {
    {
        std::lock_guard guard(lock_);
        // Stays set for good: a question asked after this gives up at once and does not wait for a
        // page that no longer answers.
        closed_ = true;
    }
    answered_.notify_all();
}

// ---- functor ----

RepairFunctor::RepairFunctor(IRepairView* view, AppParams* params, RipPatch* patch)
    : view(view), params(params), patch(patch) {}

Strong<RepairFunctor> RepairFunctor::Create(IRepairView* view, AppParams* params, RipPatch* patch) {
    if (view == nullptr || patch == nullptr || params == nullptr)
        return nullptr;
    return Strong<RepairFunctor>(new RepairFunctor(view, params, patch));
}

RepairFunctor::~RepairFunctor() {
    // Held first, then the question closed: a walk woken by the closed question must find itself
    // stopped, or it would end as an ordinary failure and delete the downloads a new repair resumes.
    if (thread)
        thread->SetPaused(true);
    if (report)
        report->Close();
    // Has to follow the closing of the report, because a thread asleep in AskLockedFile could not
    // come to its end before that.
    thread = nullptr;
    ReleaseTimer();
}

bool RepairFunctor::Start() {
    // Refuses a second start while a run exists. After a failed start neither thread nor timer is
    // left, so the same functor can be started again.
    if (thread || HasTimer())
        return false;
    if (!MakeTimer(view))
        return false;
    // The mode flags belong to the UI thread: taken here, used when the walk succeeds.
    report =
        std::make_shared<RepairReport>(params->rootPath, ProgressiveDownloadMode() && !MinimumCheckMode());
    // The installed version file's records say what each fresh copy must be.
    SignedFiles signedFiles = SignedFiles::FromModel(params->GetGameVersion().Get());
    Strong<RepairThread> started(
        new RepairThread(report, patch, params->patchesPath, std::move(signedFiles), stopWait));
    if (!started->Start() || !StartTimer(kPollMs)) {
        // The thread may already be running when only the timer failed. With the report closed it
        // cannot hang on a question that no tick would ever show.
        report->Close();
        ReleaseTimer();
        return false;
    }
    thread = started;
    view->OnApply();
    return true;
}

void RepairFunctor::AnswerGiveUp() {
    if (report)
        report->Answer(RepairReport::kGiveUp);
}

void RepairFunctor::AnswerRetry() {
    if (report)
        report->Answer(RepairReport::kRetry);
}

void RepairFunctor::Tick(std::uint64_t) {
    RepairReport::Snapshot taken;
    if (!report || !report->Take(taken))
        return;
    // Take has cleared the changed mark, so one question reaches the page once and is not repeated
    // on every tick while the thread waits.
    if (taken.state == RepairReport::kAsking) {
        if (!taken.source.empty() && !taken.target.empty())
            view->OnLockedFile(taken.source, taken.target);
        return;
    }
    // Sent for the final states too, so the page has the last percentage before it gets the
    // success or the failure.
    view->OnProgress(taken.progress);
    if (taken.state != RepairReport::kSucceeded && taken.state != RepairReport::kFailed)
        return;
    if (taken.state == RepairReport::kSucceeded)
        Succeed();
    else
        Fail();
    // The thread has published its end under the report's lock: the entries' codes are final.
    Strong<Rip> entries = patch->GetRip();
    // A patch without a rip still gets its closing message, built from an empty one.
    if (!entries)
        entries = new Rip;
    if (taken.state == RepairReport::kSucceeded)
        view->OnSuccess(*entries);
    else
        view->OnFail(PageCode(taken.failure), *entries,
                     taken.failure == RepairFailure::kNotWritable ? taken.target : nstl::wstring());
}

// ---- state ----

bool RepairState::HandleMessage(int id, const nstl::wstring&) {
    // Both commands count as handled even without a functor or an open question; in those cases
    // they simply have no effect.
    if (id == PageCommand::kRepairRetry) {
        if (functor)
            functor->AnswerRetry();
        return true;
    }
    if (id == PageCommand::kRepairGiveUp) {
        if (functor)
            functor->AnswerGiveUp();
        return true;
    }
    return false;
}

NewStep MakeRepairStep(const StepContext& context, RipPatch* patch) {
    Strong<RepairView> view = RepairView::Create(context.dialog);
    Strong<RepairFunctor> functor = RepairFunctor::Create(view, context.params, patch);
    if (!functor)
        return NewStep{};
    Strong<IState> state(new RepairState(functor));
    // The lambda shares the functor with the state, and no thread or timer exists until the caller
    // runs it.
    return NewStep{state, [functor] { return functor->Start(); }};
}
