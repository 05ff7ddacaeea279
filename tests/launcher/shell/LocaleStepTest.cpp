/*
 * Follows a locale choice from a page command into the stored settings and back to the page.
 * LocaleState takes command 100 and its LocaleFunctor stores the text, saves it and asks the view
 * to send it, whereas Start only sends what is already stored. Most tests put a recording view in
 * place of the real one; the last drives LocaleView against a recording dialog to pin the page
 * events and their order.
 */
#include "launcher/shell/LocaleStep.h"

#include "launcher/step/StepFakes.h"
#include "launcher/step/UserStoreFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using step_test::Narrow;
using step_test::PageEvent;
using step_test::RecordingDialog;

// The view as the functor sees it: what it was asked to send.
class RecordingLocaleView final : public ILocaleView {
public:
    // Joins both values with a bar, so an empty site still leaves its mark: "RUS|".
    void OnLoad(const nstl::wstring& locale, const nstl::wstring& site) override {
        loads.push_back(Narrow(locale) + "|" + Narrow(site));
    }
    std::vector<std::string> loads;
};

// The member is a handle on the stored setting of that name, which lets a test both prepare the
// value and see what the functor wrote.
struct LocaleStep : ::testing::Test, step_test::UserStoreFixture {
    Global::WString localization{"localization"};
};

TEST_F(LocaleStep, StartTellsThePageTheStoredLocale) {
    localization = u"RUS";
    Strong<RecordingLocaleView> view(new RecordingLocaleView);
    Strong<LocaleFunctor> functor = LocaleFunctor::Create(view);
    ASSERT_TRUE(functor);
    EXPECT_TRUE(functor->Start());
    EXPECT_EQ(view->loads, std::vector<std::string>{"RUS|"});
    // Without a view there is nobody to tell, so no functor is made.
    EXPECT_FALSE(LocaleFunctor::Create(nullptr));
}

TEST_F(LocaleStep, Command100StoresSavesAndEchoesTheText) {
    struct Case {
        const char16_t* text;
        const char* stored;
    };
    // Any text is taken as it comes, the host's blank for a missing argument too.
    const Case cases[] = {{u"ENG", "ENG"}, {u" ", " "}, {u"", ""}};
    for (const Case& c : cases) {
        // A new view for each case keeps loads down to the one echo being checked.
        Strong<RecordingLocaleView> view(new RecordingLocaleView);
        Strong<LocaleState> state(new LocaleState(LocaleFunctor::Create(view)));
        EXPECT_TRUE(state->HandleMessage(100, c.text));
        EXPECT_EQ(Narrow(localization.GetWString()), c.stored);
        EXPECT_TRUE(SavedHas(std::string("localization = \"") + c.stored + "\"")) << Saved();
        EXPECT_EQ(view->loads, std::vector<std::string>{std::string(c.stored) + "|"});
    }
}

TEST_F(LocaleStep, TheSettingsSiteGoesWithEveryLocale) {
    Global::WString site{"mainSite"};
    site = u"http://127.0.0.1:8123/site/";
    localization = u"RUS";
    Strong<RecordingLocaleView> view(new RecordingLocaleView);
    Strong<LocaleState> state(new LocaleState(LocaleFunctor::Create(view)));
    EXPECT_TRUE(state->GetFunctor()->Start());
    EXPECT_TRUE(state->HandleMessage(100, u"ENG"));
    // The loads were recorded as text when they were sent, so emptying the setting here cannot
    // change the comparison below.
    site = u"";
    EXPECT_EQ(view->loads, (std::vector<std::string>{"RUS|http://127.0.0.1:8123/site/",
                                                     "ENG|http://127.0.0.1:8123/site/"}));
}

// Settings are saved as name = "value" entries, and the text after this break has the form of
// another entry. The command is refused before anything is stored or sent, so the old locale
// stays.
TEST_F(LocaleStep, ALineBreakIsRefusedAndNothingChanges) {
    localization = u"RUS";
    Strong<RecordingLocaleView> view(new RecordingLocaleView);
    Strong<LocaleState> state(new LocaleState(LocaleFunctor::Create(view)));
    EXPECT_FALSE(state->HandleMessage(100, u"ENG\nhostIP = \"evil\""));
    EXPECT_EQ(Narrow(localization.GetWString()), "RUS");
    EXPECT_TRUE(view->loads.empty());
}

TEST_F(LocaleStep, OtherCommandsAreNotTaken) {
    Strong<RecordingLocaleView> view(new RecordingLocaleView);
    Strong<LocaleState> state(new LocaleState(LocaleFunctor::Create(view)));
    for (int id : {10, 20, 101, 0, 1002})
        EXPECT_FALSE(state->HandleMessage(id, u"ENG")) << id;
    EXPECT_TRUE(view->loads.empty());
    EXPECT_EQ(state->GetId(), -1);
}

// The site has to reach the page before the locale it belongs to: "RUS" with a site gives
// SetMainSite and then OnLoad, while "ENG" with an empty site gives OnLoad alone.
TEST(LocaleView, SendsTheSiteOnlyWhenThereIsOne) {
    RecordingDialog dialog;
    Strong<LocaleView> view = LocaleView::Create(&dialog);
    view->OnLoad(u"ENG", u"");
    view->OnLoad(u"RUS", u"https://site.example/");
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Locale.OnLoad", {"ENG"}},
                                                     {"Locale.SetMainSite", {"https://site.example/"}},
                                                     {"Locale.OnLoad", {"RUS"}}}));
    EXPECT_FALSE(view->CreateTimer());
}

} // namespace
