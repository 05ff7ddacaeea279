/*
 * Drives VersionUpdateState by numbered commands and checks which step it then holds, what it
 * passes on and what it leaves on disk. The first group of tests swaps the steps or their server
 * for fakes and follows the answer of a patch request into the download. The second group sends
 * command 3001 against patch folders made in a temporary directory, with scripted file and message
 * boxes, up to the job file meant for the applier. Modes and flags live in process-wide state, so
 * both fixtures set them up front and, after dropping the container, put them back for the next
 * test.
 */
#include "launcher/update/patch/VersionUpdateState.h"

#include "basic/StrFmt.h"
#include "gamebase/VersionCompare.h"
#include "gamebase/VersionFloor.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/StepIds.h"
#include "launcher/step/StringIds.h"
#include "launcher/update/UpdateFakes.h"
#include "launcher/update/patch/PatchesRequest.h"
#include "platform/Process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using check_test::CheckEnvironment;
using check_test::FakeGameVersion;
using step_test::ManualTimers;
using step_test::RecordingDialog;
using testing_support::TempDir;
using namespace update_test;

// ---- the container ----

// A step that only records what reaches it.
class FakeStepState final : public IState {
public:
    FakeStepState(int id, std::vector<std::string>* log) : id(id), log(log) {}
    // Writes to a log the step does not own, so the log must outlive the step. The entry is how a
    // test sees that the container let go of its last reference.
    ~FakeStepState() override { log->push_back("released " + std::to_string(id)); }
    bool HandleMessage(int command, const nstl::wstring&) override { return command == takes; }
    int GetId() override { return id; }

    int id;
    // The default equals none of the commands sent here, so a fake step refuses everything until a
    // test sets this, and the container has to handle the command itself.
    int takes = -2;
    std::vector<std::string>* log;
};

// Stands in for the network side of a patch request. The answer is not sent from Start but from
// the first Update, so it arrives on a timer tick and a test decides when.
class FakePatchServer final : public IPatchServer {
public:
    bool Start() override { return true; }
    bool Update(std::uint64_t) override {
        if (answer) {
            // The event gets a bare pointer, so the answer is dropped only after the handlers have
            // run. Clearing it makes later updates silent: one request yields at most one result,
            // and with no answer set it yields none.
            resultEvent.Invoke(answer.Get(), false);
            answer = nullptr;
        }
        return true;
    }
    Strong<PatchInfos> answer;
};

// The smallest list that counts as an answer: one patch, leading to 1.0.1. Tests that compare the
// pointer later keep their own strong reference to it.
Strong<PatchInfos> OnePatch() {
    Strong<PatchInfos> infos(new PatchInfos);
    Strong<PatchInfo> info(new PatchInfo);
    info->patchedTo = u"1.0.1";
    infos->patches.push_back(info);
    return infos;
}

// What the container passed to the download factory. The list is kept as a bare pointer for
// comparing identity only; nothing here keeps it alive, so it must not be dereferenced later.
struct DownloadCall {
    PatchInfos* patches;
    bool downloadAll;
};

