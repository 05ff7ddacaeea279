/*
 * Finds texts and settings by numeric id in a table fixed at compile time, and shows texts in
 * message boxes. LoadResString scans the table and widens the match; ShowResMessage hands that
 * result to ShowTextMessage, which passes it to the installed box. The box is one process-wide
 * pointer behind a mutex, so it can be replaced while another thread is showing a message.
 * SetMessageBox has to run before the first message whose answer matters, because without a box
 * the text is only reported.
 */
#include "launcher/step/StringTable.h"

#include "basic/StrProc.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/VersionMark.h"
#include "nstl/Report.h"

#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

// Numbers are kept as text too, such as "589" for a height, so a caller that needs a value has to
// parse it.
struct Entry {
    int id;
    // Points at static storage and is never freed. It may point inside a longer array: the mark is
    // 17 bytes and its sizeof is 18 with the NUL, so the version entry starts at offset 17, the
    // first character of the version text.
    const char* text; // UTF-8
};

// The version text with its mark in front: its entry points behind the mark, which keeps the marked text in
// the program.
constexpr char kMarkedVersion[] = LAUNCHER_VERSION_MARK LAUNCHER_VERSION_TEXT;

// Host names marked "deployment" belong to the publisher's installation and are set when it is packed.
constexpr Entry kEntries[] = {
    {StringId::kVersionTitle, "Талворы Онлайн (%s)"},
    {StringId::kDiagnosticsTool, "TQdiag.exe"},
    {StringId::kGameProgram, "RAdizo.exe"},
    {StringId::kLauncherVersion, kMarkedVersion + sizeof(LAUNCHER_VERSION_MARK) - 1},
    {StringId::kJobFileLockedMessage, "Файл %s заблокирован. Удалите его вручную и возобновите процесс."},
    {StringId::kVersionFilePath, "Profiles/game.version"},
    {StringId::kUserConfigPath, "Personal/Global.cfg"},
    {StringId::kUnwatchedStart, "false"},
    {StringId::kPatchesFolder, "Patches/"},
    {StringId::kHostConfigPath, "Profiles/Launcher.cfg"},
    {StringId::kJobFileName, "patching.cmd"},
    {StringId::kApplierName, "Upkeeper.exe"},
    {StringId::kHostName, "patch.talvor-online.example"}, // deployment
    {StringId::kHostPort, "80"},
    {StringId::kNoRightsMessage, "This application requires administrator privileges"},
    {StringId::kGameRoot, "../"},
    {StringId::kMainClientHeight, "589"},
    {StringId::kMainClientWidth, "748"},
    // deployment: the publisher's HTTP mirrors, ';'-separated base URLs
    {StringId::kMirrors, "http://mirror1.talvor-online.example/;http://mirror2.talvor-online.example/"},
    {StringId::kOldEngineMessage,
     "Приложение работает с версией IE меньше 6.0 не корректно. Установите более новую версию Internet "
     "Explorer."},
    {StringId::kNetworkDriveMessage, "Приложение не может быть запущено с сетевого диска"},
    {StringId::kMainDialogName, "Korvel\\PatchSystem\\MainPatchDlg"},
    {StringId::kPageFailedMessage,
     "Внимание! Произошла критическая ошибка в работе java-модуля. Информацию по методике решения данной "
     "проблемы Вы можете получить по адресу: https://support.talvor-online.example/"},
    {StringId::kFirewallRuleName, "Talvor Launcher"},
    {StringId::kFirewallRuleGroup, "Talvor Online"},
    {StringId::kFirewallRuleDescription,
     "Allows to receive inbound traffic for all protocols from remote machines located within your "
     "network as well as from the Internet (i.e. from outside of your Edge device like Firewall or NAT)"},
    {StringId::kFirewallClientWidth, "641"},
    {StringId::kFirewallQuestionHeight, "300"},
    {StringId::kFirewallQuestionDialogName, "Korvel\\PatchSystem\\FirewallDlg"},
    {StringId::kAskBeforeAddingRule, "оставь пусты если диалог не нужен"},
    {StringId::kHashInPathMessage, "Рабочий путь содержит недопустимый символ '#'"},
    {StringId::kManualPatchTitle, "Применить патч для версии %s вручную"},
    {StringId::kManualPatchFilterName, "Файл патча Талворов"},
    {StringId::kManualPatchWrongSource,
     "Выбранный патч предназначен для версии %s и не может быть применён к версии %s"},
    {StringId::kManualPatchBeyondServer,
     "Выбранный патч не может быть установлен, так как он обновляет игру до версии, которая ещё не "
     "анонсирована"},
    {StringId::kManualPatchFolderIncomplete,
     "Необходимые для применения патча файлы не найдены в данной директории"},
    {StringId::kManualPatchConfirm,
     "Найдены обновления до версии %s. Вы действительно хотите установить их?"},
    {StringId::kHostPath, "/"},
    {StringId::kPatchesHistoryFile, "PatchesHistory.xdb"},
    {StringId::kCurrentVersionFile, "CurrentVersion.xdb"},
    {StringId::kLauncherTorrent, "Launcher.torrent"},
    {StringId::kGameTitle, "Талворы Онлайн"},
    {StringId::kAcceptedOverrideVersion, "1.0"},
    {StringId::kGlobalOverrideFile, "GlobalCFG.xdb"},
    {StringId::kPortalKorvelIni, "bin/PlayhallLight/PlayhallKorvel.ini"},
    {StringId::kPortalLightIni, "bin/PlayhallLight/PlayhallLight.ini"},
    {StringId::kLoaderHost, "download.talvor-online.example"}, // deployment
    {StringId::kLoaderBasePath, "/"},
    {StringId::kLoaderName, "NTalvorLoader.exe"},
    {StringId::kGupFolder, "-gup-"},
    {StringId::kPortalClientName, "PlayhallKorvelApp"},
    {StringId::kLauncherTempFolder, "Patches/Temp"},
    {StringId::kFirstPartSuffix, "_1"},
    {StringId::kMainDragWidth, "690"},
    {StringId::kMainDragHeight, "24"},
    {StringId::kFirewallDragWidth, "610"},
    {StringId::kFirewallDragHeight, "24"},
    {StringId::kFirewallExplanationDialogName, "Korvel\\PatchSystem\\FirewallPostDlg"},
    {StringId::kFirewallExplanationHeight, "139"},
    {StringId::kDefaultPortalGameId, "0.359"},
};

