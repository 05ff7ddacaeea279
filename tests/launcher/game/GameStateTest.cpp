/*
 * Drives GameState with page commands and checks the result in three places: the calls made on the
 * injected functor, the events that reach the dialog, and the files under a temporary root. The
 * fixture publishes the application parameters before it builds the state and withdraws them when
 * the test ends. The mode flags, the version loader and the named boolean live outside the
 * fixture, so the tests that change them set them back themselves. Where a command needs a file
 * list, a fake installed version supplies one. No test waits for a server's answer, so the
 * download commands are seen only in their refusing form.
 */
#include "launcher/game/GameState.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/PageCommands.h"
#include "launcher/step/StepFakes.h"
#include "launcher/update/patch/PatchesRequest.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using step_test::Narrow;
using step_test::PageEvent;
using step_test::RecordingDialog;

// Turns every call into one string, so a test can compare the whole sequence, its order included,
// in a single check. The methods report success, except that Run returns runResult and so lets a
// test play a failed game start.
class RecordingFunctor final : public IGameFunctor {
public:
    bool RunEPayUpdate() override {
        calls.push_back("epay");
        return true;
    }
    bool StartPortalDownload(const bool& flag) override {
        calls.push_back(flag ? "portal true" : "portal false");
        return true;
    }
    void SetExitFlag() override { calls.push_back("exit flag"); }
    bool ReportReady() override {
        calls.push_back("ready");
        return true;
    }
    bool Run(const nstl::wstring& login, const nstl::wstring& password, const nstl::wstring& key) override {
        calls.push_back("run " + Narrow(login) + "|" + Narrow(password) + "|" + Narrow(key));
        return runResult;
    }
    std::vector<std::string> calls;
    bool runResult = true;
};

