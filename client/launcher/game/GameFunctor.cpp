#include "launcher/game/GameFunctor.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/LaunchToken.h"
#include "io/NFile.h"
#include "launcher/game/GameCommandLine.h"
#include "launcher/game/InterCom.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/Process.h"
#include "platform/ProcessImage.h"
#include "platform/ProcessList.h"
#include "platform/SharedMemory.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The two crash codes of the game that the page is told as -1.
constexpr std::uint32_t kAccessViolation = 0xC0000005u;
constexpr std::uint32_t kDllInitFailed = 0xC0000142u;

std::string Narrow(const nstl::wstring& text) {
    const nstl::string narrow = StrProc::ToAnsi(text);
    return std::string(narrow.c_str(), narrow.size());
}

nstl::wstring ParentProgramPath() {
    std::string path;
    if (!platform::GetProcessImagePath(platform::ParentProcessId(), path))
        return {};
    return StrProc::ToWide(nstl::string(path.c_str()));
}

} // namespace

Strong<GameFunctor> GameFunctor::Create(IGameView* view, const GameVersionFacts& facts,
                                        const nstl::wstring& authKey) {
    if (view == nullptr)
        return nullptr;
    return Strong<GameFunctor>(new GameFunctor(view, facts, static_cast<int>(authKey.size())));
}

GameFunctor::GameFunctor(IGameView* view, const GameVersionFacts& facts, int authKeyLength)
    : gameVersion(facts.versionText), view(view), minimumSetCount(facts.minimumSetCount),
      authKeyLength(authKeyLength) {
    DetectProjectId();
}

GameFunctor::~GameFunctor() {
    if (intercom) {
        if (exitFlag || (ProgressiveDownloadMode() && !MinimumCheckMode()))
            TerminatePortalClient();
        intercom.reset();
    }
    if (progressTimer) {
        progressTimer->Stop();
        progressTimer->Ticks().Disconnect(this);
        progressTimer = nullptr;
    }
    EndWatch();
}

bool GameFunctor::ReportReady() {
    view->OnEpayCheck(authKeyLength);
    return true;
}

bool GameFunctor::Run(const nstl::wstring& login, const nstl::wstring& password,
                      const nstl::wstring& authKey) {
    if (watching)
        return false;
    if (AppParams* params = g_appParams) {
        params->login = login;
        params->SaveLogin();
    }
    const bool unwatched = LoadResString(StringId::kUnwatchedStart) != nstl::wstring(u"false");
    const int code = StartGameProcess(unwatched, login, password, authKey);
    if (code != 0) {
        view->OnStartError(code);
        return false;
    }
    return true;
}

std::vector<nstl::wstring> GameFunctor::BuildArguments(const nstl::wstring& authKey) const {
    GameCommandLine::Pieces pieces;
    pieces.program = LoadResString(StringId::kGameProgram);
    pieces.token = LaunchToken::BuildLaunchToken();
    pieces.authKey = authKey;
    pieces.progressive = ProgressiveDownloadMode();
    if (pieces.progressive) {
        static Global::Bool fakePlayhall("fakePlayhall");
        pieces.portalFlag =
            GameCommandLine::PortalFlag(fakePlayhall.GetBool(), ParentProgramPath(), HasIntercom());
    }
    return GameCommandLine::Arguments(pieces);
}

int GameFunctor::StartGameProcess(bool unwatched, const nstl::wstring& login, const nstl::wstring& password,
                                  const nstl::wstring& authKey) {
    platform::ProcessStartInfo info;
    for (const nstl::wstring& argument : BuildArguments(authKey))
        info.arguments.push_back(Narrow(argument));
    // A bare name: the game lies in the launcher's folder, which is the current one.
    info.program = info.arguments.front();
    // The login pair goes into the game's own environment only: the launcher's environment, which every
    // later child inherits, never holds the password.
    // The status object outlives the game that made it: an old 0 would announce this start too early.
    // Removing it settles the runtime folder before the environment is taken, so that a folder the
    // launcher had to make for itself reaches the game there.
    platform::SharedMemory::Remove(kStartStatusName);
    info.environment = GameCommandLine::GameEnvironment(platform::LauncherEnvironment::Snapshot(),
                                                        GameCommandLine::RememberLogin(login, password));

    if (!unwatched) {
        watchTimer = view->CreateWatchTimer();
        if (!watchTimer)
            return -2;
        watchTimer->Ticks().Connect<&GameFunctor::OnWatchTick>(this);
    }
    std::error_code error;
    platform::Process process = platform::Process::Start(info, error);
    if (!process) {
        EndWatch();
        return -2;
    }
    GameProcessId() = process.id();
    GameProcessHandle() = std::move(process);
    if (unwatched) {
        view->OnRun();
        return 0;
    }
    watching = true;
    watchTimer->Start(kWatchPeriodMs);
    view->OnPreRun();
    return 0;
}

