/*
 * Exercises the preferences step from the page's colon-separated text to the events sent back.
 * Text is parsed into a PrefsRecord, the view turns a record and its defaults into page events,
 * and the state turns numbered messages into functor calls. Expected records come from Record,
 * whose argument order is also the order of the values in the text. The fakes store what they
 * receive in lists, which are cleared before a new group of calls is compared.
 */
#include "launcher/shell/PrefsStep.h"

#include "launcher/step/StepFakes.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using step_test::Narrow;
using step_test::PageEvent;
using step_test::RecordingDialog;

// An empty expected value means the text must be refused as a whole; no row expects a partly
// filled record.
struct ApplyCase {
    const char* text;
    std::optional<PrefsRecord> expected;
};

// The arguments fill the record by position, so a reordered field in PrefsRecord could silently
// swap neighbours of the same type here.
PrefsRecord Record(bool move, bool mute, bool full, int quality, int screen, int save, bool updates,
                   bool packs, bool prepatch, float active, float run) {
    return PrefsRecord{move, mute, full, quality, screen, save, updates, packs, prepatch, active, run};
}

// Compares field by field so that a failure names the field. The two limits are compared with a
// float tolerance.
void ExpectSame(const PrefsRecord& a, const PrefsRecord& b) {
    EXPECT_EQ(a.moveByClick, b.moveByClick);
    EXPECT_EQ(a.muteAll, b.muteAll);
    EXPECT_EQ(a.fullScreen, b.fullScreen);
    EXPECT_EQ(a.quality, b.quality);
    EXPECT_EQ(a.screenIndex, b.screenIndex);
    EXPECT_EQ(a.patchSaveSize, b.patchSaveSize);
    EXPECT_EQ(a.fullUpdates, b.fullUpdates);
    EXPECT_EQ(a.downloadOnlyRequestedPacks, b.downloadOnlyRequestedPacks);
    EXPECT_EQ(a.prepatchDownload, b.prepatchDownload);
    EXPECT_FLOAT_EQ(a.prepatchLimitActive, b.prepatchLimitActive);
    EXPECT_FLOAT_EQ(a.prepatchLimitRun, b.prepatchLimitRun);
}

TEST(PrefsApplyText, ReadsElevenValuesInRecordOrderAndRefusesTheRest) {
    // Switches may be digits or words, ENABLE shows that capitals are accepted, and 0x10 is read
    // as hexadecimal 16. The first refused row has only ten values. The later ones put a wrong
    // word or letter in one place, use a negative screen index, or give nan, which common float
    // parsers would accept.
    const ApplyCase cases[] = {
        {"1:0:1:3:2:500:0:1:1:20.5:99.9",
         Record(true, false, true, 3, 2, 500, false, true, true, 20.5f, 99.9f)},
        {"true:off:ENABLE:6:0:0x10:on:false:0:0:0",
         Record(true, false, true, 6, 0, 16, true, false, false, 0, 0)},
        // Values beyond the eleventh are ignored.
        {"0:0:0:1:1:1:0:0:0:1:1:extra", Record(false, false, false, 1, 1, 1, false, false, false, 1, 1)},
        // Short, malformed, or naming no resolution: refused.
        {"1:0:1:3:2:500:0:1:1:20", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"1:0:1:x:2:500:0:1:1:20:100", std::nullopt},
        {"1:0:maybe:3:2:500:0:1:1:20:100", std::nullopt},
        {"1:0:1:3:2:500:0:1:1:fast:100", std::nullopt},
        {"1:0:1:3:-1:500:0:1:1:20:100", std::nullopt},
        {"1:0:1:3:2:500:0:1:1:nan:100", std::nullopt},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<PrefsRecord> read = ParsePrefsApplyText(StrProc::ToWide(nstl::string(c.text)));
        // The assertion leaves the test on a mismatch, so the expected record below is only
        // dereferenced when it exists.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read)
            ExpectSame(*read, *c.expected);
    }
}

TEST(PrefsApplyText, TheTextureLevelFollowsTheQuality) {
    // The index is the quality: 0 gives level 2, 3 gives level 0, and 7 lies past the last known
    // quality and gives nothing.
    const std::optional<int> expected[] = {2, 1, 1, 0, 0, 1, 1, std::nullopt};
    for (int quality = 0; quality < 8; ++quality)
        EXPECT_EQ(TextureMipForQuality(quality), expected[quality]) << quality;
    EXPECT_EQ(TextureMipForQuality(-1), std::nullopt);
}

// Numbers the modes by their place in the list, so the first name gets 0 and the second 1.
DisplayModeList Modes(std::vector<const char16_t*> names) {
    DisplayModeList list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list.push_back(DisplayMode{static_cast<int>(i), names[i], u""});
    return list;
}