TEST(SplitLogin, AtTheFirstMark) {
    // The cut is made at the first "<=>" only: "a<=>b<=>c" gives "a" and "b<=>c". Without a
    // complete mark, as in "half<=", both parts come out empty; the text is not taken as a login
    // alone.
    const struct {
        const char16_t* text;
        const char* login;
        const char* password;
    } cases[] = {
        {u"player<=>secret", "player", "secret"},
        {u"player<=>", "player", ""},
        {u"<=>secret", "", "secret"},
        {u"a<=>b<=>c", "a", "b<=>c"},
        {u"no mark at all", "", ""},
        {u"", "", ""},
        {u"half<=", "", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with stale text, so a case that expects an empty part proves that
        // SplitLogin clears it and does not merely leave it untouched.
        nstl::wstring login = u"old";
        nstl::wstring password = u"old";
        SplitLogin(c.text, login, password);
        EXPECT_EQ(Narrow(login), c.login) << Narrow(nstl::wstring(c.text));
        EXPECT_EQ(Narrow(password), c.password) << Narrow(nstl::wstring(c.text));
    }
}

struct GameStateFixture : ::testing::Test {
    GameStateFixture() {
        params = Strong<AppParams>(new AppParams);
        // The closing slash is needed because paths below the root are formed by plain appending,
        // as the next statement does for the patches folder.
        params->rootPath = nstl::wstring(StrProc::ToWide(nstl::string((dir.path().string() + "/").c_str())));
        params->patchesPath = params->rootPath + u"Patches/";
        // Published first, so that the parameters are in place for whatever the state's
        // constructor and its commands read.
        SetAppParams(params);
        // The text "key" is what the functor later receives as the third argument of Run. The
        // dialog is passed as a bare address, so it has to outlive the state.
        state = Strong<GameState>(new GameState(functor, &dialog, u"key"));
    }
    // The body runs before the members go, and these are destroyed in reverse order of
    // declaration: the state first, then the functor and the dialog, the temporary folder last.
    // Reordering the members would change that.
    ~GameStateFixture() override { SetAppParams(nullptr); }
    testing_support::TempDir dir;
    Strong<AppParams> params;
    RecordingDialog dialog;
    Strong<RecordingFunctor> functor{new RecordingFunctor};
    Strong<GameState> state;
};

TEST_F(GameStateFixture, CommandsReachTheFunctor) {
    EXPECT_TRUE(state->HandleMessage(PageCommand::kRunGame, u"me<=>pw"));
    EXPECT_TRUE(state->HandleMessage(PageCommand::kEPayUpdate, u""));
    EXPECT_TRUE(state->HandleMessage(PageCommand::kPortalDownload, u"true"));
    EXPECT_TRUE(state->HandleMessage(PageCommand::kPortalDownload, u"0"));
    // The main state goes on with its own handling of the launcher download.
    EXPECT_FALSE(state->HandleMessage(PageCommand::kLauncherDownload, u""));
    // An unknown command is refused and leaves no trace: the exact list below has five calls for
    // six commands.
    EXPECT_FALSE(state->HandleMessage(12345, u""));
    EXPECT_EQ(functor->calls, (std::vector<std::string>{"run me|pw|key", "epay", "portal true",
                                                        "portal false", "exit flag"}));
    // The result of the run command follows the functor's answer, so a failed start is reported as
    // false to whoever sent the command.
    functor->runResult = false;
    EXPECT_FALSE(state->HandleMessage(PageCommand::kRunGame, u"me<=>pw"));
}

TEST_F(GameStateFixture, PlayRemovesAConfirmedFullVersionFolderOnly) {
    // The file lies two folders deep, so the removal checked below has to be recursive.
    dir.write("Patches/Full/data/x.bin", "x");
    state->HandleMessage(PageCommand::kRunGame, u"a<=>b");
    EXPECT_TRUE(fs::exists(dir / "Patches/Full/data/x.bin"));
    // The confirmation is reached by name and not through the state. The same command is sent
    // before and after it is set, so the flag alone accounts for the folder's removal.
    Global::Bool confirmed("full_version_confirmed");
    confirmed.SetBool(true);
    state->HandleMessage(PageCommand::kRunGame, u"a<=>b");
    EXPECT_FALSE(fs::exists(dir / "Patches/Full"));
    // The value would outlast the fixture; left on, it would make a later run command in this
    // process delete its full version folder too.
    confirmed.SetBool(false);
}

TEST_F(GameStateFixture, FinishingWithoutADownloadedFullVersionFailsWithoutALog) {
    // True here means that the command was handled. The failure itself is told by the dialog event
    // alone.
    EXPECT_TRUE(state->HandleMessage(PageCommand::kFinishFullInstall, u""));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Game.FullInstallationFailed", {}}}));
    EXPECT_FALSE(fs::exists(dir / "Personal/Logs/move-tq-full.txt"));
}

class InstalledVersion final : public Game::IGameVersion {
public:
    InstalledVersion() {
        // A minimum-set file and two others, one of them under a leading separator.
        Strong<Game::GameFolder> data(new Game::GameFolder);
        // The expected name "Data\\extra.pak" in the full version test shows that the leading
        // separator is dropped and the closing one is not doubled.
        data->name = "\\Data\\";
        // The zero is spelled as std::uint8_t because both tuples in the braces must deduce to one
        // and the same type for the loop to compile.
        for (const auto& [name, size, flags] : {std::tuple{"base.pak", 10u, Game::kFlagMinimumClient},
                                                std::tuple{"extra.pak", 20u, std::uint8_t{0}}}) {
            Strong<Game::GameFolder::Content> record(new Game::GameFolder::Content);
            record->name = name;
            record->size = size;
            record->SetFlags(flags);
            data->contents.push_back(record);
        }
        Strong<Game::GameFolder> top(new Game::GameFolder);
        // An empty folder name stands for the root, so its file is listed by its bare name.
        top->name = "";
        Strong<Game::GameFolder::Content> record(new Game::GameFolder::Content);
        record->name = "Game.bin";
        record->size = 30;
        top->contents.push_back(record);
        folders_.push_back(data);
        folders_.push_back(top);
    }
    const nstl::wstring& GetVersion() const override { return version_; }
    const nstl::vector<Strong<Game::GameFolder>>& GetFolders() const override { return folders_; }
    int GetContentCount() const override { return 0; }
    void SetMask(int) override {}
    // Reports a match without looking at the disk, since the three files exist only as records.
    int CheckFiles(nstl::string&, bool, std::stop_token) override { return Game::kCheckMatch; }
    const nstl::string& GetRoot() const override { return root_; }

private:
    nstl::wstring version_ = u"1.0.0";
    nstl::vector<Strong<Game::GameFolder>> folders_;
    nstl::string root_;
};

// Has the signature the loader hook takes and ignores its arguments, so whichever version is asked
// for, a new fake comes back.
Strong<Game::IGameVersion> LoadInstalled(int, const nstl::wstring&, const nstl::wstring&) {
    return Strong<Game::IGameVersion>(new InstalledVersion);
}

// The future update's two steps share one slot: the request, then the download over its answer.
TEST_F(GameStateFixture, FutureUpdateRequestThenDownloadInTheirOwnSlot) {
    // The function hands out a reference to the shared flag. It is cleared first, so that the
    // later check proves the command switched it on.
    FutureUpdateMode() = false;
    // Without an installed version there is nothing to ask about; the mode is on all the same.
    EXPECT_FALSE(state->HandleMessage(PageCommand::kFutureUpdateRequest, u""));
    EXPECT_TRUE(FutureUpdateMode());
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Global.OnFutureUpdateState"}));
    EXPECT_EQ(state->GetFutureUpdateStep(), nullptr);
    // With no request in the slot, the download command has nothing to build on and is refused.
    EXPECT_FALSE(state->HandleMessage(PageCommand::kPatchesDownload, u""));

    SetGameVersionLoader(&LoadInstalled);
    params->server.host = "127.0.0.1";
    params->server.port = 9; // never reached: the request is not polled here
    params->server.basePath = "/";
    params->server.timeout = 30000;
    // Drops the event of the refused attempt, so the next comparison covers the second request
    // alone.
    dialog.events.clear();
    EXPECT_TRUE(state->HandleMessage(PageCommand::kFutureUpdateRequest, u""));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Global.OnFutureUpdateState", {}},
                                                     {"Patching.OnRequest", {"1.0.0"}}}));
    // The type is checked as well as the presence, because the slot can hold either of the two
    // steps.
    EXPECT_NE(dynamic_cast<PatchesRequestState*>(state->GetFutureUpdateStep()), nullptr);
    // The full-version road's child is another slot: the request is not what the container shows.
    EXPECT_EQ(state->GetCurrent(), nullptr);
    // No answer came: no download, and the request is let go.
    EXPECT_FALSE(state->HandleMessage(PageCommand::kPatchesDownload, u""));
    EXPECT_EQ(state->GetFutureUpdateStep(), nullptr);
    SetGameVersionLoader(nullptr);
    FutureUpdateMode() = false;
}