class ContainerFixture : public testing::Test {
protected:
    // Fills in the step factories first and builds the container last, because the container is
    // given the setup at construction. The factories capture the fixture and record into its
    // fields.
    ContainerFixture() {
        params->patchesPath = Wide(dir / "Patches/");
        ProgressiveDownloadMode() = false;
        setup.checkAttributes = Fake(45);
        setup.checkFullVersion = Fake(StateId::kCheckFullVersion);
        setup.patchesRequest = [this](const StepContext& context, const nstl::wstring&) {
            Strong<FakePatchServer> server(new FakePatchServer);
            // Takes the oldest queued answer and removes it, so each request step made uses up one
            // entry. With an empty queue the server stays silent.
            server->answer = answers.empty() ? nullptr : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            Strong<PatchesRequestView> view(new PatchesRequestView(context.dialog));
            // The request step is the real one, with only its server faked. The start function
            // captures the functor by strong reference, so the functor lives at least as long as
            // that function does.
            Strong<PatchesRequestFunctor> functor =
                PatchesRequestFunctor::Create(view.Get(), u"1.0.0", server.Get());
            Strong<PatchesRequestState> state(new PatchesRequestState(functor.Get()));
            return TypedStep<PatchesRequestState>{{state, [functor] { return functor->Start(); }}, state};
        };
        setup.patchesDownload = [this](const StepContext&, PatchInfos* patches, bool downloadAll) {
            // Recording happens while the step is being made, before the container can start it.
            // This fixes the point in time that the folder check below refers to.
            downloads.push_back(DownloadCall{patches, downloadAll});
            // The step's own start removes nothing: what is gone by then went before it.
            fullFolderAtStart.push_back(fs::exists(dir / "Patches/Full"));
            // The fake is no PatchesDownloadState, so the typed half of the pair stays null and
            // only the general step half is filled.
            return TypedStep<PatchesDownloadState>{
                {Strong<IState>(new FakeStepState(StateId::kPatchesDownload, &log)), [] { return true; }},
                nullptr};
        };
        container = new VersionUpdateState(StepContext{&dialog, params.Get()}, setup);
    }
    ~ContainerFixture() override {
        // Released here rather than with the members, so that steps still held go away before the
        // global modes change. Their destructors write to the log, which is still alive at this
        // point.
        container = nullptr;
        ProgressiveDownloadMode() = false;
        Global::Bool("full_version_confirmed").SetBool(false);
    }

    StepFactory Fake(int id) {
        return [this, id](const StepContext&, const nstl::wstring&) {
            return NewStep{Strong<IState>(new FakeStepState(id, &log)), [] { return true; }};
        };
    }

    // Command 30 and the request's first tick, at which the fake server has answered.
    void Request(Strong<PatchInfos> answer) {
        answers.push_back(answer);
        // A failed assertion leaves only this helper, not the test that called it, so the test
        // would run on without the tick below.
        ASSERT_TRUE(container->HandleMessage(30, u" "));
        timers.Fire(TimerId::kPatchesRequest, 10);
    }

    ManualTimers timers;
    TempDir dir;
    RecordingDialog dialog;
    Strong<AppParams> params{new AppParams};
    VersionUpdateSetup setup;
    std::vector<Strong<PatchInfos>> answers;
    std::vector<DownloadCall> downloads;
    std::vector<bool> fullFolderAtStart;
    std::vector<std::string> log;
    // Declared last and so destroyed first: it was given pointers to the dialog and the
    // parameters, and its steps write to the log above.
    Strong<VersionUpdateState> container;
};

// The answer belongs to the container once it has arrived, not to the step that asked for it.
// Command 45 replaces the request step, and command 300 must still pass on the very same list
// object.
TEST_F(ContainerFixture, TheDownloadTakesTheRequestsAnswerEvenAfterAnotherStepReplacedIt) {
    const Strong<PatchInfos> answer = OnePatch();
    dir.write("Patches/Full/old.bin", "old");
    Request(answer);
    ASSERT_TRUE(container->HandleMessage(45, u"true"));
    EXPECT_EQ(container->GetId(), 45);
    EXPECT_TRUE(container->HandleMessage(300, u" "));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].patches, answer.Get());
    EXPECT_TRUE(downloads[0].downloadAll);
    // Read together with the next check, this pins the order: the old folder is still there when
    // the download step is made and gone when the command returns.
    EXPECT_EQ(fullFolderAtStart, std::vector<bool>{true});
    EXPECT_FALSE(fs::exists(dir / "Patches/Full"));
    EXPECT_EQ(container->GetId(), StateId::kPatchesDownload);
}

// The first download uses the list up. Repeating command 300 must answer false without calling the
// factory again, although the step already in place is still given up.
TEST_F(ContainerFixture, ASecondDownloadFindsNoListAndStartsNothing) {
    const Strong<PatchInfos> answer = OnePatch();
    Request(answer);
    EXPECT_TRUE(container->HandleMessage(300, u" "));
    EXPECT_FALSE(container->HandleMessage(300, u" "));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].patches, answer.Get());
    // The first download step went, and nothing took its place.
    EXPECT_EQ(log, std::vector<std::string>{"released 234"});
    EXPECT_EQ(container->GetCurrent(), nullptr);
}