TEST(PrefsDefaults, DependOnTheModeListAndTheProgressiveMode) {
    const PrefsRecord withMode = DefaultPrefsRecord(false, Modes({u"1920x1080", u"1280x1024"}));
    // With these two modes the default screen index is 1; the single mode below gives 0.
    ExpectSame(withMode, Record(true, false, false, 6, 1, 1000, true, false, false, 20, 100));
    const PrefsRecord progressive = DefaultPrefsRecord(true, Modes({u"1920x1080"}));
    EXPECT_EQ(progressive.screenIndex, 0);
    EXPECT_FALSE(progressive.fullUpdates);
}

TEST(PrefsView, SendsTheLoadAsValueAndDefaultPairsThenTheModes) {
    RecordingDialog dialog;
    Strong<PrefsView> view = PrefsView::Create(&dialog);
    // Differs from the defaults in most fields, so swapped halves of a pair would show. The limits
    // have fractions to show the rounding: 20.9 is sent as 20 and -3.7 as -3, cut towards zero.
    const PrefsRecord current = Record(false, true, true, 3, 1, 250, false, true, true, 20.9f, -3.7f);
    const PrefsRecord defaults = DefaultPrefsRecord(false, Modes({u"1920x1080", u"1280x1024"}));
    view->OnLoad(current, defaults, Modes({u"1920x1080", u"1280x1024"}), true, false, u"player");
    // Eleven pairs of current value and default make 22 strings, and the mode names follow. The
    // first pair, 0 and 1, is moveByClick switched off against a default of on.
    const std::vector<PageEvent> expected = {
        {"Prefs.OnLoad", {"0", "1", "1", "0", "1", "0", "3",  "6",  "1",  "1",   "250",       "1000",
                          "0", "1", "1", "0", "1", "0", "20", "20", "-3", "100", "1920x1080", "1280x1024"}},
        {"App.SetDemoState", {"1"}},
        {"App.SetDownloadFullState", {"1"}},
        {"Launcher.SetLogin", {"player"}},
    };
    EXPECT_EQ(dialog.events, expected);

    dialog.events.clear();
    // Both flags are the reverse of the first call, and both states change from 1 to 0. With no
    // modes, just the 22 paired values remain.
    view->OnLoad(current, defaults, {}, false, true, u"");
    EXPECT_EQ(dialog.events[0].data.size(), 22u);
    EXPECT_EQ(dialog.events[1], (PageEvent{"App.SetDemoState", {"0"}}));
    EXPECT_EQ(dialog.events[2], (PageEvent{"App.SetDownloadFullState", {"0"}}));

    dialog.events.clear();
    view->OnError();
    view->OnApply();
    view->OnReset();
    view->OnDownloadFullState(false);
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Prefs.OnError", {}},
                                                     {"Prefs.OnApply", {}},
                                                     {"Prefs.OnReset", {}},
                                                     {"App.SetDownloadFullState", {"0"}}}));
}

// Records what the state asks of its functor.
class RecordingFunctor final : public IPrefsFunctor {
public:
    using IPrefsFunctor::Start;
    void SetDownloadFullBackground(bool flag) override { calls.push_back(flag ? "full:1" : "full:0"); }
    // Declaring this overload would hide any other Start of the base class, which the
    // using-declaration above keeps visible.
    bool Start(bool) override { return true; }
    bool Apply(const PrefsRecord& record) override {
        // Only the quality is kept, enough to show that the parsed record arrived: text with 3 in
        // fourth place gives apply:3.
        calls.push_back("apply:" + std::to_string(record.quality));
        return true;
    }
    bool Reset() override {
        calls.push_back("reset");
        return true;
    }
    void Tick(std::uint64_t) override {}
    std::vector<std::string> calls;
};

TEST(PrefsState, TakesItsThreeCommands) {
    // The test keeps its own reference so it can read the calls after the state has been given the
    // functor.
    Strong<RecordingFunctor> functor(new RecordingFunctor);
    Strong<PrefsState> state(new PrefsState(functor));
    struct Case {
        int id;
        const char16_t* text;
        bool taken;
        // Null means that the functor must not be called at all.
        const char* call;
    };
    // A short text for 202 is not taken and never reaches Apply, whereas 5000 is taken with
    // whatever text these rows give it. The ids 20 and 100 are left untaken.
    const Case cases[] = {
        {201, u" ", true, "reset"},      {202, u"1:0:1:3:2:500:0:1:1:20:100", true, "apply:3"},
        {202, u"1:0:1", false, nullptr}, {5000, u"1", true, "full:1"},
        {5000, u"true", true, "full:0"}, // only "1" counts
        {5000, u" ", true, "full:0"},    {20, u"1", false, nullptr},
        {100, u"ENG", false, nullptr},
    };
    for (const Case& c : cases) {
        functor->calls.clear();
        EXPECT_EQ(state->HandleMessage(c.id, c.text), c.taken) << c.id;
        EXPECT_EQ(functor->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

} // namespace
