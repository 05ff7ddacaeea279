/*
 * Runs the preferences step against fake display modes and a recording view, with the player's
 * settings in a test store. PrefsFunctor reads the settings at Start, writes them on apply or
 * reset, and writes them once more when it is released; PrefsState turns the page's commands into
 * those calls. The download choices can be forced for one run without being meant for the store,
 * so several checks compare what the view was shown with what the settings hold later. When a
 * functor is released therefore matters in these tests.
 */
#include "launcher/shell/PrefsStep.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StepFakes.h"
#include "launcher/step/UserStoreFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using step_test::Narrow;

class FakeModes final : public IDisplayModeSource {
public:
    explicit FakeModes(std::vector<DisplayModeSize> modes) : modes(std::move(modes)) {}
    // Replaces the caller's list and reports failure when it has no modes to offer.
    bool GetModes(std::vector<DisplayModeSize>& out) override {
        out = modes;
        return !modes.empty();
    }
    std::vector<DisplayModeSize> modes;
};

// What the functor asked its view to send.
class RecordingPrefsView final : public IPrefsView {
public:
    // Keeps copies of both records and the other arguments for later checks, while calls holds the
    // order in which the view was used.
    void OnLoad(const PrefsRecord& current, const PrefsRecord& defaults, const DisplayModeList& modes,
                bool downloadFull, bool confirmed, const nstl::wstring& login) override {
        loaded = current;
        loadedDefaults = defaults;
        modeCount = modes.size();
        this->downloadFull = downloadFull;
        this->confirmed = confirmed;
        this->login = Narrow(login);
        calls.push_back("load");
    }
    void OnError() override { calls.push_back("error"); }
    void OnApply() override { calls.push_back("apply"); }
    void OnReset() override { calls.push_back("reset"); }
    void OnDownloadFullState(bool flag) override { calls.push_back(flag ? "full:1" : "full:0"); }

    std::vector<std::string> calls;
    PrefsRecord loaded, loadedDefaults;
    std::size_t modeCount = 0;
    bool downloadFull = false, confirmed = false;
    std::string login;
};

// The stored choices differ from the defaults that the reset test expects, for example 300 against
// 1000 for the patch size, so a value that was not reset shows up.
struct PrefsFixture : ::testing::Test, step_test::UserStoreFixture {
    PrefsFixture() {
        SetDisplayModeSource(std::make_shared<FakeModes>(
            std::vector<DisplayModeSize>{{1920, 1080}, {1280, 1024}, {1024, 768}, {768, 1024}}));
        params = new AppParams;
        params->login = u"player";
        SetAppParams(params);
        // The player's stored choices.
        fullScreen = true;
        moveByClick = false;
        muteAll = true;
        autoDetect = false;
        systemSpec.SetInt(4);
        // The second mode, 1280x1024, with its sides swapped. The tests rely on it being found all
        // the same.
        resolution = u"1024x1280";
        patchSave.SetInt(300);
        fullUpdates = false;
        onlyPacks = true;
        prepatch = true;
        limitActive.SetFloat(33.7);
        limitRun.SetFloat(70);
        downloadFull = true;
        confirmed = false;
        ProgressiveDownloadMode() = false;
    }
    // The parameters, the mode source and both flags belong to the process, so they are put back
    // for the next test. The functor changes the flags itself during Start.
    ~PrefsFixture() override {
        SetAppParams(nullptr);
        SetDisplayModeSource(nullptr);
        ProgressiveDownloadMode() = false;
        DownloadOnlyRequestedPacks() = false;
    }

    Strong<PrefsFunctor> Make() { return PrefsFunctor::Create(view); }

    Strong<AppParams> params;
    Strong<RecordingPrefsView> view{new RecordingPrefsView};
    Global::Bool fullScreen{"gfxFullScreen"}, moveByClick{"use_move_by_click"}, muteAll{"muteAll"},
        autoDetect{"gfxAutoDetect"}, partial{"gfxSystemSpecPartial"}, fullUpdates{"full_updates"},
        onlyPacks{"download_only_requested_packs"}, prepatch{"prepatch_download"},
        downloadFull{"download_full_background"}, confirmed{"full_version_confirmed"};
    Global::Double systemSpec{"gfxSystemSpec"}, mip{"gfx_texture_mip"}, patchSave{"launcherPatchSaveSize"},
        limitActive{"prepatch_limit_active"}, limitRun{"prepatch_limit_run"};
    Global::WString resolution{"gfxResolution"};
};