void GameFunctor::EndWatch() {
    watching = false;
    if (!watchTimer)
        return;
    watchTimer->Stop();
    watchTimer->Ticks().Disconnect(this);
    watchTimer = nullptr;
}

bool GameFunctor::OnWatchTick(int, int) {
    if (!watching)
        return true;
    int status = -2;
    const std::optional<std::uint32_t> code = GameProcessHandle().ExitCodeOrStillActive();
    if (code) {
        if (*code == platform::kStillActive) {
            std::error_code error;
            platform::SharedMemory map = platform::SharedMemory::Open(
                kStartStatusName, platform::SharedMemory::Access::ReadOnly, error);
            // Not there yet, or not to be opened (no private folder for it now, or another user's
            // object under its name): the game's exit code still decides when it ends first.
            if (error == std::errc::no_such_file_or_directory || error == std::errc::permission_denied)
                return true;
            // Made but not sized yet: the game is between creating and filling it.
            if (!error && map && map.size() == 0)
                return true;
            if (!error && map && map.size() >= sizeof(std::int32_t)) {
                std::int32_t value = 0;
                std::memcpy(&value, map.data(), sizeof value);
                status = value;
            }
        } else {
            status = static_cast<int>(*code);
        }
        if (static_cast<std::uint32_t>(status) == kAccessViolation ||
            static_cast<std::uint32_t>(status) == kDllInitFailed)
            status = -1;
    }
    Strong<GameFunctor> keep(this);
    EndWatch();
    if (status == 0)
        view->OnRun();
    else
        view->OnStartError(status);
    return true;
}

bool CopyMissingFiles(const nstl::wstring& source, const nstl::wstring& target) {
    const fs::path from(Narrow(source));
    const fs::path to(Narrow(target));
    std::error_code error;
    for (fs::directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code inner;
        if (!entry->is_regular_file(inner))
            continue;
        const std::string name = entry->path().filename().string();
        const nstl::string existing =
            NFile::JoinPaths(nstl::string(to.string().c_str()), nstl::string(name.c_str()));
        if (NFile::Exists(existing))
            continue;
        const fs::path copy = to / name;
        if (!fs::copy_file(entry->path(), copy, inner))
            return false;
        // The updater and its helpers must stay runnable.
        fs::permissions(copy, fs::status(entry->path(), inner).permissions(), fs::perm_options::replace,
                        inner);
        if (inner)
            return false;
    }
    return true;
}

bool GameFunctor::RunEPayUpdate() {
    const nstl::wstring current = NFile::GetCurrentDirectoryW();
    const nstl::wstring source = current + u"/ePay_original";
    const nstl::wstring target = current + u"/ePay";
    std::error_code error;
    const fs::path targetPath(Narrow(target));
    if (!fs::is_directory(targetPath, error))
        fs::create_directory(targetPath, error);
    if (fs::is_directory(targetPath, error) && CopyMissingFiles(source, target)) {
        // Started by its path: no character of the installation's folder names can change what runs.
        platform::ProcessStartInfo info;
        info.program = Narrow(target + u"/autoupdate.exe");
        info.arguments = {info.program, "autoupdate.xml", "0", "0"};
        info.workingFolder = Narrow(target);
        platform::Process::Start(info, error);
    }
    view->OnReady(authKeyLength);
    return true;
}
