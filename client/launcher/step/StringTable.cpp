#include "launcher/step/StringTable.h"

#include "basic/StrProc.h"
#include "launcher/step/VersionMark.h"
#include "nstl/Report.h"

#include <mutex>
#include <utility>

namespace {

struct Entry {
    int id;
    const char* text; // UTF-8
};

// The version text with its mark in front: entry 131 points behind the mark, which keeps the marked text
// in the program.
constexpr char kMarkedVersion[] = LAUNCHER_VERSION_MARK LAUNCHER_VERSION_TEXT;

// Host names marked "deployment" belong to the publisher's installation and are set when it is packed.
constexpr Entry kEntries[] = {
    {128, "Талворы Онлайн (%s)"},
    {129, "TQdiag.exe"},
    {130, "RAdizo.exe"},
    {131, kMarkedVersion + sizeof(LAUNCHER_VERSION_MARK) - 1},
    {132, "Файл %s заблокирован. Удалите его вручную и возобновите процесс."},
    {134, "Profiles/game.version"},
    {135, "Personal/Global.cfg"},
    {136, "false"},
    {137, "Patches/"},
    {138, "Profiles/Launcher.cfg"},
    {139, "patching.cmd"},
    {140, "Upkeeper.exe"},
    {141, "patch.talvor-online.example"}, // deployment
    {142, "80"},
    {143, "This application requires administrator privileges"},
    {144, "../"},
    {145, "589"},
    {146, "748"},
    // deployment: the publisher's HTTP mirrors, ';'-separated base URLs
    {147, "http://mirror1.talvor-online.example/;http://mirror2.talvor-online.example/"},
    {148, "Приложение работает с версией IE меньше 6.0 не корректно. Установите более новую версию Internet "
          "Explorer."},
    {149, "Приложение не может быть запущено с сетевого диска"},
    {150, "Korvel\\PatchSystem\\MainPatchDlg"},
    {151,
     "Внимание! Произошла критическая ошибка в работе java-модуля. Информацию по методике решения данной "
     "проблемы Вы можете получить по адресу: https://support.talvor-online.example/"},
    {152, "Talvor Launcher"},
    {153, "Talvor Online"},
    {154,
     "Allows to receive inbound traffic for all protocols from remote machines located within your "
     "network as well as from the Internet (i.e. from outside of your Edge device like Firewall or NAT)"},
    {155, "641"},
    {156, "300"},
    {157, "Korvel\\PatchSystem\\FirewallDlg"},
    {158, "оставь пусты если диалог не нужен"},
    {159, "Рабочий путь содержит недопустимый символ '#'"},
    {160, "Применить патч для версии %s вручную"},
    {161, "Файл патча Талворов"},
    {162, "Выбранный патч предназначен для версии %s и не может быть применён к версии %s"},
    {163, "Выбранный патч не может быть установлен, так как он обновляет игру до версии, которая ещё не "
          "анонсирована"},
    {164, "Необходимые для применения патча файлы не найдены в данной директории"},
    {165, "Найдены обновления до версии %s. Вы действительно хотите установить их?"},
    {167, "/"},
    {168, "PatchesHistory.xdb"},
    {169, "CurrentVersion.xdb"},
    {170, "Launcher.torrent"},
    {172, "Талворы Онлайн"},
    {173, "1.0"},
    {174, "GlobalCFG.xdb"},
    {175, "bin/PlayhallLight/PlayhallKorvel.ini"},
    {176, "bin/PlayhallLight/PlayhallLight.ini"},
    {177, "download.talvor-online.example"}, // deployment
    {178, "/"},
    {179, "NTalvorLoader.exe"},
    {181, "-gup-"},
    {182, "PlayhallKorvelApp"},
    {183, "Patches/Temp"},
    {205, "_1"},
    {300, "690"},
    {301, "24"},
    {315, "610"},
    {317, "24"},
    {334, "Korvel\\PatchSystem\\FirewallPostDlg"},
    {551, "139"},
    {600, "0.359"},
};

std::mutex& BoxLock() {
    static std::mutex lock;
    return lock;
}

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
    return nstl::wstring();
}

void SetMessageBox(std::shared_ptr<IMessageBox> box) {
    std::lock_guard<std::mutex> hold(BoxLock());
    Box() = std::move(box);
}

std::shared_ptr<IMessageBox> GetMessageBox() {
    std::lock_guard<std::mutex> hold(BoxLock());
    return Box();
}

int ShowTextMessage(const nstl::wstring& text, unsigned style) {
    const std::shared_ptr<IMessageBox> box = GetMessageBox();
    if (!box) {
        nstl::Report("StringTable.cpp", __LINE__, StrProc::ToAnsi(text).c_str());
        return MessageBoxAnswer::kOk;
    }
    return box->Show(text, nstl::wstring(kMessageCaption), style);
}

int ShowResMessage(int id, unsigned style) {
    return ShowTextMessage(LoadResString(id), style);
}
