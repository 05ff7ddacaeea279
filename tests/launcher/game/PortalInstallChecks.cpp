// The portal client's loader: downloaded with its signature from the update-server stand-in through the
// portal-client container, then run by the install step (the loader stand-in, "NTalvorLoader.exe",
// installs the client stand-in). The site's loaders are signed with the development key, as the
// publisher signs them. Each case has its own game folder, registry folder and runtime folder.

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "launcher/game/PlayhallClient.h"
#include "launcher/game/SysPZDownload.h"
#include "launcher/game/SysPZInstall.h"
#include "launcher/game/SysPZState.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepFakes.h"
#include "platform/Environment.h"
#include "support/PublisherFixture.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::ManualTimers;
using step_test::Narrow;
using step_test::PageEvent;
using step_test::RecordingDialog;
using testing_support::SignProgram;
using testing_support::StandIn;
using testing_support::StandInPath;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

// A missing file yields an empty list and no error, so a loader that left no record shows up in
// the check of the record's size.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Used only in failure messages. Each event takes one line, its name followed by its data, as in
// "SysPZDownload.OnLogicError -4".
std::string Describe(const std::vector<PageEvent>& events) {
    std::string text;
    for (const PageEvent& event : events) {
        text += event.name;
        for (const std::string& item : event.data)
            text += " " + item;
        text += "\n";
    }
    return text;
}

// The size is checked before each line is added, so the text ends with the first whole line that
// reaches 12000. That is 10 lines of 14 bytes, 90 of 15 and 657 of 16: 140 + 1350 + 10512 = 12002,
// the total the slow download expects.
std::string Body() {
    std::string body;
    for (int i = 0; body.size() < 12000; ++i)
        body += "loader line " + std::to_string(i) + "\n";
    return body;
}

