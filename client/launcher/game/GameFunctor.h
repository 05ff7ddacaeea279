#pragma once

// The logic of the game step: the game's start and the watch of its start, the shop module's updater,
// and the progressive download through the portal client (GameProgressive.cpp).

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/game/GameView.h"
#include "nstl/String.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PZInterCom {
class IInterCom;
struct IntercomCallbacks;
struct GameBuildInfo;
} // namespace PZInterCom

// What the game step needs of the installed version file.
struct GameVersionFacts {
    // The installed version's text.
    nstl::string versionText;
    // File records of the minimum set (flag bit 0x02).
    int minimumSetCount = 0;
};

class IGameFunctor : public RefCounter {
public:
    virtual bool RunEPayUpdate() = 0;
    virtual bool StartPortalDownload(const bool& flag) = 0;
    virtual void SetExitFlag() = 0;
    virtual bool ReportReady() = 0;
    virtual bool Run(const nstl::wstring& login, const nstl::wstring& password,
                     const nstl::wstring& authKey) = 0;
};

class GameFunctor : public IGameFunctor {
public:
    // The name of the shared memory in which the game publishes its start status.
    static constexpr char kStartStatusName[] = "LauncherGameMapFile";
    static constexpr unsigned kWatchPeriodMs = 500;

    // Null without a view. Of the player's auth key the functor keeps only the length, which it tells
    // the page.
    static Strong<GameFunctor> Create(IGameView* view, const GameVersionFacts& facts,
                                      const nstl::wstring& authKey = nstl::wstring());
    ~GameFunctor() override;

    bool RunEPayUpdate() override;
    bool StartPortalDownload(const bool& flag) override;
    void SetExitFlag() override { exitFlag = true; }
    bool ReportReady() override;
    bool Run(const nstl::wstring& login, const nstl::wstring& password,
             const nstl::wstring& authKey) override;

    // 0 when the game was started, -2 when not.
    int StartGameProcess(bool unwatched, const nstl::wstring& login, const nstl::wstring& password,
                         const nstl::wstring& authKey);
    bool OnWatchTick(int low, int high);

    // The progressive download (GameProgressive.cpp).
    bool ConnectPortalClient();
    bool OnProgressTick(int low, int high);
    void OnPackInfos(const PZInterCom::GameBuildInfo& info);
    void OnNewBuildInfo(const PZInterCom::GameBuildInfo& info);
    void OnNewBuildDetected(int newBuild, const std::string& buildInfo);
    void OnReconnected();
    void OnClientParams(std::int64_t processId, int apiVersion, bool lightMode, int clientAccepted);
    void DetectProjectId();

    bool IsWatching() const { return watching; }
    bool GetExitFlag() const { return exitFlag; }

private:
    GameFunctor(IGameView* view, const GameVersionFacts& facts, int authKeyLength);
    std::vector<nstl::wstring> BuildArguments(const nstl::wstring& authKey) const;
    void EndWatch();
    // Whether the progressive download has made its intercom object.
    bool HasIntercom() const { return static_cast<bool>(intercom); }
    bool SendAllPackStates(bool force);
    void FlushPackStates();
    void QueuePackState(const std::string& name);
    void TerminatePortalClient();

    nstl::string gameVersion;
    Strong<IGameView> view;
    int minimumSetCount;
    int authKeyLength;
    bool exitFlag = false;
    Strong<Timer> watchTimer;
    bool watching = false;

    struct PackStatus {
        std::string name;
        bool ready = false;
    };
    struct PendingPackState {
        std::string name;
        int priority = 0;
        int enable = 0;
    };
    int packInfosAnswerId = 0;
    std::unique_ptr<PZInterCom::IInterCom> intercom;
    float percent = 0;
    std::vector<PackStatus> packs;
    std::vector<PendingPackState> pending;
    bool packInfosChanged = false;
    // Taken again by the callbacks that the tick's pumping calls on the same thread.
    std::recursive_mutex lock;
    int requiredPacksReady = -1;
    Strong<Timer> progressTimer;
};

// Makes the intercom facade of the progressive download: (hello values, client path, installation
// root, callbacks) -> facade. The game activities put in the real one; tests their own. Without one
// the portal client cannot be reached.
using InterComFactory = std::function<std::unique_ptr<PZInterCom::IInterCom>(
    const std::array<std::uint32_t, 5>& hello, const nstl::wstring& clientPath,
    const nstl::wstring& installRoot, const PZInterCom::IntercomCallbacks& callbacks)>;
void SetInterComFactory(InterComFactory factory);
// The process-wide progress values (the last pack mode sent, the pack-info tick counter) back to their
// start, as in a new process.
void ResetPortalProgressState();

// Copies every plain file of `source` that `target` lacks into it, keeping the execute bits; false at
// the first failed copy.
bool CopyMissingFiles(const nstl::wstring& source, const nstl::wstring& target);