// The store holds full updates off and requested packs on. Progressive mode shows them as they
// are; outside it they are shown as on and off, and the process-wide flag for requested packs
// follows.
TEST_F(PrefsFixture, StartLoadsTheStoredChoicesWithTheirDefaults) {
    struct Case {
        bool progressive;
        bool fullUpdates;
        bool onlyPacks;
    };
    // Outside progressive mode the download choices are forced for the run.
    for (const Case& c : {Case{true, false, true}, Case{false, true, false}}) {
        view->calls.clear();
        // Released at the end of each pass, which writes settings back. The second pass thus
        // starts from what the first one left, and still has to find the stored choices.
        Strong<PrefsFunctor> functor = Make();
        EXPECT_TRUE(functor->Start(c.progressive));
        EXPECT_EQ(view->calls, std::vector<std::string>{"load"});
        const PrefsRecord& r = view->loaded;
        EXPECT_TRUE(r.fullScreen);
        EXPECT_FALSE(r.moveByClick);
        EXPECT_TRUE(r.muteAll);
        EXPECT_EQ(r.quality, 4);
        EXPECT_EQ(r.screenIndex, 1); // found through the rotated name of 1280x1024
        EXPECT_EQ(r.patchSaveSize, 300);
        EXPECT_EQ(r.fullUpdates, c.fullUpdates);
        EXPECT_EQ(r.downloadOnlyRequestedPacks, c.onlyPacks);
        EXPECT_EQ(DownloadOnlyRequestedPacks(), c.onlyPacks);
        EXPECT_EQ(ProgressiveDownloadMode(), c.progressive);
        EXPECT_FLOAT_EQ(r.prepatchLimitActive, 33.7f);
        EXPECT_EQ(view->loadedDefaults.screenIndex, 1);
        // This default depends on the mode: full updates are on by default only outside
        // progressive mode.
        EXPECT_EQ(view->loadedDefaults.fullUpdates, !c.progressive);
        EXPECT_EQ(view->modeCount, 4u);
        EXPECT_TRUE(view->downloadFull);
        EXPECT_FALSE(view->confirmed);
        EXPECT_EQ(view->login, "player");
        EXPECT_EQ(mip.GetInt(), 0); // quality 4
    }
}

// Quality 6 stands for automatic detection and hides the stored spec of 4. The texture value
// becomes 1 here, against 0 for a chosen quality of 3 or 4.
TEST_F(PrefsFixture, AutomaticQualityShowsAsSix) {
    autoDetect = true;
    Make()->Start(false);
    EXPECT_EQ(view->loaded.quality, 6);
    EXPECT_EQ(mip.GetInt(), 1);
}

// The source succeeds, but its one mode of 640x480 is not accepted, so the list ends up empty and
// the view gets an error in place of a load.
TEST_F(PrefsFixture, WithoutDisplayModesTheStepReportsAnErrorAndStillAnswers) {
    SetDisplayModeSource(std::make_shared<FakeModes>(std::vector<DisplayModeSize>{{640, 480}}));
    Strong<PrefsFunctor> functor = Make();
    functor->Start(false);
    EXPECT_EQ(view->calls, std::vector<std::string>{"error"});
    // Applying keeps the stored resolution: there is no mode to name.
    Strong<PrefsState> state(new PrefsState(functor));
    EXPECT_TRUE(state->HandleMessage(202, u"1:0:1:6:5:1000:1:0:0:20:100"));
    EXPECT_EQ(Narrow(resolution.GetWString()), "1024x1280");
    EXPECT_TRUE(state->HandleMessage(201, u" "));
    EXPECT_EQ(Narrow(resolution.GetWString()), "1024x1280");
}