// Two entries under one id would leave the second unreachable.
consteval bool EntryIdsAreUnique() {
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
        // Starting behind i compares each pair once and never an entry with itself.
        for (std::size_t j = i + 1; j < std::size(kEntries); ++j) {
            if (kEntries[i].id == kEntries[j].id)
                return false;
        }
    }
    return true;
}
// A repeated id stops the build here, so LoadResString can return at the first match.
static_assert(EntryIdsAreUnique());

// A function-local static is built on first use, under the language's own guard, so the lock is
// ready even for a caller that runs during static initialisation.
std::mutex& BoxLock() {
    static std::mutex lock;
    return lock;
}

// Null until SetMessageBox installs a box. This hands out a reference to the shared pointer
// itself, so BoxLock must be held for as long as it is used.
std::shared_ptr<IMessageBox>& Box() {
    static std::shared_ptr<IMessageBox> box;
    return box;
}

} // namespace

nstl::wstring LoadResString(int id) {
    for (const Entry& entry : kEntries) {
        if (entry.id == id)
            return StrProc::ToWide(nstl::string(entry.text));
    }
    // A caller cannot tell an unknown id from an entry whose text is empty.
    return nstl::wstring();
}

void SetMessageBox(std::shared_ptr<IMessageBox> box) {
    std::lock_guard<std::mutex> hold(BoxLock());
    // The previous box loses this reference while the lock is held. If it was the last one, its
    // destructor runs here and must not call SetMessageBox or GetMessageBox, as the mutex is not
    // recursive.
    Box() = std::move(box);
}

std::shared_ptr<IMessageBox> GetMessageBox() {
    std::lock_guard<std::mutex> hold(BoxLock());
    // The copy is made before the lock is released, so the caller gets its own share of the box.
    return Box();
}

int ShowTextMessage(const nstl::wstring& text, unsigned style) {
    // The local share keeps the box alive through Show even if it is replaced meanwhile. The lock
    // is already free by then, so a box waiting for the player does not block other threads.
    const std::shared_ptr<IMessageBox> box = GetMessageBox();
    if (!box) {
        nstl::Report("StringTable.cpp", __LINE__, StrProc::ToAnsi(text).c_str());
        // The style is not looked at: a kYesNo question is also answered with kOk, which is
        // neither kYes nor kNo.
        return MessageBoxAnswer::kOk;
    }
    return box->Show(text, nstl::wstring(kMessageCaption), style);
}

// The text is shown as stored, so a "%s" in it would appear literally. An unknown id still brings
// up a message, with empty text.
int ShowResMessage(int id, unsigned style) {
    return ShowTextMessage(LoadResString(id), style);
}
