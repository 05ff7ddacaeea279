#include "launcher/step/StringTable.h"

#include "StepFakes.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using step_test::Narrow;

TEST(StringTable, EntriesComeBackAsTheirTexts) {
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {
        {134, "Profiles/game.version"},
        {135, "Personal/Global.cfg"},
        {137, "Patches/"},
        {138, "Profiles/Launcher.cfg"},
        {140, "Upkeeper.exe"},
        {142, "80"},
        {144, "../"},
        {150, "Korvel\\PatchSystem\\MainPatchDlg"},
        {159, "Рабочий путь содержит недопустимый символ '#'"},
        {172, "Талворы Онлайн"},
        {174, "GlobalCFG.xdb"},
        {131, LAUNCHER_VERSION_TEXT}, // the build's own version, never empty
        {999, ""},                    // not in the table
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(LoadResString(c.id)), c.text) << c.id;
    // Wide texts are UTF-16 units: one unit per Cyrillic letter.
    EXPECT_EQ(LoadResString(172).size(), 14u);
    EXPECT_FALSE(LoadResString(131).empty());
}

class RecordingBox final : public IMessageBox {
public:
    int Show(const nstl::wstring& text, const nstl::wstring& caption, unsigned style) override {
        shown = Narrow(text);
        shownCaption = Narrow(caption);
        shownStyle = style;
        return MessageBoxAnswer::kCancel;
    }
    std::string shown, shownCaption;
    unsigned shownStyle = 0;
};

TEST(StringTable, MessagesShowTheEntryUnderTheLauncherCaption) {
    auto box = std::make_shared<RecordingBox>();
    SetMessageBox(box);
    EXPECT_EQ(ShowResMessage(143, MessageBoxStyle::kIconError), MessageBoxAnswer::kCancel);
    EXPECT_EQ(box->shown, "This application requires administrator privileges");
    EXPECT_EQ(box->shownCaption, "Launcher.exe");
    EXPECT_EQ(box->shownStyle, MessageBoxStyle::kIconError);
    SetMessageBox(nullptr);
}

TEST(StringTable, WithoutAMessageBoxTheTextIsReported) {
    SetMessageBox(nullptr);
    testing_support::ReportCapture reports;
    EXPECT_EQ(ShowResMessage(149, MessageBoxStyle::kIconError), MessageBoxAnswer::kOk);
    EXPECT_TRUE(reports.contains("Приложение не может быть запущено с сетевого диска"));
}

} // namespace
