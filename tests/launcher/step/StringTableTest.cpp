/*
 * Checks that string ids resolve to their texts, and that a message goes to the installed message
 * box or, with none installed, to the reports. The box is shared state set through SetMessageBox.
 * The test that installs one therefore takes it out again, and the test that needs none clears it
 * first.
 */
#include "launcher/step/StringTable.h"

#include "StepFakes.h"
#include "launcher/step/StringIds.h"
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
        {StringId::kVersionFilePath, "Profiles/game.version"},
        {StringId::kUserConfigPath, "Personal/Global.cfg"},
        {StringId::kPatchesFolder, "Patches/"},
        {StringId::kHostConfigPath, "Profiles/Launcher.cfg"},
        {StringId::kApplierName, "Upkeeper.exe"},
        {StringId::kHostPort, "80"},
        {StringId::kGameRoot, "../"},
        {StringId::kMainDialogName, "Korvel\\PatchSystem\\MainPatchDlg"},
        {StringId::kHashInPathMessage, "Рабочий путь содержит недопустимый символ '#'"},
        {StringId::kGameTitle, "Талворы Онлайн"},
        {StringId::kGlobalOverrideFile, "GlobalCFG.xdb"},
        {StringId::kLauncherVersion, LAUNCHER_VERSION_TEXT}, // the build's own version, never empty
        {999, ""},                                           // not in the table
    };
    // An id the table lacks, such as 999, gives an empty text and not a failure.
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(LoadResString(c.id)), c.text) << c.id;
    // Wide texts are UTF-16 units: one unit per Cyrillic letter.
    EXPECT_EQ(LoadResString(StringId::kGameTitle).size(), 14u);
    // The version row above would also pass with both sides empty; this check rules that out.
    EXPECT_FALSE(LoadResString(StringId::kLauncherVersion).empty());
}

class RecordingBox final : public IMessageBox {
public:
    // Answers kCancel, which differs from the kOk given when no box is installed, so the caller's
    // result shows that the answer came from here.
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
    // The test keeps its own share of the box to read what was recorded.
    auto box = std::make_shared<RecordingBox>();
    SetMessageBox(box);
    EXPECT_EQ(ShowResMessage(StringId::kNoRightsMessage, MessageBoxStyle::kIconError),
              MessageBoxAnswer::kCancel);
    EXPECT_EQ(box->shown, "This application requires administrator privileges");
    EXPECT_EQ(box->shownCaption, "Launcher.exe");
    EXPECT_EQ(box->shownStyle, MessageBoxStyle::kIconError);
    SetMessageBox(nullptr);
}

TEST(StringTable, WithoutAMessageBoxTheTextIsReported) {
    SetMessageBox(nullptr);
    testing_support::ReportCapture reports;
    EXPECT_EQ(ShowResMessage(StringId::kNetworkDriveMessage, MessageBoxStyle::kIconError),
              MessageBoxAnswer::kOk);
    EXPECT_TRUE(reports.contains("Приложение не может быть запущено с сетевого диска"));
}

} // namespace
