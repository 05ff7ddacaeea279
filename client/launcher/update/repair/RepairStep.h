#pragma once

// The repair, last step of the repair road (command 6000): the files the rip download fetched are moved
// over the damaged ones by a RepairThread, with progress every 500 ms. A file held by another program
// is put to the page ("Repair.OnLockedFile"), which answers retry (800) or give up (8000).
//
// The thread reports into a RepairReport that it and the functor share. The functor's UI timer copies
// the report and sends the page events; the thread never touches the functor, so a walk that outlives
// it (left running after the stop wait) reports into nothing.

#include "basic/Strong.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/StepFunctor.h"
#include "launcher/update/repair/RepairThread.h"
#include "launcher/update/repair/RipPatch.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class AppParams;
class IMainDialog;

class IRepairView : public IView {
public:
    virtual void OnApply() = 0;
    virtual void OnProgress(int percent) = 0;
    virtual void OnSuccess(const Rip& rip) = 0;
    // "Repair.OnFail": the page's code, the file that could not be written when there is one (code 3),
    // then the entries.
    virtual void OnFail(int code, const Rip& rip, const nstl::wstring& file) = 0;
    virtual void OnLockedFile(const nstl::wstring& source, const nstl::wstring& target) = 0;
};

class RepairView final : public IRepairView, private PageView {
public:
    static Strong<RepairView> Create(IMainDialog* dialog);
    Strong<Timer> CreateTimer() override;
    void OnApply() override;
    void OnProgress(int percent) override;
    void OnSuccess(const Rip& rip) override;
    void OnFail(int code, const Rip& rip, const nstl::wstring& file) override;
    void OnLockedFile(const nstl::wstring& source, const nstl::wstring& target) override;

private:
    explicit RepairView(IMainDialog* dialog) : PageView(dialog, u"Repair") {}
};

// What the repair thread publishes and the UI timer copies, under one lock; and the player's answer
// to a question, which the thread waits for.
class RepairReport final : public IRepairer {
public:
    static constexpr int kWorking = 0;
    static constexpr int kAsking = 1;
    static constexpr int kSucceeded = 2;
    static constexpr int kFailed = 3;

    static constexpr int kGiveUp = 0;
    static constexpr int kRetry = 1;

    struct Snapshot {
        int state = kWorking;
        int progress = 0;
        int failure = 0;
        nstl::wstring source;
        nstl::wstring target;
    };

    // `deleteProgressiveFiles`: a success deletes the progressive installation's pack list and the
    // portal client's settings, below the root.
    RepairReport(const nstl::wstring& root, bool deleteProgressiveFiles)
        : root_(root), deleteProgressiveFiles_(deleteProgressiveFiles) {}

    nstl::wstring GetRoot() override { return root_; }
    void OnProgress(int percent) override;
    void OnSuccess() override;
    void OnFail(int code, const nstl::wstring& file) override;
    int AskLockedFile(const nstl::wstring& source, const nstl::wstring& target) override;

    // Copies the report when it changed since the last take, and clears the mark.
    bool Take(Snapshot& snapshot);
    // The player's answer; ignored unless a question is pending.
    void Answer(int answer);
    // The owner goes: a pending question is given up, and any later one too.
    void Close();

private:
    const nstl::wstring root_;
    const bool deleteProgressiveFiles_;
    std::mutex lock_;
    std::condition_variable answered_;
    bool changed_ = false;
    Snapshot report_;
    bool questionPending_ = false;
    bool hasAnswer_ = false;
    int answer_ = kGiveUp;
    bool closed_ = false;
};

class IRepairFunctor : public AbstractFunctor::StepFunctor {
public:
    bool Start() override = 0;
    virtual void AnswerGiveUp() = 0;
    virtual void AnswerRetry() = 0;
};

class RepairFunctor final : public IRepairFunctor {
public:
    static constexpr unsigned kPollMs = 500;

    // Null without a view or a patch.
    static Strong<RepairFunctor> Create(IRepairView* view, AppParams* params, RipPatch* patch);
    // Gives up a pending question, pauses and stops the walk (waiting as the thread allows).
    ~RepairFunctor() override;

    // Sends "Repair.OnApply" and starts the walk with the 500 ms timer; false when it was started before,
    // the view gives no timer or no thread starts.
    bool Start() override;
    void AnswerGiveUp() override;
    void AnswerRetry() override;
    void Tick(std::uint64_t elapsedMs) override;

    // Waits up to `timeout` for the walk to end; true when it has (or none was started).
    bool JoinThread(std::chrono::milliseconds timeout) { return !thread || thread->Join(timeout); }
    // How long the stop waits for the walk; the thread's default unless set before Start.
    void SetStopWait(std::chrono::milliseconds wait) { stopWait = wait; }

private:
    RepairFunctor(IRepairView* view, AppParams* params, RipPatch* patch);

    Strong<IRepairView> view;
    Strong<AppParams> params;
    Strong<RipPatch> patch;
    Strong<RepairThread> thread;
    std::shared_ptr<RepairReport> report;
    std::chrono::milliseconds stopWait = platform::WorkerThread::kDefaultStopWait;
};

// Takes the player's answers: 800 retry, 8000 give up; both handled whether or not a question is
// pending.
class RepairState final : public IState {
public:
    explicit RepairState(IRepairFunctor* functor) : functor(functor) {}
    bool HandleMessage(int id, const nstl::wstring& text) override;
    IRepairFunctor* GetFunctor() const { return functor.Get(); }

private:
    Strong<IRepairFunctor> functor;
};

// The repair step for the repair container's command 6000, over the rip download's result; no step
// (an empty state) without a patch.
NewStep MakeRepairStep(const StepContext& context, RipPatch* patch);
