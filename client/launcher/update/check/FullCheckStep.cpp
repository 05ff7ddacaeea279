/*
 * Runs the full check as a step and shows it on the page. The check's threads call OnProgress,
 * OnSuccess and OnFail through the slot; these only store values and set the changed mark, and
 * Tick later turns them into page messages. The percentage and the mark are atomics, while result
 * and rip belong together and are guarded by the lock. On exit the state raises the global stop
 * flag and lets go of the functor.
 */
#include "launcher/update/check/FullCheckStep.h"

#include "basic/StrProc.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/IMainDialog.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepIds.h"
#include "launcher/update/check/CheckFlags.h"

#include <string>

namespace {

nstl::wstring Decimal(long long value) {
    return StrProc::ToWide(nstl::string(std::to_string(value).c_str()));
}

} // namespace

// Flattens the list to four strings per file: name, size, code and index. Two files give eight
// strings, the last being "1".
nstl::vector<nstl::wstring> DamagedFileStrings(const Rip& rip) {
    nstl::vector<nstl::wstring> strings;
    for (std::size_t i = 0; i < rip.files.size(); ++i) {
        const FileCheckEntry& entry = rip.files[i];
        strings.push_back(entry.name);
        strings.push_back(Decimal(entry.size));
        strings.push_back(Decimal(entry.code));
        strings.push_back(Decimal(static_cast<long long>(i)));
    }
    return strings;
}

Strong<FullCheckView> FullCheckView::Create(IMainDialog* dialog) {
    return Strong<FullCheckView>(new FullCheckView(dialog));
}

Strong<Timer> FullCheckView::CreateTimer() {
    return Timer::Create(TimerId::kFullCheck, dialog);
}

void FullCheckView::OnStart() {
    Send(u"OnStart");
}

void FullCheckView::OnProgress(int percent) {
    Send(u"OnProgress", {Decimal(static_cast<unsigned>(percent))});
}

void FullCheckView::OnSuccess() {
    Send(u"OnSuccess");
}

void FullCheckView::OnComplete(const Rip& damaged) {
    Send(u"OnComplete", DamagedFileStrings(damaged));
}

void FullCheckView::OnSystemCrash(const Rip& damaged) {
    Send(u"OnSystemCrash", DamagedFileStrings(damaged));
}

void FullCheckView::OnFailGameVersion() {
    Send(u"OnFailGameVersion");
}

FullCheckFunctor::~FullCheckFunctor() {
    DetachThread();
    if (thread)
        thread->SetPaused(true);
    thread = nullptr;
    ReleaseTimer();
}

bool FullCheckFunctor::Start() {
    view->OnStart();
    if (thread || HasTimer())
        return false;
    if (!MakeTimer(view))
        return false;
    // Everything a check reports is cleared before the thread is made, because the thread can
    // report before Start returns.
    progress.store(0);
    {
        std::lock_guard guard(lock);
        result = kNone;
        rip = nullptr;
    }
    changed.store(0);
    Strong<FullCheckThread> started(new FullCheckThread(model, slot));
    if (started->Start(root) && StartTimer(kPollMs)) {
        thread = started;
        return true;
    }
    ReleaseTimer();
    return false;
}

Strong<Rip> FullCheckFunctor::GetRip() {
    std::lock_guard guard(lock);
    // A crashed check may not have reached every file, so its partial list is withheld; after a
    // success there is no list either.
    if (!rip || rip->crashFlag)
        return nullptr;
    return rip;
}

void FullCheckFunctor::OnProgress(int percent) {
    // Keeps the highest percentage, since parallel workers may report out of order: with 42
    // stored, a late 41 ends the loop at once. A failed exchange reloads seen and compares again.
    int seen = progress.load();
    while (percent > seen && !progress.compare_exchange_weak(seen, percent)) {
    }
    changed.store(1);
}

void FullCheckFunctor::OnSuccess() {
    std::lock_guard guard(lock);
    result = kSuccess;
    changed.store(1);
}

void FullCheckFunctor::OnFail(Rip* damaged) {
    std::lock_guard guard(lock);
    rip = damaged;
    result = kFailure;
    changed.store(1);
}

void FullCheckFunctor::Tick(std::uint64_t) {
    // The mark is cleared before the result is read: a result that arrives in between sets it
    // again and is not lost.
    int expected = 1;
    if (!changed.compare_exchange_strong(expected, 0))
        return;
    int taken;
    Strong<Rip> damaged;
    {
        // Both are copied under the lock so that the view is called without holding it.
        std::lock_guard guard(lock);
        taken = result;
        damaged = rip;
    }
    // Progress goes first, so the page has the last percentage before it hears the outcome.
    view->OnProgress(progress.load());
    if (taken == kSuccess) {
        Succeed();
        view->OnSuccess();
    } else if (taken == kFailure) {
        Fail();
        if (!damaged)
            damaged = new Rip;
        if (damaged->crashFlag)
            view->OnSystemCrash(*damaged);
        else
            view->OnComplete(*damaged);
    }
}

Strong<FullCheckFunctor> CreateFullCheckFunctor(IFullCheckView* view, AppParams* params) {
    if (view == nullptr)
        return nullptr;
    const Strong<Game::IGameVersion> model = params != nullptr ? params->GetGameVersion() : nullptr;
    if (!model) {
        view->OnFailGameVersion();
        return nullptr;
    }
    return Strong<FullCheckFunctor>(new FullCheckFunctor(view, model, params->rootPath));
}

bool FullCheckState::HandleMessage(int id, const nstl::wstring&) {
    if (id == PageCommand::kExit && functor) {
        // Set before the functor is dropped, so that the records still to come are already being
        // skipped when the functor lets go of its thread.
        FullCheckStopFlag().store(true);
        functor = nullptr;
    }
    return false;
}

int FullCheckState::GetId() {
    return StateId::kFullCheck;
}

TypedStep<FullCheckState> MakeFullCheckStep(const StepContext& context, const nstl::wstring&) {
    Strong<FullCheckView> view = FullCheckView::Create(context.dialog);
    Strong<FullCheckFunctor> functor = CreateFullCheckFunctor(view, context.params);
    if (!functor)
        return {};
    Strong<FullCheckState> state(new FullCheckState(functor));
    return {{state, [functor] { return functor->Start(); }}, state};
}