struct LoaderFixture : ::testing::Test {
    LoaderFixture() : before(fs::current_path()), registry(dir / "registry") {
        // The check comes before the working folder and the environment are changed, because a
        // constructor that throws leaves no destructor to put them back.
        if (!testing_support::HasDevelopmentKey())
            throw std::runtime_error("no development key: the site's loaders cannot be signed");
        fs::create_directories(dir / "game/bin");
        fs::create_directories(dir / "site");
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::current_path(dir / "game/bin");
        // The launcher's own registry reads and the loader it starts both use the case's registry.
        ::setenv("LAUNCHER_REGISTRY_DIR", (dir / "registry").c_str(), 1);
        platform::LauncherEnvironment::Set("LAUNCHER_REGISTRY_DIR", (dir / "registry").string());
        platform::LauncherEnvironment::Set("XDG_RUNTIME_DIR", (dir / "run").string());
        // The server reads from the site folder, so cases can publish, replace or remove files
        // there after it has started.
        server = StandIn::Start(StandInPath("update_server"), {"--root", (dir / "site").string()});
        Serve("/");
    }
    // The container goes first, while the server, the dialog and the registry its steps may use
    // still exist. The server source is global and is cleared so that no later case asks this
    // server.
    ~LoaderFixture() override {
        state = nullptr;
        SysPZDownload::SetLoaderServerSource({});
        fs::current_path(before);
    }
    // The loader is asked for under `prefix` (which carries the server's faults).
    void Serve(const std::string& prefix) {
        // Prefix and port are copied into the source, so it refers to nothing in the fixture. A
        // prefix of "/~slow=30000/" gives the path "/~slow=30000/NTalvorLoader.exe".
        const std::uint16_t port = server.port();
        SysPZDownload::SetLoaderServerSource([prefix, port] {
            ServerConfig config;
            config.host = "127.0.0.1";
            config.basePath = (prefix + "NTalvorLoader.exe").c_str();
            config.port = port;
            config.timeout = 30000;
            return config;
        });
    }
    // Ticks the timer with the real time that passed until an event other than the ones to skip arrives.
    bool RunUntilFinal(int timerId, const std::vector<std::string>& skip) {
        // The limit is in real time, since a real server or a real loader process has to do its
        // work meanwhile.
        const auto limit = Clock::now() + std::chrono::seconds(60);
        auto last = Clock::now();
        while (Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = Clock::now();
            // The step gets the milliseconds that really passed since the last tick. Fractions are
            // dropped, so its own clock may run slightly behind but never ahead.
            timers.Fire(timerId,
                        static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
            last = now;
            // Only the newest event decides. Callers that have older events in the list must clear
            // them or let the step add its start event first, or a final event from before would
            // end the wait at once.
            if (!dialog.events.empty() &&
                std::find(skip.begin(), skip.end(), dialog.events.back().name) == skip.end())
                return true;
        }
        return false;
    }
    // True means only that the download came to an end, be it completion or an error, so callers
    // still have to look at the last event. False means that the container refused the command or
    // that the minute ran out.
    bool Download() {
        if (!state->HandleMessage(PageCommand::kSysPZDownload, u" "))
            return false;
        return RunUntilFinal(SysPZDownload::SysPZDownloadView::kTimerId,
                             {"SysPZDownload.OnStart", "Downloader.OnProgress"});
    }
    // The working folder is game/bin, so the loader lands in "-gup-" beside bin. While it is
    // incomplete it carries the name with ".part", which must be gone after success and failure
    // alike.
    fs::path Loader() const { return dir / "game/-gup-/NTalvorLoader.exe"; }
    fs::path Part() const { return dir / "game/-gup-/NTalvorLoader.exe.part"; }
    fs::path Served() const { return dir / "site/NTalvorLoader.exe"; }
    fs::path ServedSignature() const { return dir / "site/NTalvorLoader.exe.sig"; }
    // The site's loader, signed by the publisher.
    void Publish(const std::string& bytes) {
        dir.write("site/NTalvorLoader.exe", bytes);
        // Signing comes after writing, because the signature covers the bytes that are in the file
        // at this moment.
        SignProgram(Served(), ServedSignature());
    }

    fs::path before;
    TempDir dir;
    platform::RegistryStore registry;
    StandIn server;
    ManualTimers timers;
    RecordingDialog dialog;
    // Declared last because it keeps a pointer to the dialog, which must exist before it.
    Strong<SysPZState> state{new SysPZState(&dialog)};
};

TEST_F(LoaderFixture, TheLoaderArrivesWholeWithOrWithoutALength) {
    const std::string body = Body();
    Publish(body);
    // A body that comes with the headers reaches the step only at its end; a slow one in pieces, each
    // reported with the size the server announced, or 4 MiB without one.
    const struct {
        const char* prefix;
        const char* total;
    } cases[] = {
        {"/", nullptr},
        {"/~nolength/", nullptr},
        {"/~slow=30000/", "12002"},
        {"/~nolength/~slow=30000/", "4194304"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        Serve(c.prefix);
        // Without this the loader of the previous pass, which has the same bytes, could satisfy
        // the checks below.
        fs::remove_all(dir / "game/-gup-");
        dialog.events.clear();
        ASSERT_TRUE(Download());
        EXPECT_EQ(dialog.events.front().name, "SysPZDownload.OnStart");
        EXPECT_EQ(dialog.events.back(), (PageEvent{"SysPZDownload.OnComplete", {}}))
            << Describe(dialog.events);
        // At least a start, one progress and a completion must have come, so the entry before the
        // last is the final progress report. Its third item is the total and its second the bytes
        // so far, which can never exceed the body.
        if (c.total != nullptr) {
            ASSERT_GE(dialog.events.size(), 3u) << Describe(dialog.events);
            const PageEvent& progress = dialog.events[dialog.events.size() - 2];
            ASSERT_EQ(progress.name, "Downloader.OnProgress");
            EXPECT_EQ(progress.data[2], c.total);
            EXPECT_LE(std::stoul(progress.data[1]), body.size());
        }
        EXPECT_EQ(TempDir::read(Loader()), body);
        EXPECT_FALSE(fs::exists(Part()));
        EXPECT_EQ(fs::status(Loader()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    }
}

// A body cut short is a server error and a missing file a logic error. Both passes use the same
// container, so the second also shows that a failed download does not stop the next one from being
// started.
TEST_F(LoaderFixture, AFailedDownloadLeavesNoLoaderAndNothingToInstall) {
    Publish(Body());
    const struct {
        const char* prefix;
        PageEvent expected;
    } cases[] = {
        {"/~truncate=100/", {"SysPZDownload.OnServerError", {"3"}}},
        {"/missing/", {"SysPZDownload.OnLogicError", {"-4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        Serve(c.prefix);
        dialog.events.clear();
        ASSERT_TRUE(Download());
        EXPECT_EQ(dialog.events.back(), c.expected);
        EXPECT_FALSE(fs::exists(Loader()));
        EXPECT_FALSE(fs::exists(Part()));
        EXPECT_FALSE(state->HandleMessage(PageCommand::kSysPZInstall, u" "));
        // The last event is still the download's error, so the refused install command has told
        // the page nothing.
        EXPECT_EQ(dialog.events.back(), c.expected);
    }
}

TEST_F(LoaderFixture, InstallNeedsACompletedDownloadOfThisContainer) {
    // A loader on the disk from some earlier run is not one this container received.
    dir.write("game/-gup-/NTalvorLoader.exe", "#!/bin/sh\n");
    EXPECT_FALSE(state->HandleMessage(PageCommand::kSysPZInstall, u" "));
    // Another step in between must not open the way either: after a run step the install command
    // is refused as before.
    EXPECT_TRUE(state->HandleMessage(PageCommand::kSysPZRun, u" "));
    EXPECT_FALSE(state->HandleMessage(PageCommand::kSysPZInstall, u" "));
    for (const PageEvent& event : dialog.events)
        EXPECT_EQ(event.name.rfind("SysPZInstall.", 0), std::string::npos) << event.name;
}

TEST_F(LoaderFixture, TheDownloadedLoaderInstallsTheClient) {
    fs::copy_file(StandInPath("NTalvorLoader.exe"), Served());
    SignProgram(Served(), ServedSignature());
    // The flag is global. It is false before the install, so the check for true below proves that
    // the step set it, and it is set back for the cases that follow.
    Global::Bool usePlayhallStart("use_playhall_start");
    usePlayhallStart.SetBool(false);
    ASSERT_TRUE(Download());
    ASSERT_EQ(dialog.events.back(), (PageEvent{"SysPZDownload.OnComplete", {}}));
    const fs::path client = dir / "Playhall/PlayhallKorvel.exe";
    // The loader reads its orders from a file beside its own program, so they go into the download
    // folder: which client to copy, where to put it, and a delay before the work is done.
    dir.write("game/-gup-/NTalvorLoader.mode", "client " + StandInPath("PlayhallKorvel.exe").string() +
                                                   "\ntarget " + client.string() + "\ndelay 300\n");
    dialog.events.clear();
    ASSERT_TRUE(state->HandleMessage(PageCommand::kSysPZInstall, u" "));
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"SysPZInstall.OnStart"}));
    // The step polls every 200 ms, which is also the tick the install cases further down use.
    EXPECT_EQ(timers.periods[SysPZInstall::SysPZInstallView::kTimerId], 200u);
    ASSERT_TRUE(RunUntilFinal(SysPZInstall::SysPZInstallView::kTimerId, {"SysPZInstall.OnStart"}));
    EXPECT_EQ(dialog.events.back(), (PageEvent{"SysPZInstall.OnReady", {}}));
    EXPECT_TRUE(usePlayhallStart.GetBool());
    usePlayhallStart.SetBool(false);
    nstl::wstring found;
    // The loader process registered the client and this process finds it, which works only because
    // both use the registry folder named in LAUNCHER_REGISTRY_DIR.
    EXPECT_TRUE(Playhall::FindPlayhallClient(registry, found));
    EXPECT_EQ(Narrow(found), client.string());
    const std::vector<std::string> record = Lines(dir / "game/-gup-/NTalvorLoader.record");
    ASSERT_EQ(record.size(), 3u);
    // The first four characters are the field's label. Both paths are made canonical, since the
    // launcher may have named the loader relative to its working folder.
    EXPECT_EQ(fs::canonical(record[0].substr(4)), fs::canonical(Loader()));
    EXPECT_EQ(record[1], "arg=-skipinstalldialogs");
    EXPECT_EQ(record[2], "cwd=" + fs::canonical(dir / "game/-gup-").string());
}

// What a hostile server can serve in place of the publisher's signed loader: it never becomes the
// loader, never gets the right to run, and nothing can be installed from it.
TEST_F(LoaderFixture, OnlyALoaderWithThePublishersSignatureIsKept) {
    // The bytes are real and runnable in each row, so a refusal can only come from the signature
    // and not from a damaged program.
    const std::string loader = TempDir::read(StandInPath("NTalvorLoader.exe"));
    // Another key pair, as a server that signs with a key of its own holds one.
    StandIn keygen =
        StandIn::Start(StandInPath("make-game-version"),
                       {"keygen", (dir / "other.der").string(), (dir / "other-public.der").string()}, false);
    // Wait gives an optional exit code, so the comparison fails both when the tool did not end and
    // when it ended with an error.
    ASSERT_EQ(keygen.Wait(), std::optional<std::uint32_t>(0u));
    const struct {
        const char* title;
        std::function<void()> site;
        PageEvent expected;
    } cases[] = {
        {"unsigned", [&] { fs::remove(ServedSignature()); }, {"SysPZDownload.OnLogicError", {"-4"}}},
        {"signed by another key",
         [&] { SignProgram(Served(), ServedSignature(), dir / "other.der"); },
         {"SysPZDownload.OnLogicError", {"-3"}}},
        {"signature over other bytes",
         [&] {
             // This signature is made with the publisher's key, but over a program one byte longer
             // than the one served. It shows that the right key is not enough: the signature must
             // also match the bytes.
             dir.write("elsewhere/other.exe", loader + "#");
             SignProgram(dir / "elsewhere/other.exe", ServedSignature());
         },
         {"SysPZDownload.OnLogicError", {"-3"}}},
        {"signed", [] {}, {"SysPZDownload.OnComplete", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(dir / "game/-gup-");
        // Each pass first sets up a correctly signed site and then lets its row spoil one thing,
        // so nothing is left over from the row before. The last row spoils nothing and must
        // succeed.
        dir.write("site/NTalvorLoader.exe", loader);
        SignProgram(Served(), ServedSignature());
        c.site();
        // A new container for each pass, because one that has completed a download would accept
        // the install command.
        state = Strong<SysPZState>(new SysPZState(&dialog));
        dialog.events.clear();
        ASSERT_TRUE(Download());
        EXPECT_EQ(dialog.events.back(), c.expected) << Describe(dialog.events);
        EXPECT_FALSE(fs::exists(Part()));
        if (c.expected.name == "SysPZDownload.OnComplete") {
            EXPECT_EQ(TempDir::read(Loader()), loader);
            EXPECT_EQ(fs::status(Loader()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
            continue;
        }
        EXPECT_FALSE(fs::exists(Loader()));
        EXPECT_FALSE(state->HandleMessage(PageCommand::kSysPZInstall, u" "));
        EXPECT_EQ(dialog.events.back(), c.expected);
        // A loader that runs leaves this record beside itself, so its absence shows that the
        // refused bytes were never executed.
        EXPECT_FALSE(fs::exists(dir / "game/-gup-/NTalvorLoader.record"));
    }
}

// The install step by itself, over a loader copied into place: its grace second, its polls and its
// give-up after 45 seconds.
struct InstallStep : LoaderFixture {
    // Gives back only what this tick added. The count is taken beforehand as a number because the
    // event list may move in memory when it grows.
    std::vector<PageEvent> Tick(std::uint64_t ms) {
        const std::size_t count = dialog.events.size();
        timers.Fire(SysPZInstall::SysPZInstallView::kTimerId, ms);
        return std::vector<PageEvent>(dialog.events.begin() + static_cast<long>(count), dialog.events.end());
    }
    // The names are compared with a list of exactly one event, so the dialog must be empty before
    // this is called; cases that start more than once clear it each time.
    Strong<SysPZInstall::SysPZInstallFunctor> Start(const fs::path& loader) {
        view = SysPZInstall::SysPZInstallView::Create(&dialog);
        Strong<SysPZInstall::SysPZInstallFunctor> functor =
            SysPZInstall::SysPZInstallFunctor::Create(view, StrProc::ToWide(loader.c_str()), registry);
        EXPECT_TRUE(functor->Start());
        EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"SysPZInstall.OnStart"}));
        return functor;
    }
    // Overwriting is allowed because one case places the loader twice. The given mode lines follow
    // the client and target lines, so an empty mode means an ordinary install.
    fs::path PlaceLoader(const std::string& mode) {
        const fs::path loader = dir / "game/-gup-/NTalvorLoader.exe";
        fs::create_directories(loader.parent_path());
        fs::copy_file(StandInPath("NTalvorLoader.exe"), loader, fs::copy_options::overwrite_existing);
        dir.write("game/-gup-/NTalvorLoader.mode",
                  "client " + StandInPath("PlayhallKorvel.exe").string() + "\ntarget " +
                      (dir / "Playhall/PlayhallKorvel.exe").string() + "\n" + mode);
        return loader;
    }
    // The grace second: nothing is looked at.
    void Grace() {
        // Five ticks of 200 ms make up the second, and each must stay silent even when the outcome
        // is already settled.
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(Tick(200).empty());
    }
    Strong<SysPZInstall::SysPZInstallView> view;
};

TEST_F(InstallStep, AClientInstalledWithinTheFirstSecondIsReadyAtTheFirstLook) {
    Strong<SysPZInstall::SysPZInstallFunctor> functor = Start(PlaceLoader(""));
    // The loader has really ended before any simulated time passes, so the outcome is there from
    // the start and the silence of the grace second is the step's own doing.
    ASSERT_TRUE(functor->GetLoaderProcess().Wait(std::chrono::seconds(30)));
    Grace();
    EXPECT_EQ(Tick(200), (std::vector<PageEvent>{{"SysPZInstall.OnReady", {}}}));
    EXPECT_FALSE(timers.IsScheduled(SysPZInstall::SysPZInstallView::kTimerId));
    Global::Bool("use_playhall_start").SetBool(false);
}

// The ticks add up to the limit exactly: 1000 ms of grace, 200 and 43799 make 44999 without an
// event, and one more millisecond makes 45000 and state 3. A loader that has already ended gets no
// earlier verdict than one that hangs.
TEST_F(InstallStep, ALoaderThatEndsWithoutTheClientOrHangsTimesOut) {
    for (const char* mode : {"noinstall\n", "hang\n"}) {
        SCOPED_TRACE(mode);
        dialog.events.clear();
        Strong<SysPZInstall::SysPZInstallFunctor> functor = Start(PlaceLoader(mode));
        platform::Process& loader = functor->GetLoaderProcess();
        // Only the loader that ends by itself may be waited for; the hanging one would use up the
        // whole thirty seconds and fail the assertion.
        if (std::string(mode) == "noinstall\n") {
            ASSERT_TRUE(loader.Wait(std::chrono::seconds(30)));
        }
        Grace();
        EXPECT_TRUE(Tick(200).empty());
        EXPECT_TRUE(Tick(43799).empty());
        EXPECT_EQ(Tick(1), (std::vector<PageEvent>{{"SysPZInstall.OnStartStateError", {"3"}}}));
        EXPECT_FALSE(timers.IsScheduled(SysPZInstall::SysPZInstallView::kTimerId));
        // Ends the hanging loader before the next check and before the folder is removed. The
        // handle belongs to the functor, which therefore has to live until here.
        loader.Terminate(1);
        loader.Wait(std::chrono::seconds(10));
        nstl::wstring found;
        EXPECT_FALSE(Playhall::FindPlayhallClient(registry, found));
    }
}

// Start reports success for both loaders, and the page hears of the failure only with the sixth
// tick. State 2 stands for a file that is not there, state 4 for one that exists and is executable
// but cannot be started because its interpreter is missing.
TEST_F(InstallStep, AMissingOrUnstartableLoaderIsReportedAfterTheGraceSecond) {
    const fs::path unstartable = dir.write("game/-gup-/Broken.exe", "#!/nonexistent/interpreter\n");
    fs::permissions(unstartable, fs::perms::owner_all);
    const struct {
        fs::path loader;
        const char* state;
    } cases[] = {
        {dir / "game/-gup-/Missing.exe", "2"},
        {unstartable, "4"},
    };
    for (const auto& c : cases) {
        dialog.events.clear();
        Strong<SysPZInstall::SysPZInstallFunctor> functor = Start(c.loader);
        Grace();
        EXPECT_EQ(Tick(200), (std::vector<PageEvent>{{"SysPZInstall.OnStartStateError", {c.state}}}));
    }
}

} // namespace