TEST_F(GameStateFixture, FullVersionRequestThenDownloadOfEveryFileOutsideTheMinimumSet) {
    SetGameVersionLoader(&LoadInstalled);
    params->server.host = "127.0.0.1";
    params->server.port = 9; // never reached: the request is not polled here
    params->server.basePath = "/";
    params->server.timeout = 30000;
    FullDownloadMode() = false;
    EXPECT_TRUE(state->HandleMessage(PageCommand::kFullVersionRequest, u""));
    EXPECT_TRUE(FullDownloadMode());
    EXPECT_EQ(dialog.Names(), (std::vector<std::string>{"Repair.OnRequest"}));
    EXPECT_EQ(state->GetId(), 456);
    // No answer came: no download, but the list of the full version is made.
    EXPECT_FALSE(state->HandleMessage(PageCommand::kRipDownload, u""));
    EXPECT_EQ(state->GetCurrent(), nullptr);
    std::vector<std::string> names;
    for (const nstl::wstring& name : state->GetFullVersionNames())
        names.push_back(Narrow(name));
    // The order is that of the folders in the fake version, and base.pak is missing because it
    // carries the minimum flag.
    EXPECT_EQ(names, (std::vector<std::string>{"Data\\extra.pak", "Game.bin"}));
    // The folder stays empty although the names were listed: the list is made before a download
    // exists, and the finishing command below fails for want of that folder's contents.
    EXPECT_TRUE(state->GetFullVersionFolder().empty());
    // Nothing downloaded: the move fails and touches nothing.
    dialog.events.clear();
    EXPECT_TRUE(state->HandleMessage(PageCommand::kFinishFullInstall, u""));
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Game.FullInstallationFailed", {}}}));
    SetGameVersionLoader(nullptr);
    FullDownloadMode() = false;
}

} // namespace