// With a null answer the fake server raises no event on its tick, so the container has no list
// when command 300 comes and the download factory must not be called.
TEST_F(ContainerFixture, ARequestWithoutAnAnswerGivesTheDownloadNothing) {
    Request(nullptr);
    EXPECT_FALSE(container->HandleMessage(300, u" "));
    EXPECT_TRUE(downloads.empty());
}

// Outside progressive mode everything is fetched. In progressive mode it takes both command 500
// and the confirmed flag: row two has the flag without the command, row three the command without
// the flag, and both expect false.
TEST_F(ContainerFixture, TheProgressiveDownloadFetchesEverythingOnlyForAConfirmedFullVersion) {
    struct Case {
        const char* name;
        bool progressive;
        bool fullVersionCheck;
        bool confirmed;
        bool downloadAll;
    };
    const Case cases[] = {
        {"not progressive", false, false, false, true},
        {"progressive, no full-version check", true, false, true, false},
        {"progressive, check, not confirmed", true, true, false, false},
        {"progressive, check, confirmed", true, true, true, true},
    };
    // One container serves all the rows, and the two rows without command 500 come first, so it
    // has not yet seen that command when they run. The recorded downloads are cleared because the
    // size is checked per row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        downloads.clear();
        ProgressiveDownloadMode() = c.progressive;
        Global::Bool("full_version_confirmed").SetBool(c.confirmed);
        Request(OnePatch());
        if (c.fullVersionCheck) {
            // Switched on beforehand so that the check after the command proves something: command
            // 500 has to turn this mode off itself.
            MinimumCheckMode() = true;
            ASSERT_TRUE(container->HandleMessage(500, u" "));
            EXPECT_FALSE(MinimumCheckMode());
        }
        ASSERT_TRUE(container->HandleMessage(300, u" "));
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(downloads[0].downloadAll, c.downloadAll);
    }
}

TEST_F(ContainerFixture, TheCurrentStepIsAskedFirstAndOtherCommandsAreNotTaken) {
    ASSERT_TRUE(container->HandleMessage(45, u""));
    // The cast holds because the setup answers command 45 with a FakeStepState. From here the step
    // claims 300, a command the container would otherwise turn into a download.
    static_cast<FakeStepState*>(container->GetCurrent())->takes = 300;
    // The step took it: no download was made.
    EXPECT_TRUE(container->HandleMessage(300, u" "));
    EXPECT_TRUE(downloads.empty());
    // An unknown command is refused and leaves the current step in place. Command 3000 further
    // down is refused as well, but there the container has already let the step go.
    EXPECT_FALSE(container->HandleMessage(70, u" "));
    EXPECT_EQ(container->GetId(), 45);
    // The apply of downloaded patches needs a download step.
    EXPECT_FALSE(container->HandleMessage(3000, u" "));
    EXPECT_EQ(container->GetCurrent(), nullptr);
}

// ---- the manual patch ----

class ManualPatchFixture : public testing::Test {
protected:
    // Sets the scene the version checks rest on: the installed game is 1.0.0 and the server
    // announces 1.0.2. A chain of folders therefore has to start at 1.0.0 and may not lead past
    // 1.0.2.
    ManualPatchFixture() {
        env.params->patchesPath = Wide(env.dir / "Patches/");
        model->version = u"1.0.0";
        check_test::LoadedModel() = model;
        ServerGameVersion() = "1.0.2";
        ManualPatchFlags() = 0;
        SetMessageBox(box);
        setup.fileDialog = fileDialog;
        setup.binFolder = Wide(env.dir / "bin/");
        setup.publicKey = Key();
    }
    ~ManualPatchFixture() override {
        container = nullptr;
        SetMessageBox(nullptr);
        ServerGameVersion().clear();
        ManualPatchFlags() = 0;
        Global::Bool("full_version_confirmed").SetBool(false);
    }

