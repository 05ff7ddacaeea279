// The progressive download of the game step: the portal client fetches the missing packs while the
// page shows how much of the game is ready. Everything here runs on the UI thread; the lock keeps the
// pack list consistent while the tick pumps messages whose callbacks take it again.

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/ZipArchive.h"
#include "launcher/game/GameFunctor.h"
#include "launcher/game/InterCom.h"
#include "launcher/step/ModeFlags.h"
#include "platform/ProcessList.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

// At 100 ms a tick, the two tick limits below come to about 3 seconds and 1 minute.
constexpr unsigned kProgressPeriodMs = 100;
constexpr int kPumpLimit = 50;
constexpr int kPumpLimitAfterStates = 37;
constexpr int kPackInfoRetryTicks = 30;
constexpr int kPackInfoRefreshTicks = 600;
constexpr int kApiVersion = 3;
constexpr int kTerminateRounds = 50;

// Shared by every game functor of the process.
bool& LastModeSent() {
    // The start value false stands for all packs wanted, so an unforced send is skipped until the
    // requested-only mode has been sent once.
    static bool sent = false;
    return sent;
}

int& PackInfoTicks() {
    static int ticks = 0;
    return ticks;
}

InterComFactory& Factory() {
    // Built on the first call, so a factory can be put in even while other statics are still being
    // set up.
    static InterComFactory factory;
    return factory;
}

Global::Double& TextureMip() {
    static Global::Double mip("gfx_texture_mip");
    return mip;
}

// The match ignores case and may lie anywhere in the name: "Trees.HiRes.pak" counts.
bool IsHiresPack(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        c = StrProc::ToLower(c);
    return lower.find(".hires") != std::string::npos;
}

// The cast holds only because ConnectPortalClient stores `this` as a GameFunctor pointer; a base
// class pointer in userData would break it.
GameFunctor* Self(void* userData) {
    return static_cast<GameFunctor*>(userData);
}

} // namespace

void SetInterComFactory(InterComFactory factory) {
    Factory() = std::move(factory);
}

void ResetPortalProgressState() {
    LastModeSent() = false;
    PackInfoTicks() = 0;
}

// An id that is already set wins. A missing or unreadable entry, a text without a number or the
// number 0 leaves the id at 0.
void GameFunctor::DetectProjectId() {
    static Global::Double projectId("playhall_project_id");
    if (projectId.GetInt() != 0)
        return;
    Strong<NVFS::ZipArchive> archive(new NVFS::ZipArchive("../data/Packs/Version.pak"));
    for (int i = 0; i < archive->GetEntryCount(); ++i) {
        nstl::string name;
        archive->GetEntryName(i, &name);
        if (name != nstl::string("Version/PlayhallInfo.bin"))
            continue;
        Strong<CDataStream> data = archive->ReadEntry(i);
        if (!data)
            return;
        std::string text(reinterpret_cast<const char*>(data->GetBuffer()), data->GetSize());
        std::string digits;
        // Marks are dropped wherever they stand, so "#12#34" is read as 1234.
        for (char c : text) {
            if (c != '#')
                digits.push_back(c);
        }
        char* end = nullptr;
        // Reading stops at the first character that is not a digit, so a line end after the number
        // does no harm; `end` tells whether there was a number at all.
        const long value = std::strtol(digits.c_str(), &end, 10);
        if (end != digits.c_str() && value != 0)
            projectId.SetInt(static_cast<int>(value));
        return;
    }
}

// Returns true even when the connection fails, since the page learns of that through the view.
bool GameFunctor::StartPortalDownload(const bool& flag) {
    // Zero lies below the limit of 2 in OnPackInfos, so the high-resolution packs are then wanted
    // too. With a true flag the setting stays as it is.
    if (!flag)
        TextureMip().SetInt(0);
    // The timer is made and connected once; connecting it again on a second call would run the
    // tick twice per period.
    if (!progressTimer) {
        progressTimer = view->CreateProgressTimer();
        if (progressTimer)
            progressTimer->Ticks().Connect<&GameFunctor::OnProgressTick>(this);
    }
    if (progressTimer && ConnectPortalClient())
        progressTimer->Start(kProgressPeriodMs);
    else
        view->OnPzConnectFail();
    return true;
}

