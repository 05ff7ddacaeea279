/*
 * Passes the patches download's events to the page and watches for a download that has all its
 * bytes but does not complete. Progress reports set the flag that each tick reads; completion or a
 * first time-out ends the watch.
 */
#include "launcher/update/patch/PatchesDownloadView.h"

#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "basic/StrProc.h"
#include "gamebase/VersionCompare.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepIds.h"

Strong<Timer> PatchesDownloadView::CreateTimer() {
    return Timer::Create(TimerId::kPatchesDownload, dialog);
}

void PatchesDownloadView::OnStart() {
    Send(u"OnDownloadStart");
}

void PatchesDownloadView::OnComplete() {
    if (FutureUpdateMode()) {
        // The page offers the prepared update once; the next look at the server must not fetch it again.
        Global::WString("prepatch_ready").SetWString(StrProc::ToWide(PrepatchVersion()));
        GetUserConfigStorage().Save();
    }
    Send(u"OnDownloadComplete");
    completeReported_ = true;
}

void PatchesDownloadView::OnTorrentError() {
    Send(u"OnTorrentError");
}

void PatchesDownloadView::OnProgressValues(const TransferStatus& status, std::uint64_t total) {
    allBytesIn_ = status.done == total;
}

void PatchesDownloadView::OnTick(std::uint64_t elapsedMs) {
    if (FutureUpdateMode() || !allBytesIn_ || timeoutReported_ || completeReported_) {
        waited_ = 0;
        return;
    }
    // Any tick with bytes still missing sets the count back to zero, so only an unbroken wait
    // counts. With 1000 ms ticks the event goes out on the 301st, since exactly 300000 is not over
    // the limit.
    waited_ += elapsedMs;
    if (waited_ > kCompleteTimeoutMs) {
        timeoutReported_ = true;
        Send(u"OnDownloadCompleteTimeout");
    }
}