TEST_F(PrefsFixture, ApplyWritesTheRecordAndSaves) {
    Strong<PrefsFunctor> functor = Make();
    functor->Start(true);
    Strong<PrefsState> state(new PrefsState(functor));
    // Cleared first, so that finding it set afterwards proves that applying did it.
    partial = false;
    // The record is text with eleven fields between colons. The fourth is the quality, here 3,
    // which also turns automatic detection off; the fifth is the index into the modes, where 0
    // names 1920x1080.
    ASSERT_TRUE(state->HandleMessage(202, u"1:1:0:3:0:750:1:0:1:15:90"));
    EXPECT_EQ(view->calls.back(), "apply");
    EXPECT_FALSE(autoDetect);
    EXPECT_EQ(systemSpec.GetInt(), 3);
    EXPECT_TRUE(partial);
    EXPECT_EQ(mip.GetInt(), 0);
    EXPECT_EQ(Narrow(resolution.GetWString()), "1920x1080");
    EXPECT_TRUE(fullUpdates);
    EXPECT_FALSE(onlyPacks);
    EXPECT_TRUE(SavedHas("gfxSystemSpec = 3")) << Saved();
    EXPECT_TRUE(SavedHas("gfxResolution = \"1920x1080\"")) << Saved();

    // An index beyond the list names the last mode; quality 6 leaves the detected spec alone.
    ASSERT_TRUE(state->HandleMessage(202, u"1:1:0:6:9:750:1:0:1:15:90"));
    EXPECT_EQ(Narrow(resolution.GetWString()), "768x1024");
    EXPECT_TRUE(autoDetect);
    EXPECT_EQ(systemSpec.GetInt(), 3);

    // A short text changes nothing.
    view->calls.clear();
    // Four fields do not make a record. The text is refused as a whole before any field is
    // written, so detection stays on and the view is not told.
    EXPECT_FALSE(state->HandleMessage(202, u"0:0:0:2"));
    EXPECT_TRUE(view->calls.empty());
    EXPECT_TRUE(autoDetect);
}

// Start runs outside progressive mode here, which decides the default expected for full updates at
// the end. The resolution goes to 1280x1024, the mode at the default index 1.
TEST_F(PrefsFixture, ResetWritesTheDefaults) {
    Strong<PrefsFunctor> functor = Make();
    functor->Start(false);
    EXPECT_TRUE(functor->Reset());
    EXPECT_EQ(view->calls.back(), "reset");
    EXPECT_TRUE(moveByClick);
    EXPECT_FALSE(muteAll);
    EXPECT_FALSE(fullScreen);
    EXPECT_TRUE(autoDetect);
    EXPECT_EQ(Narrow(resolution.GetWString()), "1280x1024");
    EXPECT_EQ(patchSave.GetInt(), 1000);
    EXPECT_TRUE(fullUpdates); // the default outside progressive mode
}

// The setting starts out on, so the first command shows that "true" switches it off: only the text
// "1" counts as yes. The view is told the resulting state both times.
TEST_F(PrefsFixture, BackgroundDownloadTakesOnlyAOne) {
    Strong<PrefsState> state(new PrefsState(Make()));
    EXPECT_TRUE(state->HandleMessage(5000, u"true"));
    EXPECT_FALSE(downloadFull);
    EXPECT_TRUE(state->HandleMessage(5000, u"1"));
    EXPECT_TRUE(downloadFull);
    EXPECT_EQ(view->calls, (std::vector<std::string>{"full:0", "full:1"}));
}

// Start outside progressive mode forces full updates on and requested packs off. Releasing the
// functor must save the player's own choices, not the forced ones.
TEST_F(PrefsFixture, TeardownKeepsChoicesThatWereOnlyForcedForTheRun) {
    resolution = u"3840x2160"; // a display that is not connected now
    {
        Strong<PrefsFunctor> functor = Make();
        functor->Start(false);
        EXPECT_EQ(view->loaded.screenIndex, 0);
    }
    EXPECT_FALSE(fullUpdates);
    EXPECT_TRUE(onlyPacks);
    EXPECT_EQ(Narrow(resolution.GetWString()), "3840x2160");
    EXPECT_TRUE(SavedHas("full_updates = 0")) << Saved();
    EXPECT_TRUE(SavedHas("gfxResolution = \"3840x2160\"")) << Saved();

    // In progressive mode the stored choices are the run's and are written back as they are.
    resolution = u"1024x1280";
    {
        // Here the stored name matches a mode with its sides swapped, so the release writes that
        // mode's own name, unlike the unmatched 3840x2160 above, which was kept.
        Strong<PrefsFunctor> functor = Make();
        functor->Start(true);
    }
    EXPECT_FALSE(fullUpdates);
    EXPECT_TRUE(onlyPacks);
    EXPECT_EQ(Narrow(resolution.GetWString()), "1280x1024"); // refreshed to the mode's own name
}

} // namespace
