/*
 * Clears read-only marks, either in a full walk over the version file's folders on a worker thread
 * or in a quick pass over a few settings files on the caller's thread. Both report through the
 * slot: failed folders first, then one final success or failure. Both give up once the failure
 * budget is spent. At most one live object is handed out at a time, because the stop flag is
 * shared by the whole process.
 */
#include "launcher/update/check/CheckAttributesThread.h"

#include "basic/StrProc.h"
#include "basic/Weak.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/update/check/CheckFlags.h"
#include "launcher/update/check/ReadOnlyAttribute.h"

#include <utility>

namespace {

constexpr int kFailureBudget = 3;

// Weak, so that remembering the object does not keep it alive.
Weak<CheckAttributesThread>& LiveInstance() {
    static Weak<CheckAttributesThread> instance;
    return instance;
}

nstl::string GameRoot(const AppParams* params) {
    nstl::string root = params == nullptr ? nstl::string() : StrProc::ToAnsi(params->rootPath);
    NFile::AddTrailingSeparator(root, '\\');
    return root;
}

bool FileExists(const nstl::string& path) {
    return NFile::Exists(path);
}

// The token stops this thread alone; the flag is also raised from outside, by the exit command.
bool Stopped(const std::stop_token& stop) {
    return stop.stop_requested() || CheckAttributesStopFlag().load();
}

} // namespace

CheckAttributesThread::CheckAttributesThread(AppParams* params, std::shared_ptr<CheckerSlot> slot)
    : params_(params), slot_(std::move(slot)), thread_(CheckThreadStopWait()) {
    // Clears a stop left by an earlier walk, which would otherwise end this one at its first test.
    CheckAttributesStopFlag().store(false);
}

Strong<CheckAttributesThread> CheckAttributesThread::Create(AppParams* params,
                                                            std::shared_ptr<CheckerSlot> slot) {
    // While an object lives, the caller shares it, and the parameters and slot passed in are not
    // used.
    if (CheckAttributesThread* live = LiveInstance().Get())
        return Strong<CheckAttributesThread>(live);
    Strong<CheckAttributesThread> made(new CheckAttributesThread(params, std::move(slot)));
    LiveInstance() = made;
    return made;
}

CheckAttributesThread::~CheckAttributesThread() {
    // An object that ran only the quick pass leaves the shared flag alone.
    if (thread_.Started())
        CheckAttributesStopFlag().store(true);
    thread_.Stop();
    // This object is dead by now: a weak reference to it no longer answers.
    if (!LiveInstance().IsValid())
        LiveInstance().Reset();
}

bool CheckAttributesThread::Start(bool full) {
    if (!slot_)
        return false;
    if (!full) {
        if (!params_) {
            slot_->OnFail(nullptr);
            return true;
        }
        RunQuick(GameRoot(params_), *slot_);
        return true;
    }
    if (thread_.Started())
        return false;
    // The model is taken here, on the UI thread, where it is loaded; the walk only reads it.
    const Strong<Game::IGameVersion> model = params_ ? params_->GetGameVersion() : nullptr;
    const nstl::string root = params_ ? GameRoot(params_) : nstl::string();
    // The closure owns its copies of the root, the model and the slot, so the walk needs nothing
    // from this object.
    return thread_.Start(
        [root, model, slot = slot_](std::stop_token stop) { RunFull(root, model, *slot, stop); });
}

void CheckAttributesThread::RunFull(const nstl::string& root, Game::IGameVersion* model, CheckerSlot& slot,
                                    std::stop_token stop) {
    // Nothing to walk counts as a failure, not a success; no folder is listed, which the page
    // shows as an unknown error.
    if (root.empty() || model == nullptr || model->GetFolders().empty()) {
        if (!Stopped(stop))
            slot.OnFail(nullptr);
        return;
    }
    int budget = kFailureBudget;

    const nstl::string applier = root + "bin/Upkeeper.exe";
    // A missing file is no failure; only one that exists and keeps its mark costs budget.
    if (FileExists(applier) && !ClearReadOnlyWithRetries(applier)) {
        slot.AddFailed(StrProc::ToWide(NFile::GetFolder(applier)));
        --budget;
    }

    for (const Strong<Game::GameFolder>& folder : model->GetFolders()) {
        if (budget <= 0 || Stopped(stop))
            break;
        const nstl::string folderPath = root + folder->name;
        if (!FileExists(folderPath))
            continue;
        nstl::string prefix = folderPath;
        NFile::AddTrailingSeparator(prefix, '\\');
        for (const Strong<Game::GameFolder::Content>& record : folder->contents) {
            if (Stopped(stop))
                break;
            const nstl::string path = prefix + record->name;
            if (FileExists(path) && !ClearReadOnlyWithRetries(path)) {
                slot.AddFailed(StrProc::ToWide(folderPath));
                --budget;
                // One failed file settles the folder, so it is listed once and costs one. If the
                // applier and two folders fail, the budget goes from 3 to 0 and the remaining
                // folders are not tried.
                break;
            }
        }
    }

    // A stopped walk gives no outcome, even if folders were already added as failed.
    if (Stopped(stop))
        return;
    // Success needs an untouched budget: a single failure leaves 2 and fails the check.
    if (budget == kFailureBudget)
        slot.OnSuccess();
    else
        slot.OnFail(nullptr);
}

void CheckAttributesThread::RunQuick(const nstl::string& root, CheckerSlot& slot) {
    nstl::string folder = root + "Personal";
    NFile::AddTrailingSeparator(folder, '\\');
    int budget = kFailureBudget;
    bool listed = false;
    // Each file costs budget, but their common folder is listed once. If the first three fail,
    // "user.cfg" is not tried and the list still holds one folder.
    for (const char* name : {"user.cfg.bak", "global.cfg", "social.cfg", "user.cfg"}) {
        if (budget <= 0)
            break;
        const nstl::string path = folder + name;
        if (FileExists(path) && !ClearReadOnlyWithRetries(path)) {
            if (!listed)
                slot.AddFailed(StrProc::ToWide(folder));
            listed = true;
            --budget;
        }
    }
    if (budget == kFailureBudget)
        slot.OnSuccess();
    else
        slot.OnFail(nullptr);
}