    // All folders land side by side under "manual". That matters because the player picks only the
    // first one and the following ones are looked for among its siblings.
    fs::path Folder(const PatchFolder& spec) { return MakePatchFolder(env.dir, "manual", spec); }
    // The usual two updates 1.0.0 -> 1.0.1 -> 1.0.2, each with a main file and a further part.
    void TwoUpdates(PatchFolder second = {}) {
        first = Folder(
            {"T_p_1.0.0_1.0.1_.patch", {"T_p_1.0.0_1.0.1_.patch", "T_p_1.0.0_1.0.1_1.patch"}, "1.0.1"});
        // An empty name marks the default argument, meaning that the caller wants the usual second
        // update. Otherwise the caller's folder takes its place and the first one stays as it is.
        if (second.name.empty())
            second = {
                "T_p_1.0.1_1.0.2_.patch", {"T_p_1.0.1_1.0.2_.patch", "T_p_1.0.1_1.0.2_1.patch"}, "1.0.2"};
        // The parameter hides the field of the same name, hence the explicit this.
        this->second = Folder(second);
    }

    // Builds a new container on each call, so changes a test makes to the setup between two calls
    // take effect. The result is what command 3001 answers: true once a job was handed over, false
    // when cancelled or refused.
    bool Apply(const char16_t* text = u" ") {
        container = new VersionUpdateState(StepContext{&dialog, env.params.Get()}, setup);
        return container->HandleMessage(3001, text);
    }

    Strong<MultiPatch> Job() { return ReadPatchingCmd(Wide(env.dir / "Patches/patching.cmd")); }

    // Gives an empty list when there is no job file, so a comparison with the expected versions
    // fails plainly instead of following a null pointer.
    std::vector<std::string> JobVersions() {
        std::vector<std::string> versions;
        if (Strong<MultiPatch> job = Job()) {
            for (const PatchDescription& d : job->patches)
                versions.push_back(Narrow(d.version));
        }
        return versions;
    }

    static std::string Message(int id) { return Narrow(LoadResString(id)); }
    // Formats the resource text just as the player should see it. The version is the one the whole
    // chain ends at: for 1.0.0 to 1.0.1 to 1.0.2 that is 1.0.2.
    static std::string Confirmation(const char* version) {
        return Narrow(StrFmt::FormatW(LoadResString(StringId::kManualPatchConfirm).c_str(),
                                      StrProc::ToWide(version).c_str()));
    }

    CheckEnvironment env;
    Strong<FakeGameVersion> model{new FakeGameVersion};
    RecordingDialog dialog;
    std::shared_ptr<RecordingMessageBox> box = std::make_shared<RecordingMessageBox>();
    std::shared_ptr<ScriptedFileDialog> fileDialog = std::make_shared<ScriptedFileDialog>();
    VersionUpdateSetup setup;
    Strong<VersionUpdateState> container;
    fs::path first;
    fs::path second;
};

