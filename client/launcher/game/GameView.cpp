/*
 * Turns the game step's calls into named page events, with numbers passed as formatted text, and
 * makes the two timers that drive the step's periodic work. It keeps no progress of its own, so
 * each event carries all the values the page gets.
 */
#include "launcher/game/GameView.h"

#include "basic/StrFmt.h"
#include "launcher/step/IMainDialog.h"

Strong<GameView> GameView::Create(IMainDialog* dialog) {
    return Strong<GameView>(new GameView(dialog));
}

// The watch and progress timers share one dialog and are told apart by their ids.
Strong<Timer> GameView::CreateWatchTimer() {
    return Timer::Create(kWatchTimerId, dialog);
}

Strong<Timer> GameView::CreateProgressTimer() {
    return Timer::Create(kProgressTimerId, dialog);
}

void GameView::OnReady(int authKeyLength) {
    Send(u"OnReady", {StrFmt::FormatW(u"%d", authKeyLength)});
}

void GameView::OnEpayCheck(int authKeyLength) {
    Send(u"OnEpayCheck", {StrFmt::FormatW(u"%d", authKeyLength)});
}

void GameView::OnPzConnectFail() {
    Send(u"OnPzConnectFail");
}

void GameView::OnPzConnectionLost() {
    Send(u"OnPzConnectionLost");
}

// A share of 70 goes out as "70.000". The second value is 1 or 0, or -1 until a full pack list has
// come.
void GameView::OnDownloading(float percent, int requiredPacksReady) {
    Send(u"OnDownloading", {StrFmt::FormatW(u"%.3f", static_cast<double>(percent)),
                            StrFmt::FormatW(u"%d", requiredPacksReady)});
}

void GameView::OnDownloadingFinished() {
    Send(u"OnDownloadingFinished");
}

void GameView::OnPreRun() {
    Send(u"OnPreRun");
}

void GameView::OnRun() {
    Send(u"OnRun");
}

void GameView::OnStartError(int code) {
    Send(u"OnStartError", {StrFmt::FormatW(u"%d", code)});
}