bool GameFunctor::ConnectPortalClient() {
    static Global::Double projectId("playhall_project_id");
    static Global::Bool autoDetect("playhall_project_id_auto_detect");
    // With auto-detection on, 0 is sent in place of the stored project id.
    const std::array<std::uint32_t, 5> hello = {
        0, autoDetect.GetBool() ? 0u : static_cast<std::uint32_t>(projectId.GetInt()), 0, 0,
        static_cast<std::uint32_t>(platform::CurrentProcessId())};
    const nstl::wstring current = NFile::GetCurrentDirectoryW();
    const nstl::wstring bin = current + u"/";
    nstl::wstring root = current;
    // Cuts the last folder off but keeps the separator: "C:/Games/Launcher" gives "C:/Games/". A
    // path without a separator stays whole. The decrement inside the test lets the unsigned index
    // reach 0 without wrapping.
    for (std::size_t i = root.size(); i-- > 0;) {
        if (root[i] == u'/' || root[i] == u'\\') {
            root = root.substr(0, i + 1);
            break;
        }
    }
    const nstl::wstring clientPath = bin + u"PlayhallLight/PlayhallKorvel.exe";
    PZInterCom::IntercomCallbacks callbacks;
    // A bare pointer that holds no reference, so no callback may come once the functor is gone.
    callbacks.userData = this;
    callbacks.packInfos = [](void* self, const PZInterCom::GameBuildInfo& info) {
        Self(self)->OnPackInfos(info);
    };
    callbacks.newBuildInfo = [](void* self, const PZInterCom::GameBuildInfo& info) {
        Self(self)->OnNewBuildInfo(info);
    };
    callbacks.newBuildDetected = [](void* self, int build, const std::string& text) {
        Self(self)->OnNewBuildDetected(build, text);
    };
    callbacks.reconnected = [](void* self) { Self(self)->OnReconnected(); };
    callbacks.parameters = [](void* self, std::int64_t pid, int api, bool light, int accepted) {
        Self(self)->OnClientParams(pid, api, light, accepted);
    };
    if (Factory())
        intercom = Factory()(hello, clientPath, root, callbacks);
    // True means only that an object exists; whether the client is connected is asked on each
    // tick.
    return static_cast<bool>(intercom);
}

// One round: send a changed mode, pump messages, then either ask for pack infos or work out the
// progress, and last tell the page. The page is told after the lock is released.
bool GameFunctor::OnProgressTick(int, int) {
    // Keeps the functor alive to the end of the tick, even if a call below drops the last other
    // reference.
    Strong<GameFunctor> keep(this);
    if (!intercom || !intercom->IsConnected()) {
        view->OnPzConnectionLost();
        return true;
    }
    int pumpLimit = kPumpLimit;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const bool mode = DownloadOnlyRequestedPacks();
        // The mode can change while the download runs, so it is compared on each tick; the client
        // must then hear the new state of every listed pack.
        if (LastModeSent() != mode && !packs.empty()) {
            SendAllPackStates(true);
            pumpLimit = kPumpLimitAfterStates;
        }
        // The first message comes on top of the limit, so a tick takes at most 51, or 38 after
        // sending states. The bound keeps a busy client from holding up the UI thread.
        if (intercom->ReceiveOne()) {
            for (int i = 0; i < pumpLimit && intercom && intercom->ReceiveOne(); ++i) {
            }
        }
        int& ticks = PackInfoTicks();
        // Without packs the first tick asks at once and then every 30th. A tick that asks leaves
        // packInfosChanged set, so the progress is worked out on the next one.
        if ((packs.empty() && (ticks == 0 || ticks >= kPackInfoRetryTicks)) ||
            ticks >= kPackInfoRefreshTicks) {
            intercom->SendGetPackInfos();
            ticks = 0;
        } else if (packInfosChanged) {
            const int n = static_cast<int>(packs.size());
            int r = 0;
            bool requiredReady = true;
            for (const PackStatus& pack : packs) {
                r += pack.ready ? 1 : 0;
                // Missing high-resolution packs lower the percentage but do not hold back the
                // required set.
                if (!pack.ready && !IsHiresPack(pack.name))
                    requiredReady = false;
            }
            requiredPacksReady = requiredReady ? 1 : 0;
            const int m = minimumSetCount;
            // The minimum set counts as ready. With m = 40, n = 60 and r = 30 the share is 70 *
            // 100 / 100 = 70. When all are ready it becomes 100.1, which passes the test for more
            // than 100 below; a share merely rounded to 100 does not.
            percent = m + r < m + n ? static_cast<float>((m + r) * 100) / static_cast<float>(m + n) : 100.1f;
            packInfosChanged = false;
        }
    }
    ++PackInfoTicks();
    if (percent > 100) {
        view->OnDownloadingFinished();
        if (progressTimer)
            progressTimer->Stop();
    } else {
        view->OnDownloading(percent, requiredPacksReady);
    }
    return true;
}