// The full good path: the player picks one folder, the next is found beside it, one question
// covers both, and the job lists them in the order they must be applied.
TEST_F(ManualPatchFixture, TheChainOfFoldersIsConfirmedAndHandedToTheApplier) {
    TwoUpdates();
    fileDialog->answers = {first / "Upkeeper.exe"};
    ASSERT_TRUE(Apply(u"isfullupdate"));
    EXPECT_EQ(fileDialog->titles, std::vector<std::string>{"Применить патч для версии 1.0.0 вручную"});
    EXPECT_EQ(fileDialog->filters,
              std::vector<std::string>{"Файл патча Талворов (Upkeeper.exe)|Upkeeper.exe"});
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, Confirmation("1.0.2"));
    EXPECT_EQ(box->shown[0].caption, Message(172));
    // The low four bits of the style select the buttons; the mask keeps an icon or other bits from
    // disturbing the comparison.
    EXPECT_EQ(box->shown[0].style & 0xF, MessageBoxStyle::kYesNo);
    // The value is 1 + 2. A manual patch started with blank text leaves 1, as a later test shows,
    // so the 2 comes from the text "isfullupdate".
    EXPECT_EQ(ManualPatchFlags(), 3);
    // Each folder's applier was asked its generation, by its path, in the launcher's folder.
    for (const fs::path& folder : {first, second}) {
        EXPECT_EQ(Runs(folder), std::vector<std::string>{(folder / "Upkeeper.exe").string() + " -version\t" +
                                                         fs::current_path().string()});
    }
    EXPECT_EQ(dialog.handOver, (env.dir / "Patches/patching.cmd").string());
    // The applier that gets installed is the one from the chosen folder, the first of the chain,
    // not the one from the last.
    EXPECT_EQ(TempDir::read(env.dir / "bin/Upkeeper.exe"), TempDir::read(first / "Upkeeper.exe"));
    Strong<MultiPatch> job = Job();
    ASSERT_TRUE(job);
    ASSERT_EQ(job->patches.size(), 2u);
    const fs::path folders[] = {first, second};
    const char* names[][2] = {{"T_p_1.0.0_1.0.1_.patch", "T_p_1.0.0_1.0.1_1.patch"},
                              {"T_p_1.0.1_1.0.2_.patch", "T_p_1.0.1_1.0.2_1.patch"}};
    const char* versions[] = {"1.0.1", "1.0.2"};
    for (int i = 0; i < 2; ++i) {
        const PatchDescription& d = job->patches[i];
        EXPECT_EQ(Narrow(d.version), versions[i]);
        EXPECT_EQ(Narrow(d.gameVersionFile), (folders[i] / "game.version").string());
        EXPECT_EQ(d.patchFiles.size(), 2u);
        // The main file, with nothing after the last underscore, must come before part 1. The
        // second bound protects the name table, since the size check above does not stop the test.
        for (std::size_t k = 0; k < d.patchFiles.size() && k < 2; ++k)
            EXPECT_EQ(Narrow(d.patchFiles[k]), (folders[i] / names[i][k]).string());
    }
}

