#include "launcher/game/GameView.h"

#include "basic/StrFmt.h"
#include "launcher/step/IMainDialog.h"

Strong<GameView> GameView::Create(IMainDialog* dialog) {
    return Strong<GameView>(new GameView(dialog));
}

void GameView::Send(const char16_t* event, const nstl::vector<nstl::wstring>& data) {
    if (dialog != nullptr)
        dialog->CallMessageProc(nstl::wstring(event), data);
}

Strong<Timer> GameView::CreateWatchTimer() {
    return Timer::Create(kWatchTimerId, dialog);
}

Strong<Timer> GameView::CreateProgressTimer() {
    return Timer::Create(kProgressTimerId, dialog);
}

void GameView::OnReady(int authKeyLength) {
    Send(u"Game.OnReady", {StrFmt::FormatW(u"%d", authKeyLength)});
}

void GameView::OnEpayCheck(int authKeyLength) {
    Send(u"Game.OnEpayCheck", {StrFmt::FormatW(u"%d", authKeyLength)});
}

void GameView::OnPzConnectFail() {
    Send(u"Game.OnPzConnectFail");
}

void GameView::OnPzConnectionLost() {
    Send(u"Game.OnPzConnectionLost");
}

void GameView::OnDownloading(float percent, int requiredPacksReady) {
    Send(u"Game.OnDownloading", {StrFmt::FormatW(u"%.3f", static_cast<double>(percent)),
                                 StrFmt::FormatW(u"%d", requiredPacksReady)});
}

void GameView::OnDownloadingFinished() {
    Send(u"Game.OnDownloadingFinished");
}

void GameView::OnPreRun() {
    Send(u"Game.OnPreRun");
}

void GameView::OnRun() {
    Send(u"Game.OnRun");
}

void GameView::OnStartError(int code) {
    Send(u"Game.OnStartError", {StrFmt::FormatW(u"%d", code)});
}
