#pragma once

// The page side of the game step: its two timers (the start watch, the portal-client progress) and
// the "Game.*" events.

#include "basic/Strong.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "launcher/step/Timer.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

class IMainDialog;

class IGameView : public IView {
public:
    virtual Strong<Timer> CreateWatchTimer() = 0;
    virtual Strong<Timer> CreateProgressTimer() = 0;
    // Both carry only the auth key's length: the page never sees the key.
    virtual void OnReady(int authKeyLength) = 0;
    virtual void OnEpayCheck(int authKeyLength) = 0;
    virtual void OnPzConnectFail() = 0;
    virtual void OnPzConnectionLost() = 0;
    virtual void OnDownloading(float percent, int requiredPacksReady) = 0;
    virtual void OnDownloadingFinished() = 0;
    virtual void OnPreRun() = 0;
    virtual void OnRun() = 0;
    virtual void OnStartError(int code) = 0;
};

class GameView final : public IGameView, private PageView {
public:
    static constexpr int kWatchTimerId = 7;
    static constexpr int kProgressTimerId = 771;

    static Strong<GameView> Create(IMainDialog* dialog);

    Strong<Timer> CreateWatchTimer() override;
    Strong<Timer> CreateProgressTimer() override;
    void OnReady(int authKeyLength) override;
    void OnEpayCheck(int authKeyLength) override;
    void OnPzConnectFail() override;
    void OnPzConnectionLost() override;
    void OnDownloading(float percent, int requiredPacksReady) override;
    void OnDownloadingFinished() override;
    void OnPreRun() override;
    void OnRun() override;
    void OnStartError(int code) override;

private:
    explicit GameView(IMainDialog* dialog) : PageView(dialog, u"Game") {}
};