// Each row spoils one thing about the chosen folder. The player must get one explanation and a new
// file dialog, and giving up there must leave no flags and no job.
TEST_F(ManualPatchFixture, AWrongChoiceIsExplainedAndThePlayerChoosesAgain) {
    struct Case {
        const char* name;
        PatchFolder folder;
        std::string message;
    };
    // A patch name splits at underscores into five parts: T_p_1.0.0_1.0.1_.patch gives T, p,
    // 1.0.0, 1.0.1 and an empty part before the extension. The names in row d give only three and
    // four. Row b fails because 1.0.3 lies past the announced 1.0.2, and row g because name and
    // version file disagree.
    const Case cases[] = {
        {"meant for another version",
         {"a", {"T_p_0.9.0_1.0.1_.patch"}, "1.0.1"},
         "Выбранный патч предназначен для версии 0.9.0 и не может быть применён к версии 1.0.0"},
        {"beyond the announced version", {"b", {"T_p_1.0.0_1.0.3_.patch"}, "1.0.3"}, Message(163)},
        {"no version file", {"c", {"T_p_1.0.0_1.0.1_.patch"}, ""}, Message(164)},
        {"no patch name of five parts",
         {"d", {"T_p_1.0.0.patch", "T_p_1.0.1_x.patch"}, "1.0.1"},
         Message(164)},
        {"version file signed by another key",
         {"e", {"T_p_1.0.0_1.0.1_.patch"}, "1.0.1", 7, true},
         Message(164)},
        {"applier not the recorded one",
         {"f", {"T_p_1.0.0_1.0.1_.patch"}, "1.0.1", 7, false, true},
         Message(164)},
        {"version file of another version", {"g", {"T_p_1.0.0_1.0.2_.patch"}, "1.0.1"}, Message(164)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->shown.clear();
        const fs::path folder = Folder(c.folder);
        // The wrong folder, then the player gives up.
        fileDialog->answers = {folder / "Upkeeper.exe"};
        EXPECT_FALSE(Apply());
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(box->shown[0].text, c.message);
        EXPECT_EQ(box->shown[0].caption, Message(172));
        EXPECT_EQ(box->shown[0].style & 0xF, MessageBoxStyle::kOk);
        EXPECT_EQ(fileDialog->answers.size(), 0u);
        EXPECT_EQ(ManualPatchFlags(), 0);
        EXPECT_TRUE(dialog.handOver.empty());
        EXPECT_EQ(dialog.Names(), std::vector<std::string>{"Patching.OnManualPatchCancel"});
        // The next row compares the whole list of events, so nothing may be left over from this
        // one.
        dialog.events.clear();
    }
    // Spoiled folders never ran their applier, not even for its version.
    for (const char* spoiled : {"c", "e", "f", "g"})
        EXPECT_EQ(Runs(env.dir / "manual" / spoiled), std::vector<std::string>{}) << spoiled;
}

// The wrong folder ends at 1.0.0 but starts from 0.9.0, so it is refused once and must not slip
// into the chain although it lies beside the others.
TEST_F(ManualPatchFixture, AfterAWrongChoiceAGoodOneGoesOn) {
    TwoUpdates();
    const fs::path wrong = Folder({"w", {"T_p_0.9.0_1.0.0_.patch"}, "1.0.0"});
    fileDialog->answers = {wrong / "Upkeeper.exe", first / "Upkeeper.exe"};
    ASSERT_TRUE(Apply());
    EXPECT_EQ(box->Texts(),
              (std::vector<std::string>{
                  "Выбранный патч предназначен для версии 0.9.0 и не может быть применён к версии 1.0.0",
                  Confirmation("1.0.2")}));
    EXPECT_EQ(ManualPatchFlags(), 1);
    EXPECT_EQ(JobVersions(), (std::vector<std::string>{"1.0.1", "1.0.2"}));
}

// The chosen folder is good throughout and only its follower is at fault. That must not spoil the
// patch: it shrinks to the first update, and the question names 1.0.1 instead of 1.0.2.
TEST_F(ManualPatchFixture, TheChainStopsBeforeAFolderItCannotTake) {
    struct Case {
        const char* name;
        PatchFolder second;
        bool secondRuns;
    };
    // The last field tells how far the follower gets. Where the version file is absent, signed by
    // another key or does not match the applier, the applier must not be started at all. The other
    // rows pass that stage, so the applier runs once to be asked its generation, and the folder is
    // turned down regardless.
    const Case cases[] = {
        {"another applier generation",
         {"T_p_1.0.1_1.0.2_.patch", {"T_p_1.0.1_1.0.2_.patch"}, "1.0.2", 8},
         true},
        {"back to a version already visited",
         {"T_p_1.0.1_1.0.0_.patch", {"T_p_1.0.1_1.0.0_.patch"}, "1.0.0"},
         true},
        // The applier would install its signed, older version file last.
        {"the same version again", {"T_p_1.0.1_1.0.1_.patch", {"T_p_1.0.1_1.0.1_.patch"}, "1.0.1"}, true},
        {"back to a version not visited",
         {"T_p_1.0.1_0.9.5_.patch", {"T_p_1.0.1_0.9.5_.patch"}, "0.9.5"},
         true},
        {"beyond the announced version",
         {"T_p_1.0.1_1.0.3_.patch", {"T_p_1.0.1_1.0.3_.patch"}, "1.0.3"},
         true},
        {"an applier its version file does not vouch for",
         {"T_p_1.0.1_1.0.2_.patch", {"T_p_1.0.1_1.0.2_.patch"}, "1.0.2", 7, false, true},
         false},
        {"a version file signed by another key",
         {"T_p_1.0.1_1.0.2_.patch", {"T_p_1.0.1_1.0.2_.patch"}, "1.0.2", 7, true},
         false},
        {"a sibling without a version file",
         {"T_p_1.0.1_1.0.2_.patch", {"T_p_1.0.1_1.0.2_.patch"}, ""},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder names repeat from row to row, so old folders would bring their run records
        // along. An old job file could likewise be taken for the result of this row.
        fs::remove_all(env.dir / "manual");
        fs::remove_all(env.dir / "Patches");
        box->shown.clear();
        dialog = RecordingDialog();
        TwoUpdates(c.second);
        fileDialog->answers = {first / "Upkeeper.exe"};
        ASSERT_TRUE(Apply());
        EXPECT_EQ(box->Texts(), std::vector<std::string>{Confirmation("1.0.1")});
        EXPECT_EQ(JobVersions(), std::vector<std::string>{"1.0.1"});
        EXPECT_EQ(Runs(second).size(), c.secondRuns ? 1u : 0u);
    }
}

// The floor lies above the version the chosen folders start from: the apply step refuses the chain, and
// the patch road ends with its own error event (as the download's check ends it), not with a question of
// folder rights. Nothing is handed over.
TEST_F(ManualPatchFixture, AChainTheApplyStepRefusesEndsThePatchRoad) {
    TwoUpdates();
    // The floor of 1.0.1 is above the starting version 1.0.0 although below the end of the chain,
    // 1.0.2. It is the start that counts here.
    ASSERT_TRUE(Game::VersionFloor(StrProc::ToAnsi(env.params->rootPath)).Raise("1.0.1"));
    fileDialog->answers = {first / "Upkeeper.exe"};
    EXPECT_FALSE(Apply());
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"Patching.OnTorrentError"});
    EXPECT_TRUE(dialog.handOver.empty());
    EXPECT_FALSE(Job());
    EXPECT_FALSE(fs::exists(env.dir / "bin/Upkeeper.exe"));
}

