#pragma once

// The page side of the patches download (command 300): its own "Patching" events beside the common
// "Downloader" ones, and the watch that tells the page when every byte is in but the download has not
// completed for five minutes.

#include "launcher/transfer/DownloadViews.h"

#include <cstdint>

class PatchesDownloadView : public TorrentsBased::TorrentBasedDownloadViewBase {
public:
    static constexpr std::uint64_t kCompleteTimeoutMs = 300000;

    explicit PatchesDownloadView(IMainDialog* dialog) : TorrentBasedDownloadViewBase(dialog, u"Patching") {}

    Strong<Timer> CreateTimer() override;
    // "Patching.OnDownloadStart".
    void OnStart() override;
    // For a future update, "prepatch_ready" first takes the prepatch version and the user settings are
    // saved; then "Patching.OnDownloadComplete".
    void OnComplete() override;
    void OnTorrentError() override;
    // Every progress report: whether all wanted bytes are in.
    void OnProgressValues(const TransferStatus& status, std::uint64_t total) override;
    // The completion time-out watch, every tick.
    void OnTick(std::uint64_t elapsedMs) override;

private:
    bool allBytesIn_ = false;
    bool timeoutReported_ = false;
    bool completeReported_ = false;
    std::uint64_t waited_ = 0;
};