// A full set replaces the list, a partial one only updates it. Called from the tick's pumping, it
// takes the lock a second time.
void GameFunctor::OnPackInfos(const PZInterCom::GameBuildInfo& info) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (info.ServerBuild == 0)
        return;
    if (info.FullPackSet) {
        if (info.BuildInfo != std::string(gameVersion.c_str(), gameVersion.size()))
            return;
        // Partial answers count only for this build. Until a full set came the id is 0, which was
        // turned away above, so none can match too early.
        packInfosAnswerId = info.ServerBuild;
        packs.clear();
        pending.clear();
        const bool allWanted = TextureMip().GetInt() < 2;
        for (const PZInterCom::PackInfo& pack : info.Packs) {
            if (!IsHiresPack(pack.Name) || allWanted)
                packs.push_back(PackStatus{pack.Name, pack.ReadyBuild == pack.ServerBuild});
            else
                QueuePackState(pack.Name);
        }
        // The mode doubles as the force flag: requested-only is sent for each new list, while the
        // other mode goes out only if it differs from the last one sent.
        SendAllPackStates(DownloadOnlyRequestedPacks());
        requiredPacksReady = 0;
        FlushPackStates();
        packInfosChanged = true;
    } else if (info.ServerBuild == packInfosAnswerId) {
        for (const PZInterCom::PackInfo& pack : info.Packs) {
            for (PackStatus& listed : packs) {
                if (listed.name == pack.Name)
                    listed.ready = pack.ReadyBuild == pack.ServerBuild;
            }
        }
        packInfosChanged = true;
    }
}

// Returns false when nothing was sent: no packs, no intercom, or an unchanged mode without force.
// Requested-only mode gives each pack priority 0 and enable 0, the other -1 and 1.
bool GameFunctor::SendAllPackStates(bool force) {
    const bool mode = DownloadOnlyRequestedPacks();
    if (packs.empty() || (LastModeSent() == mode && !force) || !intercom)
        return false;
    std::vector<PZInterCom::PackState> states;
    for (const PackStatus& pack : packs)
        states.push_back(PZInterCom::PackState{pack.name, mode ? 0 : -1, mode ? 0 : 1});
    intercom->SendSetPackStateEx(states);
    LastModeSent() = mode;
    return true;
}

void GameFunctor::QueuePackState(const std::string& name) {
    pending.push_back(PendingPackState{name, 0, 0});
}

// Without an intercom the queue is kept for a later call; it is emptied only after sending.
void GameFunctor::FlushPackStates() {
    if (pending.empty() || !intercom)
        return;
    std::vector<PZInterCom::PackState> states;
    for (const PendingPackState& state : pending)
        states.push_back(PZInterCom::PackState{state.name, state.priority, state.enable});
    intercom->SendSetPackStateEx(states);
    pending.clear();
}

// The packs in `info` are not used; a matching version only triggers a fresh request, whose answer
// goes through OnPackInfos.
void GameFunctor::OnNewBuildInfo(const PZInterCom::GameBuildInfo& info) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (info.ServerBuild != 0 && info.BuildInfo == std::string(gameVersion.c_str(), gameVersion.size()) &&
        intercom)
        intercom->SendGetPackInfos();
}

// Accepts a build only when its text equals the installed version, so the client is not moved to
// data of another version.
void GameFunctor::OnNewBuildDetected(int newBuild, const std::string& buildInfo) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (newBuild != 0 && buildInfo == std::string(gameVersion.c_str(), gameVersion.size()) && intercom)
        intercom->SendSetClientAcceptedBuild(newBuild);
}

void GameFunctor::OnReconnected() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    FlushPackStates();
    SendAllPackStates(DownloadOnlyRequestedPacks());
}

void GameFunctor::OnClientParams(std::int64_t, int apiVersion, bool lightMode, int clientAccepted) {
    if (!intercom)
        return;
    // Version 3 is a must, and then either acceptance or light mode is enough: light mode with 0
    // accepted stays connected, while 0 without light mode is cut off.
    if (apiVersion != kApiVersion || (clientAccepted != 1 && !lightMode))
        intercom->Disconnect();
}

// Needs an intercom, as it is used without a test. Blocks the calling thread for up to about 5
// seconds (50 rounds of 100 ms) and returns after that even if the client is still connected.
void GameFunctor::TerminatePortalClient() {
    if (!intercom->IsConnected() || !intercom->SendTerminate())
        return;
    for (int i = 0; i < kTerminateRounds && intercom->IsConnected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // No timer tick can pump while this thread waits here, so the loop does it.
        intercom->ReceiveOne();
    }
}