TEST_F(ManualPatchFixture, FolderNamesAndMasksMatchInAnyLetterCase) {
    first =
        Folder({"T_p_1.0.0_1.0.1_.PATCH", {"t_P_1.0.0_1.0.1_.Patch", "T_P_1.0.0_1.0.1_1.PATCH"}, "1.0.1"});
    // Beside the folder that fits, in case-insensitive order after it: one more that also fits.
    second = Folder({"t_P_1.0.1_a_.patch", {"T_p_1.0.1_1.0.2_.patch"}, "1.0.2"});
    // Compared byte by byte this name would come first, since a capital T sorts before a small t.
    // Ignoring case, a precedes b and the other folder wins. This one must not even be asked for
    // its generation.
    const fs::path later = Folder({"T_p_1.0.1_B_.patch", {"T_p_1.0.1_1.0.2_.patch"}, "1.0.2", 9});
    fileDialog->answers = {first / "Upkeeper.exe"};
    ASSERT_TRUE(Apply());
    Strong<MultiPatch> job = Job();
    ASSERT_TRUE(job);
    ASSERT_EQ(job->patches.size(), 2u);
    EXPECT_EQ(Narrow(job->patches[1].gameVersionFile), (second / "game.version").string());
    // The files of a folder come in case-insensitive name order whatever their case.
    ASSERT_EQ(job->patches[0].patchFiles.size(), 2u);
    // Ignoring case, the two names first differ after the last underscore, where the dot sorts
    // before the 1. The main file thus leads, while a byte order would put the capital T name
    // first.
    EXPECT_EQ(Narrow(job->patches[0].patchFiles[0]), (first / "t_P_1.0.0_1.0.1_.Patch").string());
    EXPECT_EQ(Narrow(job->patches[0].patchFiles[1]), (first / "T_P_1.0.0_1.0.1_1.PATCH").string());
    EXPECT_TRUE(Runs(later).empty());
}

// Saying no has to undo the manual mode completely, not just skip the job. The second half proves
// it by running an automatic apply on the same container.
TEST_F(ManualPatchFixture, ADeclinedPatchLeavesTheFlagsForTheAutomaticRoad) {
    TwoUpdates();
    box->yesNoAnswer = MessageBoxAnswer::kNo;
    fileDialog->answers = {first / "Upkeeper.exe"};
    EXPECT_FALSE(Apply());
    EXPECT_EQ(ManualPatchFlags(), 0);
    EXPECT_TRUE(dialog.handOver.empty());
    // The page goes back to the update offer.
    EXPECT_EQ(dialog.events, (std::vector<step_test::PageEvent>{{"Patching.OnManualPatchCancel", {}}}));
    EXPECT_FALSE(fs::exists(env.dir / "Patches/patching.cmd"));
    EXPECT_FALSE(fs::exists(env.dir / "bin/Upkeeper.exe"));

    // A later automatic apply in progressive mode keeps the further parts as "full_version_confirmed"
    // says; a flag left set by the declined patch would have dropped them.
    ProgressiveDownloadMode() = true;
    Global::Bool("full_version_confirmed").SetBool(true);
    Strong<CumulativePatch> automatic(new CumulativePatch);
    automatic->upkeeperPath = Wide(first / "Upkeeper.exe");
    automatic->upkeeperVersionFile = Wide(first / "game.version");
    automatic->upkeeperVersion = u"1.0.1";
    // Lists the main file and one further part. If the manual flag had survived, the job read back
    // below would hold one file instead of two.
    PatchDescription d;
    d.version = u"1.0.1";
    d.gameVersionFile = Wide(first / "game.version");
    d.patchFiles.push_back(Wide(first / "T_p_1.0.0_1.0.1_.patch"));
    d.patchFiles.push_back(Wide(first / "T_p_1.0.0_1.0.1_1.patch"));
    automatic->patches.push_back(d);
    EXPECT_TRUE(container->StartPatchesApply(automatic.Get()));
    Strong<MultiPatch> job = Job();
    ASSERT_TRUE(job);
    ASSERT_EQ(job->patches.size(), 1u);
    EXPECT_EQ(job->patches[0].patchFiles.size(), 2u);
}

// The folder is valid except that its applier hangs when asked for its version. The container must
// end that process and treat the folder like an unusable one, with message 164.
TEST_F(ManualPatchFixture, AVersionQueryThatDoesNotEndIsKilled) {
    first = Folder({"T_p_1.0.0_1.0.1_.patch", {"T_p_1.0.0_1.0.1_.patch"}, "1.0.1", 7, false, false, true});
    std::vector<std::chrono::milliseconds> limits;
    platform::Process watched;
    // Replaces the real wait, so the test need not last the 30 seconds it checks for. Returning
    // false reports that the process did not end in time.
    setup.versionQueryWait = [&](platform::Process& process, std::chrono::milliseconds limit) {
        limits.push_back(limit);
        std::error_code error;
        // Opens a second handle while the process still runs. Looking the id up afterwards could
        // fail or find an unrelated process.
        watched = platform::Process::Open(process.id(), error);
        // The limit passes at once.
        return false;
    };
    fileDialog->answers = {first / "Upkeeper.exe"};
    EXPECT_FALSE(Apply());
    EXPECT_EQ(limits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(30'000)});
    // Without a handle that opened properly, the check below would prove nothing about the process
    // being killed.
    ASSERT_TRUE(watched);
    EXPECT_FALSE(watched.IsRunning());
    EXPECT_EQ(box->Texts(), std::vector<std::string>{Message(164)});
}

// Two ways to have no choice: a dialog with no scripted answer, which counts as cancelled, and no
// dialog at all. Both must send the same cancel event and touch neither flags nor appliers.
TEST_F(ManualPatchFixture, WithoutAFileDialogOrWhenCancelledNothingHappens) {
    TwoUpdates();
    EXPECT_FALSE(Apply());
    EXPECT_EQ(fileDialog->titles.size(), 1u);
    EXPECT_EQ(dialog.Names(), std::vector<std::string>{"Patching.OnManualPatchCancel"});
    setup.fileDialog = nullptr;
    EXPECT_FALSE(Apply());
    EXPECT_EQ(dialog.Names(),
              (std::vector<std::string>{"Patching.OnManualPatchCancel", "Patching.OnManualPatchCancel"}));
    EXPECT_TRUE(box->shown.empty());
    EXPECT_EQ(ManualPatchFlags(), 0);
    EXPECT_TRUE(Runs(first).empty());
}

} // namespace
